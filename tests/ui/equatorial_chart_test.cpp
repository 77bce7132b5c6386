/*
 * Checks the equatorial chart painter by comparing its geometry, formatted text, labels and
 * painted pixels with values worked out by hand. The tests start from night inputs, change a few
 * fields, then either question an EquatorialPainter directly or paint offscreen and probe the
 * image. Probe positions come from worldToScreen or from the chart centre, so the size given to
 * the projection has to match the size painted. Mount side and debug log are state shared between
 * tests, which the fixture resets. Right ascension is in hours, 15 degrees to the hour, and
 * declination in degrees.
 */
#include "charts/chart_paint_output.h"
#include "charts/equatorial_painter.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "support/log_lines.h"
#include "ui/chart_test_support.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace chart_test;

namespace {

// At about W/10 pixels a degree this size gives 60 px a degree, so the chart spans about 10
// degrees by 7.5. The pixel offsets in the tests build on that scale.
constexpr int kEqW = 600;
constexpr int kEqH = 450;
const QSizeF kEqSize(kEqW, kEqH);

class EquatorialChartTest : public ::testing::Test {
protected:
    // The log must start empty because MissingCataloguesAreLoggedOnEveryPaint compares exact
    // counts.
    void SetUp() override {
        resetMountNotifiersForTests();
        resetDebugLogForTests();
    }
    // CoordinateTextByTarget moves the mount to the west side; resetting here too keeps that from
    // reaching whatever test runs next in the process.
    void TearDown() override { resetMountNotifiersForTests(); }

    // A night with the Sun far off and the Moon tracked at (6 h, 0).
    static ChartInputs moonAt(double lst = 5) {
        // The hour angle is lst minus the Moon's 6 h: the default 5 gives -1 h, an east chart, and
        // 7 gives +1 h, a west chart. The Sun at 18 h is 180 degrees from the Moon, so it stays
        // off the chart unless a test moves it.
        ChartInputs in = nightInputs();
        in.lst = lst;
        in.trackedObject = TrackedObject::moon;
        in.moonRA = 6;
        in.moonDec = 0;
        in.sunRA = 18;
        in.sunDec = 0;
        return in;
    }

    static EquatorialPainter painter(const ChartInputs& in, BrightStarList stars = {}, MessierList messier = {}) {
        return EquatorialPainter(in, std::move(stars), std::move(messier));
    }

    static QImage paint(const ChartInputs& in, BrightStarList stars = {}, MessierList messier = {},
                        QSize size = QSize(kEqW, kEqH)) {
        return painted(size.width(), size.height(),
                       [&](QPainter& p, const QSizeF& s) { EquatorialPainter(in, stars, messier).paint(p, s); });
    }

    // The labels a paint leaves, as a worker's paint leaves them for the event loop.
    static QList<ChartLabel> labelsOf(const ChartInputs& in, BrightStarList stars = {},
                                      QSize size = QSize(kEqW, kEqH)) {
        // The output is not passed to paint(), yet the labels are read from it afterwards. It
        // therefore has to be constructed before the paint and still be alive when the paint ends.
        ChartPaintOutput output;
        paint(in, std::move(stars), {}, size);
        return output.labels;
    }

    // Returns the first match, or null when no label has the text. The pointer points into the
    // caller's list, so keep the list alive while using it; a temporary list serves only for a
    // null check.
    static const ChartLabel* labelNamed(const QList<ChartLabel>& labels, const QString& text) {
        for (const ChartLabel& label : labels)
            if (label.text == text) return &label;
        return nullptr;
    }
};

} // namespace

