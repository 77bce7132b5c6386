#include "device/preview_gallery.h"

#include "camera_pane/device_messages.h"
#include "platform/debug_log.h"
#include "platform/file_utils.h"
#include "platform/native_channels.h"
#include "support/event_loop.h"
#include "support/failing_folders.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"
#include "support/manual_clock.h"
#include "support/status_line_recorder.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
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
        // The copies are checked on workers, which take seconds on a loaded machine.
        QElapsedTimer waited;
        waited.start();
        while (!all() && waited.elapsed() < 30000) {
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

    // A real JPEG, large enough to fill a small disk, of one colour per photo.
    static QByteArray photo(QColor colour) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(colour);
        // Noise, so the JPEG is more than a few hundred bytes.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = (y / 2) % 3; x < image.width(); x += 3) image.setPixelColor(x, y, QColor(x % 256, y % 256, 90));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return bytes;
    }

    ManualClock clock;
    QTemporaryDir base;
    StatusLineRecorder status;
    DeviceMessages messages;
};

TEST(PreviewFileName, TwoDigitFieldsInLocalTime) {
    const QDateTime at(QDate(2025, 3, 14), QTime(21, 30, 5));
    EXPECT_EQ(previewFileName("QV_", at), "QV_20250314_213005.jpg");
    EXPECT_EQ(previewFileName("QV_CCD_", QDateTime(QDate(987, 1, 2), QTime(3, 4, 5))), "QV_CCD_09870102_030405.jpg");
}

TEST_F(PreviewGalleryTest, PreviewsOfOneSecondKeepDistinctNames) {
    const QByteArray one = photo(Qt::red), two = photo(Qt::green), three = photo(Qt::blue);
    const QByteArray four = photo(Qt::cyan), five = photo(Qt::magenta), six = photo(Qt::yellow);
    // Three at once, while none has reached the disk yet, and one more after them.
    const auto paths = saveAll({{"QV_20250314_213005.jpg", one},
                                {"QV_20250314_213005.jpg", two},
                                {"QV_20250314_213005.jpg", three}});
    ASSERT_TRUE(paths[0] && paths[1] && paths[2]);
    EXPECT_EQ(read("QV_20250314_213005.jpg"), one);
    EXPECT_EQ(read("QV_20250314_213005_2.jpg"), two);
    EXPECT_EQ(read("QV_20250314_213005_3.jpg"), three);
    const auto later = saveAll({{"QV_20250314_213005.jpg", four}, {"noext", five}, {"noext", six}});
    EXPECT_EQ(read("QV_20250314_213005_4.jpg"), four);
    EXPECT_EQ(read("noext"), five);
    EXPECT_EQ(read("noext_2"), six);
    EXPECT_EQ(read("QV_20250314_213005.jpg"), one) << "nothing is replaced";
}

TEST_F(PreviewGalleryTest, AFailedSaveIsLoggedAndFreesItsName) {
    const auto paths = saveAll({{"../QV_x.jpg", photo(Qt::red)}});
    EXPECT_FALSE(paths[0]);
    EXPECT_EQ(loggedLines("Error saving preview image: ").size(), 1);
}

