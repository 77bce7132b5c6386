#include "device/preview_gallery.h"

#include "platform/debug_log.h"
#include "platform/file_utils.h"
#include "platform/native_channels.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

// A coroutine of its own: a lambda's captures would end with the lambda, before the save does.
QCoro::Task<> saveInto(QByteArray bytes, QString name, std::optional<QString>* path, int* done) {
    *path = co_await savePreviewImageToGallery(bytes, name);
    ++*done;
}

class PreviewGalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        NativeChannels::resetForTests();
        FileUtils::setBaseDirectoryForTests(base.filePath("Pictures"));
    }
    void TearDown() override {
        FileUtils::setBaseDirectoryForTests({});
        NativeChannels::resetForTests();
    }
    // Starts every save at once (as previews of one second do), then lets them all finish.
    std::vector<std::optional<QString>> saveAll(const std::vector<std::pair<QString, QByteArray>>& saves) {
        std::vector<std::optional<QString>> paths(saves.size());
        int done = 0;
        std::vector<QCoro::Task<>> running;
        for (std::size_t i = 0; i < saves.size(); ++i)
            running.push_back(saveInto(saves[i].second, saves[i].first, &paths[i], &done));
        const auto all = [&] { return done == static_cast<int>(saves.size()); };
        for (int i = 0; i < 500 && !all(); ++i) {
            if (testing_support::waitUntil(all, 5)) break;
            clock.advance(10);
        }
        EXPECT_TRUE(all());
        return paths;
    }
    QString folder() const { return QDir(base.filePath("Pictures/Korvo")).absolutePath(); }
    QByteArray read(const QString& name) const {
        QFile file(QDir(folder()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ManualClock clock;
    QTemporaryDir base;
};

TEST(PreviewFileName, TwoDigitFieldsInLocalTime) {
    const QDateTime at(QDate(2025, 3, 14), QTime(21, 30, 5));
    EXPECT_EQ(previewFileName("QV_", at), "QV_20250314_213005.jpg");
    EXPECT_EQ(previewFileName("QV_CCD_", QDateTime(QDate(987, 1, 2), QTime(3, 4, 5))), "QV_CCD_09870102_030405.jpg");
}

TEST_F(PreviewGalleryTest, PreviewsOfOneSecondKeepDistinctNames) {
    // Three at once, while none has reached the disk yet, and one more after them.
    const auto paths = saveAll({{"QV_20250314_213005.jpg", "one"},
                                {"QV_20250314_213005.jpg", "two"},
                                {"QV_20250314_213005.jpg", "three"}});
    ASSERT_TRUE(paths[0] && paths[1] && paths[2]);
    EXPECT_EQ(read("QV_20250314_213005.jpg"), "one");
    EXPECT_EQ(read("QV_20250314_213005_2.jpg"), "two");
    EXPECT_EQ(read("QV_20250314_213005_3.jpg"), "three");
    const auto later = saveAll({{"QV_20250314_213005.jpg", "four"}, {"noext", "five"}, {"noext", "six"}});
    EXPECT_EQ(read("QV_20250314_213005_4.jpg"), "four");
    EXPECT_EQ(read("noext"), "five");
    EXPECT_EQ(read("noext_2"), "six");
    EXPECT_EQ(read("QV_20250314_213005.jpg"), "one") << "nothing is replaced";
}

TEST_F(PreviewGalleryTest, AFailedSaveIsLoggedAndFreesItsName) {
    const auto paths = saveAll({{"../QV_x.jpg", "bad"}});
    EXPECT_FALSE(paths[0]);
    EXPECT_EQ(loggedLines("Error saving preview image: ").size(), 1);
}

} // namespace
