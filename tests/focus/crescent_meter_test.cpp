#include "focus/crescent_disk_meter.h"
#include "focus/moon_disc_simulator.h"
#include "platform/debug_log.h"
#include "support/synthetic_stars.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A Moon of radius r (pixels) at (cx, cy) on a dark sky, lit where the meter's own test says so,
// with separate lit and dark-side levels; the lit part carries a fixed texture of +-texture.
std::vector<quint8> moonImage(int w, int h, double cx, double cy, double r, double fraction, double angle,
                              int lit = 220, int unlit = 18, int sky = 12, int texture = 10) {
    std::vector<quint8> luma(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double u = (x - cx) / r;
            const double v = (y - cy) / r;
            int value = sky;
            if (u * u + v * v <= 1)
                value = CrescentDiskMeter::isLit(true, u, v, fraction, angle)
                            ? lit + (texture ? (x * 7 + y * 3) % (2 * texture + 1) - texture : 0)
                            : unlit;
            luma[size_t(y) * size_t(w) + size_t(x)] = quint8(value);
        }
    return luma;
}

CrescentScene scene(int profile, double phase = 0.3, double angle = 0, double semiDiameter = 0.25) {
    CrescentScene s;
    s.profile = profile;
    s.moonMode = profile == 1 || profile == 2 || profile == 3 || profile == 6;
    s.moonPhase = phase;
    s.illuminationAngle = angle;
    s.semiDiameterFrac = semiDiameter;
    s.moonElongationDeg = 60;
    s.sunAltDeg = -20;
    return s;
}

} // namespace

TEST(CrescentMeterTest, TheRadiusFractionIsClamped) {
    EXPECT_DOUBLE_EQ(CrescentDiskMeter::radiusFracFor(0), 0.25);
    EXPECT_DOUBLE_EQ(CrescentDiskMeter::radiusFracFor(-1), 0.25);
    EXPECT_DOUBLE_EQ(CrescentDiskMeter::radiusFracFor(0.9), 0.45);
    EXPECT_DOUBLE_EQ(CrescentDiskMeter::radiusFracFor(0.01), 0.04);
    EXPECT_DOUBLE_EQ(CrescentDiskMeter::radiusFracFor(0.2), 0.2);
}

TEST(CrescentMeterTest, WhichScenesAreMeteredOnTheDisk) {
    for (int profile : {1, 3, 5, 6})
        EXPECT_TRUE(CrescentDiskMeter::wantsDisk(false, profile, 120, 0.9, -30)) << profile;
    for (int profile : {2, 4, 7, 9})
        EXPECT_FALSE(CrescentDiskMeter::wantsDisk(true, profile, 10, 0.05, 10)) << profile;
    EXPECT_FALSE(CrescentDiskMeter::wantsDisk(false, 0, 10, 0.05, 10));
    EXPECT_TRUE(CrescentDiskMeter::wantsDisk(true, 0, 120, 0.15, -30));
    EXPECT_TRUE(CrescentDiskMeter::wantsDisk(true, 0, 39, 0.9, -30));
    EXPECT_TRUE(CrescentDiskMeter::wantsDisk(true, 0, 120, 0.9, -5));
    EXPECT_FALSE(CrescentDiskMeter::wantsDisk(true, 0, 120, 0.9, -30));
}

TEST(CrescentMeterTest, TheLitSideFacesTheAngle) {
    EXPECT_TRUE(CrescentDiskMeter::isLit(true, 0.5, 0, 0.5, 0.0));
    EXPECT_FALSE(CrescentDiskMeter::isLit(true, -0.5, 0, 0.5, 0.0));
    EXPECT_TRUE(CrescentDiskMeter::isLit(true, 0, 0.5, 0.5, M_PI / 2)); // y grows downward: the lower half
    EXPECT_FALSE(CrescentDiskMeter::isLit(true, 0, -0.5, 0.5, M_PI / 2));
    EXPECT_TRUE(CrescentDiskMeter::isLit(false, -0.5, 0, 0.5));
    EXPECT_TRUE(CrescentDiskMeter::isLit(true, -0.9, 0, 1.0));
    EXPECT_FALSE(CrescentDiskMeter::isLit(true, 0.8, 0.8, 1.0)); // outside the disk
    EXPECT_FALSE(CrescentDiskMeter::isLit(true, 0.95, 0, 0.0));
}