// A preview with its markers but no picture between them, one whose header ends before its
// picture does, one whose header claims 40000 × 40000 pixels, or none at all, is shown as the
// device sent it but not kept as a photo.
TEST_F(PreviewGalleryTest, APreviewThatDoesNotDecodeIsNotSaved) {
    const QByteArray whole = photo(Qt::red);
    QByteArray huge = whole;
    const qsizetype frame = huge.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    for (const qsizetype at : {frame + 5, frame + 7}) { // height, then width, big-endian
        huge[at] = char(40000 >> 8);
        huge[at + 1] = char(40000 & 0xFF);
    }
    const auto paths = saveAll({{"QV_CCD_20250314_213005.jpg", QByteArray("\xFF\xD8preview\xFF\xD9")},
                                {"QV_CCD_20250314_213006.jpg", whole.left(200) + QByteArray("\xFF\xD9")},
                                {"QV_CCD_20250314_213007.jpg", QByteArray()},
                                {"QV_CCD_20250314_213008.jpg", huge}});
    for (const auto& path : paths) EXPECT_FALSE(path);
    EXPECT_EQ(loggedLines("Preview not saved: the picture cannot be decoded").size(), 4);
    EXPECT_EQ(loggedLines("Photo copy: picture refused: 40000 x 40000 px is over 32768 px a side").size(), 1);
    EXPECT_TRUE(status.texts().isEmpty()) << "nothing the user must act on";
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

// A preview whose header lies (a side of 0, a GIF's wide screen, a PNG or progressive JPEG bomb)
// keeps no copy, and the refusal says why in one line of its own.
TEST_F(PreviewGalleryTest, APreviewWhoseHeaderLiesKeepsNoCopyAndSaysWhy) {
    const std::vector<lying_pictures::Lie> lies = lying_pictures::lies();
    std::vector<std::pair<QString, QByteArray>> saves;
    for (const lying_pictures::Lie& lie : lies)
        saves.emplace_back(QStringLiteral("QV_CCD_20250314_2130%1.jpg").arg(saves.size(), 2, 10, QLatin1Char('0')),
                           lie.bytes);
    const auto paths = saveAll(saves);
    const QStringList refusals = loggedLines("Photo copy: picture refused: ");
    for (std::size_t i = 0; i < lies.size(); ++i) {
        EXPECT_FALSE(paths[i]) << lies[i].name;
        EXPECT_FALSE(refusals.filter(QLatin1String(lies[i].why)).isEmpty()) << lies[i].name;
    }
    // One line each (the log keeps a repeated line once, with its count).
    EXPECT_EQ(loggedTimesWithPrefix("Photo copy: picture refused: "), int(lies.size()));
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

// A photo's copy on a folder that refuses it, or on a disk that fills up in the middle of it, is
// said on the status line, the reason first, and leaves no file behind: neither an empty one of
// the photo's name nor the temporary one it was written to. A dark frame below Qt's 16 KB write
// buffer fails only when the buffer is flushed, and is refused as well.
TEST_F(PreviewGalleryTest, APhotoCopyThatCannotBeWrittenIsSaidAndLeavesNoFile) {
    const QByteArray bytes = photo(Qt::red);
    QImage dark(640, 480, QImage::Format_RGB32);
    dark.fill(QColor(3, 3, 4));
    QByteArray darkFrame;
    QBuffer buffer(&darkFrame);
    buffer.open(QIODevice::WriteOnly);
    dark.save(&buffer, "JPEG", 90);
    ASSERT_GT(bytes.size(), 16 * 1024);
    ASSERT_LT(darkFrame.size(), 16 * 1024);
    ASSERT_GT(darkFrame.size(), 1024);
    ASSERT_TRUE(QDir().mkpath(folder()));
    {
        ReadOnlyFolder readOnly(folder());
        ASSERT_TRUE(readOnly.holds());
        EXPECT_FALSE(saveAll({{"QV_CCD_20250314_213005.jpg", bytes}})[0]);
    }
    {
        FullDisk full(4096);
        ASSERT_TRUE(full.holds());
        EXPECT_FALSE(saveAll({{"QV_CCD_20250314_213006.jpg", bytes}})[0]);
    }
    {
        FullDisk full(1024);
        ASSERT_TRUE(full.holds());
        EXPECT_FALSE(saveAll({{"QV_CCD_20250314_213007.jpg", darkFrame}})[0]);
    }
    const QString where = QStringLiteral(" (%1)").arg(QDir::toNativeSeparators(folder()));
    EXPECT_EQ(status.texts(),
              (QStringList{"Photo not saved: Permission denied" + where, "Photo not saved: the disk is full" + where,
                           "Photo not saved: the disk is full" + where}))
        << status.texts().join('\n').toStdString();
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).join(' ').toStdString();

    // The folder writable and the disk free again, the next photo is kept whole.
    const auto saved = saveAll({{"QV_CCD_20250314_213008.jpg", darkFrame}});
    ASSERT_TRUE(saved[0]);
    EXPECT_EQ(read("QV_CCD_20250314_213008.jpg"), darkFrame);
}

} // namespace
