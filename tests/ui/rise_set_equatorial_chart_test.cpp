/*
 * Checks the equatorial rise and set chart at two levels: the layout functions by their numbers,
 * and the painter by pixels of a rendered image or by the calls a RecordingCanvas kept. Most cases
 * start from rseInputs, change the few fields that matter and compare the chosen centre, side,
 * text or picture. The chart is mostly 1000 by 900 pixels with ten degrees across its width, so
 * about 100 pixels make a degree. Pixel probes are placed with the painter's own worldToScreen,
 * which ties them to the centre and side that the layout tests pin down.
 */
#include "astronomy/angle_reduction.h"
#include "charts/equatorial_grid_lines.h"
#include "charts/rise_set_equatorial_layout.h"
#include "charts/rise_set_equatorial_painter.h"
#include "charts/rise_set_sky_layers.h"
#include "charts/set_once.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "ui/chart_test_support.h"
#include "ui/recording_canvas.h"
#include "ui/rise_set_test_support.h"

#include <QFontMetricsF>

#include <cmath>
#include <functional>
#include <numbers>

using namespace chart_test;

namespace {

constexpr int kRseW = 1000;
constexpr int kRseH = 900;
const QSizeF kRseSize(kRseW, kRseH);
// The point (500, 702): the chart's centre of projection sits low, with 702 pixels above it and
// 198 below.
const QPointF kRseCentre(kRseW / 2.0, 0.78 * kRseH);

// Sun and Moon far apart, with all four times, their rise and set points on the equator.
ChartInputs rseInputs(TrackedObject tracked) {
    ChartInputs in = nightInputs();
    in.displayMode = DisplayMode::riseSet;
    in.isEquatorialRiseSet = true;
    in.trackedObject = tracked;
    in.dateTime = rise_set_test::kNow;
    // A point on the equator rises six hours before its transit and sets six hours after, so with
    // sidereal time 5 h the rise point is at RA 5 + 6 = 11 and the set point at 5 - 6 = -1, that
    // is 23. These two numbers return throughout the tests.
    in.lst = 5;
    in.moonRA = 11;
    in.moonDec = 0;
    // Far beyond the 15 degree limit of dual mode, which a case has to switch on for itself.
    in.moonElongation = 90;
    // Hours from kNow, negative for the past. The Sun's next event is therefore its rise and the
    // Moon's is its set.
    in.sunRiseTime = rise_set_test::at(8);
    in.sunSetTime = rise_set_test::at(-3);
    in.moonRiseTime = rise_set_test::at(5);
    in.moonSetTime = rise_set_test::at(2);
    return in;
}

class RiseSetEquatorialTest : public rise_set_test::RiseSetChartTest {
protected:
    // The lists are moved into the painter inside the callback, so they are there only for its
    // first run.
    static QImage paint(const ChartInputs& in, BrightStarList stars = {}, MessierList messier = {}) {
        return painted(kRseW, kRseH, [&](QPainter& p, const QSizeF& s) {
            RiseSetEquatorialPainter(in, std::move(stars), std::move(messier)).paint(p, s);
        });
    }
};

// Walks through the choice of centre: which event of the tracked object is shown, at which
// declination, and the right ascension that follows from these. Each row starts from fresh
// rseInputs, so a setup lists only what differs.
TEST_F(RiseSetEquatorialTest, CentreAndSide) {
    struct Row {
        const char* what;
        TrackedObject tracked;
        std::function<void(ChartInputs&)> setup;
        double ra, dec;
        bool setSide;
    };
    // Side, right ascension and hour angle of the home position: 5 + 6 = 11 h, six hours before
    // transit.
    const RiseSetEquatorialHome east{false, 11, -6};
    const Row rows[] = {
        {"home east: the home position, not turned", TrackedObject::home, [](ChartInputs&) {}, 11, 0, false},
        {"a Sun or Moon time missing: home, whatever is tracked", TrackedObject::moon,
         [](ChartInputs& in) { in.sunSetTime.reset(); }, 11, 0, false},
        {"dso, both events ahead: the sooner, its set", TrackedObject::dso,
         [](ChartInputs& in) {
             // The set in 3 hours beats the rise in 6. On the equator its right ascension is 5 - 6
             // = -1, which is 23 h.
             in.dsoDec = 0;
             in.dsoRiseTime = rise_set_test::at(6);
             in.dsoSetTime = rise_set_test::at(3);
         },
         23, 0, true},
        {"dso, both past: the nearer, its rise", TrackedObject::dso,
         [](ChartInputs& in) {
             // With both events over, the rise one hour ago is nearer than the set three hours
             // ago.
             in.dsoDec = 0;
             in.dsoRiseTime = rise_set_test::at(-1);
             in.dsoSetTime = rise_set_test::at(-3);
         },
         11, 0, false},
        {"dso that never sets: a rise at its declination", TrackedObject::dso,
         [](ChartInputs& in) {
             // The half arc H follows from cos H = -tan 45 x tan 20 = -0.364, so H = 111.34
             // degrees or 7.42285 h, and the rise point lies at RA 5 + H.
             in.latitude = 45;
             in.dsoDec = 20;
             in.dsoRiseTime = rise_set_test::at(1);
         },
         5 + 7.42285, 20, false},
        {"star tracked in dual mode: its own event", TrackedObject::star,
         [](ChartInputs& in) {
             // Sun and Moon share one place here, which meets the dual mode limits, yet the star's
             // own set decides the centre and not the pair.
             in.moonElongation = 5;
             in.sunRA = in.moonRA;
             in.sunDec = in.moonDec;
             in.starDec = 0;
             in.starRiseTime = rise_set_test::at(4);
             in.starSetTime = rise_set_test::at(-1);
             in.starRiseAz = 90;
             in.starSetAz = 270;
         },
         23, 0, true},
        {"star without azimuths: a rise", TrackedObject::star,
         [](ChartInputs& in) {
             // The same times as in the row above; the missing azimuths alone turn the expected
             // side from set to rise.
             in.starDec = 0;
             in.starRiseTime = rise_set_test::at(4);
             in.starSetTime = rise_set_test::at(-1);
         },
         11, 0, false},
        {"planet without its rise time: a rise at 0", TrackedObject::mars,
         [](ChartInputs& in) {
             // Only the set time is given. Declination 10 of either event must not reach the
             // centre, which falls back to the rise side on the equator.
             in.planetarySetTime[TrackedObject::mars] = rise_set_test::at(1);
             in.planetaryRiseRA[TrackedObject::mars] = 3;
             in.planetaryRiseDec[TrackedObject::mars] = 10;
             in.planetarySetRA[TrackedObject::mars] = 3;
             in.planetarySetDec[TrackedObject::mars] = 10;
         },
         11, 0, false},
        {"Sun and Moon in dual mode: mean declination of the rises", TrackedObject::sun,
         [](ChartInputs& in) {
             // An elongation of 5, half an hour (7.5 degrees) of right ascension and one degree of
             // declination put the pair in dual mode. The centre takes (2 + 4) / 2 = 3 from the
             // two rise declinations, not 1.5 from the current ones.
             in.moonElongation = 5;
             in.sunRA = 10.5;
             in.sunDec = 1;
             in.moonDec = 2;
             in.moonRiseDec = 2;
             in.sunRiseDec = 4;
             in.sunRiseTime = rise_set_test::at(1);
             in.sunSetTime = rise_set_test::at(-3);
         },
         11.214783, 3, false},
        {"Moon low at azimuth 250: the set", TrackedObject::moon,
         [](ChartInputs& in) {
             // For a body this low the azimuth picks the side and the event times are not asked;
             // azimuth 180 in the next row still counts as the rise.
             in.moonAlt = 5;
             in.moonAz = 250;
         },
         23, 0, true},
        {"Moon low at azimuth 180: the rise", TrackedObject::moon,
         [](ChartInputs& in) {
             in.moonAlt = 5;
             in.moonAz = 180;
         },
         11, 0, false},
        {"Moon high: the next event, its set", TrackedObject::moon,
         [](ChartInputs& in) {
             // Same azimuth as the row above, but at altitude 15 the times decide: the set in 2
             // hours comes before the rise in 5.
             in.moonAlt = 15;
             in.moonAz = 180;
         },
         23, 0, true},
        {"Moon high, both events past: the rise", TrackedObject::moon,
         [](ChartInputs& in) {
             // Unlike the dso row with both events past, the nearer one does not win here: the set
             // was an hour ago, yet the rise is expected.
             in.moonRiseTime = rise_set_test::at(-5);
             in.moonSetTime = rise_set_test::at(-1);
         },
         11, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChartInputs in = rseInputs(row.tracked);
        row.setup(in);
        const RiseSetEquatorialCentre c = riseSetEquatorialCentre(in, east);
        // The tolerance is wider than for the declination because the expected hour angles are
        // written with five or six decimals.
        EXPECT_NEAR(c.raHours, std::fmod(row.ra, 24.0), 1e-4);
        EXPECT_NEAR(c.decDeg, row.dec, 1e-9);
        EXPECT_EQ(c.setSide, row.setSide);
    }
    // On the west side the home position's own right ascension and side are handed through
    // unchanged.
    const RiseSetEquatorialCentre west =
        riseSetEquatorialCentre(rseInputs(TrackedObject::home), RiseSetEquatorialHome{true, 23, 6});
    EXPECT_EQ(west.raHours, 23);
    EXPECT_TRUE(west.setSide);
}

TEST_F(RiseSetEquatorialTest, HomeCentreFollowsTheMountSide) {
    const RiseSetEquatorialPainter east(rseInputs(TrackedObject::home), {}, {});
    EXPECT_NEAR(east.centerRA(), 11, 1e-9);
    EXPECT_FALSE(east.isSetSide());
    // The inputs are the same for both painters. The mount side comes from a shared notifier, and
    // west moves the centre from the rise point at 11 h to the set point at 23 h.
    mountSideNotifier().setValue(MountSide::west);
    const RiseSetEquatorialPainter west(rseInputs(TrackedObject::home), {}, {});
    EXPECT_NEAR(west.centerRA(), 23, 1e-9);
    EXPECT_TRUE(west.isSetSide());
}

TEST_F(RiseSetEquatorialTest, DualModeLimitsAreStrict) {
    struct Row {
        double decGap, moonRA, sunRA, elongation;
        bool dual;
    };
    // The first row passes on all three limits, and each false row breaks one of them: a
    // declination gap of 10, a right ascension gap of 16 degrees, an elongation of 15. The gap has
    // to be taken the short way round 0 h: 0.9 + 24 - 23.9 = 1 h, not 23 h. The last row shows
    // that the sign of the elongation does not count.
    const Row rows[] = {
        {9.9, 23.9, 0.9, 14.9, true}, // 15 degrees apart across 0 h
        {10, 23.9, 0.9, 14.9, false},
        {9.9, 2, 3.0666667, 14.9, false}, // 16 degrees
        {9.9, 23.9, 0.9, 15, false},
        {9.9, 23.9, 0.9, -14.9, true},
    };
    for (const Row& r : rows) {
        ChartInputs in = rseInputs(TrackedObject::moon);
        in.moonDec = r.decGap;
        // Zero here makes the Moon's declination equal to the gap under test.
        in.sunDec = 0;
        in.moonRA = r.moonRA;
        in.sunRA = r.sunRA;
        in.moonElongation = r.elongation;
        EXPECT_EQ(riseSetEquatorialDualMode(in), r.dual) << r.decGap << " " << r.sunRA << " " << r.elongation;
    }
}

TEST_F(RiseSetEquatorialTest, ProjectionRoundPoints) {
    // The braces hold the centre's right ascension, its declination and the set side; the 5 is the
    // sidereal time. Note that toScreen takes the declination first.
    const RiseSetEquatorialFrame rise({0.5, 0, false}, 5);
    const RiseSetEquatorialFrame set({0.5, 0, true}, 5);
    const auto near = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-6; };
    EXPECT_TRUE(near(rise.toScreen(0, 0.5, kRseSize), kRseCentre));
    EXPECT_TRUE(near(rise.toScreen(0.0001, 0.5, kRseSize), kRseCentre)) << "within 0.001 rad of the centre";
    // Ten degrees north lands a width to the left on the rising side, to the right on the setting side.
    EXPECT_TRUE(near(rise.toScreen(10, 0.5, kRseSize), kRseCentre - QPointF(kRseW, 0)));
    // The stereographic scale grows outward. Ten degrees reach exactly the width of 1000 pixels,
    // while at the centre the scale is 1000 / (2 tan 5°) per radian, or about 99.75 pixels a
    // degree.
    EXPECT_TRUE(near(set.toScreen(10, 0.5, kRseSize), kRseCentre + QPointF(kRseW, 0)));
    // East lies down on the rising side.
    EXPECT_GT(rise.toScreen(0, 0.6, kRseSize).y(), kRseCentre.y() + 50);
    // A larger right ascension rises later and also sets later, so it is still below the horizon
    // on the rising side and still above it on the setting side. The 0.1 h is 1.5 degrees, about
    // 150 pixels.
    EXPECT_LT(set.toScreen(0, 0.6, kRseSize).y(), kRseCentre.y() - 50);
    // RA 12.5 on the equator is the point opposite the centre, where the projection has no finite
    // place; a fixed point off the chart stands for it.
    EXPECT_EQ(rise.toScreen(0, 12.5, kRseSize), QPointF(-1000, -1000)) << "the far side";

    // Exactly 80 degrees, north or south, still uses the stereographic view; the polar view begins
    // just beyond.
    EXPECT_FALSE(RiseSetEquatorialFrame({3, 80, false}, 5).polar());
    EXPECT_FALSE(RiseSetEquatorialFrame({3, -80, false}, 5).polar());
    const RiseSetEquatorialFrame polar({3, 80.0001, true}, 5);
    EXPECT_TRUE(polar.polar());
    EXPECT_TRUE(near(polar.toScreen(80.0001, 3, kRseSize), kRseCentre));
    // The polar scale is the same at any place asked about, here one 10 degrees from the centre's
    // declination.
    EXPECT_NEAR(polar.pixelsPerDegree(kRseSize, 7, 70), kRseW / 10.0, 1e-9);
    // The polar view places hour angle 0 straight above the pole.
    const QPointF pole = polar.polePoint(kRseSize);
    // RA 5 equals the sidereal time, so the hour angle is 0. Declination 85 is five degrees from
    // the pole, which makes 500 pixels.
    const QPointF meridian = polar.toScreen(85, 5, kRseSize);
    EXPECT_NEAR(meridian.x(), pole.x(), 1e-9);
    EXPECT_NEAR(meridian.y(), pole.y() - 5 * kRseW / 10.0, 1e-9);
    // Near the centre of the stereographic view a degree spans about a tenth of the width.
    EXPECT_NEAR(rise.pixelsPerDegree(kRseSize, 0.5, 0), 99.76, 0.05);
}

TEST_F(RiseSetEquatorialTest, CatalogueInView) {
    const RiseSetEquatorialFrame polar({3, 85, false}, 5);
    // Both limits quoted in the messages equal 0.78 H / (W / 10) + 2 degrees: 702 / 100 + 2 = 9.02
    // here and 624 / 50 + 2 = 14.48 on the tall chart. The same star can thus be in view on one
    // shape of chart and out on another.
    EXPECT_FALSE(polar.catalogObjectInView(kRseSize, 0, 71));
    EXPECT_FALSE(polar.catalogObjectInView(kRseSize, 0, 76)) << "9.02 degrees is the limit at 10:9";
    EXPECT_TRUE(polar.catalogObjectInView(QSizeF(500, 800), 0, 76)) << "a tall chart reaches 14.48 degrees";
    // In the sum below, 5 is half the width in degrees and 7.02 the height above the centre point,
    // 702 pixels at 100 a degree.
    const RiseSetEquatorialFrame stereo({3, 0, false}, 5);
    // 1.2 x sqrt(25 + 7.02^2) = 10.34 degrees.
    EXPECT_TRUE(stereo.catalogObjectInView(kRseSize, 3, 10.3));
    EXPECT_FALSE(stereo.catalogObjectInView(kRseSize, 3, -10.4));
    // A position that is not a number is turned away instead of slipping through the comparisons.
    EXPECT_FALSE(stereo.catalogObjectInView(kRseSize, 3, std::nan("")));
    // A value this large can't be hours and is read as degrees: 83.6 / 15 = 5.573333.
    EXPECT_NEAR(riseSetCatalogueHours(83.6), 5.573333, 1e-6);
}

TEST_F(RiseSetEquatorialTest, HorizonPointsFitAndClip) {
    // Known points of the horizon at 47 degrees north: the north point on the lower meridian at
    // declination 43, the east point on the equator six hours before its transit.
    const RaDec north = riseSetHorizontalToEquatorial(0, 47, 5, 0);
    // The declination is 90 - 47 = 43. The lower meridian is twelve hours from transit, so the
    // right ascension is 5 - 12 = -7, that is 17 h.
    EXPECT_NEAR(north.decDeg, 43, 1e-9);
    EXPECT_NEAR(north.raHours, 17, 1e-9);
    const RaDec eastPoint = riseSetHorizontalToEquatorial(90, 47, 5, 0);
    EXPECT_NEAR(eastPoint.decDeg, 0, 1e-9);
    EXPECT_NEAR(eastPoint.raHours, 11, 1e-9);
    EXPECT_EQ(riseSetHorizontalToEquatorial(0, 90, 5, 2.5).raHours, 2.5) << "at the pole the centre's RA";

    // Points along a slope fit that slope.
    const QLineF fit = riseSetHorizonLine({{100, 100}, {200, 200}, {300, 300}}, kRseSize, 47, false);
    // QLineF counts angles anticlockwise as seen on the screen, where y grows downward, so a line
    // falling to the right at 45 degrees reads 315.
    EXPECT_NEAR(fit.angle(), 315, 1e-9);
    // Fewer than two points: the latitude's slope through the centre point.
    const QLineF equator = riseSetHorizonLine({}, kRseSize, 0, false);
    EXPECT_NEAR(equator.center().x(), kRseCentre.x(), 1e-9);
    // The slope would be tan 90 here, so the test compares the two x values instead of dividing by
    // a dx of zero.
    EXPECT_NEAR(equator.p1().x(), equator.p2().x(), 1e-9) << "vertical at latitude 0";
    const auto slope = [](const QLineF& l) { return l.dy() / l.dx(); };
    // A single point fixes no slope and is treated like none. The fallback slope is tan(90 - 47),
    // and its sign turns with the hemisphere and again with the set side, as the next two lines
    // check.
    EXPECT_NEAR(slope(riseSetHorizonLine({{1, 1}}, kRseSize, 47, false)), std::tan(43 * std::numbers::pi / 180), 1e-9);
    EXPECT_NEAR(slope(riseSetHorizonLine({}, kRseSize, -47, false)), -std::tan(43 * std::numbers::pi / 180), 1e-9);
    EXPECT_NEAR(slope(riseSetHorizonLine({}, kRseSize, 47, true)), -std::tan(43 * std::numbers::pi / 180), 1e-9);

    struct Clip {
        QPointF a, b;
        std::optional<QLineF> expected;
    };
    // In turn: cut at both sides, wholly above, wholly inside and unchanged, cut at the corner,
    // wholly to the left. A segment with no part in the chart gives no line rather than an empty
    // one.
    const Clip clips[] = {
        {{-10, 50}, {kRseW + 10, 50}, QLineF(0, 50, kRseW, 50)},
        {{-10, -1}, {kRseW + 10, -1}, std::nullopt},
        {{10, 20}, {30, 40}, QLineF(10, 20, 30, 40)},
        {{-100, -100}, {100, 100}, QLineF(0, 0, 100, 100)},
        {{-100, 50}, {-10, 800}, std::nullopt},
    };
    for (const Clip& c : clips) {
        const std::optional<QLineF> got = riseSetClipLineToRect(c.a, c.b, kRseSize);
        // Has to stop the test on a mismatch, since the expected line is dereferenced below
        // whenever there is a result.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.a.x() << "," << c.a.y();
        if (got) {
            EXPECT_NEAR(QLineF(got->p1(), c.expected->p1()).length(), 0, 1e-9);
            EXPECT_NEAR(QLineF(got->p2(), c.expected->p2()).length(), 0, 1e-9);
        }
    }
}

TEST_F(RiseSetEquatorialTest, GridStepsAndLabels) {
    // Steps are in hours and widen towards the pole, where the meridians crowd together; the sign
    // of the declination is ignored. The smallest, 0.0666667 h, is four minutes or one degree.
    EXPECT_EQ(equatorialRaBandStep(64), 0.125);
    EXPECT_EQ(equatorialRaBandStep(72), 0.25);
    EXPECT_EQ(equatorialRaBandStep(-88), 0.5);
    EXPECT_EQ(equatorialRaBandStep(56), 0.0666667);
    EXPECT_EQ(riseSetPolarReach(QPointF(250, 100), QSizeF(500, 450)), 8);
    EXPECT_EQ(riseSetPolarReach(QPointF(250, 700), QSizeF(500, 450)), 12);

    // Rounded to the nearest minute, with the carry running into the hour and, in the next line,
    // past 24 h back to 00:00.
    EXPECT_EQ(riseSetEdgeLabelText(5.9999), QStringLiteral("06:00"));
    EXPECT_EQ(riseSetEdgeLabelText(23.9999), QStringLiteral("00:00"));
    // The candidates about 0.1 h: four-minute steps across 0 h.
    QStringList labels;
    // Runs from -0.3 h to 0.5 h, so reduceHours has to bring the negative values to the end of the
    // day before: -18 minutes becomes 23:42. In four-minute steps the labels pass from -2 to +2
    // minutes without touching 00:00.
    for (double v = 0.1 - 0.4; v <= 0.1 + 0.4; v += 1.0 / 15)
        labels.append(riseSetEdgeLabelText(reduceHours(v)));
    EXPECT_EQ(labels.first(), QStringLiteral("23:42"));
    EXPECT_EQ(labels.last(), QStringLiteral("00:30"));
    EXPECT_EQ(labels.at(labels.indexOf(QStringLiteral("23:58")) + 1), QStringLiteral("00:02"));

    // On a wide chart the scan still finds the edge: every line near the centre gets its label.
    const RiseSetEquatorialFrame frame({6, 0, false}, 5);
    // At this size the lines lie about 200 pixels apart. The loop ends at k = 1 because the next
    // line would cross the equator some 399 pixels below the centre, where only 396 pixels of
    // chart remain.
    const auto project = [&](double dec, double ra) { return frame.toScreen(dec, ra, QSizeF(2000, 1800)); };
    for (int k = -3; k <= 1; ++k)
        EXPECT_TRUE(equatorialEdgeLabelAnchor(6 + k / 15.0, QSizeF(2000, 1800), project)) << k;

    // A step of exactly a third of the width is still joined and a longer one breaks the path. The
    // last case starts at the point toScreen returns for the far side, so no line is drawn to it.
    EXPECT_FALSE(riseSetEquatorialPathBreaks(QPointF(0, 0), QPointF(kRseW / 3.0, 0), kRseW));
    EXPECT_TRUE(riseSetEquatorialPathBreaks(QPointF(0, 0), QPointF(kRseW / 3.0 + 0.01, 0), kRseW));
    EXPECT_TRUE(riseSetEquatorialPathBreaks(QPointF(-1000, -1000), QPointF(10, 10), kRseW));
}

TEST_F(RiseSetEquatorialTest, Formats) {
    struct Ra {
        double value;
        bool catalogue;
        const char* text;
    };
    // Right ascension is rounded to the nearest second and wrapped into the day, so 23.9999999
    // reads 00:00:00. The catalogue format also accepts degrees: 90 becomes 6 h, while a value
    // below 24 stays hours.
    const Ra ras[] = {
        {5.9999999, false, "06:00:00"}, {23.9999999, false, "00:00:00"}, {12.5, false, "12:30:00"},
        {23.5, false, "23:30:00"},      {24.2, false, "00:12:00"},       {-0.5, false, "23:30:00"},
        {90, true, "06:00:00"},         {23.9999999, true, "00:00:00"},
    };
    for (const Ra& r : ras)
        EXPECT_EQ(r.catalogue ? riseSetFormatCatalogueRA(r.value) : riseSetFormatRA(r.value), QString::fromUtf8(r.text))
            << r.value;
    // The sign has to be written apart from the degrees, which are 0 here and would lose it.
    // Declination is cut off rather than rounded: 12.99999 is 12° 59' 59.96" and stays at 59.
    EXPECT_EQ(riseSetFormatDec(-0.5), QStringLiteral("-00° 30' 00\""));
    EXPECT_EQ(riseSetFormatDec(12.99999), QStringLiteral("+12° 59' 59\""));
    EXPECT_EQ(riseSetFormatDec(1.35), QStringLiteral("+01° 21' 00\""));
    EXPECT_EQ(riseSetFormatDec(0), QStringLiteral("+00° 00' 00\""));
    // A code that isn't matched comes back as it was given; the match on "GC" gives the full name.
    EXPECT_EQ(riseSetEquatorialDsoTypeDescription(QStringLiteral("snr")), QStringLiteral("snr"));
    EXPECT_EQ(riseSetEquatorialDsoTypeDescription(QStringLiteral("GC")), QStringLiteral("Globular Cluster"));
    EXPECT_EQ(riseSetEquatorialDsoTypeDescription(QStringLiteral("gx")), QStringLiteral("gx"));
}

TEST_F(RiseSetEquatorialTest, InfoRowsPerTrackedObject) {
    using Rows = QList<RiseSetInfoRow>;
    const QString date = riseSetFormatDateTime(rise_set_test::kNow);
    // The second argument asks for the rise when true and the set when false. The third is the
    // home position, whose side and hour angle fill the home rows.
    EXPECT_EQ(riseSetEquatorialInfoRows(rseInputs(TrackedObject::home), false, {true, 23, 6}),
              (Rows{{"Date", date}, {"Event", "Home (West horizon)"}, {"Position", "HA: +6.0h  Dec: 0.0°"}}));
    EXPECT_EQ(riseSetEquatorialInfoRows(rseInputs(TrackedObject::home), true, {false, 11, -6}).at(2).value,
              QStringLiteral("HA: -6.0h  Dec: 0.0°"));

    ChartInputs dso = rseInputs(TrackedObject::dso);
    // No set time is given, so the set version of the same list comes out one row shorter.
    dso.dsoRiseTime = rise_set_test::at(1);
    dso.dsoType = QStringLiteral("snr");
    dso.dsoRA = 83.6; // degrees in the catalogue
    dso.dsoDec = -5.5;
    EXPECT_EQ(riseSetEquatorialInfoRows(dso, true, {}),
              (Rows{{"Date", date},
                    {"Event", "DSO Rise"},
                    {"Event Time", riseSetFormatDateTime(rise_set_test::at(1))},
                    {"Type", "snr"},
                    {"Position", "RA: 05:34:24 Dec: -05° 30' 00\""}}));
    EXPECT_EQ(riseSetEquatorialInfoRows(dso, false, {}).size(), 4) << "no set time, no Event Time row";

    ChartInputs star = rseInputs(TrackedObject::star);
    star.starName = QStringLiteral("Rigel");
    star.starRiseTime = rise_set_test::at(1);
    star.starSetTime = rise_set_test::at(9);
    // Only the rise azimuth is present. The set list keeps its Event Time row but has no azimuth
    // row.
    star.starRiseAz = 101.234;
    star.starRA = 5.2423;
    star.starDec = -8.2016;
    EXPECT_EQ(riseSetEquatorialInfoRows(star, true, {}),
              (Rows{{"Date", date},
                    {"Event", "Rigel Rise"},
                    {"Event Time", riseSetFormatDateTime(rise_set_test::at(1))},
                    {"Current Position", "RA: 05:14:32 Dec: -08° 12' 05\""},
                    {"Rise Azimuth", "101.23°"}}));
    EXPECT_EQ(riseSetEquatorialInfoRows(star, false, {}).size(), 4) << "no set azimuth";

    // A planet's right ascension just past 24 h reads as the hours after 0 h, not as degrees.
    ChartInputs jupiter = rseInputs(TrackedObject::jupiter);
    jupiter.planetaryRA[TrackedObject::jupiter] = 24.25;
    jupiter.planetaryDec[TrackedObject::jupiter] = 1;
    // The hour format rounds this up and wraps it to 00:00:00, whereas 24.25 above becomes
    // 00:15:00; the catalogue's rule of reading large values as degrees would give about 1.6 h.
    jupiter.planetarySetRA[TrackedObject::jupiter] = 23.9999999;
    jupiter.planetarySetDec[TrackedObject::jupiter] = 1;
    jupiter.planetaryRiseTime[TrackedObject::jupiter] = rise_set_test::at(-2);
    jupiter.planetarySetTime[TrackedObject::jupiter] = rise_set_test::at(3);
    EXPECT_EQ(riseSetEquatorialInfoRows(jupiter, false, {}),
              (Rows{{"Date", date},
                    {"Event", "Jupiter Set"},
                    {"Event Time", riseSetFormatDateTime(rise_set_test::at(3))},
                    {"Current Position", "RA: 00:15:00 Dec: +01° 00' 00\""},
                    {"Set Position", "RA: 00:00:00 Dec: +01° 00' 00\""}}));
    EXPECT_EQ(riseSetEquatorialInfoRows(jupiter, true, {}).size(), 4) << "no rise position";

    ChartInputs moon = rseInputs(TrackedObject::moon);
    moon.moonRiseRA = 10.5;
    moon.moonRiseDec = 2;
    moon.moonSetRA = 10.75;
    moon.moonSetDec = 2.5;
    // The sign is dropped and the value rounded for display, and the illuminated fraction below is
    // shown as a percentage.
    moon.moonElongation = -81.2549;
    moon.moonIllumination = 0.42567;
    EXPECT_EQ(riseSetEquatorialInfoRows(moon, true, {}),
              (Rows{{"Date", date},
                    {"Event", "Moon Rise"},
                    {"Event Time", riseSetFormatDateTime(rise_set_test::at(5))},
                    {"Rise Position", "RA: 10:30:00 Dec: +02° 00' 00\""},
                    {"Set Position", "RA: 10:45:00 Dec: +02° 30' 00\""},
                    {"Elongation", "81.25°"},
                    {"Illumination", "42.57%"}}));
    ChartInputs sun = rseInputs(TrackedObject::sun);
    sun.sunSetTime.reset();
    const Rows sunRows = riseSetEquatorialInfoRows(sun, false, {});
    // Without the Event Time row the later rows move up, which is why Rise Position is expected at
    // index 2.
    ASSERT_EQ(sunRows.size(), 4) << "no set time, no Elongation or Illumination";
    EXPECT_EQ(sunRows[1].value, QStringLiteral("Sun Set"));
    EXPECT_EQ(sunRows[2].label, QStringLiteral("Rise Position"));
}

TEST_F(RiseSetEquatorialTest, CentreIsSetOnce) {
    SetOnce<double> centre;
    EXPECT_FALSE(centre.isSet());
    centre.set(3.5);
    // In a debug build the second set has to end a child process. With NDEBUG it runs right here
    // without dying, so the value can be read back below.
    EXPECT_DEBUG_DEATH(centre.set(4.5), "second time");
#ifdef NDEBUG
    EXPECT_EQ(centre.get(), 3.5) << "the first value stays";
#endif
}

TEST_F(RiseSetEquatorialTest, BrightLimbFacesTheSun) {
    // The direction of the bright limb on the screen, clockwise from +x: the waxing shape has it on
    // the left before the turn, the waning shape on the right.
    const auto limb = [](double rotation, bool waxing) {
        // The waxing shape starts with its limb at 180 degrees, hence the added half turn;
        // remainder brings the sum back between -180 and 180. A waxing Moon turned by -90 gives
        // 90, which is down because y grows downward.
        const double d = std::remainder(rotation + (waxing ? std::numbers::pi : 0), 2 * std::numbers::pi);
        return d / std::numbers::pi * 180;
    };
    for (const bool waxing : {true, false}) {
        SCOPED_TRACE(waxing ? "waxing" : "waning");
        // The Sun's coordinates come first. It is an hour east of the Moon, which is down on the
        // rising side and up on the setting side; the horizontal version has azimuth growing to
        // the right and altitude upward.
        EXPECT_NEAR(limb(riseSetEquatorialMoonRotation(12, 0, 11, 0, false, waxing), waxing), 90, 1e-9) << "down";
        EXPECT_NEAR(limb(riseSetEquatorialMoonRotation(12, 0, 11, 0, true, waxing), waxing), -90, 1e-9) << "up";
        EXPECT_NEAR(limb(riseSetHorizontalMoonRotation(120, 0, 100, 0, waxing), waxing), 0, 1e-9) << "right";
        EXPECT_NEAR(limb(riseSetHorizontalMoonRotation(100, 20, 100, 0, waxing), waxing), -90, 1e-9) << "up";
    }
    EXPECT_TRUE(riseSetMoonWaxing(0.1));
    EXPECT_FALSE(riseSetMoonWaxing(0)) << "the instant of full moon counts as waning";
}

TEST_F(RiseSetEquatorialTest, MoonProbeOnBothSides) {
    // The Sun an hour of right ascension east of the Moon: its lit side faces down on the rising
    // side and up on the setting side.
    for (const bool setting : {false, true}) {
        SCOPED_TRACE(setting ? "setting" : "rising");
        ChartInputs in = rseInputs(TrackedObject::moon);
        // Low enough for the azimuth to choose the side: 250 the set, 100 the rise.
        in.moonAlt = 5;
        in.moonAz = setting ? 250 : 100;
        // Right ascension of that side's event point on the equator, which puts the disc on the
        // chart's centre.
        in.moonRA = setting ? 23 : 11;
        in.sunRA = in.moonRA + 1;
        in.sunDec = 0;
        in.moonSemiDiameter = 0.5;
        in.moonIllumination = 0.3;
        in.moonSignedElongation = 100;
        const RiseSetEquatorialPainter painter(in, {}, {});
        ASSERT_EQ(painter.isSetSide(), setting);
        const QImage image = paint(in);
        const QPointF moon = painter.worldToScreen(kRseSize, in.moonDec, in.moonRA);
        EXPECT_NEAR(moon.x(), kRseCentre.x(), 1e-6);
        // Half a degree at 100 pixels a degree is 50 pixels. With a lit fraction of 0.3 the
        // terminator crosses at 1 - 2 x 0.3 = 0.4 of the radius, so a probe at 0.7 falls in the
        // middle of the lit strip, and its mirror point in the dark part.
        const double r = 0.5 * kRseW / 10;
        const int below = brightness(pixel(image, moon + QPointF(0, 0.7 * r)));
        const int above = brightness(pixel(image, moon + QPointF(0, -0.7 * r)));
        if (setting)
            EXPECT_GT(above, below + 60);
        else
            EXPECT_GT(below, above + 60);
        saveChart(image, setting ? QStringLiteral("rise_set_equatorial_moon_set") : QStringLiteral("rise_set_equatorial_moon"));
    }
}

TEST_F(RiseSetEquatorialTest, RendersBodiesAndCatalogue) {
    // The Sun on its setting point, with a star, a Messier object and Jupiter beside it.
    ChartInputs sun = rseInputs(TrackedObject::sun);
    // In rseInputs the Sun's next event is its rise. A low Sun in the west is expected to give the
    // set side all the same.
    sun.sunAlt = 2;
    sun.sunAz = 260;
    sun.sunRA = 23;
    sun.sunDec = 0;
    sun.sunSetRA = 23;
    sun.sunSetDec = 0;
    // Mars gets a right ascension but no declination, and so has no full position.
    sun.planetaryRA = {{TrackedObject::jupiter, 23.1}, {TrackedObject::mars, 23.05}};
    sun.planetaryDec = {{TrackedObject::jupiter, 1.0}};
    const QImage plain = paint(sun);
    saveChart(plain, QStringLiteral("rise_set_equatorial_sun"));
    const RiseSetEquatorialPainter painter(sun, {}, {});
    ASSERT_TRUE(painter.isSetSide());
    EXPECT_EQ(logCount(QStringLiteral("RiseSetEquatorialPainter: No bright stars to draw")), 1)
        << "said once while the catalogue stays missing";
    EXPECT_GT(pixel(plain, kRseCentre).red(), 200) << "the Sun at the centre";
    const QPointF jupiter = painter.worldToScreen(kRseSize, 1, 23.1);
    EXPECT_GT(brightness(pixel(plain, jupiter)), 120) << "Jupiter drawn";
    // The spot where a missing declination read as 0 would put Mars. It is 0.05 h or 0.75 degrees
    // from the Sun, about 75 pixels, far enough not to pick up its disc.
    const QPointF mars = painter.worldToScreen(kRseSize, 0, 23.05);
    EXPECT_LT(brightness(pixel(plain, mars)), 60) << "Mars has no declination: not drawn";

    // Listed at its J2000.0 place, drawn at its place of the chart's instant.
    const RaDec listed = catalogueOf(22.9, -1, sun.dateTime);
    const BrightStarList stars = starList({star(1, listed.raHours, listed.decDeg, 1.0, QStringLiteral("Test"))});
    const QImage withStar = paint(sun, stars);
    const QPointF starPoint = painter.worldToScreen(kRseSize, -1, 22.9);
    // Compared with the same pixel of the starless chart, so that the background and grid there
    // don't count as the star.
    EXPECT_GT(brightness(pixel(withStar, starPoint)), brightness(pixel(plain, starPoint)) + 60);

    ChartInputs dso = rseInputs(TrackedObject::dso);
    dso.dsoName = QStringLiteral("M42");
    dso.dsoRA = 11;
    dso.dsoDec = 0;
    dso.dsoType = QStringLiteral("NB");
    dso.dsoSize = 60;
    // The rise comes before the set, so the centre is the rise point at RA 11, where the object
    // itself stands.
    dso.dsoRiseTime = rise_set_test::at(1);
    dso.dsoSetTime = rise_set_test::at(7);
    saveChart(paint(dso), QStringLiteral("rise_set_equatorial_dso"));
    ChartInputs planet = rseInputs(TrackedObject::saturn);
    planet.planetaryRA = {{TrackedObject::saturn, 11.02}};
    planet.planetaryDec = {{TrackedObject::saturn, 0.5}};
    saveChart(paint(planet), QStringLiteral("rise_set_equatorial_planet"));
    ChartInputs polar = rseInputs(TrackedObject::dso);
    polar.latitude = 47;
    // Beyond 80 degrees, so this picture uses the polar view. At latitude 47 an object north of
    // declination 43 doesn't set, and no event times are given.
    polar.dsoDec = 85;
    saveChart(paint(polar), QStringLiteral("rise_set_equatorial_polar"));
    EXPECT_NE(paint(polar), canvas(kRseW, kRseH));

    // With nothing tracked the chart must still draw something.
    const QImage none = paint(rseInputs(TrackedObject::none));
    EXPECT_NE(none, canvas(kRseW, kRseH));
}

TEST_F(RiseSetEquatorialTest, KeptStarsAndCrossHairGaps) {
    const QList<BrightStar> stars{star(1, 0, 0, 2), star(2, 0, 0, 2), star(3, 0, 0, 2)};
    // Looked up by star id, which counts from 1. The first point lies 55 pixels outside the chart;
    // the other two lie exactly 50 outside, at opposite corners, and that margin is inclusive.
    const QList<QPointF> points{{-55, 10}, {-50, 10}, {kRseW + 50.0, kRseH + 50.0}};
    const QList<RiseSetStarPoint> kept = riseSetKeptStars(
        stars, kRseSize, [&](const BrightStar& s) -> std::optional<QPointF> { return points[s.starId() - 1]; });
    ASSERT_EQ(kept.size(), 2);
    // The index is the star's position in the list passed in, not its id: the first star kept is
    // the second one listed.
    EXPECT_EQ(kept[0].index, 1);
    EXPECT_EQ(kept[1].index, 2);

    // At declination 60 the gaps are twice those at the equator: 2 H / 15 down, W / 10 across.
    const QImage image = painted(kRseW, kRseH, [](QPainter& p, const QSizeF& s) {
        // The factor is 1 / cos 60 = 2. The upper arm ends 120 pixels above the middle and the
        // left arm 100 pixels beside it; the probes sit 3 pixels to either side of each end.
        drawDeclinationCrossHair(p, QPointF(500, 450), s, Qt::white, 60);
    });
    EXPECT_GT(brightness(pixel(image, QPointF(500, 450 - 2.0 * kRseH / 15 - 3))), 200);
    EXPECT_LT(brightness(pixel(image, QPointF(500, 450 - 2.0 * kRseH / 15 + 3))), 60);
    EXPECT_GT(brightness(pixel(image, QPointF(500 - kRseW / 10.0 - 3, 450))), 200);
    EXPECT_LT(brightness(pixel(image, QPointF(500 - kRseW / 10.0 + 3, 450))), 60);
}

} // namespace