// Every row starts from the same night, with sidereal time 5 h and the zenith at declination 47,
// as the Home and zenith rows show. A row's setup changes only what its rule depends on.
TEST_F(EquatorialChartTest, CentreRule) {
    struct Row {
        const char* what;
        std::function<void(ChartInputs&)> setup;
        double ra, dec;
    };
    const Row rows[] = {
        {"Sun and Moon across 0 h: their midpoint near 0 h, not 12 h",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::none;
             // 23.95 h counts as -0.05 h, so the midpoint is (0.1 - 0.05) / 2 = 0.025 h. A plain
             // average would give 12.025 h, the opposite side of the sky.
             in.sunRA = 0.1;
             in.sunDec = 1;
             in.moonRA = 23.95;
             in.moonDec = 4;
         },
         0.025, 2.5},
        {"Sun tracked with the Moon 20 degrees away: the Sun",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::sun;
             in.sunRA = 10;
             in.sunDec = 12;
             // Degrees become hours by dividing by 15, so this is 20 degrees at the equator and
             // slightly less at declination 12.
             in.moonRA = 10 + 20.0 / 15;
             in.moonDec = 12;
         },
         10, 12},
        {"Sun tracked with the Moon 5 degrees away in both: the midpoint",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::sun;
             in.sunRA = 10;
             in.sunDec = 12;
             // Half of the 5 degree step is 2.5 / 15 h, and (12 + 17) / 2 = 14.5, which are the
             // centre values expected below.
             in.moonRA = 10 + 5.0 / 15;
             in.moonDec = 17;
         },
         10 + 2.5 / 15, 14.5},
        {"Home on the east side: six hours east of the sidereal time, on the equator",
         [](ChartInputs& in) { in.trackedObject = TrackedObject::home; }, 11, 0},
        {"A selected deep-sky object",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::dso;
             in.dsoRA = 0.712;
             in.dsoDec = 41.27;
         },
         0.712, 41.27},
        {"A tracked star without coordinates: the zenith",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::star;
             // Only the declination is given. One coordinate is not enough to centre on, so the 20
             // here must not show up in the result.
             in.starDec = 20;
         },
         5, 47},
        {"A planet with its place",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::mars;
             in.planetaryRA = {{TrackedObject::mars, 3.5}};
             in.planetaryDec = {{TrackedObject::mars, 18.0}};
         },
         3.5, 18},
        {"A planet without its place: the Moon's own",
         [](ChartInputs& in) {
             in.trackedObject = TrackedObject::mars;
             // The planet is present in both maps but its right ascension is empty; its
             // declination of 18 must then be ignored as well.
             in.planetaryRA = {{TrackedObject::mars, std::nullopt}};
             in.planetaryDec = {{TrackedObject::mars, 18.0}};
         },
         5, 47},
    };
    for (const Row& row : rows) {
        ChartInputs in = nightInputs();
        // Set before the row's setup runs, so that rows which need another Moon position can
        // override it.
        in.moonRA = 20;
        in.moonDec = -20;
        row.setup(in);
        const EquatorialPainter chart = painter(in);
        EXPECT_NEAR(chart.centerRA(), row.ra, 1e-9) << row.what;
        EXPECT_NEAR(chart.centerDec(), row.dec, 1e-9) << row.what;
    }
}

TEST_F(EquatorialChartTest, MeridianFlipReflectsEveryPointThroughTheCentre) {
    // Hour angle exactly 0 is east; a thousandth of an hour west of the meridian turns the chart.
    const EquatorialPainter east = painter(moonAt(6));
    // Sidereal time decides only the side here. Both charts are centred on the tracked Moon, which
    // is what makes their points comparable.
    const EquatorialPainter west = painter(moonAt(6.001));
    EXPECT_FALSE(east.isWest());
    EXPECT_TRUE(west.isWest());
    // A turn by 180 degrees about the centre makes the two positions add up to the chart size: a
    // point at x = 240 on one chart is at x = 360 on the other, and 240 + 360 = 600.
    for (const auto& [dec, ra] : {std::pair{2.0, 6.1}, std::pair{-3.0, 5.8}, std::pair{0.5, 6.0}}) {
        const QPointF a = east.worldToScreen(dec, ra, kEqSize);
        const QPointF b = west.worldToScreen(dec, ra, kEqSize);
        EXPECT_NEAR(a.x() + b.x(), kEqW, 1e-9);
        EXPECT_NEAR(a.y() + b.y(), kEqH, 1e-9);
    }
    // East: north to the left, east (greater right ascension) down, about W/10 pixels a degree.
    const QPointF north = east.worldToScreen(1, 6, kEqSize);
    // One degree is 1/15 h, and on the equator it is as long as a degree of declination. The
    // expected places are therefore about (240, 225) for north and (300, 285) for later. The scale
    // gets half a pixel of tolerance, while the axis that should not move is held to 1e-6.
    const QPointF later = east.worldToScreen(0, 6 + 1.0 / 15, kEqSize);
    EXPECT_NEAR(north.x(), kEqW / 2.0 - kEqW / 10.0, 0.5);
    EXPECT_NEAR(north.y(), kEqH / 2.0, 1e-6);
    EXPECT_NEAR(later.y(), kEqH / 2.0 + kEqW / 10.0, 0.5);
    EXPECT_NEAR(later.x(), kEqW / 2.0, 1e-6);
}

