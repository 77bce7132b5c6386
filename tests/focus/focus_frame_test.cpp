#include "focus/analyze_focus_frame.h"
#include "focus/focus_crop.h"
#include "focus/focus_fixtures.h"
#include "focus/hfr_analyzer.h"
#include "focus/sharpness_analyzer.h"
#include "platform/debug_log.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace focus_test;

namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, format == QByteArray("JPG") ? 95 : -1);
    return bytes;
}

// The flux-weighted mean radius of a circular Gaussian is sigma x sqrt(pi / 2); its full width at
// half maximum 2 sqrt(2 ln 2) sigma.
double analyticHfr(double sigma) { return sigma * std::sqrt(M_PI / 2); }
double analyticFwhm(double sigma) { return 2 * std::sqrt(2 * std::log(2.0)) * sigma; }

} // namespace

TEST(FocusCropTest, PickBoxesMapOntoFramesByRelativePosition) {
    struct Case {
        int w, h;
        QPointF center;
        double side;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {640, 480, {5, 5}, 20, QRect(0, 0, 15, 15)},         // cut at the pick-space edge, not shifted
        {320, 240, {321, 241}, 14, std::nullopt},            // 7 x 7 pixels: too small
        {320, 240, {320, 240}, 14, QRect(156, 116, 8, 8)},   // half pixels widen outward to 8 x 8
        {1920, 1080, {320, 240}, 160, QRect(720, 360, 480, 360)},
        {640, 480, {700, 500}, 40, std::nullopt},            // wholly outside
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FocusCrop::roiRect(c.w, c.h, c.center, c.side), c.expected)
            << c.w << "x" << c.h << " at " << c.center.x() << "," << c.center.y();
    }
    EXPECT_EQ(FocusCrop::roiRect(640, 480, std::nullopt, 40), QRect(0, 0, 640, 480));
    EXPECT_EQ(FocusCrop::roiRect(640, 480, QPointF(100, 100), 0), QRect(0, 0, 640, 480));
    // A region that claims a frame of no pixels is too small, never undefined behaviour.
    EXPECT_EQ(FocusCrop::roiRect(0, 0, QPointF(100, 100), 40), std::nullopt);
}

TEST(FocusCropTest, MediansAndTheNoiseFloor) {
    EXPECT_DOUBLE_EQ(medianOf({1, 3, 2, 4}), 2.5);
    EXPECT_DOUBLE_EQ(medianOf({5, 1, 3}), 3);
    const FocusCrop flat = wholeCrop(std::vector<double>(64 * 64, 42), 64, 64);
    EXPECT_EQ(flat.backgroundAndNoise(), std::make_pair(42.0, 0.5));
    // Gaussian noise of sigma 4 comes back as about 4 from the median absolute deviation.
    QRandomGenerator random(5);
    const FocusCrop noisy = wholeCrop(render(300, 300, [&](double, double) {
                                          const double u = random.generateDouble(), v = random.generateDouble();
                                          return 100 + 4 * std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * v);
                                      }),
                                      300, 300);
    const auto [background, noise] = noisy.backgroundAndNoise();
    EXPECT_NEAR(background, 100, 0.2);
    EXPECT_NEAR(noise, 4, 0.2);
    EXPECT_LT(noisy.sparseSamples().size(), 40000u);
}

TEST(FocusCropTest, CropFailuresNameTheirCause) {
    EXPECT_EQ(FocusCrop::fromJpeg({}, std::nullopt, std::nullopt).error, "Empty frame");
    EXPECT_EQ(FocusCrop::fromJpeg("not a picture", std::nullopt, std::nullopt).error, "Could not decode JPEG");
    const QByteArray png = encoded(grayImage(std::vector<double>(32 * 24, 50), 32, 24), "PNG");
    EXPECT_EQ(FocusCrop::fromJpeg(png, QPointF(320, 240), 20).error, "Pick box too small");

    const GrayRegion empty(QByteArray(10, '\0'), 0, 0, 80, 80, 640, 480, 1);
    EXPECT_EQ(FocusCrop::fromGrayscale(empty, std::nullopt, std::nullopt).error, "Empty frame");
    // The guider still sends the region of an earlier pick box.
    const GrayRegion earlier(QByteArray(80 * 80, '\x10'), 100, 100, 80, 80, 640, 480, 1);
    EXPECT_EQ(FocusCrop::fromGrayscale(earlier, QPointF(300, 300), 40).error, "No frame of the pick box yet");
}