// The Moon sits on the event's cross-hair: the cross-hair's RA and Dec lines step aside from its
// disc and from its own label instead of being written over them.
TEST_F(RiseSetEquatorialTest, TheCrossHairLabelsKeepOffTheBodyAtTheCentre) {
    ChartInputs in = rseInputs(TrackedObject::moon);
    in.moonAlt = 5;
    in.moonAz = 100;
    in.sunRA = 12;
    in.sunDec = 0;
    in.moonSemiDiameter = 0.5;
    in.moonIllumination = 0.3;
    in.moonSignedElongation = 100;
    const RiseSetEquatorialPainter painter(in, {}, {});
    RecordingCanvas canvas(kRseSize.toSize());
    {
        // The inner scope ends the painter before the calls are read, and with drawing finished
        // the pointers taken into the list below stay valid.
        QPainter p(&canvas);
        painter.paint(p, kRseSize);
    }
    // Rebuilds a label's box from its baseline point. The font is a fixed 10 pixels, bold for the
    // Moon's label, so a change of the painter's label size has to be followed here.
    const auto boxOf = [](const RecordingCanvas::Call& call, bool bold) {
        QFont font;
        font.setPixelSize(10);
        font.setBold(bold);
        const QFontMetricsF metrics(font);
        return QRectF(call.at.x(), call.at.y() - metrics.ascent(), metrics.horizontalAdvance(call.text), metrics.height());
    };
    const RecordingCanvas::Call* ra = nullptr;
    const RecordingCanvas::Call* dec = nullptr;
    const RecordingCanvas::Call* moonLabel = nullptr;
    for (const RecordingCanvas::Call& call : canvas.calls()) {
        if (call.kind != RecordingCanvas::Kind::text) continue;
        // The first text with each beginning is kept and later ones are passed over, whereas the
        // Moon's label takes the last match.
        if (call.text.startsWith(QStringLiteral("RA: ")) && !ra) ra = &call;
        if (call.text.startsWith(QStringLiteral("Dec: ")) && !dec) dec = &call;
        if (call.text.contains(QStringLiteral("% (Wax"))) moonLabel = &call;
    }
    ASSERT_TRUE(ra && dec && moonLabel);
    const QPointF moon = painter.worldToScreen(kRseSize, in.moonDec, in.moonRA);
    const double r = 0.5 * kRseW / 10;
    // The square around the disc, a little stricter than the round shape itself.
    const QRectF disc(moon.x() - r, moon.y() - r, 2 * r, 2 * r);
    for (const RecordingCanvas::Call* line : {ra, dec}) {
        const QRectF box = boxOf(*line, false);
        EXPECT_FALSE(box.intersects(disc)) << line->text.toStdString();
        EXPECT_FALSE(box.intersects(boxOf(*moonLabel, true))) << line->text.toStdString();
    }
    // When the lines step aside they may be set flush left or flush right, so agreement on either
    // edge is enough.
    const QRectF raBox = boxOf(*ra, false), decBox = boxOf(*dec, false);
    EXPECT_TRUE(std::abs(raBox.left() - decBox.left()) < 1e-6 || std::abs(raBox.right() - decBox.right()) < 1e-6)
        << "the two lines stay one block, aligned on one side";
}

