/*
 * Checks the zoom chart, which shows one degree of sky around the tracked object, partly through
 * values ZoomPainter returns and partly by reading pixels of a painted image. The image is 400 by
 * 400, so 0.1 degree is 40 px and the centre lies at 200, 200. Painters are made anew for each
 * paint, while the star search and its last result live in the shared ZoomVisibleStars instance.
 * The fixture clears that instance before and after each test so that results and search counts do
 * not carry over.
 */
#include "charts/zoom_painter.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "ui/chart_test_support.h"

#include <cmath>

using namespace chart_test;

namespace {

constexpr int kZoomW = 400;
constexpr int kZoomH = 400;

class ZoomChartTest : public ::testing::Test {
protected:
    // All three resets clear state that belongs to the process. Without them an earlier test's log
    // lines could satisfy a later check for a message.
    void SetUp() override {
        ZoomVisibleStars::resetForTests();
        resetMountNotifiersForTests();
        resetDebugLogForTests();
    }
    void TearDown() override { ZoomVisibleStars::resetForTests(); }

    // The tracked star's place becomes the centre of the chart, so the arguments decide which
    // piece of sky is shown.
    static ChartInputs onStar(double az, double alt) {
        ChartInputs in = nightInputs();
        in.trackedObject = TrackedObject::star;
        in.starName = QStringLiteral("Target");
        in.starAz = az;
        in.starAlt = alt;
        return in;
    }

    static QImage paint(const ChartInputs& in, BrightStarList stars = {}) {
        return painted(kZoomW, kZoomH, [&](QPainter& p, const QSizeF& s) { ZoomPainter(in, stars, {}).paint(p, s); });
    }

    // A catalogue star that the chart's conversion puts at (az, alt), within its 0.01 degree rounding.
    static BrightStar starAt(qint64 id, const ChartInputs& in, double az, double alt, double mag = 4) {
        // The conversion depends on the sidereal time and latitude in `in`, so a star lands at the
        // wanted place only if the chart is painted with the same inputs.
        const RaDec p = ZoomPainter::calculateAltAzToRADec(az, alt, in.lst, in.latitude);
        return star(id, p.raHours, p.decDeg, mag);
    }
};

} // namespace

TEST_F(ZoomChartTest, CentreFallsBackToTheMoon) {
    ChartInputs in = nightInputs();
    // Mars is tracked but only Venus has a place, so the centre becomes the Moon's 180, 30.
    // Another planet's coordinates are not borrowed.
    in.trackedObject = TrackedObject::mars;
    in.planetaryAz = {{TrackedObject::venus, 20.0}};
    in.planetaryAlt = {{TrackedObject::venus, 10.0}};
    Horizontal centre = ZoomPainter::calculateZoomCenter(in);
    EXPECT_EQ(centre.azDeg, 180);
    EXPECT_EQ(centre.altDeg, 30);
    in.planetaryAz[TrackedObject::mars] = 99.0;
    in.planetaryAlt[TrackedObject::mars] = 9.0;
    centre = ZoomPainter::calculateZoomCenter(in);
    EXPECT_EQ(centre.azDeg, 99);
    in.trackedObject = TrackedObject::sun;
    EXPECT_EQ(ZoomPainter::calculateZoomCenter(in).altDeg, -40);
    in.trackedObject = TrackedObject::home;
    EXPECT_EQ(ZoomPainter::calculateZoomCenter(in).azDeg, 90);
    in.trackedObject = TrackedObject::dso;
    EXPECT_EQ(ZoomPainter::calculateZoomCenter(in).azDeg, 180) << "no deep-sky place: the Moon";
}

TEST_F(ZoomChartTest, StarSearchAcrossAzimuthZeroAndToTheEdgeOfItsSpan) {
    const ChartInputs in = onStar(359.8, 45);
    // The centre is 359.8, so star 1 at 0.1 has to count as 0.3 to the right and not as 359.7 to
    // the left.
    const BrightStarList stars = starList({
        starAt(1, in, 0.1, 45),     // 0.3 degrees right across north
        starAt(2, in, 0.4, 45),     // 0.6 degrees: outside
        starAt(3, in, 359.8, 45.5), // 0.51 once refracted: inside
        starAt(4, in, 359.8, 45.6), // outside
        starAt(5, in, 359.3, 44.5), // 0.5 left, 0.49 down: inside
        starAt(6, in, 180, 45),     // far off, dropped by the cheap window
    });
    const ZoomPainter painter(in, stars, {});
    const QList<ZoomStarPos> found = ZoomVisibleStars::instance().find(stars, in.lst, in.latitude, 359.8, 45);
    QList<qint64> ids;
    for (const ZoomStarPos& entry : found)
        ids << entry.star.starId();
    EXPECT_EQ(ids, (QList<qint64>{1, 3, 5}));
    // 0.3 degrees right of the middle is 0.5 + 0.3 = 0.8 of the width, or 320 px.
    EXPECT_NEAR(painter.worldToScreen(QSizeF(kZoomW, kZoomH), found[0].az, found[0].alt).x(), 0.8 * kZoomW, 0.5);
}

