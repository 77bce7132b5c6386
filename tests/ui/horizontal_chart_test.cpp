/*
 * Checks the horizontal chart on three levels: the numbers it computes (centre, coordinate text,
 * grid lines, screen positions), the pixels it paints, and the log lines and labels a paint leaves
 * behind. Most tests start from nightInputs, change a few fields and either query a
 * HorizontalPainter directly or render the same inputs through paint. Pixel checks usually compare
 * an image against a second one painted without the item in question, so they don't depend on the
 * exact background. The mount side and the debug log are shared by the whole process, so the
 * fixture resets them around each test.
 */
#include "charts/chart_paint_output.h"
#include "charts/chart_text.h"
#include "charts/horizontal_painter.h"
#include "charts/zoom_painter.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "support/log_lines.h"
#include "ui/chart_test_support.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace chart_test;

namespace {

// The chart shows 10 degrees across its width, so 600 pixels give 60 pixels per degree near the
// centre. The pixel offsets in the tests below rest on that scale, and the height of 450 covers
// 7.5 degrees. Changing either size means working those offsets out again.
constexpr int kW = 600;
constexpr int kH = 450;

class HorizontalChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The mount side outlives a test. Left at west by HomeWestCentreAndText, it would turn the
        // "home east" row of CentreRule from azimuth 90 to 270.
        resetMountNotifiersForTests();
        // BrightStarRadiusLabelAndLog expects exact counts of log lines, which hold only if
        // counting starts from an empty log.
        resetDebugLogForTests();
    }
    void TearDown() override { resetMountNotifiersForTests(); }

    // Builds a new painter for each image, so no state carries over from one paint to the next.
    // Left out, the star and Messier lists are default ones, which the chart treats as having
    // nothing to draw.
    static QImage paint(const ChartInputs& in, BrightStarList stars = {}, MessierList messier = {}) {
        return painted(kW, kH,
                       [&](QPainter& p, const QSizeF& s) { HorizontalPainter(in, stars, messier).paint(p, s); });
    }

    // Inputs centred on a selected deep-sky object at the place given.
    static ChartInputs centredOn(double az, double alt) {
        // The night inputs keep the Sun and Moon far apart. That matters because a close pair can
        // take the centre over from the tracked object.
        ChartInputs in = nightInputs();
        in.trackedObject = TrackedObject::dso;
        in.dsoAz = az;
        in.dsoAlt = alt;
        return in;
    }

    // A star that the chart's conversion places at (az, alt), give or take its 0.01 degree rounding.
    static BrightStar starAt(qint64 id, const ChartInputs& in, double az, double alt, double mag,
                             std::optional<QString> name = {}) {
        // Works backwards from the sky to the catalogue: the wanted altitude and azimuth become a
        // place of date, and catalogueOf turns that into the listed place. The chart then applies
        // the opposite steps. The 0.01 degree rounding amounts to about 0.6 pixel, which the
        // sampling offsets in the star tests have to tolerate.
        const RaDec ofDate = ZoomPainter::calculateAltAzToRADec(az, alt, in.lst, in.latitude);
        const RaDec p = chart_test::catalogueOf(ofDate.raHours, ofDate.decDeg, in.dateTime);
        return star(id, p.raHours, p.decDeg, mag, name);
    }

    static int logCount(const QString& line) { return loggedTimes(line); }
};

} // namespace

