/*
 * Checks the Bahtinov analysis against synthetic star images whose spike angles, sideways offset
 * and noise are known beforehand. A pattern struct renders a star with two outer spikes and an
 * optional central one into a crop, and the tests compare the error, state, message and overlay
 * geometry that come back with the values put in. Overlay points come back in a 640 x 480 space
 * whatever the crop size, so expectations are scaled to or from it. The last tests cover the
 * choice among camera frames and the asynchronous entry point that takes a gray region.
 */
#include "focus/bahtinov_analyzer.h"
#include "focus/focus_fixtures.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace focus_test;

namespace {

constexpr double kDeg = M_PI / 180;

// A bright line through (px, py) at the angle, with a Gaussian cross-section.
double lineAt(double x, double y, double px, double py, double degrees, double amplitude, double width) {
    // Signed distance from the line along its normal (-sin, cos). At 0 degrees this is y - py, so
    // the positive side lies toward larger y; the offset in the pattern below uses the same normal
    // and therefore the same sign.
    const double across = -(x - px) * std::sin(degrees * kDeg) + (y - py) * std::cos(degrees * kDeg);
    return amplitude * std::exp(-across * across / (2 * width * width));
}

// Recipe for one synthetic image; a test changes only the fields it is about. Angles are in
// degrees, lengths in crop pixels and brightness in gray levels.
struct Pattern {
    int size = 300;
    QPointF star{150.3, 149.6};
    double central = 30;     // degrees
    double spread = 25;      // the outer spikes at central -+ spread
    double upperSpread = 0;  // when set, the upper outer spike's own spread (an asymmetric pattern)
    double offset = 0;       // the central spike's sideways offset along its normal (crop pixels)
    double background = 20;
    double amplitude = 40;
    double lineWidth = 1.3;
    double starSigma = 2.5;
    double noise = 3;
    bool centralSpike = true;

    FocusCrop crop() const {
        // The fixed seed makes repeated calls with the same fields yield the same noise, so
        // results are reproducible and the tight tolerances hold from run to run.
        QRandomGenerator random(9);
        const double upper = upperSpread > 0 ? upperSpread : spread;
        const double cs = std::cos(central * kDeg), sn = std::sin(central * kDeg);
        // Moves the central spike along its own normal while the outer two still cross at the
        // star. With central 30 and offset 1.7 the shift is about (-0.85, +1.47).
        const QPointF shifted(star.x() - offset * sn, star.y() + offset * cs);
        return wholeCrop(render(size, size,
                                [&](double x, double y) {
                                    double v = background + 255 * gaussian(x - star.x(), y - star.y(), starSigma);
                                    v += lineAt(x, y, star.x(), star.y(), central - spread, amplitude, lineWidth);
                                    v += lineAt(x, y, star.x(), star.y(), central + upper, amplitude, lineWidth);
                                    if (centralSpike)
                                        v += lineAt(x, y, shifted.x(), shifted.y(), central, amplitude, lineWidth);
                                    // Uniform noise between -noise and +noise, drawn anew for each
                                    // evaluated point.
                                    return v + noise * (2 * random.generateDouble() - 1);
                                }),
                         size, size);
    }
};

// Undoes the 640 x 480 overlay scaling per axis before measuring. The two axes scale differently
// for a square crop, so a length taken directly in overlay units would depend on the spike's
// angle.
double cropLength(const BahtinovSpike& spike, int frameWidth, int frameHeight) {
    const double dx = (spike.end.x() - spike.start.x()) * frameWidth / 640;
    const double dy = (spike.end.y() - spike.start.y()) * frameHeight / 480;
    return std::hypot(dx, dy);
}

} // namespace

TEST(BahtinovAnalyzerTest, TheCentralSpikeOffsetIsReadToATenthOfAPixelWithItsSign) {
    struct Case {
        double central;
        double offset;
        BahtinovFocusState state;
    };
    // With a threshold of 0.75, offsets beyond it are far when positive and near when negative,
    // and 0.2 counts as in focus. The 160 degree case puts the upper outer spike at 185, which is
    // the same line as 5, so the angles wrap past 180 within one pattern.
    for (const Case& c : {Case{30, 1.7, BahtinovFocusState::far}, Case{30, -0.8, BahtinovFocusState::near},
                          Case{117, 2.4, BahtinovFocusState::far}, Case{160, -3.1, BahtinovFocusState::near},
                          Case{75, 0.2, BahtinovFocusState::inFocus}}) {
        Pattern pattern;
        pattern.central = c.central;
        pattern.offset = c.offset;
        const BahtinovResult result = BahtinovAnalyzer::analyze(pattern.crop(), "CCD live view", 0.75);
        EXPECT_NEAR(result.errorPx(), c.offset, 0.1) << c.central << " " << c.offset;
        EXPECT_EQ(result.state(), c.state) << c.central << " " << c.offset << " " << result.message().toStdString();
        EXPECT_GT(result.confidence(), 0.12);
        EXPECT_TRUE(result.hasOverlay());
        EXPECT_EQ(result.source(), "CCD live view");
        // The star's crop position in overlay units: 150.3 of 300 becomes about 320.6 of 640, and
        // 149.6 of 300 about 239.4 of 480.
        EXPECT_NEAR(result.center().x(), 150.3 / 300 * 640, 1.0);
        EXPECT_NEAR(result.center().y(), 149.6 / 300 * 480, 1.0);
    }
    Pattern far;
    far.offset = 1.7;
    // The advice points opposite to the state: a positive offset is far and asks for a move toward
    // Near.
    EXPECT_EQ(BahtinovAnalyzer::analyze(far.crop(), "", 0.75).message(), "Central spike offset − move toward Near");
    far.offset = -1.7;
    EXPECT_EQ(BahtinovAnalyzer::analyze(far.crop(), "", 0.75).message(), "Central spike offset − move toward Far");
}

