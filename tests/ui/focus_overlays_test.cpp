/*
 * Checks the overlays that show focus results over a camera picture: the autofocus curve, its
 * readout and quality dot, and the Bahtinov spikes with their readout. Controllers or ready-made
 * results supply the values. Widgets are rendered by shot and bare painters by paintedOverlay,
 * both onto an image of one flat colour that is also saved as a PNG. The checks then count the
 * pixels that left this colour or look for an expected colour at a known place. Tests with an
 * autofocus run install a ManualClock before they start it.
 */
#include "charts/autofocus_overlays.h"
#include "charts/autofocus_painters.h"
#include "charts/bahtinov_overlays.h"
#include "focus/autofocus_controller.h"
#include "focus/bahtinov_focus_controller.h"
#include "focus/focus_fixtures.h"
#include "focus/focus_readouts.h"
#include "support/build_paths.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace focus_test;

namespace {

// Also the mark of an untouched pixel: changedPixels and several checks compare with it exactly.
const QColor kPicture(24, 26, 30);

QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kPicture);
    return image;
}

// Renders the widget over a dark picture and keeps a PNG of it for a person to look at.
QImage shot(QWidget& widget, QSize size, const QString& name) {
    // The size stays with the widget after the call, so rectangles asked from an overlay later
    // belong to the last shot taken.
    widget.resize(size);
    QImage image = canvas(size);
    // DrawChildren alone leaves out the window background. With it the whole image would be filled
    // and an overlay that draws nothing would count as changed.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/focus_overlays"));
    QDir().mkpath(folder);
    // A failed save fails the test but still returns the image, so the pixel checks run as well.
    EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    return image;
}

// The counterpart of shot for painters that have no widget; the caller does the drawing in the
// callback.
QImage paintedOverlay(QSize size, const QString& name, const std::function<void(QPainter&)>& paint) {
    QImage image = canvas(size);
    {
        // The inner block ends the painter before the image is saved and returned.
        QPainter painter(&image);
        paint(painter);
    }
    const QString folder = testing_support::buildPath(QStringLiteral("test-output/focus_overlays"));
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    return image;
}

int changedPixels(const QImage& image) {
    int count = 0;
    // Any difference counts, so the faint edge pixels of antialiased lines are included.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) != kPicture;
    return count;
}

// A colour is mostly of the hue given: its strongest channel is the one expected.
bool near(const QColor& actual, const QColor& expected, int tolerance = 40) {
    // Each channel is compared by itself and must differ by less than the tolerance; a difference
    // of exactly 40 already fails.
    return std::abs(actual.red() - expected.red()) < tolerance && std::abs(actual.green() - expected.green()) < tolerance &&
           std::abs(actual.blue() - expected.blue()) < tolerance;
}

// Some pixel of the column between the rows has about this colour (thin lines are antialiased).
bool columnHas(const QImage& image, int x, int top, int bottom, const QColor& color, int tolerance = 70) {
    // Both end rows are included. One matching pixel is enough, because a thin line's exact row
    // and blend depend on antialiasing.
    for (int y = top; y <= bottom; ++y)
        if (near(image.pixelColor(x, y), color, tolerance)) return true;
    return false;
}

// The reading is taken by value, so it lives in the coroutine itself and a temporary can be passed
// in.
QCoro::Task<FocusReading> ready(FocusReading reading) { co_return reading; }

// A finished autofocus run against simulated optics, for the V-curve.
void runAutofocus(ManualClock& clock, AutoFocusController& controller) {
    SimulatedFocuser focuser(clock, 10, 10);
    // A fixed seed repeats the same noise on every run.
    auto random = std::make_shared<QRandomGenerator>(3);
    const AutoFocusMeasure measure = [&focuser, random](bool) {
        // A V-curve with its minimum of 1.5 at optics position 21, plus up to 1 % noise. At
        // position 46 the second term is 0.12 · 25 = 3, which gives about 3.35.
        const double hfr = std::hypot(1.5, 0.12 * (focuser.opticsPosition() - 21)) * (1 + 0.01 * random->generateDouble());
        return ready(HfrResult{hfr, 1.8 * hfr, false, QPointF(320, 240)});
    };
    // The measure refers to the local focuser, so the run has to finish before this function
    // returns.
    ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), measure)));
    ASSERT_EQ(controller.phase(), AutoFocusPhase::done);
}

BahtinovResult spikes(BahtinovFocusState state, std::optional<QLineF> centerLine = std::nullopt) {
    // All three spikes pass through the star at (320, 240). The middle one falls from y = 245 to
    // 235, so at x = 250 it is at 242.5, while the outer two are near 298 and 182. The column
    // checks at x = 250 therefore see the central spike without its neighbours.
    const std::vector<BahtinovSpike> lines{{{200, 340}, {440, 140}}, {{180, 245}, {460, 235}}, {{200, 140}, {440, 340}}};
    return BahtinovResult(state, 1.2, 0.6, QPointF(320, 240), "CCD live view", "Spikes aligned", lines,
                          centerLine.value_or(QLineF(180, 240, 460, 240)));
}

} // namespace