TEST(CrescentMeterTest, TheBrightLimbPointsAtTheSun) {
    // The Sun due west of the Moon on the equator: the bright limb is west, on the right with east
    // to the left; half a turn on the west side of the pier.
    EXPECT_NEAR(std::cos(CrescentDiskMeter::illuminationAngle(false, 0, 6, 0, 5)), 1, 1e-9);
    EXPECT_NEAR(std::cos(CrescentDiskMeter::illuminationAngle(true, 0, 6, 0, 5)), -1, 1e-9);
    // The Sun due north: the bright limb is up (negative y).
    EXPECT_NEAR(std::sin(CrescentDiskMeter::illuminationAngle(false, 0, 6, 40, 6)), -1, 1e-9);
}

TEST(CrescentMeterTest, LumaFromRgbaWeighsTheChannels) {
    const QByteArray rgba("\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff\xff\xff\x00", 16);
    EXPECT_EQ(CrescentDiskMeter::lumaFromRgba(rgba, 4, 1), (std::vector<quint8>{76, 149, 28, 255}));
    EXPECT_EQ(CrescentDiskMeter::lumaFromRgba(rgba, 4, 2).size(), 4u); // only whole pixels
}

TEST(CrescentMeterTest, ScenesAreMeteredOnTheFrameOrOnTheLitPartOfTheDisk) {
    const int w = 640, h = 480;
    const auto crescent = moonImage(w, h, 400, 220, 120, 0.3, 0.0);

    const CrescentMeterResult fullMoon = CrescentDiskMeter::analyzeLuma(crescent, w, h, scene(2));
    EXPECT_EQ(fullMoon.mode, CrescentMeterMode::frame);
    EXPECT_TRUE(fullMoon.valid);
    EXPECT_EQ(fullMoon.matchX, 0.5);
    // The frame is mostly sky: the lit quarter of the range is the crescent itself.
    EXPECT_NEAR(fullMoon.level, 220, 1);

    for (int profile : {1, 3, 5, 6}) {
        const CrescentMeterResult disk = CrescentDiskMeter::analyzeLuma(crescent, w, h, scene(profile));
        EXPECT_EQ(disk.mode, CrescentMeterMode::disk) << profile;
        EXPECT_TRUE(disk.valid);
        EXPECT_NEAR(disk.level, 220, 15) << profile;
        EXPECT_NEAR(disk.matchX, 400.0 / w, 0.05) << profile;
        EXPECT_NEAR(disk.matchY, 220.0 / h, 0.05) << profile;
        EXPECT_NEAR(disk.radiusFrac, 0.25, 0.09) << profile;
    }
    EXPECT_EQ(crescentMeterModeName(CrescentMeterMode::disk), "disk");
}

TEST(CrescentMeterTest, OnlyTheLitHalfIsMetered) {
    const int w = 400, h = 300;
    // The lit half at 200..250; the other half at a level that would count as lit if it were
    // metered. Changing it must not change the reading.
    const auto halfMoon = [&](double angle, quint8 darkHalf) {
        std::vector<quint8> luma(size_t(w) * size_t(h), 10);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double u = (x - 200) / 75.0, v = (y - 150) / 75.0;
                if (u * u + v * v > 1) continue;
                const bool litHalf = angle == 0 ? u > 0 : v > 0;
                luma[size_t(y * w + x)] = litHalf ? quint8(200 + 50 * ((x + y) % 2)) : darkHalf;
            }
        return luma;
    };
    for (double angle : {0.0, M_PI / 2}) {
        const CrescentScene half = scene(1, 0.5, angle);
        const CrescentMeterResult dim = CrescentDiskMeter::analyzeLuma(halfMoon(angle, 90), w, h, half);
        const CrescentMeterResult bright = CrescentDiskMeter::analyzeLuma(halfMoon(angle, 140), w, h, half);
        ASSERT_EQ(dim.mode, CrescentMeterMode::disk) << angle;
        EXPECT_TRUE(dim.valid);
        EXPECT_GT(dim.level, 200) << angle;
        EXPECT_DOUBLE_EQ(bright.level, dim.level) << angle;
        EXPECT_EQ(bright.matchX, dim.matchX);
        // Forced onto the disk in a full-Moon scene, the whole disk is metered: the other half counts.
        CrescentScene forced = scene(2, 0.5, angle);
        forced.forceDisk = true;
        const CrescentMeterResult whole = CrescentDiskMeter::analyzeLuma(halfMoon(angle, 140), w, h, forced);
        ASSERT_EQ(whole.mode, CrescentMeterMode::disk) << angle;
        EXPECT_LT(whole.level, dim.level - 10) << angle;
    }
}