// A header of 0 x 512 passed for small, so a GIF's whole 65535 x 512 screen became the crop.
TEST(FocusCropTest, AFrameWhoseHeaderLiesIsRefusedNotTakenWholeAsTheCrop) {
    for (const lying_pictures::Lie& lie : lying_pictures::lies()) {
        for (const std::optional<double> side : {std::optional<double>(), std::optional<double>(80)}) {
            resetDebugLogForTests();
            const FocusCropResult cut = FocusCrop::fromJpeg(lie.bytes, QPointF(320, 240), side);
            EXPECT_FALSE(cut.crop) << lie.name;
            EXPECT_TRUE(cut.error.startsWith(QLatin1String("Frame refused: ")) &&
                        cut.error.contains(QLatin1String(lie.why)))
                << lie.name << ": " << cut.error.toStdString();
            EXPECT_EQ(loggedLines(QStringLiteral("Focus frame: picture refused: ")).size(), 1) << lie.name;
        }
    }
    // The GIF's screen, not its 2 x 2 image, is the frame: reduced to 640 on its long side, or
    // cut to the box in screen pixels.
    const QByteArray wide = lying_pictures::gif(QSize(8000, 512));
    const FocusCropResult reduced = FocusCrop::fromJpeg(wide, std::nullopt, std::nullopt);
    ASSERT_TRUE(reduced.crop) << reduced.error.toStdString();
    EXPECT_EQ(QSize(reduced.crop->width(), reduced.crop->height()), QSize(640, 41));
    EXPECT_DOUBLE_EQ(reduced.crop->scale(), 12.5);
    const FocusCropResult boxed = FocusCrop::fromJpeg(wide, QPointF(320, 240), 80);
    ASSERT_TRUE(boxed.crop) << boxed.error.toStdString();
    EXPECT_EQ(QRect(boxed.crop->left(), boxed.crop->top(), boxed.crop->width(), boxed.crop->height()),
              QRect(3500, 213, 1000, 86));
    EXPECT_EQ(boxed.crop->frameWidth(), 8000);
}

TEST(FocusCropTest, RegionCropsKeepTheirPlaceInTheFrame) {
    QByteArray bytes(80 * 80, '\0');
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 80); // column index as the value
    const GrayRegion region(bytes, 100, 100, 80, 80, 640, 480, 1);
    const FocusCropResult cut = FocusCrop::fromGrayscale(region, QPointF(140, 140), 40);
    ASSERT_TRUE(cut.crop) << cut.error.toStdString();
    EXPECT_EQ(QRect(cut.crop->left(), cut.crop->top(), cut.crop->width(), cut.crop->height()), QRect(120, 120, 40, 40));
    EXPECT_EQ(cut.crop->at(0, 0), 20);
    EXPECT_EQ(cut.crop->toVirtual(20, 20), QPointF(140, 140));
}

// The analytic star, through every way a frame arrives: an encoded frame with and without a pick
// box (reduced by 3 to 640 x 360 without one, lengths scaled back) and a 320 x 240 guider frame.
TEST(HfrAnalyzerTest, AGaussianStarGivesItsAnalyticHalfFluxRadius) {
    const double sigma = 6;
    const QPointF star(960.3, 540.6);
    const auto frame = render(1920, 1080, [&](double x, double y) {
        return 12 + 200 * gaussian(x - star.x(), y - star.y(), sigma);
    });
    const QPointF pick(star.x() / 3, star.y() / 2.25);

    // Live views send JPEG, which the reader decodes reduced or cut to the box itself.
    std::vector<FocusCrop> crops;
    for (const char* format : {"PNG", "JPG"}) {
        const QByteArray bytes = encoded(grayImage(frame, 1920, 1080), format);
        const FocusCropResult reduced = FocusCrop::fromJpeg(bytes, std::nullopt, std::nullopt);
        ASSERT_TRUE(reduced.crop) << format;
        EXPECT_EQ(reduced.crop->width(), 640);
        EXPECT_EQ(reduced.crop->height(), 360);
        EXPECT_DOUBLE_EQ(reduced.crop->scale(), 3);
        const FocusCropResult boxed = FocusCrop::fromJpeg(bytes, pick, 80);
        ASSERT_TRUE(boxed.crop) << format;
        EXPECT_DOUBLE_EQ(boxed.crop->scale(), 1);
        EXPECT_EQ(boxed.crop->width(), 241); // 840.3 .. 1080.3 widened outward to whole pixels
        EXPECT_EQ(boxed.crop->left(), 840);
        crops.push_back(*reduced.crop);
        crops.push_back(*boxed.crop);
    }

    for (const FocusCrop& crop : crops) {
        const FocusReading reading = HfrAnalyzer::analyze(crop);
        ASSERT_TRUE(reading.hfr()) << reading.message().toStdString();
        EXPECT_NEAR(reading.hfr()->hfr, analyticHfr(sigma), 0.05 * analyticHfr(sigma)) << crop.width();
        // The half maximum is taken from the 3 x 3 mean at the peak, a little under the true peak on
        // the reduced frame's sharper star, so the width comes out a little wide there.
        EXPECT_NEAR(reading.hfr()->fwhm, analyticFwhm(sigma), 0.15 * analyticFwhm(sigma)) << crop.width();
        EXPECT_NEAR(reading.center().x(), pick.x(), 0.5);
        EXPECT_NEAR(reading.center().y(), pick.y(), 0.5);
        EXPECT_FALSE(reading.saturated());
    }

    // A 320 x 240 guider frame counts in 640-wide pixels: scale 2.
    const auto guider = render(320, 240, [&](double x, double y) { return 12 + 200 * gaussian(x - 160.2, y - 120.7, 2.5); });
    QByteArray bytes;
    for (double v : guider) bytes.append(char(std::lround(v)));
    const FocusReading fromRegion =
        measureFocusFrame(std::nullopt, FocusMetric::hfr, GrayRegion(bytes, 0, 0, 320, 240, 320, 240, 2), std::nullopt,
                          std::nullopt);
    ASSERT_TRUE(fromRegion.hfr());
    EXPECT_NEAR(fromRegion.value(), 2 * analyticHfr(2.5), 0.05 * 2 * analyticHfr(2.5));
}