TEST(AutoFocusOverlaysTest, TheCurveOverlayShowsTheLiveTrailFromTwoValues) {
    AutoFocusController controller;
    AutoFocusCurveOverlay overlay(&controller);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    const QSize size(480, 140);
    EXPECT_EQ(changedPixels(shot(overlay, size, "autofocus_curve_empty")), 0);
    // A single value makes no line, so the overlay must stay empty until the second.
    controller.recordLive(HfrResult{2.4, 3, false, QPointF(320, 240)});
    EXPECT_EQ(changedPixels(shot(overlay, size, "autofocus_curve_one_value")), 0);
    for (double v : {2.1, 2.6, 1.9, 2.2, 2.0}) controller.recordLive(HfrResult{v, 3, false, QPointF(320, 240)});
    const QImage trail = shot(overlay, size, "autofocus_live_trail");
    EXPECT_GT(changedPixels(trail), 200);
    // The newest value's yellow ring sits at the right edge of the plot, less the 6 px padding.
    bool yellowAtRight = false;
    // The ring is centred near x = 480 - 6 = 474; the columns from 468 to 477 surround it.
    for (int y = 0; y < size.height(); ++y)
        for (int x = size.width() - 12; x < size.width() - 2; ++x) yellowAtRight |= near(trail.pixelColor(x, y), QColor(0xFF, 0xEB, 0x3B), 60);
    EXPECT_TRUE(yellowAtRight);
    // Nothing at all without room for a plot.
    EXPECT_EQ(changedPixels(shot(overlay, QSize(12, 12), "autofocus_curve_no_room")), 0);
}

TEST(AutoFocusOverlaysTest, TheVCurveOfARun) {
    ManualClock clock;
    clock.install();
    AutoFocusController controller;
    runAutofocus(clock, controller);
    AutoFocusCurveOverlay curve(&controller);
    // The curve is read from the controller after its run is done, so the controller has to
    // outlive both overlays.
    EXPECT_GT(changedPixels(shot(curve, QSize(480, 160), "autofocus_vcurve")), 500);
    AutoFocusInfoOverlay info(&controller);
    const QImage readout = shot(info, QSize(360, 80), "autofocus_info_done");
    // Done: the quality dot is green whatever the ratio.
    EXPECT_TRUE(near(readout.pixelColor(info.indicatorRect().center().toPoint()), QColor(0x4C, 0xAF, 0x50)));

    // Samples at one step still draw, on a 4-step axis centred on it; without a fit only dots and lines.
    const QImage single = paintedOverlay(QSize(300, 120), "autofocus_vcurve_one_step", [](QPainter& painter) {
        VCurvePainter{{{5, 2.0}, {5, 2.2}}, std::nullopt, 5, std::nullopt, AutoFocusSample{5, 2.0}}.paint(
            painter, QRectF(6, 6, 288, 108));
    });
    EXPECT_GT(changedPixels(single), 20);
    // The dashed yellow position line crosses the middle of the plot (step 5 of 3..7), half a pixel
    // each side of x = 150.
    int yellow = 0;
    // Column 149 holds only half of the line's width, so its yellow is mixed with the background.
    // Comparing red and green with blue recognises the mixture where a fixed colour would not.
    for (int y = 6; y < 114; ++y) {
        const QColor c = single.pixelColor(149, y);
        yellow += c.red() > c.blue() + 40 && c.green() > c.blue() + 40;
    }
    // The plot is 108 rows high. A solid line would colour nearly all of them, a missing one none,
    // and dashes give a number between the two limits.
    EXPECT_GT(yellow, 40);
    EXPECT_LT(yellow, 100); // dashed, not solid
}