// Each row changes only what its case needs, so the order of precedence shows in the results: a
// close Sun and Moon win, then the tracked object if its place is known, then due south on the
// horizon at (180, 0). Across azimuth 0 the midpoint has to follow the short way round: 355 and 3
// are averaged as 355 and 363, giving 359, where a plain average would give 179.
TEST_F(HorizontalChartTest, CentreRule) {
    struct Row {
        const char* what;
        std::function<void(ChartInputs&)> setup;
        double az, alt;
    };
    const Row rows[] = {
        {"Sun and Moon close: their midpoint",
         [](ChartInputs& in) { in.sunAz = 100, in.sunAlt = 20, in.moonAz = 108, in.moonAlt = 25; }, 104, 22.5},
        {"across azimuth 0", [](ChartInputs& in) { in.sunAz = 355, in.sunAlt = 10, in.moonAz = 3, in.moonAlt = 12; },
         359, 11},
        {"across azimuth 0, Moon west",
         [](ChartInputs& in) { in.sunAz = 3, in.sunAlt = 10, in.moonAz = 355, in.moonAlt = 12; }, 359, 11},
        {"close wins over a tracked Sun",
         [](ChartInputs& in) {
             // The Sun alone would put the centre at (100, 20). The expected (104, 22.5) is the
             // midpoint, (100 + 108) / 2 and (20 + 25) / 2.
             in.trackedObject = TrackedObject::sun, in.sunAz = 100, in.sunAlt = 20, in.moonAz = 108, in.moonAlt = 25;
         },
         104, 22.5},
        {"planet missing from the maps, Sun and Moon apart",
         [](ChartInputs& in) {
             // The maps are filled, but with Venus only, so the lookup has to be for the tracked
             // planet and not merely for maps that aren't empty.
             in.trackedObject = TrackedObject::mars, in.planetaryAz = {{TrackedObject::venus, 10.0}},
             in.planetaryAlt = {{TrackedObject::venus, 5.0}};
         },
         180, 0},
        {"planet in the maps",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::mars, in.planetaryAz = {{TrackedObject::mars, 77.0}},
             in.planetaryAlt = {{TrackedObject::mars, 12.0}};
         },
         77, 12},
        {"star", [](ChartInputs& in) { in.trackedObject = TrackedObject::star, in.starAz = 40, in.starAlt = 60; }, 40,
         60},
        {"star without its place: the Sun-Moon rule",
         [](ChartInputs& in) { in.trackedObject = TrackedObject::star, in.starAz = 40; }, 180, 0},
        {"Moon far from the Sun", [](ChartInputs& in) { in.trackedObject = TrackedObject::moon; }, 180, 30},
        {"Sun far from the Moon", [](ChartInputs& in) { in.trackedObject = TrackedObject::sun; }, 10, -40},
        {"home east", [](ChartInputs& in) { in.trackedObject = TrackedObject::home; }, 90, 0},
        {"a Moon that is not a number is never close",
         [](ChartInputs& in) { in.sunAz = 100, in.sunAlt = 20, in.moonAz = std::nan(""), in.moonAlt = 21; }, 180, 0},
    };
    for (const Row& row : rows) {
        // Fresh inputs for each row, since a setup leaves the fields it doesn't name untouched.
        ChartInputs in = nightInputs();
        row.setup(in);
        const Horizontal centre = HorizontalPainter::calculateHorizontalCenter(in);
        // A centre that is not a number fails this comparison as well, so the row with the invalid
        // Moon also proves that its value doesn't leak into the result.
        EXPECT_NEAR(centre.azDeg, row.az, 1e-9) << row.what;
        EXPECT_NEAR(centre.altDeg, row.alt, 1e-9) << row.what;
    }
}

TEST_F(HorizontalChartTest, HomeWestCentreAndText) {
    // The side comes from the shared notifier and not from ChartInputs, so it is set before the
    // painter is built.
    mountSideNotifier().setValue(MountSide::west);
    ChartInputs in = nightInputs();
    in.trackedObject = TrackedObject::home;
    const HorizontalPainter painter(in, {}, {});
    EXPECT_EQ(painter.centerAz(), 270);
    EXPECT_EQ(painter.centerAlt(), 0);
    EXPECT_EQ(painter.coordinateText(), QStringLiteral("Home (West) - Alt: 00° 00′ 00″ Az: 270° 00′ 00″"));
}

