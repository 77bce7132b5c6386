/*
 * Takes workspace screenshots through the real screen state, with a fake view that supplies plain
 * coloured images. The state asks the fake for one or two targets depending on the window size,
 * adds the caption, and saves a PNG in a temporary picture folder. The tests then read the file,
 * its pixels, the failure messages and the log. Time and time zone are fixed, because the file
 * name is built from them.
 */
#include "platform/file_utils.h"
#include "support/event_loop.h"
#include "support/workspace_state_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <map>
#include <stdexcept>

namespace {

// The view's side of a screenshot: plain images per target, or the view's failure for a target
// it does not show. Records the tab shown at each capture.
class FakeCapture : public WorkspaceCapture {
public:
    // Keeps a reference, so the state has to exist first and outlive the captures made through
    // this object.
    explicit FakeCapture(InitializationScreenState& state) : _state(state) {}

    QSizeF window{1280, 720};
    std::map<CaptureTarget, QImage> images;
    QList<std::pair<CaptureTarget, int>> captured;

    QSizeF windowSize() const override { return window; }
    QImage capture(CaptureTarget target) override {
        // Recorded before the lookup, so an attempt that then throws is in the list too.
        captured << std::pair{target, _state.tabIndex()};
        const auto found = images.find(target);
        if (found == images.end()) throw std::runtime_error("Cannot capture screenshot: Tab context is null");
        return found->second;
    }

private:
    InitializationScreenState& _state;
};

QImage filled(int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

class WorkspaceScreenshotTest : public WorkspaceStateFixture {
protected:
    void SetUp() override {
        WorkspaceStateFixture::SetUp();
        // With the device zone at UTC, 21:05:09 on the clock appears as 210509 in the file name on
        // every machine.
        DeviceTimeZone::set(QTimeZone::utc());
        clock.setNowUtcMicros(DateTime::utc(2025, 3, 7, 21, 5, 9).microsecondsSinceEpoch());
        FileUtils::setBaseDirectoryForTests(pictures.path());
        state = InitializationScreenState::create(47.37, 8.54, 408, services);
        // The fake needs the state and the state needs the fake, so the state is created first and
        // given a plain pointer; the fixture keeps ownership.
        capture = std::make_unique<FakeCapture>(*state);
        state->setCapture(capture.get());
        QObject::connect(state.get(), &InitializationScreenState::failureMessage,
                         [this](const QString& text, int durationMs) {
                             failures << text;
                             EXPECT_EQ(durationMs, 2000);
                         });
    }
    void TearDown() override {
        FileUtils::setBaseDirectoryForTests({});
        WorkspaceStateFixture::TearDown();
    }

    // Runs the screenshot to its end, letting the clock and the workers run.
    void shoot() {
        bool done = false;
        // The coroutine uses these locals by reference and runs inside this lambda, so both the
        // lambda and the task below must live until it is done.
        auto body = [&]() -> QCoro::Task<> {
            co_await state->captureScreenshot();
            done = true;
        };
        auto running = body();
        // The clock moves only to a wait of the screenshot itself, so pictures taken one after
        // the other share their second however slow the encoder is.
        for (int i = 0; i < 2000 && !done; ++i) {
            // Waits up to 5 ms of real time for worker threads and events. If the screenshot is
            // still not done, the clock jumps straight to the next alarm. With 2000 rounds, a hang
            // ends after roughly ten seconds.
            if (testing_support::waitUntil([&] { return done; }, 5)) break;
            if (const std::optional<qint64> next = clock.msUntilNextAlarm()) clock.advance(*next);
        }
        ASSERT_TRUE(done);
    }
    // A folder that was not created gives an empty list, so this also serves to show that nothing
    // was saved.
    QStringList saved() const { return QDir(pictures.filePath("Korvo")).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir pictures;
    std::unique_ptr<FakeCapture> capture;
    QStringList failures;
};

TEST_F(WorkspaceScreenshotTest, WorkspaceIsSavedAtTwiceItsSizeWithTheCaptionNamedFromTheClock) {
    capture->images[CaptureTarget::workspace] = filled(2560, 1440, QColor(0x20, 0x40, 0x80));
    shoot();
    ASSERT_EQ(saved(), QStringList{"QV_20250307_210509.png"});
    const QImage png(QDir(pictures.filePath("Korvo")).filePath("QV_20250307_210509.png"));
    ASSERT_EQ(png.size(), QSize(2560, 1440));
    const QColor inBox = png.pixelColor(300, 1420 - 10); // inside the box, below the text
    const QColor outline = png.pixelColor(172, 1415);    // the box's bottom edge
    const QColor outside = png.pixelColor(330, 1380);
    // Half black over a blue of 0x80 gives about 0x40, well below the limit of 0x50.
    EXPECT_LT(inBox.blue(), 0x50);                  // half black over the blue
    EXPECT_GT(outline.green(), outline.red() + 40); // teal
    EXPECT_EQ(outside, QColor(0x20, 0x40, 0x80));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(capture->captured.size(), 1);

    // Within the same second the earlier pictures stay.
    shoot();
    shoot();
    EXPECT_EQ(saved(), (QStringList{"QV_20250307_210509.png", "QV_20250307_210509_2.png", "QV_20250307_210509_3.png"}));
}

TEST_F(WorkspaceScreenshotTest, TabLayoutSavesBothTabsSideBySideAndReturnsToTheTabShown) {
    // A width of 700 is too narrow for pages side by side, so the view shows tabs and each must be
    // brought up in turn.
    capture->window = QSizeF(700, 720);
    capture->images[CaptureTarget::cameraTab] = filled(1400, 1300, Qt::red);
    capture->images[CaptureTarget::ephemerisTab] = filled(1400, 1300, Qt::green);
    state->setTabIndex(1);
    shoot();
    // Each target is captured while its own tab is showing: camera at index 0, ephemeris at index
    // 1.
    EXPECT_EQ(capture->captured,
              (QList<std::pair<CaptureTarget, int>>{{CaptureTarget::cameraTab, 0}, {CaptureTarget::ephemerisTab, 1}}));
    EXPECT_EQ(state->tabIndex(), 1);
    ASSERT_EQ(saved().size(), 1);
    const QImage png(QDir(pictures.filePath("Korvo")).filePath(saved().first()));
    // Two images of 1400 are joined to 2800. The samples at x 700 and 2100 are the middles of the
    // halves, and y 300 stays clear of the caption at the bottom.
    EXPECT_EQ(png.size(), QSize(2800, 1300));
    EXPECT_EQ(png.pixelColor(700, 300), QColor(Qt::red));
    EXPECT_EQ(png.pixelColor(2100, 300), QColor(Qt::green));
}

TEST_F(WorkspaceScreenshotTest, UnwritablePictureFolderIsReportedAndWritesNothing) {
    // A regular file takes the place of the base folder, so no folder can be made below it. Unlike
    // removed permissions, this fails for an administrator as well.
    QFile blocker(pictures.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileUtils::setBaseDirectoryForTests(blocker.fileName());
    capture->images[CaptureTarget::workspace] = filled(200, 80, Qt::blue); // smaller than the caption box
    shoot();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().startsWith("Failed to take screenshot: Error processing or saving image: "));
    EXPECT_EQ(loggedLines("Error in _saveScreenshot: ").size(), 1);
    EXPECT_EQ(loggedLines("Error in image processing/saving: ").size(), 1);
}

TEST_F(WorkspaceScreenshotTest, MissingTargetsAndEmptyImagesEndInTheLog) {
    capture->window = QSizeF(700, 720);
    // The camera tab succeeds and the ephemeris tab has no image, so the failure comes halfway,
    // after the state has moved to the second tab.
    capture->images[CaptureTarget::cameraTab] = filled(100, 100, Qt::red);
    shoot();
    EXPECT_EQ(failures, QStringList{"Failed to take screenshot: Cannot capture screenshot: Tab context is null"});
    EXPECT_EQ(loggedLines("Error in _captureTab: "),
              QStringList{"Error in _captureTab: Cannot capture screenshot: Tab context is null"});
    EXPECT_EQ(loggedLines("Error during mobile screenshot capture: ").size(), 1);
    EXPECT_EQ(state->tabIndex(), 1); // not restored after a failure

    failures.clear();
    capture->window = QSizeF(1280, 720);
    // The target is in the map, so the fake does not throw and returns a null image. This ends in
    // a log line alone, with no message to the user and no file.
    capture->images[CaptureTarget::workspace] = QImage();
    shoot();
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(loggedLines("Failed to get byte data from image").size(), 1);
    EXPECT_TRUE(saved().isEmpty());
}

} // namespace