TEST(AutoFocusOverlaysTest, TheQualityIndicator) {
    struct Case {
        FocusQuality quality;
        std::optional<double> ratio;
        const char* name;
        QColor centre;
    };
    // Great and close fill the centre with their colour. Out draws a ring, so its centre keeps the
    // picture's colour.
    for (const Case& c : {Case{FocusQuality::great, 1.0, "focus_quality_great", QColor(0x4C, 0xAF, 0x50)},
                          Case{FocusQuality::close, 1.2, "focus_quality_close", QColor(0xFF, 0xC1, 0x07)},
                          Case{FocusQuality::out, 3.5, "focus_quality_out", kPicture}}) {
        const QImage image = paintedOverlay(QSize(36, 36), c.name, [&](QPainter& painter) {
            FocusQualityPainter{c.quality, c.ratio, 1.3}.paint(painter, QSizeF(36, 36));
        });
        EXPECT_TRUE(near(image.pixelColor(18, 18), c.centre, 50)) << c.name;
    }
    // The orange ring grows with the distance from focus: at full distance its radius is 14.
    const QImage far = paintedOverlay(QSize(36, 36), "focus_quality_out_far", [](QPainter& painter) {
        FocusQualityPainter{FocusQuality::out, 3.5, 1.3}.paint(painter, QSizeF(36, 36));
    });
    // 14 px to the right of the centre at 18 is x = 32, on the ring itself.
    EXPECT_TRUE(near(far.pixelColor(18 + 14, 18), QColor(0xFF, 0x98, 0x00), 60));
    const FocusQualityPainter out{FocusQuality::out, 2, 1.3};
    // Painters with equal values need no repaint, even as separate objects.
    EXPECT_FALSE(out.shouldRepaint(FocusQualityPainter{FocusQuality::out, 2, 1.3}));
    EXPECT_TRUE(out.shouldRepaint(FocusQualityPainter{FocusQuality::close, 2, 1.3}));
}

TEST(AutoFocusOverlaysTest, TheMetricTagTakesTapsOnlyBetweenRuns) {
    ManualClock clock;
    clock.install();
    AutoFocusController controller;
    // The newest value is also the lowest, so both the reading and the best show 2.10.
    for (double v : {2.4, 2.1}) controller.recordLive(HfrResult{v, 3.3, false, QPointF(320, 240)});
    AutoFocusInfoOverlay overlay(&controller);
    overlay.setAutoMetric(true);
    int taps = 0;
    overlay.setOnMetricTap([&] { ++taps; });
    overlay.resize(360, 80);
    overlay.show();
    shot(overlay, QSize(360, 80), "autofocus_info_live");
    EXPECT_EQ(autoFocusReadout(controller, true).metricTag, "HFR·A");
    EXPECT_EQ(autoFocusReadout(controller, true).reading, "HFR 2.10 px");
    EXPECT_EQ(autoFocusReadout(controller, true).detail, "FWHM 3.30 px");
    EXPECT_EQ(autoFocusReadout(controller, true).best, "Best 2.10 px");

    // The tag's rectangle is asked for after the shot has given the overlay its size.
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, overlay.metricTagRect().center().toPoint());
    EXPECT_EQ(taps, 1);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(20, 20)); // the readings: not the tag
    EXPECT_EQ(taps, 1);

    SimulatedFocuser focuser(clock, 10);
    // The run is started and not waited for. It goes on only when the manual clock moves, so it
    // stays in progress while the taps are tried.
    controller.run(focuser.driver(), [](bool) { return ready(HfrResult{2, 3, false, {}}); });
    ASSERT_TRUE(controller.isRunning());
    EXPECT_FALSE(autoFocusReadout(controller, true).tagEnabled);
    shot(overlay, QSize(360, 80), "autofocus_info_running");
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, overlay.metricTagRect().center().toPoint());
    EXPECT_EQ(taps, 1);
    // The run is stopped and its pending waits are played out while the focuser and the controller
    // still exist.
    controller.dispose();
    drainClock(clock);
}

TEST(AutoFocusOverlaysTest, SharpnessReadsAsAPercentageOfTheBest) {
    AutoFocusController controller;
    controller.setMetric(FocusMetric::sharpness);
    controller.recordLive(SharpnessResult{40, false, {}});
    // For sharpness the higher score is the better one, the reverse of HFR. The best stays at 40
    // and the newest reads 30/40 = 75 %.
    controller.recordLive(SharpnessResult{30, false, {}});
    const AutoFocusReadout readout = autoFocusReadout(controller, false);
    EXPECT_EQ(readout.reading, "Sharp 75 %");
    EXPECT_EQ(readout.detail, "Score 30.00");
    EXPECT_EQ(readout.best, "Best 40.00");
    EXPECT_EQ(readout.metricTag, "SHARP");
    AutoFocusInfoOverlay overlay(&controller);
    shot(overlay, QSize(360, 80), "autofocus_info_sharpness");
}