TEST_F(HorizontalChartTest, CoordinateTextAndDms) {
    ChartInputs in = centredOn(123.5, 30.25);
    in.dsoName = QStringLiteral("M31");
    EXPECT_EQ(HorizontalPainter(in, {}, {}).coordinateText(),
              QStringLiteral("M31 - Alt: 30° 15′ 00″ Az: 123° 30′ 00″"));
    // Without a name the text falls back to the general prefix. Planets, further down, get no
    // prefix at all.
    in.dsoName.reset();
    EXPECT_TRUE(HorizontalPainter(in, {}, {}).coordinateText().startsWith(QStringLiteral("DSO - ")));
    in.trackedObject = TrackedObject::jupiter;
    EXPECT_EQ(HorizontalPainter(in, {}, {}).coordinateText(), QString()) << "no planet values: no text";
    in.planetaryAz = {{TrackedObject::jupiter, 200.0}};
    in.planetaryAlt = {{TrackedObject::jupiter, -1.5}};
    EXPECT_EQ(HorizontalPainter(in, {}, {}).coordinateText(), QStringLiteral("Alt: -01° 30′ 00″ Az: 200° 00′ 00″"));

    // Rounding to whole seconds has to carry upwards. 123.999999 is 123° 59′ 59.9964″, which
    // rounds to 60 seconds and so becomes 124° 00′ 00″, never 59′ 60″.
    EXPECT_EQ(HorizontalPainter::formatDMS(123.999999), QStringLiteral("124° 00′ 00″"));
    // The sign must be kept apart from the degrees: the whole degrees of -0.5 are 0, and a zero
    // integer can't carry a minus.
    EXPECT_EQ(HorizontalPainter::formatDMS(-0.5), QStringLiteral("-00° 30′ 00″"));
    // 0.999 degree is 59.94 minutes, and 0.94 minute is 56.4 seconds, so this rounds down with no
    // carry.
    EXPECT_EQ(HorizontalPainter::formatDMS(5.999), QStringLiteral("05° 59′ 56″"));
    EXPECT_EQ(HorizontalPainter::formatDMS(10.0 + 59.0 / 60 + 59.6 / 3600), QStringLiteral("11° 00′ 00″"));
}

TEST_F(HorizontalChartTest, GridStepsAndLineCounts) {
    const QSizeF size(kW, kH);
    {
        const HorizontalPainter painter(centredOn(123.4, 30), {}, {});
        EXPECT_EQ(painter.azimuthStep(), 0.5);
        // The half span widens with altitude as 7.5 / cos(alt), because azimuth lines crowd
        // together towards the zenith: 7.5 / cos(30°) = 8.660254.
        EXPECT_NEAR(painter.azimuthHalfSpan(), 8.660254, 1e-6);
        const QList<HorizontalPainter::GridLine> azimuths = painter.azimuthLines(size);
        // The lines are the multiples of 0.5 within 123.4 ± 8.66, that is from 114.74 to 132.06.
        // The first is 115.0, the last 132.0, and (132 - 115) / 0.5 + 1 = 35.
        ASSERT_EQ(azimuths.size(), 35);
        EXPECT_EQ(azimuths.first().value, 115.0);
        EXPECT_EQ(azimuths.last().value, 132.0);
        for (const HorizontalPainter::GridLine& line : azimuths) {
            const bool whole = line.value == std::floor(line.value);
            EXPECT_EQ(line.width, whole ? 1.5 : 0.5) << line.value;
            // Half-degree lines are drawn thin and must not carry a label; only whole degrees may
            // have an anchor.
            if (!whole) {
                EXPECT_FALSE(line.labelAnchor) << line.value;
            }
        }
        const auto labelled =
            std::count_if(azimuths.begin(), azimuths.end(), [](const auto& l) { return bool(l.labelAnchor); });
        EXPECT_GE(labelled, 9) << "the whole degrees across the 10-degree view";
        const auto at123 =
            std::find_if(azimuths.begin(), azimuths.end(), [](const auto& l) { return l.value == 123.0; });
        ASSERT_NE(at123, azimuths.end());
        EXPECT_EQ(at123->label, QStringLiteral("123°"));
        EXPECT_EQ(painter.altitudeLines(size).size(), 25);
    }
    {
        const HorizontalPainter painter(centredOn(40, 85), {}, {});
        EXPECT_EQ(painter.azimuthStep(), 5);
        // Close to the zenith the view can take in every azimuth, so the span becomes the full
        // circle. At 5 degrees a step, 360 / 5 + 1 = 73 lines, both ends counted.
        EXPECT_EQ(painter.azimuthHalfSpan(), 180);
        EXPECT_EQ(painter.azimuthLines(size).size(), 73);
        const QList<HorizontalPainter::GridLine> altitudes = painter.altitudeLines(size);
        // Altitude lines stop at the zenith: from 77 to 90 in half degrees is 13 / 0.5 + 1 = 27.
        ASSERT_EQ(altitudes.size(), 27);
        EXPECT_EQ(altitudes.first().value, 77);
        EXPECT_EQ(altitudes.last().value, 90);
    }
    // With the cases above, this pins the azimuth step as it grows with altitude: 0.5 at 30, 1 at
    // 75, 5 at 85 and 15 at 89 degrees.
    EXPECT_EQ(HorizontalPainter(centredOn(0, 75), {}, {}).azimuthStep(), 1);
    EXPECT_EQ(HorizontalPainter(centredOn(0, 89), {}, {}).azimuthStep(), 15);
    // East and west lines are orange and wider.
    const QList<HorizontalPainter::GridLine> east = HorizontalPainter(centredOn(90.2, 10), {}, {}).azimuthLines(size);
    const auto at90 = std::find_if(east.begin(), east.end(), [](const auto& l) { return l.value == 90.0; });
    ASSERT_NE(at90, east.end());
    EXPECT_EQ(at90->width, 2);
    EXPECT_EQ(at90->color, QColor(0xFF, 0x98, 0x00, 77));
}

