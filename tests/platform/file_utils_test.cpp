/*
 * Runs image saving against a temporary folder, a hand-driven clock and a replaceable platform
 * channel. A save is a coroutine that checks the name, makes the folder, writes the file and asks
 * a media scanner to pick it up; a failed scan is only logged, while the other failures reach the
 * caller as exceptions. The fixture's save() helper drives it to its end and turns an exception
 * into text.
 */
#include "platform/file_utils.h"

#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        // Drops handlers left by other tests, so the scan call goes unanswered unless a test
        // installs one.
        NativeChannels::resetForTests();
        // The path is only named here, not created; one test relies on that to put a plain file in
        // its place.
        FileUtils::setBaseDirectoryForTests(base.filePath("Pictures"));
    }
    void TearDown() override {
        FileUtils::setBaseDirectoryForTests({});
        NativeChannels::resetForTests();
    }
    // Runs the save to its end, letting the writer and the clock run; the error text on failure.
    std::optional<QString> save(const QString& name, const QByteArray& bytes, QString* path = nullptr) {
        bool done = false;
        std::optional<QString> error;
        // The closure needs a name that outlives the loop: a coroutine lambda's captures live in
        // the closure object, not in the coroutine frame.
        auto body = [&]() -> QCoro::Task<> {
            try {
                const QString saved = co_await FileUtils::saveImage(name, bytes);
                if (path) *path = saved;
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            // Reached after success and after a caught exception alike, so a failed save also ends
            // the loop.
            done = true;
        };
        auto running = body();
        // Each round gives the writer a short real wait, then moves the manual clock by 10 ms. The
        // half-second pause thus needs about 50 rounds, and 500 rounds allow 5 seconds of clock
        // time.
        for (int i = 0; i < 500 && !done; ++i) {
            if (testing_support::waitUntil([&] { return done; }, 5)) break;
            clock.advance(10);
        }
        // ASSERT_TRUE would not compile here, since it returns without a value.
        EXPECT_TRUE(done);
        return error;
    }

    ManualClock clock;
    QTemporaryDir base;
};

TEST_F(FileUtilsTest, SavesIntoTheKorvoFolderAndLogsAMissingMediaScanner) {
    QString path;
    EXPECT_FALSE(save("QV_20250307_210509.png", "first", &path));
    EXPECT_EQ(path, QDir(base.filePath("Pictures/Korvo")).filePath("QV_20250307_210509.png"));
    // No handler is installed, so the scan fails and leaves one line, yet the save succeeds.
    EXPECT_EQ(loggedLines("Failed to scan file: ").size(), 1);
    // A second picture under the same name replaces the first.
    EXPECT_FALSE(save("QV_20250307_210509.png", "second"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "second");
}

TEST_F(FileUtilsTest, AnsweredMediaScannerGetsThePathAndTheSaveWaitsHalfASecond) {
    QVariant asked;
    NativeChannels::instance().setMethodCallHandler("com.example.korvo/media_scanner", [&](const MethodCall& call) {
        asked = call.argument;
        return MethodResult::success();
    });
    const qint64 start = clock.monotonicMs();
    QString path;
    EXPECT_FALSE(save("a.jpg", "jpeg", &path));
    EXPECT_EQ(asked.toMap().value("path").toString(), path);
    // Measured on the manual clock, so the result does not depend on the speed of the machine.
    EXPECT_GE(clock.monotonicMs() - start, 500);
    EXPECT_TRUE(loggedLines("Failed to scan file: ").isEmpty());
}

TEST_F(FileUtilsTest, FolderThatCannotBeMadeFailsTheSave) {
    // A plain file where the folder belongs makes creating anything beneath it impossible.
    QFile blocker(base.filePath("Pictures"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::optional<QString> error = save("a.png", "png");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith("Cannot access storage directories: ")) << error->toStdString();
    // The failure is both logged and thrown.
    EXPECT_EQ(loggedLines("Error saving image silently: ").size(), 1);
}

TEST_F(FileUtilsTest, NameThatWouldLeaveThePictureFolderIsRefused) {
    // Separators of either kind, two dots in a row even inside a harmless name, and an empty name
    // are refused before writing.
    for (const QString& name : {QStringLiteral("../escape.png"), QStringLiteral("sub/a.png"),
                                QStringLiteral("..\\a.png"), QStringLiteral("a..png"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<QString> error = save(name, "png");
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->startsWith("Refused file name: ")) << error->toStdString();
    }
    EXPECT_EQ(loggedLines("Error saving image silently: Refused file name: ").size(), 5);
    EXPECT_FALSE(QFile::exists(base.filePath("escape.png")));
    // The refused subfolder name must not leave an empty folder behind either.
    EXPECT_FALSE(QDir(base.filePath("Pictures/Korvo/sub")).exists());
}

} // namespace