TEST_F(RiseSetEquatorialTest, TheSelectedStarIsCentredAndDrawnAtItsPlaceOfDate) {
    // theta Persei listed at J2000.0; the chart of 2028 November centres on its event at the
    // declination of date and draws it there, not 0.12 degrees south at the listed one.
    ChartInputs in = rseInputs(TrackedObject::star);
    in.dateTime = MeeusThetaPersei::time();
    // The star stands near declination 49 and so rises and sets only at latitudes below about 41
    // degrees.
    in.latitude = 20;
    in.starName = QStringLiteral("13The Per");
    in.starRA = MeeusThetaPersei::j2000Ra;
    in.starDec = MeeusThetaPersei::j2000Dec;
    // The rise is the nearer event by far, which is why the set side is expected to be false.
    in.starRiseTime = in.dateTime + std::chrono::hours(2);
    in.starSetTime = in.dateTime + std::chrono::hours(20);
    in.starRiseAz = 30;
    in.starSetAz = 330;
    const RiseSetEquatorialCentre centre = riseSetEquatorialCentre(in, {});
    EXPECT_NEAR(centre.decDeg, MeeusThetaPersei::ofDateDec, 0.001);
    EXPECT_FALSE(centre.setSide);
    // Turns the sky until the star is just rising: a rise point lies at sidereal time plus half
    // arc, so the time is the right ascension less the half arc. That is about 2.8 - 7.7 = -4.9 h,
    // which reduceHours makes 19.1. The centre checked above needs no such match, as only its
    // declination and side are tested.
    in.lst = reduceHours(MeeusThetaPersei::ofDateRa - riseSetHorizonHourAngle(20, MeeusThetaPersei::ofDateDec));
    const RiseSetEquatorialPainter painter(in, {}, {});
    const QPointF drawn = painter.worldToScreen(kRseSize, MeeusThetaPersei::ofDateDec, MeeusThetaPersei::ofDateRa);
    EXPECT_NEAR(drawn.x(), kRseCentre.x(), 0.5);
    EXPECT_NEAR(drawn.y(), kRseCentre.y(), 0.5);
    ChartInputs unmarked = in;
    // Taking away the name alone removes the mark, so a difference between the two images at a
    // probe comes from the mark.
    unmarked.starName.reset();
    const QImage marked = paint(in);
    const QImage plain = paint(unmarked);
    // Beside the crosshair's lines, inside the 3 px mark.
    const QPointF probe = drawn + QPointF(1.5, 1.5);
    EXPECT_GT(brightness(pixel(marked, probe)), brightness(pixel(plain, probe)) + 30);
    const QPointF listed =
        painter.worldToScreen(kRseSize, MeeusThetaPersei::j2000Dec, MeeusThetaPersei::j2000Ra) + QPointF(1.5, 1.5);
    // The 0.12 degrees make about 12 pixels. The two probes must be this far apart, or the mark at
    // the place of date would cover the listed place and the next check would mean nothing.
    EXPECT_GT(QLineF(listed, probe).length(), 8.0);
    EXPECT_EQ(pixel(marked, listed), pixel(plain, listed)) << "nothing at the listed place";
}