TEST_F(HorizontalChartTest, ProjectionEdges) {
    const QSizeF size(kW, kH);
    const HorizontalPainter polar(centredOn(10, 89.95), {}, {});
    // The zenith is 0.05 degree from this centre, about 3 pixels, yet it must land on the canvas
    // centre whatever azimuth is passed, since azimuth has no meaning there.
    EXPECT_EQ(polar.worldToScreen(123, 90, size), QPointF(kW / 2.0, kH / 2.0));
    const HorizontalPainter south(centredOn(180, 0), {}, {});
    // The opposite point has no usable screen position, so it gets a fixed one well outside the
    // canvas.
    EXPECT_EQ(south.worldToScreen(0, 0, size), QPointF(-1000, -1000)) << "diametrically opposite";
    EXPECT_EQ(south.worldToScreen(180, 0, size), QPointF(kW / 2.0, kH / 2.0));
    const QPointF fiveEast = south.worldToScreen(185, 0, size);
    // 5 degrees at 60 pixels each is 300 pixels right of the centre at 300. The tolerance of a
    // pixel leaves room for the projection's stretch.
    EXPECT_NEAR(fiveEast.x(), kW, 1) << "10 degrees span the width";
    EXPECT_NEAR(fiveEast.y(), kH / 2.0, 1e-9);
    EXPECT_LT(south.worldToScreen(180, 2, size).y(), kH / 2.0) << "the zenith is up";
}

// The bright side must follow the Sun's direction on the screen and not the sign of the
// elongation, so waxing and waning rows share the same expected pixels. In each row the Sun stays
// more than 15 degrees from the Moon, which keeps the Moon itself at the canvas centre where the
// pixels are read.
TEST_F(HorizontalChartTest, MoonLitTowardTheSun) {
    struct Row {
        const char* what;
        double sunAz, sunAlt, signedElongation;
        QPointF lit, dark; // offsets from the Moon's centre
    };
    const Row rows[] = {
        {"Sun to the right, waxing", 200, 30, 90, {8, 0}, {-8, 0}},
        {"Sun to the right, waning", 200, 30, -90, {8, 0}, {-8, 0}},
        {"Sun to the left", 160, 30, 90, {-8, 0}, {8, 0}},
        {"Sun straight below, waxing", 180, 10, 90, {0, 8}, {0, -8}},
        {"Sun straight below, waning", 180, 10, -90, {0, 8}, {0, -8}},
    };
    for (const Row& row : rows) {
        ChartInputs in = nightInputs();
        in.trackedObject = TrackedObject::moon;
        in.sunAz = row.sunAz;
        in.sunAlt = row.sunAlt;
        in.moonSignedElongation = row.signedElongation;
        const QImage image = paint(in);
        const QPointF moon(kW / 2.0, kH / 2.0);
        EXPECT_GT(brightness(pixel(image, moon + row.lit)), 180) << row.what;
        EXPECT_LT(brightness(pixel(image, moon + row.dark)), 40) << row.what;
        if (row.signedElongation > 0 && row.sunAlt == 30 && row.sunAz == 200)
            saveChart(image, QStringLiteral("horizontal_half_moon"));
    }
}