TEST_F(ZoomChartTest, TwoIdenticalPaintsSearchOnce) {
    ChartInputs in = onStar(150, 45);
    const BrightStarList stars = starList({starAt(1, in, 150.2, 45.1, 2)});
    paint(in, stars);
    const QImage second = paint(in, stars);
    EXPECT_EQ(ZoomVisibleStars::instance().searches(), 1);
    // The star is 0.2 right and 0.1 above the centre, which puts it at 0.7 of the width and 0.4 of
    // the height. The same pixel without stars serves as the comparison.
    EXPECT_NE(pixel(second, QPointF(0.7 * kZoomW, 0.4 * kZoomH)), pixel(paint(in, starList({})), QPointF(0.7 * kZoomW, 0.4 * kZoomH)))
        << "the reused result is drawn";
    EXPECT_EQ(ZoomVisibleStars::instance().searches(), 1) << "an empty list leaves the cache alone";
    paint(in, starList({starAt(1, in, 150.2, 45.1, 2)}));
    EXPECT_EQ(ZoomVisibleStars::instance().searches(), 2) << "another list, though equal";
    in.lst += 0.001;
    paint(in, stars);
    EXPECT_EQ(ZoomVisibleStars::instance().searches(), 3);
}

TEST_F(ZoomChartTest, GridLinesAndLabels) {
    const QSizeF size(kZoomW, kZoomH);
    // The chart spans 122.9 to 123.9, so the half-degree lines at 123.0 and 123.5 fall inside. The
    // first is 0.1 from the left edge, and only the whole degree has a label.
    const QList<ZoomPainter::AzimuthLine> lines = ZoomPainter(onStar(123.4, 45), {}, {}).azimuthLines(size);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].azimuth, 123.0);
    EXPECT_NEAR(lines[0].x, 0.1 * kZoomW, 1e-9);
    EXPECT_EQ(lines[0].label, QStringLiteral("123°"));
    EXPECT_EQ(lines[1].azimuth, 123.5);
    EXPECT_EQ(lines[1].label, QString());

    // The span is 89.7 to 90.7, so due east is on the chart. Its line is wider and orange, while
    // the next one has the normal width.
    const QList<ZoomPainter::AzimuthLine> east = ZoomPainter(onStar(90.2, 45), {}, {}).azimuthLines(size);
    ASSERT_FALSE(east.isEmpty());
    EXPECT_EQ(east[0].azimuth, 90.0);
    EXPECT_EQ(east[0].width, 2);
    EXPECT_EQ(east[0].color, QColor(0xFF, 0x98, 0x00, 77));
    EXPECT_EQ(east.size() > 1 ? east[1].width : 1, 1);

    // The upper edge would be at 90.1, beyond the zenith, so the lines end at 90.
    const QList<ZoomPainter::AltitudeLine> altitudes = ZoomPainter(onStar(10, 89.6), {}, {}).altitudeLines(size);
    EXPECT_EQ(altitudes.last().altitude, 90) << "none above 90";
    EXPECT_EQ(altitudes.last().label, QStringLiteral("90°"));
}

TEST_F(ZoomChartTest, TextsWaitForTheFirstPositions) {
    ChartInputs in = onStar(123.4, 45);
    in.sunSemiDiameter = 0.266;
    in.moonSemiDiameter = 0.25;
    // A Moon semi-diameter of exactly 0.25 counts as not yet computed, and 0.2501 is enough to
    // bring the texts. A Sun value of 0 hides them again.
    EXPECT_FALSE(ZoomPainter(in, {}, {}).centreTexts());
    in.moonSemiDiameter = 0.2501;
    EXPECT_EQ(*ZoomPainter(in, {}, {}).centreTexts(),
              (QStringList{QStringLiteral("Az: 123.40°"), QStringLiteral("Alt: 45.00°")}));
    in.sunSemiDiameter = 0;
    EXPECT_FALSE(ZoomPainter(in, {}, {}).centreTexts());
}

