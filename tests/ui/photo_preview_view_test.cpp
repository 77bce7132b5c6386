// The Photo button of the pane as the application composes it, over the real device client
// against the fake telescope on the manual clock: the button returns once the pane's imager
// display has drawn the preview that came with the photo.

#include "pane/camera_screen.h"
#include "pane/camera_screen_wrapper.h"
#include "pane/imager_display.h"
#include "support/fake_capture_device.h"
#include "support/flat_jpeg.h"

#include <QApplication>
#include <QImage>

#include <memory>

namespace {

bool isReddish(const QColor& c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

class PhotoPreviewViewTest : public CaptureLinkFixture {
protected:
    void TearDown() override {
        wrapper.reset();
        CaptureLinkFixture::TearDown();
    }

    std::unique_ptr<CameraScreenWrapper> wrapper;
};

} // namespace

TEST_F(PhotoPreviewViewTest, ThePhotoButtonReturnsWithThePreviewOnTheImagerDisplay) {
    settleAsMaster();
    attachDslr();
    device->preview = flatJpeg(Qt::red, QSize(64, 48));
    device->liveViewFrame = flatJpeg(Qt::green, QSize(64, 48));
    // No services given: the pane's as the application builds them.
    wrapper = std::make_unique<CameraScreenWrapper>(nullptr, nullptr, QSizeF(420, 900), true, false);
    wrapper->resize(420, 900);
    wrapper->show();
    runFor(3000);
    CameraScreen& screen = *wrapper->pane();
    CameraPaneController& pane = screen.controller();
    auto* display = screen.displayView()->findChild<ImagerDisplay*>();
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->isVisible());

    // What the display had drawn when the button returned.
    std::optional<ImagerPicture> choiceAtReturn;
    QColor colourAtReturn;
    QObject::connect(&pane, &CameraPaneController::changed, display, [&] {
        if (pane.capture().photoInProgress() || choiceAtReturn) return;
        choiceAtReturn = display->picture();
        const QImage& shown = display->loader().picture();
        if (!shown.isNull()) colourAtReturn = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    });
    const qint64 pressedAt = clock.nowUtcMicros();
    pane.capture().pressPhoto();
    ASSERT_TRUE(pane.capture().photoInProgress());
    ASSERT_TRUE(drive([&] { return !pane.capture().photoInProgress(); }, 10000));
    ASSERT_TRUE(choiceAtReturn);
    EXPECT_EQ(*choiceAtReturn, ImagerPicture::dslrPreview);
    EXPECT_TRUE(isReddish(colourAtReturn)) << qPrintable(colourAtReturn.name());
    EXPECT_LT((clock.nowUtcMicros() - pressedAt) / 1000, PaneCapture::kPhotoFrameWait.count())
        << "it returned with the drawing, not at the time-out";
}
