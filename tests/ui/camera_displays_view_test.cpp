// The camera pane's displays drawn offscreen over a real device state: the imager picture decoded
// and levelled on a worker, the guider picture with its overlays and bar, the close-up, the working
// row and the picture overlays' own rules. One PNG of each display goes to the test-output folder.

#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/guider_overlay_painters.h"
#include "charts/moon_disc_overlay_painter.h"
#include "device/grayscale_image_provider.h"
#include "pane/guider_display.h"
#include "pane/imager_display.h"
#include "pane/joystick_widget.h"
#include "pane/pane_working_row.h"
#include "pane/zoomed_view.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/fake_pane_imaging_device.h"
#include "support/flat_jpeg.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"
#include "support/task_runner.h"
#include "support/widget_shots.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// An 8-bit gray guider frame: a dim sky with one star.
QByteArray guiderFrameWithStar(int width, int height, QPoint star) {
    QByteArray frame(qsizetype(width) * height, char(12));
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            // The brightness falls with the squared distance: 250 at the centre, 210 one pixel
            // away, 90 at two. From a squared distance of 6 on the formula drops to 10 or below
            // and the floor of 12 takes over, so the patch's corners merge into the sky.
            const int v = std::max(12, 250 - 40 * (dx * dx + dy * dy));
            frame[qsizetype(star.y() + dy) * width + star.x() + dx] = char(v);
        }
    return frame;
}

// Decoding a large frame on a worker takes seconds on a loaded machine.
constexpr int kDecodeWaitMs = 30000;

// Waits for a load that ends after finishedBefore was read. Read finished() before the state
// change that starts the load, or a quick one may already be counted and the wait runs out. Pass 0
// for a loader that has finished nothing. The busy() test keeps the wait going while a further
// load is under way.
bool waitReady(PanePictureLoader& loader, quint64 finishedBefore) {
    return testing_support::waitUntil([&] { return loader.finished() > finishedBefore && !loader.busy(); },
                                      kDecodeWaitMs);
}

// Gives the tests a fake imaging device on the fixture's own device state, so a change made
// through state() reaches the displays as a device's would. Displays built with zoom share one
// cursor and zoom level.
class CameraDisplaysViewTest : public CameraPaneFixture {
protected:
    VantrelState& state() { return *device->deviceState; }
    // This initialiser runs after the base constructor but before SetUp, so the base has to create
    // device while it is constructed. The fake gets a raw pointer to the state.
    std::shared_ptr<FakePaneImagingDevice> imaging = std::make_shared<FakePaneImagingDevice>(device->deviceState.get());
    ZoomController zoom;
};

} // namespace

TEST_F(CameraDisplaysViewTest, TheImagerDecodesLevelsAndKeepsThePreviousFrameUntilTheNextIsReady) {
    ImagerDisplay display(imaging, zoom);
    display.resize(640, 480);
    display.show();
    EXPECT_EQ(display.picture(), ImagerPicture::placeholder);
    // Announcing a camera is enough to leave the placeholder: with a DSLR listed but no frame yet
    // the display reports loading.
    state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    EXPECT_EQ(display.picture(), ImagerPicture::loading);

    state().updatedslrLiveView(flatJpeg(QColor(200, 100, 50)));
    ASSERT_TRUE(waitReady(display.loader(), 0));
    EXPECT_EQ(display.picture(), ImagerPicture::dslrLiveFrame);
    // The 640 x 480 widget keeps a 2-pixel margin on each side, which leaves 636 x 476 for the
    // picture.
    EXPECT_EQ(display.loader().picture().size(), QSize(636, 476));
    const QRgb first = display.loader().picture().pixel(300, 200);
    // JPEG is lossy, so the colours are compared with a tolerance of 4.
    EXPECT_NEAR(qRed(first), 200, 4);
    EXPECT_NEAR(qGreen(first), 100, 4);
    saveShot(QStringLiteral("displays"), &display, QStringLiteral("imager_display"));

    // Levels: black 0.2, white 0.8, level 1 stretch 200 to (200 - 51) / 0.6.
    const quint64 before = display.loader().finished();
    // The arguments are black, level and white. Black 0.2 is 51 of 255 and the span from black to
    // white is 0.6, so a red of 200 becomes 149 / 0.6, about 248.
    state().setLiveViewLevels(0.2, 1, 0.8);
    // This is checked before the event loop runs again, so it sees the display between the request
    // and its result.
    EXPECT_FALSE(display.loader().picture().isNull()) << "the old picture stays while the next one is made";
    ASSERT_TRUE(waitReady(display.loader(), before));
    EXPECT_NEAR(qRed(display.loader().picture().pixel(300, 200)), (200 - 51) / 0.6, 5);

    // Bytes that do not decode show the placeholder.
    const quint64 broken = display.loader().finished();
    state().updatedslrLiveView(QByteArray("not a picture"));
    ASSERT_TRUE(waitReady(display.loader(), broken));
    EXPECT_TRUE(display.loader().failed());
}