TEST_F(ZoomChartTest, StarMarks) {
    struct Row {
        double mag;
        std::optional<QString> name;
        double radius;
        int alpha;
        bool glow, labelled;
    };
    // Radii shrink from 5 at magnitude 0 to 3 at magnitude 3 and stop at 1 for faint stars. The
    // two rows at 6.5 differ only in the name, which alone earns the label there.
    const Row rows[] = {
        {0, {}, 5, 204, true, true},
        {7.8, {}, 1, 204, false, false},
        {8.5, {}, 1, 140, false, false},
        {6.5, {}, 1, 204, true, false},
        {6.5, QStringLiteral("Mira"), 1, 204, true, true},
        {3, {}, 3, 204, true, true},
    };
    for (const Row& row : rows) {
        const ZoomPainter::StarMark mark = ZoomPainter::starMark(star(1, 0, 0, row.mag, row.name));
        EXPECT_EQ(mark.radius, row.radius) << row.mag;
        EXPECT_EQ(mark.alpha, row.alpha) << row.mag;
        EXPECT_EQ(mark.glow, row.glow) << row.mag;
        EXPECT_EQ(mark.labelled, row.labelled) << row.mag;
    }
}

TEST_F(ZoomChartTest, MoonColourAndGlowAndTheSunOffTheChart) {
    ChartInputs in = nightInputs();
    in.trackedObject = TrackedObject::moon;
    in.moonSemiDiameter = 0.1; // 40 px
    in.sunAz = 200;
    in.sunAlt = 30;
    const QPointF moon(kZoomW / 2.0, kZoomH / 2.0);
    ChartInputs noMoon = in;
    // A Moon too small to see leaves the rest of the picture as it is, which gives the plain sky's
    // brightness for comparison.
    noMoon.moonSemiDiameter = 1e-9;
    // 50 px from the centre is 10 px outside the 40 px disc, so only a glow can brighten this
    // point. The colour is read at 37 px, just inside the edge.
    const QPointF inGlow = moon + QPointF(0, 50);
    const int dark = brightness(pixel(paint(noMoon), inGlow));

    // The illumination is rounded to whole percent before it is compared: 15.5 becomes 16 and 15.4
    // becomes 15.
    in.moonIllumination = 0.155;
    const QImage white = paint(in);
    EXPECT_GT(pixel(white, moon + QPointF(37, 0)).blue(), 180) << "16 %: white";
    EXPECT_GT(brightness(pixel(white, inGlow)), dark + 10) << "16 %: a glow";
    in.moonIllumination = 0.154;
    const QImage yellow = paint(in);
    EXPECT_LT(pixel(yellow, moon + QPointF(37, 0)).blue(), 120) << "15 %: yellow";
    EXPECT_EQ(brightness(pixel(yellow, inGlow)), dark);

    // The Sun 0.7 degrees of azimuth off the centre is not drawn, even where its glow would reach.
    ChartInputs sunNear = onStar(150, 45);
    sunNear.sunAz = 150.7;
    sunNear.sunAlt = 45;
    ChartInputs sunFar = sunNear;
    sunFar.sunAz = 170;
    // The whole images are compared, so a single pixel of stray glow would show. The chart reaches
    // only 0.5 degrees to each side, and the second Sun is 20 degrees away.
    EXPECT_EQ(paint(sunNear), paint(sunFar));
}

TEST_F(ZoomChartTest, MissingPlanetCoordinatesAreLogged) {
    ChartInputs in = onStar(150, 45);
    // Mars has an azimuth but no altitude and is reported, while Jupiter has both and is drawn.
    // One incomplete planet must not stop the others.
    in.planetaryAz = {{TrackedObject::mars, 150.1}, {TrackedObject::jupiter, 150.2}};
    in.planetaryAlt = {{TrackedObject::jupiter, 45.1}};
    const QImage image = paint(in);
    EXPECT_TRUE(
        debugMessages().value()->contains(QStringLiteral("WARNING: Missing coordinates for TrackedObject.mars")));
    EXPECT_TRUE(debugMessages().value()->contains(QStringLiteral("ZoomPainter: No Messier objects available")));
    // Jupiter is 0.2 right of and 0.1 above the centre, at pixel 280, 160.
    const QColor jupiter = pixel(image, ZoomPainter(in, {}, {}).worldToScreen(QSizeF(kZoomW, kZoomH), 150.2, 45.1));
    EXPECT_GT(jupiter.red(), 200);
    saveChart(image, QStringLiteral("zoom_jupiter"));
}