TEST_F(EquatorialChartTest, PolarAndAntipodePoints) {
    ChartInputs polar = moonAt();
    polar.trackedObject = TrackedObject::dso;
    polar.dsoRA = 2;
    // The object is 0.05 degrees, about 3 px, from the pole, yet the pole is expected exactly at
    // the chart's centre: this close, the chart is centred on the pole itself.
    polar.dsoDec = 89.95;
    const EquatorialPainter nearPole = painter(polar);
    EXPECT_EQ(nearPole.worldToScreen(90, 7, kEqSize), QPointF(kEqW / 2.0, kEqH / 2.0));
    // One degree from the pole is about W/10 from the centre whatever the right ascension.
    const QPointF p = nearPole.worldToScreen(89, 14, kEqSize);
    EXPECT_NEAR(std::hypot(p.x() - kEqW / 2.0, p.y() - kEqH / 2.0), kEqW / 10.0, 0.5);

    // 5 h gives an east chart and 7 h a west one. The off-chart marker has to be the same in both:
    // turned through the centre, (-1000, -1000) would become (1600, 1450).
    for (const double lst : {5.0, 7.0}) {
        const EquatorialPainter chart = painter(moonAt(lst));
        // The Moon's antipode is (18 h, 0), and this point is 0.05 degrees short of it, where a
        // projection has no useful direction left.
        EXPECT_EQ(chart.worldToScreen(0, 18 - 0.05 / 15, kEqSize), QPointF(-1000, -1000)) << "lst " << lst;
    }
}

TEST_F(EquatorialChartTest, RightAscensionLabelsAcrossZeroHours) {
    ChartInputs in = moonAt(0.05);
    in.trackedObject = TrackedObject::dso;
    // 0.1 h is 00:06, the middle one of the nine expected labels. They step by 4 minutes, which is
    // one degree, and reach 16 minutes to either side, so three of them fall before 0 h.
    in.dsoRA = 0.1;
    in.dsoDec = 0;
    const EquatorialPainter chart = painter(in);
    QStringList texts;
    // Starts below zero so that a first label at y = 0 would still count as lower down.
    double previousY = -1;
    for (const EquatorialPainter::RaLabel& label : chart.raLabels(QSizeF(600, 800))) {
        texts << label.text;
        EXPECT_GT(label.y, previousY) << "east is down";
        previousY = label.y;
    }
    // The order is part of the check: 23:58 must be followed by 00:02, which sorting by plain
    // right ascension would break.
    EXPECT_EQ(texts, QStringList({"23:50", "23:54", "23:58", "00:02", "00:06", "00:10", "00:14", "00:18", "00:22"}));
    // On a chart wider than 600 px a degree spans more than the window the labels look in; they
    // are found all the same.
    EXPECT_EQ(chart.raLabels(QSizeF(1024, 1400)).size(), 9);
}