// A frame whose header lies was decoded at what it claimed (a GIF's 65535 x 512 screen), then every
// pixel of it levelled: now it is refused with its line, and the frame before it stays on screen.
TEST_F(CameraDisplaysViewTest, ALiveFrameWhoseHeaderLiesIsRefusedAndThePreviousFrameStays) {
    ImagerDisplay display(imaging, zoom);
    display.resize(640, 480);
    display.show();
    state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    state().updatedslrLiveView(flatJpeg(QColor(200, 100, 50)));
    ASSERT_TRUE(waitReady(display.loader(), 0));
    // The cache key identifies the image data itself, so an equal key later proves that the
    // picture was not replaced, not even by one that looks the same.
    const qint64 shown = display.loader().picture().cacheKey();
    const QString refused = QStringLiteral("Live view: picture refused: ");
    for (const lying_pictures::Lie& lie : lying_pictures::lies()) {
        const quint64 before = display.loader().finished();
        // The count is taken anew for each lie, so every refusal has to add its own line.
        const int logged = loggedTimesWithPrefix(refused);
        state().updatedslrLiveView(lie.bytes);
        ASSERT_TRUE(waitReady(display.loader(), before)) << lie.name;
        // The log line has a wait of its own, because the loader being done does not prove that
        // the line has been recorded yet.
        EXPECT_TRUE(testing_support::waitUntil([&] { return loggedTimesWithPrefix(refused) == logged + 1; }))
            << lie.name;
        // This is where a refusal differs from bytes that do not decode: those set failed(), while
        // a refused frame leaves both the flag and the picture as they were.
        EXPECT_FALSE(display.loader().failed()) << lie.name << ": not the placeholder";
        EXPECT_EQ(display.loader().picture().cacheKey(), shown) << lie.name;
    }

    // A frame of a large sensor is decoded at the display's size, not at its own.
    const quint64 before = display.loader().finished();
    state().updatedslrLiveView(flatJpeg(QColor(10, 200, 30), QSize(6000, 4000)));
    ASSERT_TRUE(waitReady(display.loader(), before));
    // The 3:2 frame comes out in the display's own size, so here the frame's shape does not decide
    // the result. The close-up in the next test does keep it.
    EXPECT_EQ(display.loader().picture().size(), QSize(636, 476));
    EXPECT_NEAR(qGreen(display.loader().picture().pixel(300, 200)), 200, 4);
}

// The close-up asked for no size, so a large sensor's frame was decoded and levelled whole.
TEST_F(CameraDisplaysViewTest, TheCloseUpDecodesTheFrameNoLargerThanItDrawsIt) {
    pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}, {}, imaging},
                                                  CameraPaneController::Inputs());
    pane->start();
    state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    state().updatedslrLiveView(flatJpeg(QColor(40, 160, 220), QSize(6000, 4000)));
    // The zoom panel is opened before the close-up is built, so the view finds its mode and level
    // already set.
    pane->panels().toggleMode(PanelId::zoom);
    pane->display().zoomController().cycleZoomLevel(); // x2: the 640 x 480 frame drawn at 2.5 px a pixel
    ZoomedView zoomed(*pane);
    zoomed.resize(200, 200);
    zoomed.show();
    // The wait also asks for the width of 1600, so a load that finished at another size does not
    // end it.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return zoomed.loader().finished() > 0 && !zoomed.loader().busy() && zoomed.loader().picture().width() == 1600;
    }, kDecodeWaitMs));
    // 6000 x 4000 fitted into 1600 x 1200 is limited by its width: 4000 * 1600 / 6000 is 1066.67,
    // cut to 1066.
    EXPECT_EQ(zoomed.loader().picture().height(), 1066) << "the frame's own shape, within 1600 x 1200";

    // A closer zoom asks for more of the frame, up to its own size.
    const quint64 before = zoomed.loader().finished();
    pane->display().zoomController().cycleZoomLevel(); // x4: 3200 x 2400
    ASSERT_TRUE(waitReady(zoomed.loader(), before));
    // At x4 a frame pixel covers 5 screen pixels, so the limit is 640 * 5 by 480 * 5. The width
    // decides again: 4000 * 3200 / 6000 gives 2133.
    EXPECT_EQ(zoomed.loader().picture().size(), QSize(3200, 2133));
}