TEST_F(HorizontalChartTest, CrescentColourAndGlowChangeAtSixteenPercent) {
    ChartInputs in = nightInputs();
    in.trackedObject = TrackedObject::moon;
    in.sunAz = 200;
    in.sunAlt = 30;
    const QPointF moon(kW / 2.0, kH / 2.0);
    // The Moon's radius in pixels: its semi-diameter in degrees times 60 pixels per degree.
    const double r = in.moonSemiDiameter * kW / 10;

    ChartInputs noMoon = in;
    // A Moon of no size gives the background to measure the glow against. The sample point lies at
    // 1.25 radii, outside the disc.
    noMoon.moonSemiDiameter = 0;
    const QPointF inGlow = moon + QPointF(0, 1.25 * r);
    const int dark = brightness(pixel(paint(noMoon), inGlow));

    in.moonIllumination = 0.15;
    const QImage thin = paint(in);
    // The Sun stands to the right, so the lit limb is there. At 0.9 of the radius the sample falls
    // inside even a thin crescent.
    const QColor limb = pixel(thin, moon + QPointF(0.9 * r, 0));
    EXPECT_GT(limb.red(), 180);
    EXPECT_LT(limb.blue(), 120) << "yellow at 15 %";
    EXPECT_EQ(brightness(pixel(thin, inGlow)), dark) << "no glow at 15 %";

    in.moonIllumination = 0.16;
    const QImage brighter = paint(in);
    EXPECT_GT(pixel(brighter, moon + QPointF(0.9 * r, 0)).blue(), 180) << "white from 16 %";
    EXPECT_GT(brightness(pixel(brighter, inGlow)), dark + 10) << "the glow appears";
}

TEST_F(HorizontalChartTest, EarthShadowNearFullMoon) {
    ChartInputs in = nightInputs();
    in.trackedObject = TrackedObject::moon;
    in.moonIllumination = 0.99;
    // The Sun exactly opposite the Moon, its equatorial place to match.
    in.sunAz = 0;
    in.sunAlt = -30;
    const RaDec sun = ZoomPainter::calculateAltAzToRADec(0, -30, in.lst, in.latitude);
    // The shadow is worked out from the equatorial place and the lit side from azimuth and
    // altitude, so both must describe the same Sun.
    in.sunRA = sun.raHours;
    in.sunDec = sun.decDeg;
    const QImage image = paint(in);
    saveChart(image, QStringLiteral("horizontal_full_moon_shadow"));

    const HorizontalPainter painter(in, {}, {});
    const RaDec anti = EarthShadow::antiSunEquatorial(sun.raHours, sun.decDeg);
    // Without parallax the antisolar point would coincide with the Moon at (180, 30). Seen from
    // the ground the shadow is lowered, and the check below wants at least 30 pixels, half a
    // degree.
    const RaDec topo =
        EarthShadow::applyMoonParallax(0, anti.decDeg, in.latitude, in.lst, in.moonSemiDiameter, anti.raHours);
    const Horizontal shadow = EarthShadow::altAzFromRaDec(topo.decDeg, in.latitude, in.lst, topo.raHours);
    const QPointF centre = painter.worldToScreen(shadow.azDeg, shadow.altDeg, QSizeF(kW, kH));
    ASSERT_GT(centre.y(), kH / 2.0 + 30) << "the shadow stands below the Moon";
    const QColor umbra = pixel(image, centre + QPointF(5, 20));
    EXPECT_GT(umbra.red(), umbra.green() + 25) << "the umbra's red";
}