TEST(BahtinovAnalyzerTest, TheErrorIsInSourceFramePixelsAndTheThresholdIsInclusive) {
    Pattern pattern;
    pattern.offset = 1.2;
    const FocusCrop base = pattern.crop();
    // The same pixels, declared as 3 source pixels per crop pixel, so an offset read as about 1.2
    // must be reported as about 3.6.
    const FocusCrop reduced(base.pixels(), base.width(), base.height(), 0, 0, base.width(), base.height(), 3);
    const BahtinovResult one = BahtinovAnalyzer::analyze(base, "", 0.75);
    EXPECT_NEAR(BahtinovAnalyzer::analyze(reduced, "", 0.75).errorPx(), 3 * one.errorPx(), 1e-9);
    // Uses the measured error itself as the threshold, which must still count as in focus; a
    // threshold smaller by one part in a billion must not.
    EXPECT_EQ(BahtinovAnalyzer::analyze(base, "", std::abs(one.errorPx())).state(), BahtinovFocusState::inFocus);
    EXPECT_EQ(BahtinovAnalyzer::analyze(base, "", std::abs(one.errorPx()) * (1 - 1e-9)).state(),
              BahtinovFocusState::far);

    // The spikes come lower outer, central, upper outer; the centre line lies beside the central spike.
    ASSERT_EQ(one.spikes().size(), 3u);
    const QLineF central(one.spikes()[1].start, one.spikes()[1].end);
    // QLineF angles cover the full circle, so this also requires both lines to run in the same
    // direction, not merely to be parallel.
    EXPECT_NEAR(central.angle(), QLineF(one.centerLine()->p1(), one.centerLine()->p2()).angle(), 1e-9);
}

TEST(BahtinovAnalyzerTest, FailuresOfTheAnalysis) {
    const auto analyze = [](const FocusCrop& crop) { return BahtinovAnalyzer::analyze(crop, "DSLR preview", 0.75); };
    EXPECT_EQ(analyze(wholeCrop(std::vector<double>(31 * 200, 10), 31, 200)).message(), "Pick box too small");
    // A side of 32 is just large enough. The flat image still fails, so only the size message is
    // ruled out.
    EXPECT_NE(analyze(wholeCrop(std::vector<double>(32 * 32, 10), 32, 32)).message(), "Pick box too small");
    EXPECT_EQ(analyze(wholeCrop(std::vector<double>(100 * 100, 60), 100, 100)).message(), "No star in pick box");
    // 7 grey levels above a noiseless background: the floor of 8 applies.
    std::vector<double> faint(100 * 100, 60);
    faint[50 * 100 + 50] = 67;
    EXPECT_EQ(analyze(wholeCrop(faint, 100, 100)).message(), "No star in pick box");

    Pattern edge;
    edge.size = 200;
    edge.noise = 0;
    // Centred 21.3 pixels from the edge: R = 19; 22.3: R = 20.
    edge.star = QPointF(21.3, 100);
    EXPECT_EQ(analyze(edge.crop()).message(), "Star too close to pick box edge");
    edge.star = QPointF(22.3, 100);
    EXPECT_NE(analyze(edge.crop()).message(), "Star too close to pick box edge");

    // A plain cross: two spikes only (broad ones, whose light outweighs the star's halo between them).
    Pattern cross;
    cross.size = 200;
    cross.star = QPointF(100, 100);
    // With central and spread both 45 the outer spikes lie at 0 and 90 degrees.
    cross.central = 45;
    cross.spread = 45;
    cross.noise = 0;
    cross.amplitude = 60;
    cross.lineWidth = 4;
    cross.starSigma = 1.5;
    cross.centralSpike = false;
    EXPECT_EQ(analyze(cross.crop()).message(), "No Bahtinov triple-spike pattern");

    Pattern skewed;
    // The outer spikes land at 10 and 62 degrees, 20 and 32 away from the central one at 30.
    skewed.spread = 20;
    skewed.upperSpread = 32;
    const BahtinovResult asymmetric = analyze(skewed.crop());
    EXPECT_EQ(asymmetric.message(), "Spikes not symmetric — not a Bahtinov pattern");
    EXPECT_EQ(asymmetric.state(), BahtinovFocusState::unknown);
    EXPECT_FALSE(asymmetric.hasOverlay());
    EXPECT_EQ(asymmetric.source(), "DSLR preview");
    EXPECT_EQ(asymmetric.errorPx(), 0);
    EXPECT_EQ(asymmetric.center(), QPointF(0, 0));
}