TEST_F(CameraDisplaysViewTest, AZoomModeTapInTheCornerPlacesTheCursorClampedInTheFrame) {
    ImagerDisplay display(imaging, zoom);
    display.resize(640, 480);
    ImagerDisplayParams params;
    // In this mode a press on the picture places the zoom cursor in the shared controller.
    params.zoomMode = true;
    display.setParams(params);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(637, 477), QPointF(637, 477), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&display, &press);
    EXPECT_TRUE(zoom.zoomMode());
    // The square at x1 covers 160 frame pixels, so its centre has to stay 80 from each edge: 640 -
    // 80 is 560 and 480 - 80 is 400. The tap near the bottom right corner is pulled back to that
    // point.
    EXPECT_EQ(zoom.cursorCenter(), QPointF(560, 400));

    ImagerDisplay tiny(imaging, zoom);
    // The margins take 4 pixels of each dimension, so a 3 x 3 widget has no picture area left to
    // map a tap into. The tap is ignored and the shared cursor keeps the place the first display
    // gave it.
    tiny.resize(3, 3);
    tiny.setParams(params);
    QMouseEvent tap(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tiny, &tap); // no division by a zero-sized picture
    EXPECT_EQ(zoom.cursorCenter(), QPointF(560, 400));
}

TEST_F(CameraDisplaysViewTest, TheGuiderShowsItsFrameOverlaysAndTheBarAndPicksAStar) {
    const QByteArray frame = guiderFrameWithStar(640, 480, QPoint(400, 200));
    // The frame goes in twice, as raw bytes and as an image provider, and all of the state is set
    // before the display exists. The display therefore has to read what is already there and not
    // just react to changes.
    state().updateImageData(frame, 640, 480);
    state().updateImageProvider(std::make_shared<GrayscaleImageProvider>(frame, 640, 480));
    state().updateGuideOverlay(400, 200, 32, 400, 200, 30, 5, -5, 30, 3);
    state().updateSquareSize(32);
    state().updateSquarePosition(16, 16);
    GuiderDisplay display(imaging, zoom);
    display.resize(640, 480);
    display.show();
    EXPECT_TRUE(display.showsLivePicture());
    EXPECT_FALSE(display.showsTestPattern());
    ASSERT_TRUE(waitReady(display.loader(), 0));
    EXPECT_FALSE(display.starPicked());
    saveShot(QStringLiteral("displays"), &display, QStringLiteral("guider_display"));

    std::vector<std::pair<QPointF, bool>> taps;
    GuiderDisplayParams params;
    params.onPictureTap = [&](QPointF p, bool picker) { taps.push_back({p, picker}); };
    display.setParams(params);
    // The button's place is asked of the display, so the test does not depend on how the bar is
    // laid out.
    const QPointF star = display.starButtonRect().center();
    QMouseEvent toggle(QEvent::MouseButtonPress, star, star, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&display, &toggle);
    ASSERT_TRUE(display.state().starPickingMode());
    // The picture ends 2 pixels before the widget's edge, so x 639 lies in the right margin. The
    // position sent is still inside the frame: 639 is the last column of 640.
    QMouseEvent corner(QEvent::MouseButtonPress, QPointF(639, 300), QPointF(639, 300), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(&display, &corner);
    testing_support::processEvents();
    EXPECT_TRUE(imaging->calls.contains(QStringLiteral("setSquarePosition 639 300")));
    // One tap is recorded for two presses: the one on the star button switches the mode and is not
    // passed on as a picture tap. The flag tells the callback that the tap picked a star.
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_TRUE(taps[0].second);

    // No further press is needed: the change of state alone hides the bar and leaves the picking
    // mode.
    state().updateGuidingStatus(true);
    EXPECT_FALSE(display.barShown());
    EXPECT_FALSE(display.state().starPickingMode()) << "guiding ends the picking";
}

TEST_F(CameraDisplaysViewTest, BeforeTheFirstFrameTheGuiderShowsItsStarFieldPlaceholder) {
    const QImage placeholder = panePlaceholderPicture(QStringLiteral("assets/guider_display.png"));
    // A missing asset would yield a substitute card, and the pixel checks below would then say
    // nothing about the star field.
    ASSERT_EQ(placeholder.size(), QSize(640, 480)) << "the asset, not the stand-in card";
    GuiderDisplay display(imaging, zoom);
    // At this size the asset is drawn one to one, so its pixel (x, y) appears at (x + 2, y + 2) in
    // the shot.
    display.resize(644, 484); // a 640 x 480 picture area
    display.show();
    ASSERT_FALSE(display.showsLivePicture());
    const QImage shot = display.grab().toImage();
    // The bright star where a guide star would be picked, on a dark sky.
    EXPECT_GT(qGray(shot.pixel(2 + 352, 2 + 228)), 200);
    EXPECT_LT(qGray(shot.pixel(2 + 100, 2 + 200)), 40);
}

// Every display draws the same decoded placeholder, whether the worker had it ready or not.
TEST_F(CameraDisplaysViewTest, ThePlaceholdersAreDecodedOncePerProcess) {
    preloadPanePlaceholders();
    for (const QString& path : {QStringLiteral("assets/imager_display.png"), QStringLiteral("assets/guider_display.png")}) {
        // Two separate loaders are asked for the same path. Equal cache keys show that they share
        // one decoded image, and the last comparison checks that its pixels match the direct
        // lookup.
        PanePictureLoader first, second;
        const QImage& shown = first.placeholder(path);
        EXPECT_EQ(shown.size(), QSize(640, 480)) << path.toStdString();
        EXPECT_EQ(second.placeholder(path).cacheKey(), shown.cacheKey()) << path.toStdString();
        EXPECT_EQ(shown, panePlaceholderPicture(path)) << path.toStdString();
    }
}

TEST_F(CameraDisplaysViewTest, AnAllBlackFrameShowsTheTestPattern) {
    // A frame with nothing but zeros counts as no real picture. The star frame used above has a
    // sky of 12 and is shown as live.
    const QByteArray frame(320 * 240, '\0');
    state().updateImageData(frame, 320, 240);
    state().updateImageProvider(std::make_shared<GrayscaleImageProvider>(frame, 320, 240));
    GuiderDisplay display(imaging, zoom);
    display.resize(320, 240);
    EXPECT_TRUE(display.showsTestPattern());
}

TEST_F(CameraDisplaysViewTest, TheReticlePollRunsEverySecondWhileCalibratingUnlessAViewer) {
    GuiderDisplay display(imaging, zoom);
    // The display is built first, so the poll has to start from this change of state. Status 3
    // reads as step 2 of 4 and keeps the poll running.
    state().updateReticleCalibrationStatus(3, false);
    EXPECT_EQ(display.state().calibrationStatusMessage(), QStringLiteral("2/4: RA return..."));
    ASSERT_TRUE(display.state().reticlePolling());
    // Clearing the record makes the count below cover just the polls made while the clock moves:
    // 3000 ms give three.
    imaging->calls.clear();
    clock.advance(3000);
    EXPECT_EQ(imaging->callsStartingWith(QStringLiteral("getReticleCalibrationStatus")).size(), 3);
    state().updateReticleCalibrationStatus(6, false);
    EXPECT_FALSE(display.state().reticlePolling());

    // Without the master role the device is watched by a viewer, so a status that belongs to a
    // running calibration starts no poll.
    imaging->master = false;
    state().updateReticleCalibrationStatus(2, false);
    EXPECT_FALSE(display.state().reticlePolling()) << "a viewer never polls";
}

TEST_F(CameraDisplaysViewTest, TheCloseUpAndTheWorkingRowFollowThePane) {
    pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}, {}, imaging},
                                                  CameraPaneController::Inputs());
    pane->start();
    state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    state().updatedslrLiveView(flatJpeg(QColor(40, 160, 220), QSize(640, 480)));
    pane->panels().toggleMode(PanelId::zoom);
    pane->display().zoomController().cycleZoomLevel(); // x2

    ZoomedView zoomed(*pane);
    zoomed.resize(200, 200);
    zoomed.show();
    ASSERT_TRUE(waitReady(zoomed.loader(), 0));
    // toFrame turns a point of the widget back into frame coordinates. The middle of the square
    // has to give the cursor itself, or taps and overlays would be off from the picture.
    EXPECT_EQ(zoomed.toFrame(zoomed.square().center()), pane->display().zoomController().cursorCenter());
    saveShot(QStringLiteral("displays"), &zoomed, QStringLiteral("zoomed_view"));

    PaneWorkingRow row(*pane);
    row.resize(500, 200);
    row.show();
    testing_support::processEvents();
    // The square's content follows the open panel: the close-up while the zoom panel is open, the
    // sky chart once it is closed.
    EXPECT_EQ(row.chartSquare()->content(), ChartSquareContent::zoomedView);
    EXPECT_LT(row.joystick()->geometry().left(), row.chartSquare()->geometry().left()) << "not flipped: the pad is left";
    // The flip is read back without running the event loop, so the row has to lay itself out again
    // at once.
    pane->display().toggleFlip();
    EXPECT_LT(row.chartSquare()->geometry().left(), row.joystick()->geometry().left());
    EXPECT_EQ(row.chartSquare()->width(), row.chartSquare()->height());
    pane->panels().toggleMode(PanelId::zoom);
    EXPECT_EQ(row.chartSquare()->content(), ChartSquareContent::skyChart);
    // The change of content starts a fade, which is still running right after the toggle.
    EXPECT_TRUE(row.chartSquare()->fading());
}