TEST_F(HorizontalChartTest, BrightStarRadiusLabelAndLog) {
    const ChartInputs in = centredOn(150, 45);
    // An empty list and the default argument further down must both count as having no stars, each
    // adding one log line.
    const QImage none = paint(in, starList({}));
    EXPECT_EQ(logCount(QStringLiteral("HorizontalPainter: No bright stars to draw")), 1);
    EXPECT_EQ(logCount(QStringLiteral("HorizontalPainter: No Messier objects available")), 1);
    paint(in);
    EXPECT_EQ(logCount(QStringLiteral("HorizontalPainter: No bright stars to draw")), 2) << "on every paint";

    const QPointF centre(kW / 2.0, kH / 2.0);
    const QImage bright = paint(in, starList({starAt(1, in, 150, 45, 0)}));
    // Sampled 2 pixels out: inside a disc of radius 3 even when the star is 0.6 pixel off.
    EXPECT_GT(brightness(pixel(bright, centre + QPointF(2, 0))), brightness(pixel(none, centre + QPointF(2, 0))) + 60)
        << "magnitude 0: radius 3";

    const QImage faint = paint(in, starList({starAt(1, in, 150, 45, 6.5)}));
    // A disc of radius 1 can't reach 2.5 pixels, even with the rounding.
    EXPECT_EQ(pixel(faint, centre + QPointF(2.5, 0)), pixel(none, centre + QPointF(2.5, 0))) << "radius 1";
    EXPECT_EQ(faint.copy(305, 200, 60, 20), none.copy(305, 200, 60, 20)) << "no label";
    const QImage named = paint(in, starList({starAt(1, in, 150, 45, 6.5, QStringLiteral("Vega"))}));
    EXPECT_NE(named.copy(305, 200, 60, 20), none.copy(305, 200, 60, 20)) << "a proper name is always shown";
    EXPECT_EQ(logCount(QStringLiteral("HorizontalPainter: No bright stars to draw")), 2);
}

TEST_F(HorizontalChartTest, PathsNeedTwoSamples) {
    ChartInputs in = centredOn(150, 45);
    const QImage none = paint(in);
    const HorizontalPainter painter(in, {}, {});
    // The midpoint is taken on the screen, where a straight stroke between the two samples passes.
    const QPointF onPath =
        (painter.worldToScreen(148, 47, QSizeF(kW, kH)) + painter.worldToScreen(152, 47, QSizeF(kW, kH))) / 2;
    in.sunAzPath = {148};
    in.sunAltPath = {47};
    EXPECT_EQ(paint(in), none);
    in.sunAzPath = {148, 152};
    in.sunAltPath = {47, 47};
    const QColor stroke = pixel(paint(in), onPath);
    EXPECT_GT(stroke.red(), pixel(none, onPath).red() + 40) << "yellow at 30 %";
}

TEST_F(HorizontalChartTest, PlanetsOffTheCanvasAreLeftOut) {
    ChartInputs in = centredOn(150, 45);
    in.planetaryAz = {{TrackedObject::jupiter, 151.0}, {TrackedObject::saturn, 200.0}};
    in.planetaryAlt = {{TrackedObject::jupiter, 45.5}, {TrackedObject::saturn, 45.0}};
    const HorizontalPainter painter(in, {}, {});
    const QImage image = paint(in);
    const QPointF jupiter = painter.worldToScreen(151, 45.5, QSizeF(kW, kH));
    const QColor disc = pixel(image, jupiter);
    EXPECT_GT(disc.red(), 150);
    EXPECT_LT(disc.blue(), disc.red() - 60) << "Jupiter's orange";
    // Only the azimuth is removed; the altitude stays in its map. A planet with one of its two
    // values must not be drawn.
    in.planetaryAz.remove(TrackedObject::jupiter);
    ChartInputs bare = centredOn(150, 45);
    EXPECT_EQ(paint(in), paint(bare)) << "Saturn 50 degrees away draws neither disc nor crosshair";
}

// Turning an infinite angle by whole turns never ended: the centre rule and the antisolar point
// hung the paint.
TEST_F(HorizontalChartTest, InfiniteAnglesDoNotHangThePaint) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, std::function<void(ChartInputs&)>>> rows = {
        {"Moon azimuth", [](ChartInputs& in) { in.moonAz = inf; }},
        {"Sun azimuth", [](ChartInputs& in) { in.sunAz = -inf; }},
        {"Sun right ascension", [](ChartInputs& in) { in.sunRA = inf; }},
        {"tracked Moon", [](ChartInputs& in) {
             in.trackedObject = TrackedObject::moon;
             in.moonAz = inf;
             in.moonAlt = inf;
         }},
    };
    for (const auto& [what, setup] : rows) {
        ChartInputs in = nightInputs();
        // A nearly full Moon brings in the Earth's shadow, and with it the antisolar point.
        in.moonIllumination = 0.99;
        setup(in);
        const BrightStarList stars = starList({star(1, 5, 40, 2)});
        paint(in, stars);
        painted(kW, kH, [&](QPainter& p, const QSizeF& s) { ZoomPainter(in, stars, {}).paint(p, s); });
        // The real check is that both paints return; what they draw from such input isn't
        // compared.
        SUCCEED() << what;
    }
    EXPECT_TRUE(std::isnan(EarthShadow::antiSunEquatorial(inf, 0).raHours));
    EXPECT_TRUE(std::isnan(EarthShadow::antiSunHorizontal(inf, 0, 0.25).azDeg));
}