TEST(CrescentMeterTest, WithoutABrightLimbAngleTheWaxingSenseGivesTheLitSide) {
    const int w = 400, h = 300;
    // A crescent lit on its left limb, as a waning Moon shows it, round (200, 150) with radius 75.
    const std::vector<quint8> luma = moonImage(w, h, 200, 150, 75, 0.3, M_PI);
    CrescentScene waning = scene(1, 0.3, std::nan(""));
    waning.waxing = false;
    const CrescentMeterResult left = CrescentDiskMeter::analyzeLuma(luma, w, h, waning);
    ASSERT_EQ(left.mode, CrescentMeterMode::disk);
    EXPECT_NEAR(left.matchX, 0.5, 0.03);
    EXPECT_NEAR(left.matchY, 0.5, 0.03);
    const CrescentMeterResult given = CrescentDiskMeter::analyzeLuma(luma, w, h, scene(1, 0.3, M_PI));
    EXPECT_DOUBLE_EQ(left.matchX, given.matchX) << "as if the angle had been the left side's";

    // Taken for waxing, the lit side looked for is the right one: the disk is not found where it is.
    CrescentScene waxing = waning;
    waxing.waxing = true;
    const CrescentMeterResult right = CrescentDiskMeter::analyzeLuma(luma, w, h, waxing);
    EXPECT_TRUE(right.mode != CrescentMeterMode::disk || std::abs(right.matchX - 0.5) > 0.05) << right.matchX;
}

TEST(CrescentMeterTest, HoldWhenNothingCanBeMetered) {
    // Too small an image, or too few values for its size.
    const CrescentMeterResult low =
        CrescentDiskMeter::analyzeLuma(std::vector<quint8>(100 * 7, 100), 100, 7, scene(1, 0.3, 0, 0.9));
    EXPECT_EQ(low.mode, CrescentMeterMode::hold);
    EXPECT_FALSE(low.valid);
    EXPECT_EQ(low.level, 0);
    EXPECT_DOUBLE_EQ(low.radiusFrac, 0.45);
    EXPECT_EQ(CrescentDiskMeter::analyzeLuma(std::vector<quint8>(50, 1), 10, 10, scene(2)).mode,
              CrescentMeterMode::hold);
    // A faint disk that does not stand out of the sky.
    const auto faint = moonImage(320, 240, 160, 120, 60, 0.4, 0.0, 40, 36, 34, 0);
    EXPECT_EQ(CrescentDiskMeter::analyzeLuma(faint, 320, 240, scene(1, 0.4)).mode, CrescentMeterMode::hold);
    // A flat frame has no lit range.
    const CrescentMeterResult flat = CrescentDiskMeter::analyzeLuma(std::vector<quint8>(64 * 64, 50), 64, 64, scene(2));
    EXPECT_EQ(flat.mode, CrescentMeterMode::frame);
    EXPECT_FALSE(flat.valid);
}

TEST(CrescentMeterTest, FewerThanSixteenLitPixelsReadNothingOnAFoundDisk) {
    // A tiny thin crescent: the template finds it, but too few working pixels are lit to meter.
    const auto tiny = moonImage(128, 96, 64, 48, 6, 0.15, 0.0, 250, 12, 10);
    const CrescentMeterResult result = CrescentDiskMeter::analyzeLuma(tiny, 128, 96, scene(1, 0.15, 0.0, 0.04));
    EXPECT_EQ(result.mode, CrescentMeterMode::disk);
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.level, 0);
    EXPECT_NEAR(result.matchX, 0.5, 0.1);
}