TEST(JoystickWidgetLayout, FiveButtonsInTheLargestSquareAndNothingInNoSpace) {
    VantrelState state;
    JoystickWidget pad(std::make_shared<FakePaneImagingDevice>(&state));
    pad.resize(300, 200);
    // buttonRect returns an optional and is dereferenced here without a check, which needs a pad
    // with some room.
    const QRectF up = *pad.buttonRect(JoystickDirection::up), centre = *pad.buttonRect(JoystickDirection::none);
    // The largest square in 300 x 200 has a side of 200 and spans x 50 to 250. A margin of 10 puts
    // the top of the upper button at 10 and the right edge of the right one at 250 - 10 = 240.
    EXPECT_DOUBLE_EQ(up.width(), 50);
    EXPECT_DOUBLE_EQ(up.top(), 10);
    EXPECT_DOUBLE_EQ(centre.center().x(), 150);
    EXPECT_DOUBLE_EQ(pad.buttonRect(JoystickDirection::right)->right(), 240);
    pad.resize(0, 200);
    EXPECT_FALSE(pad.buttonRect(JoystickDirection::none));
}

TEST(GuiderOverlayPainters, FormatsClipsAndRepaintRules) {
    // The unit follows the size of the value in arcminutes: 75 / 60 is 1.25 degrees, 12.34 stays
    // in minutes with one decimal, and 0.5 becomes 30 seconds.
    EXPECT_EQ(PolarAlignOverlayPainter::formatArcmin(75), QStringLiteral("1.25°"));
    EXPECT_EQ(PolarAlignOverlayPainter::formatArcmin(12.34), QStringLiteral("12.3′"));
    EXPECT_EQ(PolarAlignOverlayPainter::formatArcmin(0.5), QStringLiteral("30″"));
    // The ring's colour changes exactly at 2, which already belongs to the next band.
    EXPECT_NE(PolarAlignOverlayPainter::ringColour(1.99), PolarAlignOverlayPainter::ringColour(2));
    const QRectF inner(10, 10, 100, 100);
    // The line runs right from the centre and is cut where it leaves the rectangle, at x 110. A
    // start already on that edge and heading outwards leaves nothing to draw, hence the empty
    // result below.
    EXPECT_EQ(*PolarAlignOverlayPainter::clipToRect({60, 60}, {260, 60}, inner), QPointF(110, 60));
    EXPECT_FALSE(PolarAlignOverlayPainter::clipToRect({110, 60}, {260, 60}, inner));

    // A square marker of size 32 on a 636-wide picture is 31.8 wide; flags 0 draw nothing.
    const auto paint = [](qint64 flags) {
        QImage canvas(636, 477, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        // The numbers are in pixels of a 640-wide frame and are scaled to the canvas by 636 / 640
        // = 0.99375. The last one holds flags: bit 1 draws the square, bit 2 the vectors.
        GuideOverlayPainter({320, 240, 32, 100, 100, 50, 0, 0, 50, flags}).paint(p, canvas.size());
        return canvas;
    };
    const QImage nothing = paint(0);
    EXPECT_EQ(nothing, [] {
        QImage empty(636, 477, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }());
    const QImage square = paint(1);
    // The marker is centred on the middle of its frame pixel, hence 320.5. Half a side to the left
    // lands on canvas column 303, where the outline must show, while the centre at column 318
    // stays clear.
    EXPECT_GT(qAlpha(square.pixel(int((320.5 - 15.9) * 0.99375 + 0.5), int(240.5 * 0.99375))), 0);
    EXPECT_EQ(qAlpha(square.pixel(int(320.5 * 0.99375), int(240.5 * 0.99375))), 0) << "hollow";
    const QImage vectors = paint(2);
    // The first vector is (50, 0) from (100, 100), so x 125 is halfway along it.
    EXPECT_GT(qRed(vectors.pixel(int(125 * 0.99375), int(100.5 * 0.99375))), 0);

    // The painters differ in their flags alone, which is enough to ask for a repaint.
    GuideOverlayPainter a({1, 2, 3, 4, 5, 6, 7, 8, 9, 1}), b({1, 2, 3, 4, 5, 6, 7, 8, 9, 1}), c({1, 2, 3, 4, 5, 6, 7, 8, 9, 3});
    EXPECT_FALSE(a.shouldRepaint(b));
    EXPECT_TRUE(a.shouldRepaint(c));
    ScanCatalogOverlayPainter m1({{QStringLiteral("M1"), {10, 10}, true}}), m2({{QStringLiteral("M1"), {10, 10}, false}});
    EXPECT_FALSE(m1.shouldRepaint(m2)) << "the highlighted flag is not compared";
}

namespace {

// Pixels of the square round centre whose distance from it lies in [inner, outer] and that match.
int pixelsInRing(const QImage& image, QPointF centre, double inner, double outer, const std::function<bool(QColor)>& match) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Distances are measured from pixel centres, so a ring round a whole-number point such
            // as (100, 100) is counted evenly on all sides.
            const double d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (d >= inner && d <= outer && match(image.pixelColor(x, y))) ++count;
        }
    return count;
}

// The locked disc's rim; not its faint fill, the sky or the Earth's shadow.
bool strongYellow(QColor c) {
    return c.red() > 130 && c.green() > 120 && c.blue() < 90;
}

bool markerGreen(QColor c) {
    // Green must lead red by more than 20, which keeps white and yellow pixels out of the count.
    return c.green() > 180 && c.green() > c.red() + 20 && c.blue() < 140;
}

} // namespace