TEST(HfrAnalyzerTest, FailuresOfTheReadings) {
    struct Case {
        const char* name;
        FocusCrop crop;
        const char* expected;
    };
    // A background whose noise estimate is exactly 1: half the pixels at 50, a quarter each at
    // 50 +- 1 / 1.4826. 5 x noise is under the floor of 8, so a 3 x 3 peak 7 above it is no star.
    const auto peakAbove = [](double height) {
        std::vector<double> pixels(64 * 64);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 50 + (i % 4 == 0 ? -1 : i % 4 == 1 ? 1 : 0) / 1.4826;
        for (int y = 31; y <= 33; ++y)
            for (int x = 31; x <= 33; ++x) pixels[size_t(y * 64 + x)] = 50 + height;
        return wholeCrop(pixels, 64, 64);
    };
    EXPECT_NEAR(peakAbove(7).backgroundAndNoise().second, 1.0, 1e-12);
    EXPECT_NE(HfrAnalyzer::analyze(peakAbove(9)).message(), "No star in pick box");
    const Case cases[] = {
        {"peak 7 above a background of noise 1", peakAbove(7), "No star in pick box"},
        {"3x3 peak 2 pixels from the edge", starCrop(64, 64, 2, 30, 1.2, 150), "Star too close to pick box edge"},
        {"profile never falls to the noise", starCrop(100, 100, 30, 50, 8, 150), "Star too close to pick box edge"},
        {"flat frame", wholeCrop(std::vector<double>(64 * 64, 30), 64, 64), "No star in pick box"},
    };
    for (const Case& c : cases) {
        const FocusReading reading = HfrAnalyzer::analyze(c.crop);
        EXPECT_FALSE(reading.isValid()) << c.name;
        EXPECT_EQ(reading.message(), c.expected) << c.name;
        EXPECT_EQ(reading.center(), QPointF(0, 0)) << c.name;
    }
}

TEST(HfrAnalyzerTest, ASinglePixelAtTwoHundredFiftyOneMarksTheStarSaturated) {
    std::vector<double> pixels = render(64, 64, [](double x, double y) { return 20 + 220 * gaussian(x - 32, y - 32, 3); });
    ASSERT_LT(pixels[32 * 64 + 32], 250);
    pixels[33 * 64 + 34] = 251;
    EXPECT_TRUE(HfrAnalyzer::analyze(wholeCrop(pixels, 64, 64)).saturated());
    pixels[33 * 64 + 34] = 200;
    EXPECT_FALSE(HfrAnalyzer::analyze(wholeCrop(pixels, 64, 64)).saturated());
}