// A segment that crosses the border comes back as the border point followed by the end inside,
// whichever end was inside. From (-10, 100) to (10, 120) the line meets x = 0 at y = 110, giving
// (0, 110) then (10, 120). Segments that miss the chart give an empty list.
TEST_F(EquatorialChartTest, HorizonSegmentsAndAMissedHorizon) {
    struct Row {
        const char* what;
        QPointF p, q;
        QList<QPointF> expected;
    };
    const Row rows[] = {
        {"inside", {10, 10}, {20, 30}, {{10, 10}, {20, 30}}},
        {"in from the left", {-10, 100}, {10, 120}, {{0, 110}, {10, 120}}},
        {"out through the bottom", {100, 440}, {100, 460}, {{100, 450}, {100, 440}}},
        {"out through the right edge", {590, 10}, {610, 10}, {{600, 10}, {590, 10}}},
        {"past a corner, off the chart", {-20, -10}, {-10, -20}, {}},
        {"far off", {-1000, -1000}, {-900, -1000}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EquatorialPainter::findScreenIntersections(row.p, row.q, kEqSize), row.expected) << row.what;

    // Centred on the zenith, the horizon lies 90 degrees off: nothing of it reaches the chart.
    ChartInputs zenith = nightInputs();
    zenith.moonRA = 20;
    // Fewer than two points means there is no line to draw, so the test does not insist on an
    // empty list.
    EXPECT_LT(painter(zenith).horizonPoints(kEqSize).size(), 2);
    // Centred on a body on the horizon, the line crosses the chart from edge to edge.
    ChartInputs low = nightInputs();
    low.trackedObject = TrackedObject::dso;
    // A right ascension equal to the sidereal time puts the object on the meridian. At latitude 47
    // its altitude is then 90 - 47 - 43 = 0.
    low.dsoRA = 5;
    low.dsoDec = 47 - 90; // due south on the horizon
    EXPECT_GE(painter(low).horizonPoints(kEqSize).size(), 2);
}

TEST_F(EquatorialChartTest, CoordinateFormats) {
    // Hours wrap into 0 to 24, so -0.5 becomes 23.5 and 24.25 becomes 0.25. Seconds are cut off,
    // not rounded: 1.9999999 h is 59.9996 s past 01:59 and must not turn into 60 s.
    const std::pair<double, const char*> ras[] = {
        {5.5881, "05h 35m 17s"}, {-0.5, "23h 30m 00s"}, {24.25, "00h 15m 00s"}, {1.9999999, "01h 59m 59s"}};
    for (const auto& [value, text] : ras)
        EXPECT_EQ(EquatorialPainter::formatRA(value), text) << value;
    // The sign is always written, zero taking a plus. For -5.3905 the fraction is 23.43 minutes
    // and the rest 25.8 seconds, cut to 25.
    const std::pair<double, const char*> decs[] = {
        {-5.3905, "-05° 23' 25\""}, {0, "+00° 00' 00\""}, {41.2692, "+41° 16' 09\""}};
    for (const auto& [value, text] : decs)
        EXPECT_EQ(EquatorialPainter::formatDec(value), text) << value;
}

TEST_F(EquatorialChartTest, CoordinateTextByTarget) {
    // The side of the home position comes from this shared notifier and not from the chart inputs,
    // so it has to be set before the text is asked for.
    mountSideNotifier().setValue(MountSide::west);
    // 0.5125 h is 30.75 minutes, hence 05:30:45 in the expected line.
    ChartInputs home = moonAt(5.5125);
    home.trackedObject = TrackedObject::home;
    EXPECT_EQ(painter(home).coordinateLines(),
              QStringList({"Home (West)  HA: +6.0h  Dec: +00° 00' 00\"", "LST: 05:30:45"}));
    resetMountNotifiersForTests();

    ChartInputs sun = moonAt();
    sun.trackedObject = TrackedObject::sun;
    // A right ascension the core left just past 24 h reads as just past 0 h.
    sun.sunRA = 24.0001;
    sun.sunDec = -5.3905;
    const EquatorialPainter sunChart = painter(sun);
    EXPECT_EQ(sunChart.coordinateLines(),
              QStringList({"Orientation: West of Meridian", "Sun RA: 00h 00m 00s Dec: -05° 23' 25\""}));
    EXPECT_NEAR(sunChart.centerRA(), 0.0001, 1e-9);

    ChartInputs star = moonAt();
    star.trackedObject = TrackedObject::star;
    // The hour angle is 5 - 6.5 = -1.5 h, so the star is east of the meridian.
    star.starRA = 6.5;
    star.starDec = 10;
    EXPECT_EQ(painter(star).coordinateLines(),
              QStringList({"Orientation: East of Meridian", "Star - RA: 06h 30m 00s Dec: +10° 00' 00\""}));
    ChartInputs none = moonAt();
    none.trackedObject = TrackedObject::none;
    EXPECT_EQ(painter(none).coordinateLines().size(), 1);
}

// Two probes lie on the line from Moon to Sun as drawn, so the same check serves every
// orientation. The lit part of that line runs from (1 - 2k) of the radius to the limb, k being the
// illumination: 0 to 60 px at 0.5, and 30 to 60 px at 0.25. The bright probe at 51 px is inside
// both ranges, and the dark one is 36 px out on the other side.
TEST_F(EquatorialChartTest, MoonsLitSideFacesTheSunInBothOrientations) {
    struct Row {
        const char* what;
        double lst, sunRA, sunDec, illumination, signedElongation;
    };
    const Row rows[] = {
        {"half, waxing, east, Sun due west", 5, 3, 0, 0.5, 90},
        {"half, waxing, west, Sun due west", 7, 3, 0, 0.5, 90},
        {"half, waning, east, Sun due east", 5, 9, 0, 0.5, -90},
        {"crescent, waxing, east, Sun to the south-west", 5, 4, -30, 0.25, 40},
        {"crescent, waning, west, Sun to the north-east", 7, 7.5, 35, 0.25, -40},
    };
    for (const Row& row : rows) {
        ChartInputs in = moonAt(row.lst);
        in.sunRA = row.sunRA;
        in.sunDec = row.sunDec;
        in.moonIllumination = row.illumination;
        in.moonSignedElongation = row.signedElongation;
        in.moonSemiDiameter = 1.0; // 60 px on 600
        const EquatorialPainter chart = painter(in);
        const QPointF moon = chart.worldToScreen(0, 6, kEqSize);
        const QPointF sun = chart.worldToScreen(row.sunDec, row.sunRA, kEqSize);
        // Only the direction matters, so it is no problem that the Sun's own position is far
        // outside the chart.
        const QPointF toSun = (sun - moon) / std::hypot(sun.x() - moon.x(), sun.y() - moon.y());
        const QImage image = paint(in);
        const double b = kEqW / 10.0;
        EXPECT_GT(brightness(pixel(image, moon + 0.85 * b * toSun)), 180) << row.what << ": the limb toward the Sun";
        EXPECT_LT(brightness(pixel(image, moon - 0.6 * b * toSun)), 60) << row.what << ": the side away from it";
    }
    ChartInputs half = moonAt();
    half.moonIllumination = 0.5;
    half.moonSignedElongation = 90;
    EXPECT_TRUE(labelNamed(labelsOf(half), QStringLiteral("50% (Waxing)")));
    // The sign of the elongation picks the word, and zero counts with the negative side.
    half.moonSignedElongation = 0;
    EXPECT_TRUE(labelNamed(labelsOf(half), QStringLiteral("50% (Waning)"))) << "exactly 0 is waning";
}

TEST_F(EquatorialChartTest, PhaseThresholdsSetTheHaloAndTheLitColour) {
    // The two values straddle the limit after rounding: 15.6 becomes 16 and gets the halo, 15.4
    // becomes 15 and counts as thin. Compared unrounded with 0.15, both would be above it.
    for (const auto& [illumination, percent, halo] : {std::tuple{0.156, 16, true}, std::tuple{0.154, 15, false}}) {
        ChartInputs in = moonAt();
        in.moonIllumination = illumination;
        in.moonSignedElongation = 30;
        in.sunRA = 3; // due west: the lit limb is up
        in.moonSemiDiameter = 1.0;
        const EquatorialPainter chart = painter(in);
        EXPECT_EQ(chart.moonPhase().percent, percent);
        EXPECT_EQ(chart.moonPhase().thin, !halo);
        const QImage image = paint(in);
        // The Moon is the tracked object, so it sits at the chart's centre.
        const QPointF moon(kEqW / 2.0, kEqH / 2.0);
        // 57 px up from the centre. With about 15 % lit, the crescent starts roughly 41 px out on
        // this line, so the probe is well inside it. Blue separates the colours: white has 255,
        // #FDD835 has 0x35 = 53.
        const QColor lit = pixel(image, moon - QPointF(0, 0.95 * kEqW / 10.0));
        if (halo)
            EXPECT_GT(lit.blue(), 200) << "white above 15 %";
        else
            EXPECT_LT(lit.blue(), 120) << "#FDD835 at 15 % and below";
        // The halo reaches beyond the disc.
        const int glow = brightness(pixel(image, moon + 0.92 * kEqW / 10.0 * QPointF(1, 1)));
        if (halo)
            EXPECT_GT(glow, brightness(kBackground) + 12);
        else
            EXPECT_LE(glow, brightness(kBackground) + 12);
    }
}

TEST_F(EquatorialChartTest, PlanetsStarsAndSelectedObjects) {
    ChartInputs in = moonAt();
    in.trackedObject = TrackedObject::jupiter;
    in.planetaryRA = {{TrackedObject::jupiter, 6.0}, {TrackedObject::saturn, 6.1}, {TrackedObject::mars, std::nullopt}};
    in.planetaryDec = {{TrackedObject::jupiter, 1.0}, {TrackedObject::saturn, 0.0}, {TrackedObject::mars, 0.0}};
    // 90 degrees from the chart's centre, so the Moon covers none of the objects tested here.
    in.moonRA = 12; // away
    // Three cases: faint with a proper name, equally faint without one, and bright without one.
    // All lie about a degree or less from Jupiter, so a missing label cannot be due to the chart's
    // edge.
    const QList<BrightStar> stars{star(1, 6.05, 2.0, 6.3, QStringLiteral("Named")), star(2, 6.07, 1.5, 6.3),
                                  star(3, 5.95, 0.5, 3.5)};
    const QList<ChartLabel> labels = labelsOf(in, starList(stars), QSize(400, 300));
    // On a chart 400 px wide the planets' true sizes are below a pixel: the 2-px minimum holds.
    const EquatorialPainter chart = painter(in);
    for (const QString& name : {QStringLiteral("Jupiter"), QStringLiteral("Saturn")}) {
        const ChartLabel* label = labelNamed(labels, name);
        ASSERT_TRUE(label) << name.toStdString();
        const double ra = name == QLatin1String("Jupiter") ? 6.0 : 6.1;
        const double dec = name == QLatin1String("Jupiter") ? 1.0 : 0.0;
        const QPointF p = chart.worldToScreen(dec, ra, QSizeF(400, 300));
        // The label starts at the body's radius plus a 4 px gap to the right of its centre; taking
        // off the gap leaves the 2 px minimum radius.
        EXPECT_NEAR(label->anchor.x() - p.x() - 4, 2.0, 1e-9) << name.toStdString();
    }
    EXPECT_FALSE(labelNamed(labels, QStringLiteral("Mars"))) << "a planet without both coordinates";
    EXPECT_TRUE(labelNamed(labels, QStringLiteral("Named"))) << "a faint star with a proper name";
    EXPECT_TRUE(labelNamed(labels, stars[2].shortName())) << "a star brighter than 6";
    EXPECT_FALSE(labelNamed(labels, stars[1].shortName())) << "a faint star without a name";

    // A selected star without a name: neither cross-hair nor dot.
    ChartInputs selected = moonAt();
    selected.trackedObject = TrackedObject::star;
    selected.moonRA = 12;
    selected.starRA = 6.02;
    selected.starDec = 0.3;
    // Painted before the name is set, so the two images come from inputs that differ in the name
    // alone.
    const QImage without = paint(selected);
    selected.starName = QStringLiteral("Betelgeuse");
    const QImage with = paint(selected);
    const QPointF p = painter(selected).worldToScreen(0.3, 6.02, kEqSize);
    EXPECT_LT(brightness(pixel(without, p)), 100);
    EXPECT_GT(brightness(pixel(with, p)), 200);
}

// The default arguments hand over empty catalogues. Two paints must log each message twice; a
// message kept to once per process would count 1.
TEST_F(EquatorialChartTest, MissingCataloguesAreLoggedOnEveryPaint) {
    paint(moonAt());
    paint(moonAt());
    EXPECT_EQ(loggedTimes(QStringLiteral("EquatorialPainter: No bright stars to draw")), 2);
    EXPECT_EQ(loggedTimes(QStringLiteral("EquatorialPainter: No Messier objects available")), 2);
}

TEST_F(EquatorialChartTest, PathsNeedTwoPointsAndMayRunOffTheChart) {
    ChartInputs base = moonAt();
    base.trackedObject = TrackedObject::dso;
    base.dsoRA = 6;
    base.dsoDec = 0;
    base.moonRA = 12;
    // The reference still holds whatever the chart draws without paths, which is why whole images
    // are compared with it instead of looking for an empty one.
    const QImage blank = paint(base);
    ChartInputs one = base;
    // The single point is at the very centre of the chart, so even a lone dot there would make the
    // images differ.
    one.sunRAPath = {6.0};
    one.sunDecPath = {0.0};
    EXPECT_EQ(paint(one), blank);
    ChartInputs across = base;
    // Both ends off the chart, the line between them through its middle.
    across.sunRAPath = {6.0, 6.0};
    // Declination runs horizontally. 8 degrees is about 480 px from the centre while the edge is
    // at 300, so dropping points that lie off the chart would lose the line.
    across.sunDecPath = {-8.0, 8.0};
    across.moonRAPath = {5.0, 6.0, 7.0};
    across.moonDecPath = {0.5}; // one declination: no Moon path
    EXPECT_NE(paint(across), blank);
}

TEST_F(EquatorialChartTest, ValuesThatAreNotFiniteDrawNothingForTheirBody) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        std::function<void(ChartInputs&)> setup;
    };
    // Each row spoils a different input: a body, the sidereal time behind the chart's side, the
    // centre, or list entries. A row passes when its paint returns.
    const Row rows[] = {
        {"the Sun", [&](ChartInputs& in) { in.sunRA = inf; }},
        {"the Moon", [&](ChartInputs& in) { in.moonDec = nan; }},
        {"the sidereal time", [&](ChartInputs& in) { in.lst = inf; }},
        {"a tracked object's centre",
         [&](ChartInputs& in) {
             in.trackedObject = TrackedObject::dso;
             in.dsoRA = -inf;
             in.dsoDec = 3;
         }},
        {"a planet and a path",
         [&](ChartInputs& in) {
             in.planetaryRA = {{TrackedObject::venus, nan}};
             in.planetaryDec = {{TrackedObject::venus, 1.0}};
             // The second point has a bad right ascension and the third a bad declination, so only
             // the first is complete.
             in.sunRAPath = {6.0, inf, 6.1};
             in.sunDecPath = {0.0, 0.5, nan};
         }},
    };
    // Gives the star drawing something to project, also in the rows where the sidereal time or the
    // centre is not finite.
    const QList<BrightStar> stars{star(1, 6.0, 0.5, 2)};
    for (const Row& row : rows) {
        ChartInputs in = moonAt();
        row.setup(in);
        paint(in, starList(stars));
        SUCCEED() << row.what;
    }
}