TEST_F(CameraDisplaysViewTest, TheCloseUpDrawsTheMoonDiscUnderItsZoom) {
    CelestialPositions sky;
    sky.moonPhase = 1; // the whole rim is lit
    sky.moonSemiDiameter = 0.25;
    CameraPaneController::Inputs inputs;
    inputs.celestialPositions = CelestialPositions::make(std::move(sky));
    pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}, {}, imaging},
                                                  std::move(inputs));
    pane->start();
    state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")});
    state().updatedslrLiveView(flatJpeg(QColor(20, 20, 20), QSize(640, 480)));
    // Locked on a disc at the frame's centre, 0.1 of its height (48 frame pixels) in radius.
    state().updateExposureWatchdog(true, 120, 0, QStringLiteral("disk"), 0.5, 0.5, 0.1);
    state().updateWatchdogGuide(true);
    // The disc needs the lock and the guide watchdog set just above, so this stops the test early
    // if the pane does not want an overlay at all.
    ASSERT_TRUE(pane->watchdog().showMoonDiscOverlay());
    pane->panels().toggleMode(PanelId::zoom); // x1
    pane->display().zoomController().setCursorCenter(QPointF(320, 240));

    ZoomedView zoomed(*pane);
    zoomed.resize(200, 200);
    zoomed.show();
    ASSERT_TRUE(waitReady(zoomed.loader(), 0));
    // 160 frame pixels fill the 200-pixel square: the disc's centre is the square's, its rim 60 px out.
    QImage shot = zoomed.grab().toImage();
    // The rim is expected at 48 * 1.25 = 60 pixels, and the band of 57 to 63 allows for its line
    // width and smoothing. The next two checks make sure that no strong yellow lies inside or
    // outside it.
    EXPECT_GT(pixelsInRing(shot, QPointF(100, 100), 57, 63, strongYellow), 100);
    EXPECT_EQ(pixelsInRing(shot, QPointF(100, 100), 0, 54, strongYellow), 0);
    EXPECT_EQ(pixelsInRing(shot, QPointF(100, 100), 66, 300, strongYellow), 0);
    saveShot(QStringLiteral("displays"), &zoomed, QStringLiteral("zoomed_view_moon_disc"));

    // The cursor 60 frame pixels to the right: the disc moves 75 px left with it.
    pane->display().zoomController().setCursorCenter(QPointF(380, 240));
    // No new decode is waited for: the overlay has to follow the cursor as soon as the view is
    // drawn again.
    shot = zoomed.grab().toImage();
    // The disc's centre is now at 100 - 75 = 25, so part of the rim falls off the left edge and
    // fewer pixels are asked for. The right rim is at 25 + 60 = 85, where it used to be at 160.
    EXPECT_GT(pixelsInRing(shot, QPointF(25, 100), 57, 63, strongYellow), 50);
    EXPECT_GT(pixelsInRing(shot, QPointF(85, 100), 0, 4, strongYellow), 0) << "the right rim";
    EXPECT_EQ(pixelsInRing(shot, QPointF(160, 100), 0, 4, strongYellow), 0) << "not where it was";

    // Neither the guide watchdog nor a Moon scene: no disc.
    state().updateWatchdogGuide(false);
    ASSERT_FALSE(pane->watchdog().showMoonDiscOverlay());
    zoomed.update();
    // The corners are about 141 pixels from the centre, so a radius of 300 takes in the whole
    // shot.
    EXPECT_EQ(pixelsInRing(zoomed.grab().toImage(), QPointF(100, 100), 0, 300, strongYellow), 0);
}