TEST(SharpnessAnalyzerTest, DoublingThePixelsLeavesTheScoreUnchanged) {
    QRandomGenerator random(3);
    // A Moon-like disk with soft texture and noise well above the 0.5 floor.
    const auto moon = render(120, 120, [&](double x, double y) {
        const double r = std::hypot(x - 60, y - 60);
        const double disk = 1 / (1 + std::exp((r - 40) / 1.5));
        return 10 + disk * (80 + 15 * std::sin(x / 4) * std::cos(y / 5)) + random.bounded(9) - 4;
    });
    std::vector<double> doubled = moon;
    for (double& v : doubled) v *= 2;
    const FocusReading once = SharpnessAnalyzer::analyze(wholeCrop(moon, 120, 120));
    const FocusReading twice = SharpnessAnalyzer::analyze(wholeCrop(doubled, 120, 120));
    ASSERT_TRUE(once.sharpness() && twice.sharpness());
    EXPECT_GT(SharpnessAnalyzer::estimateNoise(wholeCrop(moon, 120, 120)), 0.5);
    EXPECT_NEAR(twice.value(), once.value(), 1e-9 * once.value());
    EXPECT_EQ(once.center(), QPointF(320, 240));
    EXPECT_FALSE(twice.saturated());


    // A noiseless hard-edged disk scores higher than a blurred copy of it.
    const auto disk = [](double blur) {
        return render(120, 120, [blur](double x, double y) {
            const double r = std::hypot(x - 60, y - 60);
            return 10 + 150 / (1 + std::exp((r - 40) / blur));
        });
    };
    EXPECT_GT(SharpnessAnalyzer::analyze(wholeCrop(disk(0.3), 120, 120)).value(),
              SharpnessAnalyzer::analyze(wholeCrop(disk(3), 120, 120)).value());
}

TEST(SharpnessAnalyzerTest, FailuresAndTheSmallestCrop) {
    const auto edge = [](double x, double) { return x < 4 ? 20.0 : 200.0; };
    EXPECT_EQ(SharpnessAnalyzer::analyze(wholeCrop(render(7, 30, edge), 7, 30)).message(), "Pick box too small");
    EXPECT_TRUE(SharpnessAnalyzer::analyze(wholeCrop(render(8, 8, edge), 8, 8)).isValid());
    const auto lowRange = render(40, 40, [](double x, double) { return 100 + x / 4; }); // range under 15
    EXPECT_EQ(SharpnessAnalyzer::analyze(wholeCrop(lowRange, 40, 40)).message(), "No bright target in pick box");
    EXPECT_TRUE(SharpnessAnalyzer::analyze(wholeCrop(render(40, 40, [](double x, double) { return x < 20 ? 0.0 : 255.0; }), 40, 40))
                    .saturated());
}

TEST(AnalyzeFocusFrameTest, RunsOnAWorkerAndPrefersTheGrayRegion) {
    QByteArray bytes;
    for (double v : render(80, 80, [](double x, double y) { return 10 + 150 * gaussian(x - 40, y - 40, 2); }))
        bytes.append(char(std::lround(v)));
    const GrayRegion region(bytes, 280, 200, 80, 80, 640, 480, 1);
    // The bytes are no picture at all: a region present means they are never looked at.
    const FocusReading reading = testing_support::runTask(
        analyzeFocusFrame(QByteArray("garbage"), FocusMetric::sharpness, region, QPointF(320, 240), 80));
    ASSERT_TRUE(reading.sharpness()) << reading.message().toStdString();
    EXPECT_EQ(reading.center(), QPointF(320, 240));

    const FocusReading none =
        testing_support::runTask(analyzeFocusFrame(std::nullopt, FocusMetric::hfr, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(none.message(), "Empty frame");
    // Only half a pick centre is no pick centre: the whole frame is measured.
    const FocusReading star = testing_support::runTask(
        analyzeFocusFrame(encoded(grayImage(render(200, 150, [](double x, double y) {
                                                return 10 + 150 * gaussian(x - 60, y - 70, 2);
                                            }),
                                            200, 150),
                                  "PNG"),
                          FocusMetric::hfr, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_TRUE(star.hfr());
    EXPECT_NEAR(star.center().x(), 60 / 200.0 * 640, 1);
}

// 8-bit pixels come in whole grey levels, and the noise estimate is read between them: sky noise of
// sigma 2.5 is no longer 3.0, nor a JPEG's 2.0 (as it smooths 2.5) 1.5.
TEST(FocusCropTest, TheNoiseOfWholeGreyLevelsIsReadBetweenThem) {
    for (double sigma : {1.5, 2.0, 2.5, 3.0, 4.0}) {
        QRandomGenerator random(quint32(sigma * 10));
        const std::vector<double> pixels = render(300, 300, [&](double, double) {
            const double u = random.generateDouble(), v = random.generateDouble();
            return std::round(18 + sigma * std::sqrt(-2 * std::log(1 - u)) * std::cos(2 * M_PI * v));
        });
        const auto [background, noise] = wholeCrop(pixels, 300, 300).backgroundAndNoise();
        EXPECT_EQ(background, 18) << sigma;
        // Rounding adds its own 1/12 to the variance.
        EXPECT_NEAR(noise, std::sqrt(sigma * sigma + 1.0 / 12), 0.05 * sigma) << sigma;
    }
}