TEST(CrescentMeterTest, LimbRefinementMovesTheCentreOntoTheDisk) {
    const int w = 640, h = 480;
    const auto moon = moonImage(w, h, 331, 247, 120, 0.9, 0.3);
    CrescentScene s = scene(1, 0.9, 0.3);
    const CrescentMeterResult coarse = CrescentDiskMeter::analyzeLuma(moon, w, h, s);
    s.useLimb = true;
    const CrescentMeterResult refined = CrescentDiskMeter::analyzeLuma(moon, w, h, s);
    ASSERT_EQ(refined.mode, CrescentMeterMode::disk);
    const auto error = [&](const CrescentMeterResult& r) { return std::hypot(r.matchX * w - 331, r.matchY * h - 247); };
    EXPECT_LE(error(refined), error(coarse) + 1);
    EXPECT_LT(error(refined), 15);
}

// Full discs and crescents off the working grid: the centre and radius come out to a small part of
// the radius, with and without the limb refinement, and the metered level stays that of the lit part.
TEST(CrescentMeterTest, TheDiscIsLocatedToAFewPercentOfItsRadius) {
    struct Case {
        int w, h;
        double cx, cy, r, phase, angle;
    };
    const Case cases[] = {
        {640, 480, 331.7, 247.2, 120, 1.0, 0.0},  {640, 480, 290.4, 260.9, 96, 1.0, 0.0},
        {1280, 960, 655.3, 470.6, 300, 1.0, 0.0}, {640, 480, 352.5, 231.8, 118, 0.3, 0.0},
        {640, 480, 300.2, 250.7, 110, 0.5, 1.2},  {640, 480, 322.9, 239.4, 125, 0.2, 2.6},
    };
    for (const Case& c : cases) {
        for (bool useLimb : {false, true}) {
            const auto moon = moonImage(c.w, c.h, c.cx, c.cy, c.r, c.phase, c.angle);
            CrescentScene s = scene(1, c.phase, c.angle, 0.25);
            s.useLimb = useLimb;
            const CrescentMeterResult result = CrescentDiskMeter::analyzeLuma(moon, c.w, c.h, s);
            ASSERT_EQ(result.mode, CrescentMeterMode::disk) << c.cx;
            const double error = std::hypot(result.matchX * c.w - c.cx, result.matchY * c.h - c.cy);
            EXPECT_LT(error, 0.05 * c.r) << "disc at " << c.cx << "," << c.cy << " phase " << c.phase << " limb "
                                         << useLimb;
            EXPECT_NEAR(result.radiusFrac * std::min(c.w, c.h), c.r, 0.05 * c.r) << c.cx << " limb " << useLimb;
            EXPECT_NEAR(result.level, 220, 15) << c.cx;
        }
    }
}

// The Moon as the camera sees it, its terminator a half ellipse through the cusps, with noise: at
// every phase from a thin crescent to a full disc, small or large, also where the expected size is
// 20 % small, the centre and the radius come from the whole lit limb, never from the terminator,
// to 5 % of the radius.
TEST(CrescentMeterTest, CrescentsAndFullDiscsAreCentredOnTheirLitLimb) {
    struct Frame {
        int w, h;
        double cx, cy, r;
    };
    const Frame frames[] = {
        {640, 480, 331.7, 247.2, 110}, {1280, 720, 610.4, 371.9, 150}, {640, 480, 300.3, 260.6, 50}};
    struct Case {
        double phase;
        double sizeError; // the expected radius over the true one
    };
    const Case cases[] = {{0.05, 1}, {0.1, 1}, {0.2, 1},   {0.35, 1}, {0.5, 1},
                          {0.75, 1}, {1.0, 1}, {1.0, 0.8}, {0.1, 0.8}};
    for (const Frame& f : frames) {
        for (const Case& c : cases) {
            for (double angle : {0.0, 2.2, -1.1}) {
                synthetic_sky::SyntheticMoon moon;
                moon.width = f.w, moon.height = f.h, moon.cx = f.cx, moon.cy = f.cy, moon.radius = f.r;
                moon.fraction = c.phase, moon.angle = angle, moon.seed = quint32(angle * 10 + 40);
                const std::vector<quint8> luma = moon.luma();
                for (bool useLimb : {false, true}) {
                    CrescentScene s = scene(1, c.phase, angle, c.sizeError * f.r / std::min(f.w, f.h));
                    s.useLimb = useLimb;
                    const CrescentMeterResult result = CrescentDiskMeter::analyzeLuma(luma, f.w, f.h, s);
                    const auto label = [&] {
                        return testing::Message() << f.w << "x" << f.h << " phase " << c.phase << " size x"
                                                  << c.sizeError << " angle " << angle << " limb " << useLimb;
                    };
                    ASSERT_EQ(result.mode, CrescentMeterMode::disk) << label();
                    const double error = std::hypot(result.matchX * f.w - f.cx, result.matchY * f.h - f.cy);
                    EXPECT_LT(error, 0.05 * f.r) << label() << ": centre off by " << error / f.r << " radii";
                    EXPECT_NEAR(result.radiusFrac * std::min(f.w, f.h), f.r, 0.05 * f.r) << label();
                }
            }
        }
    }
}