TEST_F(CameraDisplaysViewTest, TheGuiderCloseUpDrawsTheCatalogueMarkersOfThePlateSolution) {
    // A load already under way answers nothing at once: wait for the lists themselves.
    testing_support::runTask(MessierDataService::instance().loadMessierData());
    testing_support::runTask(BrightStarDataService::instance().loadBrightStars());
    ASSERT_TRUE(testing_support::waitUntil([] {
        return MessierDataService::instance().messierObjects() && BrightStarDataService::instance().brightStars();
    }));
    const MessierList messier = MessierDataService::instance().messierObjects();
    const BrightStarList stars = BrightStarDataService::instance().brightStars();
    pane = std::make_unique<CameraPaneController>(CameraPaneServices{device, ssh, pointing, {}, {}, imaging},
                                                  CameraPaneController::Inputs());
    pane->start();
    // The frame is an even dark gray, so any green in the shot comes from the markers.
    const QByteArray frame(640 * 480, char(12));
    state().updateImageData(frame, 640, 480);
    state().updateImageProvider(std::make_shared<GrayscaleImageProvider>(frame, 640, 480));
    pane->display().handleGuiderStateChange(true);
    pane->display().tapImager(); // the guider picture
    pane->panels().toggleMode(PanelId::scan);
    // A 1-degree field round M42.
    state().updatePlateSolveResult(QStringLiteral("Solved"), 0, false, 5.588, -5.39, 0, 0, 1.0);
    // The plate repeats the solution's numbers, so the positions worked out here match those the
    // pane draws. Change both together.
    const GuiderMarkerPlate plate{0, 5.588, -5.39, 0, 1.0, 0};
    const std::vector<CatalogOverlayMarker> markers = buildGuiderCatalogMarkers(plate, 640, 480, messier, stars);
    const auto m42 = std::find_if(markers.begin(), markers.end(),
                                  [](const CatalogOverlayMarker& m) { return m.label.startsWith(QLatin1String("M42")); });
    ASSERT_NE(m42, markers.end());
    ZoomController& zoom = pane->display().zoomController();
    zoom.toggleZoomMode();
    zoom.cycleZoomLevel(); // x2: 80 frame pixels fill the square
    zoom.setCursorCenter(m42->position);
    // The controller keeps the cursor away from the frame's edges, so this proves that M42 was not
    // shifted and really sits in the middle of the square.
    ASSERT_EQ(zoom.cursorCenter(), m42->position);

    ZoomedView zoomed(*pane);
    zoomed.resize(200, 200);
    zoomed.show();
    ASSERT_TRUE(waitReady(zoomed.loader(), 0));
    testing_support::processEvents();
    // The ring of 5 frame pixels round M42 is 12.5 px round the square's centre at 2.5 px a pixel.
    QImage shot = zoomed.grab().toImage();
    // The band of 11 to 14 holds the ring at 12.5. The check after it shows that the ring is
    // hollow and no other marker crosses its middle.
    EXPECT_GT(pixelsInRing(shot, QPointF(100, 100), 11, 14, markerGreen), 20);
    EXPECT_EQ(pixelsInRing(shot, QPointF(100, 100), 0, 9, markerGreen), 0);
    saveShot(QStringLiteral("displays"), &zoomed, QStringLiteral("zoomed_view_markers"));

    // The scan panel closed: no markers.
    pane->panels().toggleMode(PanelId::scan);
    zoomed.update();
    EXPECT_EQ(pixelsInRing(zoomed.grab().toImage(), QPointF(100, 100), 0, 300, markerGreen), 0);
}