TEST(BahtinovOverlaysTest, TheSpikePainterDrawsInPickSpace) {
    // A failure has no overlay: nothing at all, and a box of no size.
    BahtinovSpikeOverlay overlay(BahtinovResult::failure("No star in pick box"));
    // The size hint follows the result: nothing for a failure, 640 by 480 once a pattern is set
    // below.
    EXPECT_EQ(overlay.sizeHint(), QSize(0, 0));
    EXPECT_EQ(changedPixels(shot(overlay, QSize(640, 480), "bahtinov_spikes_failure")), 0);

    // A weak pattern still paints, with a yellow central spike.
    overlay.setResult(spikes(BahtinovFocusState::unknown));
    EXPECT_EQ(overlay.sizeHint(), QSize(640, 480));
    const QImage weak = shot(overlay, QSize(640, 480), "bahtinov_spikes_weak");
    EXPECT_TRUE(columnHas(weak, 250, 238, 247, QColor(0xFF, 0xEB, 0x3B)));

    struct Case {
        BahtinovFocusState state;
        QColor central;
        const char* name;
    };
    // The central spike's colour alone tells the state here; the geometry is the same in each
    // case.
    for (const Case& c : {Case{BahtinovFocusState::inFocus, QColor(0x8B, 0xC3, 0x4A), "bahtinov_spikes_in_focus"},
                          Case{BahtinovFocusState::near, QColor(0x03, 0xA9, 0xF4), "bahtinov_spikes_near"},
                          Case{BahtinovFocusState::far, QColor(0xFF, 0x98, 0x00), "bahtinov_spikes_far"}}) {
        overlay.setResult(spikes(c.state));
        const QImage image = shot(overlay, QSize(640, 480), c.name);
        EXPECT_TRUE(columnHas(image, 250, 238, 247, c.central)) << c.name;
    }

    // On a 1280 x 960 surface every point is drawn at twice its pick-space coordinates.
    overlay.setResult(spikes(BahtinovFocusState::far));
    const QImage large = shot(overlay, QSize(1280, 960), "bahtinov_spikes_double");
    // The star cross, 6 pixels each way from (640, 480), and the central spike at twice its height.
    EXPECT_TRUE(columnHas(large, 640 + 5, 478, 481, QColor(0xFF, 0xEB, 0x3B)));
    EXPECT_TRUE(columnHas(large, 640 - 5, 478, 481, QColor(0xFF, 0xEB, 0x3B)));
    // Doubled, the central spike passes x = 500 at y = 485, in the middle of the rows searched.
    EXPECT_TRUE(columnHas(large, 500, 480, 490, QColor(0xFF, 0x98, 0x00)));
    // At 14 px above the star the two outer spikes are already about 17 px to the sides, so they
    // cannot colour this pixel.
    EXPECT_TRUE(near(large.pixelColor(640, 480 - 14), kPicture, 10)); // beyond the cross
}

TEST(BahtinovOverlaysTest, TheCentreLineIsDashedFiveOnFourOff) {
    // A 12-pixel centre line: dashes over 0-5 and 9-12, nothing in between.
    const BahtinovResult result = spikes(BahtinovFocusState::far, QLineF(100, 50, 112, 50));
    const QImage image = paintedOverlay(QSize(640, 480), "bahtinov_centre_line_dashes",
                                 [&](QPainter& painter) { BahtinovSpikePainter(result).paint(painter, QSizeF(640, 480)); });
    // From x = 100 the first dash ends at 105, the gap at 109 and the second dash at the line's
    // end, 112. So 102 and 110 are painted, 107 is in the gap and 114 is past the end. The spikes
    // stay below row 140 and do not disturb row 50.
    EXPECT_NE(image.pixelColor(102, 50), kPicture);
    EXPECT_EQ(image.pixelColor(107, 50), kPicture);
    EXPECT_NE(image.pixelColor(110, 50), kPicture);
    EXPECT_EQ(image.pixelColor(114, 50), kPicture);
    // Shorter than a pixel: no dash.
    const QImage none = paintedOverlay(QSize(640, 480), "bahtinov_centre_line_short", [&](QPainter& painter) {
        // The line is 0.5 px long, too short even for the start of a dash.
        BahtinovSpikePainter(spikes(BahtinovFocusState::far, QLineF(100, 50, 100.5, 50))).paint(painter, QSizeF(640, 480));
    });
    EXPECT_EQ(none.pixelColor(100, 50), kPicture);
}

TEST(BahtinovOverlaysTest, TheInfoOverlayReadsOverABrightPicture) {
    BahtinovFocusController controller;
    BahtinovInfoOverlay overlay(&controller);
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    // Unlike the curve overlay, this readout draws something before any value has been recorded.
    EXPECT_GT(changedPixels(shot(overlay, QSize(240, 72), "bahtinov_info_empty")), 50);
    controller.recordLive(BahtinovResult(BahtinovFocusState::far, 1.34, 0.856, QPointF(320, 240), "CCD live view",
                                         "Central spike offset − move toward Near", {}, std::nullopt));
    // The readout is worked out from the controller alone, so its text can be checked without
    // reading pixels. A positive error carries an explicit plus sign, and the tone follows the
    // state.
    const BahtinovReadout readout = bahtinovReadout(controller);
    EXPECT_EQ(readout.error, "error +1.34 px");
    EXPECT_EQ(readout.tone, BahtinovTone::far);
    shot(overlay, QSize(240, 72), "bahtinov_info_far");
}