TEST_F(HorizontalChartTest, CatalogueStarsStandAtTheAltitudeAndAzimuthOfTheirPlaceOfDate) {
    // theta Persei listed at J2000.0, the chart centred where its place of 2028 November stands:
    // the star is drawn on the centre, not where its listed place would stand (some 0.3 degree off).
    ChartInputs in = nightInputs();
    in.dateTime = MeeusThetaPersei::time();
    in.lst = 4;
    const Horizontal ofDate =
        EarthShadow::altAzFromRaDec(MeeusThetaPersei::ofDateDec, in.latitude, in.lst, MeeusThetaPersei::ofDateRa);
    const Horizontal listed =
        EarthShadow::altAzFromRaDec(MeeusThetaPersei::j2000Dec, in.latitude, in.lst, MeeusThetaPersei::j2000Ra);
    in = centredOn(ofDate.azDeg, ofDate.altDeg);
    in.dateTime = MeeusThetaPersei::time();
    in.lst = 4;
    const BrightStarList stars = starList({star(1, MeeusThetaPersei::j2000Ra, MeeusThetaPersei::j2000Dec, 0)});
    const QImage none = paint(in);
    const QImage drawn = paint(in, stars);
    const QPointF centre(kW / 2.0, kH / 2.0);
    EXPECT_GT(brightness(pixel(drawn, centre + QPointF(2, 0))), brightness(pixel(none, centre + QPointF(2, 0))) + 60);
    const HorizontalPainter painter(in, stars, {});
    const QPointF wrong = painter.worldToScreen(listed.azDeg, listed.altDeg, QSizeF(kW, kH));
    // 0.3 degree is about 18 pixels. The two places must lie clearly further apart than the star's
    // radius of 3, or the last check could not tell them apart.
    ASSERT_GT(QLineF(wrong, centre).length(), 8);
    EXPECT_EQ(pixel(drawn, wrong + QPointF(2, 0)), pixel(none, wrong + QPointF(2, 0)));
}

// The grid's degree labels never run into each other, near the zenith where the azimuth lines
// meet at the bottom edge included.
TEST_F(HorizontalChartTest, GridLabelsNeverOverlap) {
    for (const double alt : {30.0, 72.0, 82.0, 85.0, 88.5, 89.6}) {
        for (const double az : {0.0, 117.0, 271.0}) {
            // The labels arrive here without output being passed to paint, so it must exist before
            // the paint starts. A new one per chart keeps the labels of different charts from
            // being compared.
            ChartPaintOutput output;
            paint(centredOn(az, alt));
            // Serves only to give the measuring painter a device; nothing is drawn on it, so its
            // size doesn't matter.
            QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&scratch);
            ChartTextPainter measure(p);
            QList<QRectF> boxes;
            // Only labels ending in a degree sign are collected. Each is measured with its own
            // font settings and mapped through its transform, and a turned label yields its
            // upright bounding box, which makes the overlap test stricter than the text itself.
            for (const ChartLabel& label : output.labels)
                if (label.text.endsWith(QChar(0x00B0)))
                    boxes << label.transform.mapRect(
                        measure.measure(label.text, label.anchor, label.alignment, label.pixelSize, label.bold));
            // With fewer than two boxes the pair loop would pass without comparing anything.
            EXPECT_GE(boxes.size(), 2) << "alt " << alt << " az " << az;
            for (int i = 0; i < boxes.size(); ++i)
                for (int j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(boxes[i].intersects(boxes[j]))
                        << "alt " << alt << " az " << az << ": " << output.labels.size() << " labels";
        }
    }
}