TEST(MoonDiscOverlay, RadiusClampsAndANewMoonDrawsOnlyTheFaintCircle) {
    // The radius is a fraction of the picture's height kept between 0.04 and 0.45: 0.6 gives 216
    // pixels and 0.01 gives 19.2.
    EXPECT_DOUBLE_EQ(MoonDiscOverlayPainter::discRadius(0.6, QSizeF(640, 480)), 0.45 * 480);
    EXPECT_DOUBLE_EQ(MoonDiscOverlayPainter::discRadius(0.01, QSizeF(640, 480)), 0.04 * 480);
    // Paints on black and returns two counts: pixels that are clearly yellow, and pixels with any
    // red at all. The second one reveals even the faintest drawing.
    const auto yellowPixels = [](MoonDiscOverlayPainter::Inputs in, QSize size) {
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::black);
        QPainter p(&canvas);
        MoonDiscOverlayPainter(in).paint(p, canvas.size());
        p.end();
        int count = 0, lit = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb c = canvas.pixel(x, y);
                count += qRed(c) > 60 && qGreen(c) > 60 && qBlue(c) < 30 ? 1 : 0;
                lit += qRed(c) > 0 ? 1 : 0;
            }
        return std::pair{count, lit};
    };
    MoonDiscOverlayPainter::Inputs in;
    in.radiusFraction = 0.3;
    in.moonIlluminatedFraction = 0.5;
    in.moonWaxing = true;
    in.locked = true;
    // The same half-lit Moon gives yellow when locked and none when not, so the colour tells of
    // the lock and not of the phase.
    EXPECT_GT(yellowPixels(in, QSize(200, 150)).first, 0);
    in.locked = false;
    EXPECT_EQ(yellowPixels(in, QSize(200, 150)).first, 0);
    in.moonIlluminatedFraction = 0;
    EXPECT_EQ(yellowPixels(in, QSize(200, 150)).first, 0);
    in.radiusFraction = 0.04;
    // 0.04 of 90 is 3.6 pixels, just under the limit of 4. The lit count is used here because a
    // faint circle would not count as yellow.
    EXPECT_EQ(yellowPixels(in, QSize(90, 90)).second, 0) << "R under 4 draws nothing";
    EXPECT_FALSE(MoonDiscOverlayPainter(in).shouldRepaint(MoonDiscOverlayPainter(in)));
    MoonDiscOverlayPainter::Inputs nan = in;
    // NaN is not equal to itself, so inputs with an unknown altitude never compare as the same and
    // the painter repaints each time.
    nan.moonAltitude = std::nan("");
    EXPECT_TRUE(MoonDiscOverlayPainter(nan).shouldRepaint(MoonDiscOverlayPainter(nan)));
}