// A small Moon (a tenth of the frame's height) as a thin crescent: its lit band is about a working
// pixel thick at its widest, so its limb is found on the full picture. Where the disc is reported
// it is centred to 5 % of its radius, also when the expected size is 20 % off either way; a
// crescent of 0.05 whose template finds too few lit working pixels holds instead.
TEST(CrescentMeterTest, AThinCrescentOfASmallMoonIsCentredOnTheFullPicture) {
    for (double phase : {0.05, 0.08, 0.12}) {
        for (double sizeError : {0.8, 1.0, 1.2}) {
            for (double angle : {0.4, 1.45, 2.5, 3.5, 4.6, 5.6}) {
                synthetic_sky::SyntheticMoon moon;
                moon.cx = 301.6, moon.cy = 252.3, moon.radius = 45;
                moon.fraction = phase, moon.angle = angle, moon.seed = quint32(angle * 10 + 7);
                CrescentScene s = scene(1, phase, angle, sizeError * 45 / 480);
                const CrescentMeterResult result = CrescentDiskMeter::analyzeLuma(moon.luma(), 640, 480, s);
                const auto label = [&] {
                    return testing::Message() << "phase " << phase << " size x" << sizeError << " angle " << angle;
                };
                if (phase == 0.05 && result.mode == CrescentMeterMode::hold) continue;
                ASSERT_EQ(result.mode, CrescentMeterMode::disk) << label();
                const double error = std::hypot(result.matchX * 640 - moon.cx, result.matchY * 480 - moon.cy);
                EXPECT_LT(error, 0.05 * 45) << label() << ": centre off by " << error / 45 << " radii";
                EXPECT_NEAR(result.radiusFrac * 480, 45, 0.05 * 45) << label();
            }
        }
    }
}

TEST(MoonDiscSimulatorTest, MetersThePlaceholderOnceLoaded) {
    MoonDiscSimulator::resetForTests();
    MoonDiscSimulator& simulator = MoonDiscSimulator::instance();
    EXPECT_FALSE(simulator.analyze(scene(2)));
    testing_support::runTask(simulator.ensureLoaded());
    ASSERT_TRUE(simulator.isLoaded());
    EXPECT_FALSE(simulator.isLoading());
    EXPECT_EQ(simulator.width(), 640);
    EXPECT_EQ(simulator.height(), 480);
    EXPECT_EQ(simulator.analyze(scene(2))->mode, CrescentMeterMode::frame);
    const std::optional<CrescentMeterResult> disk = simulator.analyze(scene(1, 1.0, 0.0));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->mode, CrescentMeterMode::disk);
    // The template settles on the brightest part of the disk, away from the dark maria.
    EXPECT_NEAR(disk->matchX, 0.5, 0.1);
    EXPECT_NEAR(disk->matchY, 0.5, 0.1);
    EXPECT_GT(disk->level, 120);
    // A second call does nothing.
    testing_support::runTask(simulator.ensureLoaded());
    EXPECT_TRUE(simulator.isLoaded());
    MoonDiscSimulator::resetForTests();
}
