// The V-curve fit with outliers, and whole autofocus runs on generated frames measured by the real
// half-flux-radius analyser: near focus, and from far out where the star is a donut.

#include "focus/autofocus_controller.h"
#include "focus/autofocus_search.h"
#include "focus/focus_fixtures.h"
#include "focus/hfr_analyzer.h"
#include "support/synthetic_stars.h"

#include <gtest/gtest.h>

using namespace focus_test;
using namespace synthetic_sky;

namespace {

// A hyperbolic V-curve of HFR against focuser steps.
double vCurve(double position, double best) {
    return std::hypot(1.8, 0.12 * (position - best));
}

// Drives the search over the curve, multiplying the value of the point numbered `outlierPoint` by
// `outlierFactor`; answers the chosen best-focus step.
std::optional<int> searchWithOutlier(double best, quint32 seed, int outlierPoint, double outlierFactor) {
    AutoFocusSearch search(FocusMetric::hfr);
    QRandomGenerator random(seed);
    int point = 0;
    const auto valueAt = [&](int position) {
        double value = vCurve(position, best) * (1 + 0.03 * (2 * random.generateDouble() - 1));
        if (point++ == outlierPoint) value *= outlierFactor;
        return value;
    };
    search.start();
    AutoFocusSearch::Step step = search.newMeasurement(valueAt(0));
    for (int guard = 0; step.next == AutoFocusSearch::Next::move && guard < 100; ++guard) {
        search.moved(step.delta);
        step = search.newMeasurement(valueAt(search.position()));
    }
    return search.solution();
}

} // namespace

// A V-curve with 3 % noise keeps its vertex when one point reads far too low or too high.
TEST(VCurveFitTest, OneOutlierDoesNotMoveTheVertex) {
    // The points of a search: the legs out and back at steps 8, 4, 2 and 1 around 20.
    std::vector<AutoFocusSample> samples;
    QRandomGenerator random(8);
    for (int step : {0, 8, 16, 24, 32, 24, 16, 20, 24, 22, 20, 18, 19, 20, 21})
        samples.push_back({step, vCurve(step, 20.4) * (1 + 0.03 * (2 * random.generateDouble() - 1))});
    const std::optional<AutoFocusFit> clean = fitFocusParabola(FocusMetric::hfr, samples);
    ASSERT_TRUE(clean);
    const double cleanVertex = -clean->b / (2 * clean->a);
    EXPECT_NEAR(cleanVertex, 20.4, 1);
    for (size_t index = 0; index < samples.size(); ++index) {
        for (double factor : {0.55, 1.6}) {
            std::vector<AutoFocusSample> spoilt = samples;
            spoilt[index].value *= factor;
            const std::optional<AutoFocusFit> fit = fitFocusParabola(FocusMetric::hfr, spoilt);
            ASSERT_TRUE(fit) << "point " << index << " x " << factor;
            EXPECT_NEAR(-fit->b / (2 * fit->a), 20.4, 1) << "point " << index << " x " << factor;
        }
    }
    // Without an outlier the fit is the plain least squares over the samples near the best.
    const std::vector<AutoFocusSample> exact{{-4, 3.1}, {0, 3}, {2, 2.2}, {4, 2}, {6, 2.2}, {8, 3}, {12, 9}};
    const std::optional<AutoFocusFit> plain = fitFocusParabola(FocusMetric::hfr, exact);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->minStep, 0);
    EXPECT_EQ(plain->maxStep, 8);
    EXPECT_NEAR(-plain->b / (2 * plain->a), 4, 1e-9);
}

TEST(VCurveFitTest, TheSearchEndsWithinAStepOfFocusDespiteAnOutlier) {
    for (quint32 seed = 1; seed <= 4; ++seed) {
        for (int outlierPoint : {6, 9, 12, 14}) {
            for (double factor : {0.6, 1.5}) {
                const std::optional<int> target = searchWithOutlier(20.4, seed, outlierPoint, factor);
                ASSERT_TRUE(target);
                EXPECT_NEAR(*target, 20.4, 1) << "seed " << seed << " point " << outlierPoint << " x " << factor;
            }
        }
    }
}

namespace {

QCoro::Task<FocusReading> readyFrameReading(FocusReading reading) {
    co_return reading;
}

// The reading of the measure, its failure text noted.
QCoro::Task<FocusReading> noteFailure(AutoFocusMeasure measure, bool afterMove, QStringList* failures) {
    const FocusReading reading = co_await measure(afterMove);
    if (!reading.isValid()) *failures << reading.message();
    co_return reading;
}

// A focuser whose star blurs with distance from best focus, its light spread over the blur; a
// fainter neighbour 40 pixels away in the 160-pixel pick box; read noise 3.
class FocusFramesTest : public ::testing::Test {
protected:
    void SetUp() override { clock.install(); }