TEST(BahtinovAnalyzerTest, AWeakPatternKeepsItsGeometry) {
    // Spikes that rise about one noise sigma above the sky, broad enough to be found.
    Pattern weak;
    weak.amplitude = 2.5;
    weak.lineWidth = 2.5;
    weak.offset = 1.5;
    const BahtinovResult result = BahtinovAnalyzer::analyze(weak.crop(), "", 0.75);
    EXPECT_EQ(result.state(), BahtinovFocusState::unknown);
    EXPECT_EQ(result.message(), "Weak diffraction pattern");
    // The confidence falls below the 0.12 that the clear patterns exceed, so the state is withheld
    // while error and overlay are still filled in.
    EXPECT_LT(result.confidence(), 0.12);
    EXPECT_GT(result.confidence(), 0);
    EXPECT_TRUE(result.hasOverlay());
    EXPECT_NEAR(result.errorPx(), 1.5, 1.0);
}

TEST(BahtinovAnalyzerTest, TheSpikeLengthIsCappedAtFourHundredPixels) {
    Pattern big;
    big.size = 1000;
    big.star = QPointF(500.2, 499.7);
    big.noise = 1;
    const BahtinovResult result = BahtinovAnalyzer::analyze(big.crop(), "", 0.75);
    ASSERT_TRUE(result.hasOverlay()) << result.message().toStdString();
    // 400 pixels to either side of the star make 800. The star sits about 500 pixels from each
    // edge, so the cap and not the border sets the length.
    for (const BahtinovSpike& spike : result.spikes()) EXPECT_NEAR(cropLength(spike, 1000, 1000), 800, 1e-6);
    EXPECT_NEAR(result.errorPx(), 0, 0.1);
}

TEST(BahtinovAnalyzerTest, PickFrameChoosesTheImagerStream) {
    const QByteArray a("a"), b("b"), c("c"), d("d");
    const std::optional<QByteArray> none;
    const QByteArray empty;
    struct Case {
        std::optional<QByteArray> ccdLive, ccdPreview, dslrLive, dslrPreview;
        bool preferPreview;
        const char* label;
    };
    // A missing frame and an empty one both count as absent. The preference picks live or preview
    // first, and DSLR goes before CCD within that kind: in the third row the empty DSLR preview
    // yields to the CCD preview, although a DSLR live frame exists. Only when the preferred kind
    // has nothing is the other kind used.
    const Case cases[] = {
        {a, b, c, d, false, "DSLR live view"},
        {a, b, c, d, true, "DSLR preview"},
        {a, b, c, empty, true, "CCD preview"},
        {a, none, c, none, true, "DSLR live view"},
        {a, none, none, none, true, "CCD live view"},
        {empty, none, none, d, false, "DSLR preview"},
        {none, b, none, none, false, "CCD preview"},
        {none, empty, empty, none, true, ""},
    };
    for (const Case& k : cases) {
        const BahtinovFrame frame =
            BahtinovAnalyzer::pickFrame(k.ccdLive, k.ccdPreview, k.dslrLive, k.dslrPreview, k.preferPreview);
        EXPECT_EQ(frame.source, k.label);
        EXPECT_EQ(frame.bytes.has_value(), *k.label != '\0') << k.label;
    }
}

TEST(BahtinovAnalyzerTest, TheWorkerAnalysesTheGrayRegionAndIgnoresTheBytes) {
    Pattern pattern;
    pattern.size = 240;
    pattern.star = QPointF(120.4, 119.8);
    pattern.offset = -1.1;
    QByteArray bytes;
    const FocusCrop source = pattern.crop();
    // Rounded and clamped to 0..255 first, so that bright star pixels do not wrap around when
    // narrowed to a byte.
    for (double v : source.pixels()) bytes.append(char(std::clamp(std::lround(v), 0L, 255L)));
    // The region starts at (200, 120) in a 640 x 480 frame, so the 240 pixel box around (320, 240)
    // covers it exactly and the star at 120.4 should appear at x = 320.4.
    const GrayRegion region(bytes, 200, 120, 240, 240, 640, 480, 1);
    const BahtinovResult result = testing_support::runTask(
        analyzeBahtinovFrame(QByteArray("not a jpeg"), region, QPointF(320, 240), 240, "Guider live view", 0.75));
    EXPECT_EQ(result.source(), "Guider live view");
    EXPECT_NEAR(result.errorPx(), -1.1, 0.15) << result.message().toStdString();
    EXPECT_NEAR(result.center().x(), 320.4, 0.5);

    // With neither bytes nor a region the task still returns a result, and it keeps the source
    // label for display.
    const BahtinovResult empty =
        testing_support::runTask(analyzeBahtinovFrame(std::nullopt, std::nullopt, std::nullopt, 80, "CCD preview", 0.75));
    EXPECT_EQ(empty.message(), "Empty frame");
    EXPECT_EQ(empty.source(), "CCD preview");
}