    AutoFocusMeasure frameMeasure(SimulatedFocuser& focuser, double best, quint32 seed) {
        auto random = std::make_shared<QRandomGenerator>(seed);
        return [&focuser, best, random](bool) {
            const double sigma = std::hypot(1.4, 0.09 * (focuser.opticsPosition() - best));
            const double flux = 2 * M_PI * 1.4 * 1.4 * 220;
            const double peak = flux / (2 * M_PI * sigma * sigma);
            StarFrame frame(160, 160, 20);
            frame.addGaussian(78.4 + random->generateDouble(), 81.2 + random->generateDouble(), peak, sigma)
                .addGaussian(118.4, 81.2, peak / 8, sigma)
                .addNoise(3, random->generate());
            return readyFrameReading(HfrAnalyzer::analyze(frame.crop()));
        };
    }

    // A star behind a focuser far from focus: the light cone's disc, or its donut behind an
    // obstruction of `hole`, grows by `slope` pixels a step from best focus and holds the same
    // light, so near focus it saturates; seeing of sigma 1.8 blurs it. The light is as much as
    // leaves the disc 30 above the sky 46 steps out, as far as the first leg of a run that starts
    // 30 steps out walks away from focus (a donut of radius 39 at 0.85 pixels a step).
    AutoFocusMeasure defocusedMeasure(SimulatedFocuser& focuser, double best, quint32 seed, double hole = 0.35,
                                      double slope = 0.85) {
        auto random = std::make_shared<QRandomGenerator>(seed);
        const double farthest = 46 * slope;
        const double flux = 30 * M_PI * farthest * farthest * (1 - hole * hole);
        return [&focuser, best, random, hole, slope, flux](bool) {
            const double radius = slope * std::abs(focuser.opticsPosition() - best);
            StarFrame frame(160, 160, 20);
            frame
                .addDefocusedStar(79.5 + random->generateDouble(), 80.2 + random->generateDouble(), flux, radius, hole,
                                  1.8)
                .addNoise(3, random->generate());
            return readyFrameReading(HfrAnalyzer::analyze(frame.crop()));
        };
    }

    ManualClock clock;
};

} // namespace

TEST_F(FocusFramesTest, AutofocusOnMeasuredFramesEndsWithinAStepOfBestFocus) {
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        const double best = 24 + 3 * (seed % 3);
        SimulatedFocuser focuser(clock, 10, 10);
        AutoFocusController controller;
        ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), frameMeasure(focuser, best, seed))));
        ASSERT_EQ(controller.phase(), AutoFocusPhase::done) << seed << ": " << controller.message().toStdString();
        EXPECT_NEAR(focuser.opticsPosition(), best, 1) << "seed " << seed;
    }
}

// 30 steps outside focus on either side (the run's first leg walks outward, towards focus or away
// from it), a donut or a flat disc, growing slower or faster with the distance from focus: every
// frame of the run measures, and the run ends within a step of best focus.
TEST_F(FocusFramesTest, AutofocusFromFarOutOnADonutEndsWithinAStepOfBestFocus) {
    struct Optics {
        double hole;
        double slope;
    };
    for (const Optics optics : {Optics{0.35, 0.85}, Optics{0.0, 0.85}, Optics{0.5, 0.6}}) {
        for (const double best : {30.0, -30.0, 31.4, -29.6}) {
            for (quint32 seed : {1u, 2u}) {
                SimulatedFocuser focuser(clock, 10, 10);
                AutoFocusController controller;
                QStringList failures;
                const AutoFocusMeasure measure = defocusedMeasure(focuser, best, seed, optics.hole, optics.slope);
                const auto counted = [&](bool afterMove) { return noteFailure(measure, afterMove, &failures); };
                const auto label = [&] {
                    return testing::Message() << "hole " << optics.hole << " slope " << optics.slope << " best " << best
                                              << " seed " << seed;
                };
                ASSERT_TRUE(runOnClock(clock, controller.run(focuser.driver(), counted)));
                ASSERT_EQ(controller.phase(), AutoFocusPhase::done)
                    << label() << ": " << controller.message().toStdString();
                EXPECT_NEAR(focuser.opticsPosition(), best, 1) << label();
                EXPECT_TRUE(failures.isEmpty()) << label() << ": " << failures.join(", ").toStdString();
            }
        }
    }
}
