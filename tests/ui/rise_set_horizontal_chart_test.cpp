/*
 * Checks the horizontal rise/set chart at three levels: the choice of event and centre azimuth,
 * the layout helpers for projection, labels, path breaks, dashes and info rows, and painted images
 * whose pixels are probed. The tests start mostly from rsInputs, which gives the Sun and Moon
 * known times and azimuths, and then change the fields under test. Layout helpers are called
 * directly, while images come from the fixture's paint or from a painter given a star list. The
 * expected positions rest on a box of 1000 by 900 pixels that spans 10 degrees of azimuth and 9 of
 * altitude, so one degree is 100 pixels both ways.
 */
#include "charts/rise_set_horizontal_layout.h"
#include "charts/earth_shadow.h"
#include "charts/rise_set_horizontal_painter.h"
#include "charts/rise_set_sky_layers.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "ui/chart_test_support.h"
#include "ui/rise_set_test_support.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace chart_test;

namespace {

// The expected x values in ProjectionRoundPoints are written out for a width of 1000, while the y
// values there scale with kRsH. A new width therefore means new numbers in that table.
constexpr int kRsW = 1000;
constexpr int kRsH = 900;

// Sun and Moon far apart, both with all four times.
ChartInputs rsInputs(TrackedObject tracked) {
    // Times and azimuths for stars, deep-sky objects and planets are not set here. Tests that
    // track one of those either fill them in or rely on their absence to reach the defaults.
    ChartInputs in = nightInputs();
    in.displayMode = DisplayMode::riseSet;
    in.trackedObject = tracked;
    in.dateTime = rise_set_test::kNow;
    in.moonElongation = 90;
    in.sunRiseAz = 60;
    in.sunSetAz = 300;
    in.moonRiseAz = 100;
    in.moonSetAz = 260;
    // Offsets are hours from kNow, negative for the past. The Moon's next event is its set in 2
    // hours, ahead of its rise in 5; the Sun set 3 hours ago and rises in 8. Several expected
    // results below depend on this order.
    in.sunRiseTime = rise_set_test::at(8);
    in.sunSetTime = rise_set_test::at(-3);
    in.moonRiseTime = rise_set_test::at(5);
    in.moonSetTime = rise_set_test::at(2);
    return in;
}

class RiseSetHorizontalTest : public rise_set_test::RiseSetChartTest {
protected:
    static QImage paint(const ChartInputs& in) {
        // A new painter is built on each call, with no stars and no Messier objects, so nothing
        // held in a painter carries over from one painting to the next.
        return painted(kRsW, kRsH, [&](QPainter& p, const QSizeF& s) { RiseSetHorizontalPainter(in, {}, {}).paint(p, s); });
    }
};

TEST_F(RiseSetHorizontalTest, EventAndCentreChoice) {
    struct Row {
        const char* what;
        TrackedObject tracked;
        std::function<void(ChartInputs&)> setup;
        RiseSetHomeSide home;
        // az is the azimuth the chart centres on and eventAz the tracked body's own event azimuth.
        // They differ only in the two dual rows, where the centre lies midway between Sun and
        // Moon.
        double az, eventAz, eventAlt;
        bool rise;
    };
    const RiseSetHomeSide east{false, 90};
    const RiseSetHomeSide west{true, 270};
    const Row rows[] = {
        {"home east", TrackedObject::home, [](ChartInputs&) {}, east, 90, 90, 0, true},
        {"home west", TrackedObject::home, [](ChartInputs&) {}, west, 270, 270, 0, false},
        {"dso without its times", TrackedObject::dso, [](ChartInputs&) {}, east, 90, 90, -0.5667, true},
        {"dso nearer set", TrackedObject::dso,
         [](ChartInputs& in) {
             // Nearness counts in both directions of time: the set 4 hours ahead beats the rise 5
             // hours ago.
             in.dsoRiseTime = rise_set_test::at(-5);
             in.dsoSetTime = rise_set_test::at(4);
             in.dsoRiseAz = 70;
             in.dsoSetAz = 290;
         },
         east, 290, 290, -0.5667, false},
        {"dso tie gives set", TrackedObject::dso,
         [](ChartInputs& in) {
             // Both events are 4 hours away, one past and one to come, which pins the tie to the
             // set.
             in.dsoRiseTime = rise_set_test::at(-4);
             in.dsoSetTime = rise_set_test::at(4);
             in.dsoRiseAz = 70;
             in.dsoSetAz = 290;
         },
         east, 290, 290, -0.5667, false},
        {"star nearer rise", TrackedObject::star,
         [](ChartInputs& in) {
             // The mirror case: a rise in 1 hour wins over a set 2 hours ago.
             in.starRiseTime = rise_set_test::at(1);
             in.starSetTime = rise_set_test::at(-2);
             in.starRiseAz = 80;
             in.starSetAz = 280;
         },
         east, 80, 80, -0.5667, true},
        {"planet nearer set", TrackedObject::jupiter,
         [](ChartInputs& in) {
             in.planetaryRiseTime[TrackedObject::jupiter] = rise_set_test::at(6);
             in.planetarySetTime[TrackedObject::jupiter] = rise_set_test::at(1);
             in.planetaryRiseAz[TrackedObject::jupiter] = 110;
             in.planetarySetAz[TrackedObject::jupiter] = 250;
         },
         east, 250, 250, -0.583, false},
        {"planet missing from maps", TrackedObject::mars,
         [](ChartInputs& in) {
             // The maps hold Jupiter alone while Mars is tracked. The result must be the default
             // rise at 90, with the planets' event altitude, and not Jupiter's azimuths.
             in.planetaryRiseTime[TrackedObject::jupiter] = rise_set_test::at(6);
             in.planetarySetTime[TrackedObject::jupiter] = rise_set_test::at(1);
             in.planetaryRiseAz[TrackedObject::jupiter] = 110;
             in.planetarySetAz[TrackedObject::jupiter] = 250;
         },
         east, 90, 90, -0.583, true},
        {"moon at altitude 10, azimuth 180: a rise", TrackedObject::moon,
         [](ChartInputs& in) {
             // Azimuth 180 is 80 degrees from both the rise at 100 and the set at 260. The rise is
             // chosen although the set comes sooner, in 2 hours against 5, so time does not decide
             // at this altitude.
             in.moonAlt = 10;
             in.moonAz = 180;
         },
         east, 100, 100, -0.583, true},
        {"moon at 10.01: the next event, its set", TrackedObject::moon,
         [](ChartInputs& in) {
             // Just above 10 degrees the choice goes by time instead, and the set in 2 hours comes
             // before the rise in 5. With the row before, this fixes 10 itself on the lower side
             // of the limit.
             in.moonAlt = 10.01;
             in.moonAz = 180;
         },
         east, 260, 260, -0.583, false},
        {"moon high, both events past: the rise", TrackedObject::moon,
         [](ChartInputs& in) {
             // The set, 1 hour ago, is nearer than the rise, 9 hours ago, yet the rise is
             // expected. The Moon's rule looks for a coming event and does not measure distance
             // both ways as the deep-sky rows do.
             in.moonRiseTime = rise_set_test::at(-9);
             in.moonSetTime = rise_set_test::at(-1);
         },
         east, 100, 100, -0.583, true},
        {"sun far below, a time missing: the set", TrackedObject::sun,
         [](ChartInputs& in) { in.moonSetTime.reset(); }, east, 300, 300, -0.833, false},
        {"dual: sun 355, moon 5, centre 0", TrackedObject::sun,
         [](ChartInputs& in) {
             // The two sets lie on either side of north. A plain mean of 355 and 5 would give 180,
             // the opposite horizon; the centre has to be taken along the short arc, which gives
             // 0.
             in.moonElongation = 8;
             in.sunAlt = in.moonAlt = 2;
             in.sunAz = in.moonAz = 300;
             in.sunSetAz = 355;
             in.moonSetAz = 5;
         },
         east, 0, 355, -0.833, false},
        {"dual: moon 250, sun 260, centre 255", TrackedObject::moon,
         [](ChartInputs& in) {
             // Away from north the centre is the ordinary mean, (250 + 260) / 2 = 255. The event
             // azimuth and altitude stay those of the tracked Moon.
             in.moonElongation = 8;
             in.sunAlt = in.moonAlt = 2;
             in.sunAz = in.moonAz = 250;
             in.moonSetAz = 250;
             in.sunSetAz = 260;
         },
         east, 255, 250, -0.583, false},
        {"pair but 12 degrees apart: not dual", TrackedObject::moon,
         [](ChartInputs& in) {
             // The set azimuths are still 260 for the Moon and 300 for the Sun, so a shared centre
             // would be 280. Getting 260 shows that the chart follows the Moon alone.
             in.moonElongation = 12;
             in.sunAlt = in.moonAlt = 2;
             in.sunAz = 250;
             in.moonAz = 262;
         },
         east, 260, 260, -0.583, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ChartInputs in = rsInputs(row.tracked);
        row.setup(in);
        const RiseSetEvent e = riseSetHorizontalEvent(in, row.home);
        // Azimuths come out of arithmetic and get a small tolerance, whereas the event altitude is
        // a constant per kind of object and must match to within floating-point rounding.
        EXPECT_NEAR(e.az, row.az, 1e-9);
        EXPECT_NEAR(e.eventAz, row.eventAz, 1e-9);
        EXPECT_DOUBLE_EQ(e.eventAlt, row.eventAlt);
        EXPECT_EQ(e.isRiseEvent, row.rise);
        EXPECT_EQ(e.horizonAlt, 0.0);
    }
}

TEST_F(RiseSetHorizontalTest, DualModeNeedsEveryConditionAndANumber) {
    ChartInputs in = rsInputs(TrackedObject::moon);
    in.moonElongation = 8;
    in.sunAlt = in.moonAlt = 2;
    // 355 and 4 are 9 degrees apart across north, so the closeness test must wrap; a plain
    // difference would be 351.
    in.sunAz = 355;
    in.moonAz = 4;
    EXPECT_TRUE(riseSetDualObjectMode(in));
    in.trackedObject = TrackedObject::venus;
    EXPECT_FALSE(riseSetDualObjectMode(in));
    // The tracked object goes back to the Moon first, so that the NaN altitude is the only
    // condition that fails.
    in.trackedObject = TrackedObject::moon;
    in.moonAlt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(riseSetDualObjectMode(in));
}

TEST_F(RiseSetHorizontalTest, MissingDataLogsOncePerChange) {
    ChartInputs star = rsInputs(TrackedObject::star);
    const QString starLine = QStringLiteral("\nWARNING: Missing star rise/set times or azimuths, using defaults");
    const QString planetLine = QStringLiteral("WARNING: No planetary maps available");
    // The painter is new on each pass, so a single log line means that the record of what was
    // already reported lives outside the painter.
    for (int i = 0; i < 3; ++i) paint(star);
    EXPECT_EQ(logCount(starLine), 1);
    paint(rsInputs(TrackedObject::saturn));
    EXPECT_EQ(logCount(planetLine), 1);
    // The star warning may appear a second time only because other objects were painted in
    // between.
    paint(rsInputs(TrackedObject::sun));
    paint(star);
    EXPECT_EQ(logCount(starLine), 2);
}

TEST_F(RiseSetHorizontalTest, ProjectionRoundPoints) {
    const QSizeF size(kRsW, kRsH);
    struct Row {
        double az, alt, centre, x, y;
    };
    // x is 500 plus 100 for each degree from the centre, with the difference wrapped to the short
    // way round: 0.4 about 359.6 is +0.8 degrees, hence 580. y is (0.78 - alt / 9) of the height,
    // so the horizon sits at 702 pixels and values outside the box are not clamped.
    const Row rows[] = {
        {255, 0, 255, 500, 0.78 * kRsH},     // centre on the horizon
        {250, 0, 255, 0, 0.78 * kRsH},       // left edge
        {260, 9, 255, 1000, -0.22 * kRsH},   // right edge, nine degrees up
        {0.4, 0, 359.6, 580, 0.78 * kRsH},   // across north
        {359.6, 0, 0.4, 420, 0.78 * kRsH},   // and back
        {-1.6, 0, 0.4, 300, 0.78 * kRsH},    // a negative azimuth is reduced first
        {10, 7, 10, 500, (0.78 - 7.0 / 9) * kRsH},
    };
    for (const Row& r : rows) {
        const QPointF p = riseSetHorizontalToScreen(r.az, r.alt, r.centre, size);
        EXPECT_NEAR(p.x(), r.x, 1e-9) << r.az << " about " << r.centre;
        EXPECT_NEAR(p.y(), r.y, 1e-9) << r.alt;
    }
    // The 7 degree line lies just inside the top edge, the 7.5 one above it.
    EXPECT_GT(riseSetHorizontalToScreen(0, 7, 0, size).y(), 0);
    // Seven degrees gives y = 702 - 700 = 2, and 7.5 gives 702 - 750 = -48.
    EXPECT_LT(riseSetHorizontalToScreen(0, 7.5, 0, size).y(), 0);
}

TEST_F(RiseSetHorizontalTest, EventLabelHighlight) {
    // The event azimuth is rounded to a whole degree before it is compared: 93.6 matches 94 and
    // not 93.
    EXPECT_TRUE(riseSetAzimuthLabelHighlighted(94, 93.6, std::nullopt));
    EXPECT_FALSE(riseSetAzimuthLabelHighlighted(93, 93.6, std::nullopt));
    // 359.7 rounds to 360, which has to count as the label 0.
    EXPECT_TRUE(riseSetAzimuthLabelHighlighted(0, 359.7, std::nullopt));
    EXPECT_FALSE(riseSetAzimuthLabelHighlighted(100, 93.6, 105.0));
    // The optional third argument is a second event azimuth. A match with either one is enough:
    // 105.2 rounds to 105, while 93.6 does not match.
    EXPECT_TRUE(riseSetAzimuthLabelHighlighted(105, 93.6, 105.2));
}

TEST_F(RiseSetHorizontalTest, PathBreakRules) {
    struct Row {
        const char* what;
        double prevAz, prevAlt, az, alt;
        double distance;
        bool breaks;
    };
    // The width passed is 1000, so a pixel jump breaks the path beyond 500. The other rows keep
    // the jump at 10 pixels, which leaves the angles to decide. The same azimuth leap of 130
    // breaks at altitude 5 but not at 40, and a small altitude step that breaks near the zenith
    // would pass in mid-sky.
    const Row rows[] = {
        {"small step", 100, 5, 100.5, 5.3, 10, false},
        {"screen jump over half the width", 100, 5, 100.5, 5.3, 501, true},
        {"near the horizon, azimuth leap", 10, 5, 140, 5, 10, true},
        {"high up, leap of 130 stays", 10, 40, 140, 40, 10, false},
        {"anywhere below the zenith, 151", 10, 40, 161, 40, 10, true},
        {"horizon crossing by 31", 100, 20, 100, -11, 10, true},
        {"near the zenith, altitude step of 6", 100, 75, 100, 81, 10, true},
        {"mid-sky, step of 26", 100, 30, 100, 56, 10, true},
        {"mid-sky, step of 24", 100, 30, 100, 54, 10, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(riseSetPathBreaks(QPointF(0, 0), r.prevAz, r.prevAlt, QPointF(r.distance, 0), r.az, r.alt, 1000),
                  r.breaks);
    }
}

TEST_F(RiseSetHorizontalTest, DashPieces) {
    // A line of no length has no direction to lay dashes along, and must give an empty list.
    EXPECT_TRUE(riseSetDashPieces(QPointF(3, 3), QPointF(3, 3)).isEmpty());
    // Dashes are 5 long with gaps of 5. On a length of 12 the second dash starts at 10 and is cut
    // at the end point, not drawn to 15.
    const QList<QLineF> pieces = riseSetDashPieces(QPointF(0, 0), QPointF(12, 0));
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0], QLineF(0, 0, 5, 0));
    EXPECT_EQ(pieces[1], QLineF(10, 0, 12, 0));
}

TEST_F(RiseSetHorizontalTest, FormatsAndDeepSkyRows) {
    // Sizes are in arcminutes and switch to degrees from 60 upwards: 178 / 60 = 2.97, shown as
    // 3.0°, while 59.9 stays in arcminutes.
    EXPECT_EQ(riseSetDsoSize(178), QStringLiteral("3.0°"));
    EXPECT_EQ(riseSetDsoSize(60), QStringLiteral("1.0°"));
    EXPECT_EQ(riseSetDsoSize(59.9), QStringLiteral("59.9′"));
    EXPECT_EQ(riseSetDsoSize(5), QStringLiteral("5.0′"));
    EXPECT_EQ(riseSetDsoTypeDescription(QStringLiteral("snr")), QStringLiteral("Supernova Remnant"));
    EXPECT_EQ(riseSetDsoTypeDescription(QStringLiteral("GC")), QStringLiteral("Globular Cluster"));
    // An unknown type code is passed through unchanged, so the row still shows something.
    EXPECT_EQ(riseSetDsoTypeDescription(QStringLiteral("xyz")), QStringLiteral("xyz"));
    // 3723 seconds are 3600 + 2 x 60 + 3.
    EXPECT_EQ(riseSetFormatTime(DateTime::fromMillisecondsSinceEpoch(3'723'000, true)), QStringLiteral("01:02:03"));

    ChartInputs in = rsInputs(TrackedObject::dso);
    in.dsoName = QStringLiteral("M31");
    in.dsoRiseTime = rise_set_test::at(-5);
    in.dsoSetTime = rise_set_test::at(4);
    in.dsoRiseAz = 70;
    in.dsoSetAz = 290.256;
    in.dsoAlt = 12.345;
    in.dsoAz = 280;
    in.dsoType = QStringLiteral("gx");
    // The false says that the event is a set. It selects the event name, the time and the azimuth
    // label together, so it has to agree with the event chosen for the chart.
    const QList<RiseSetInfoRow> rows = riseSetHorizontalInfoRows(in, false, {});
    const QList<RiseSetInfoRow> expected{
        {QStringLiteral("Date"), riseSetFormatDateTime(rise_set_test::kNow)},
        {QStringLiteral("Event"), QStringLiteral("M31 Set")},
        {QStringLiteral("Event Time"), riseSetFormatDateTime(rise_set_test::at(4))},
        {QStringLiteral("Current Position"), QStringLiteral("Alt: 12.35° Az: 280.00°")},
        {QStringLiteral("Set Azimuth"), QStringLiteral("290.26°")},
        {QStringLiteral("Type"), QStringLiteral("Galaxy")},
    };
    EXPECT_EQ(rows, expected);
}

TEST_F(RiseSetHorizontalTest, HomeAndSingleBodyRows) {
    const QList<RiseSetInfoRow> home = riseSetHorizontalInfoRows(rsInputs(TrackedObject::home), false, {true, 270});
    ASSERT_EQ(home.size(), 3);
    EXPECT_EQ(home[1].value, QStringLiteral("Home (West horizon)"));
    EXPECT_EQ(home[2].value, QStringLiteral("Alt: 0.00° Az: 270.00°"));

    ChartInputs moon = rsInputs(TrackedObject::moon);
    moon.moonIllumination = 0.426;
    // A negative elongation is shown by its size alone, as 81.50°. The illumination is a fraction,
    // rounded here to a whole percent.
    moon.moonElongation = -81.5;
    const QList<RiseSetInfoRow> rows = riseSetHorizontalInfoRows(moon, true, {});
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[1].value, QStringLiteral("Moon Rise"));
    EXPECT_EQ(rows[2].value, riseSetFormatDateTime(rise_set_test::at(5)));
    EXPECT_EQ(rows[3].value, QStringLiteral("Az: 100.00°"));
    EXPECT_EQ(rows[4].value, QStringLiteral("81.50°"));
    EXPECT_EQ(rows[5].value, QStringLiteral("43%"));

    // The Earth outside the pair gets the date alone.
    EXPECT_EQ(riseSetHorizontalInfoRows(rsInputs(TrackedObject::earth), true, {}).size(), 1);
}

TEST_F(RiseSetHorizontalTest, YoungCrescentRows) {
    // Builds the info box for a given Moon altitude a and elongation e at the event. The Sun sets
    // half an hour from now and the Moon lagMinutes later; a negative lag makes the Moon set
    // first.
    const auto crescent = [](TrackedObject tracked, double a, double e, double lagMinutes, bool rise = false) {
        ChartInputs in = rsInputs(tracked);
        in.moonElongation = e;
        in.sunAltAtEvent = -0.833;
        in.sunAzAtEvent = 290;
        in.moonAltAtEvent = a;
        in.moonAzAtEvent = 285;
        in.moonElongationAtEvent = e;
        in.moonPhaseAtEvent = 0.012;
        in.sunSetTime = rise_set_test::at(0.5);
        in.moonSetTime = rise_set_test::at(0.5 + lagMinutes / 60);
        return riseSetHorizontalInfoRows(in, rise, {});
    };
    struct Row {
        const char* what;
        TrackedObject tracked;
        double a, e, lag;
        const char* first;
        const char* second;
        const char* odeh;
    };
    // With the Moon tracked, an elongation above the limit clears a Mabims row even when the
    // altitude is too low: 6.5 clears the second row at altitude 2.5. With the Sun tracked the
    // same 6.5 does not help at altitude 1. The Odeh row turns on a lag of 22 minutes at
    // elongation 5, but at 6.5 it reads Visible even for a Moon that sets 10 minutes before the
    // Sun.
    const Row rows[] = {
        {"low Moon, lag 22", TrackedObject::moon, 2.5, 5, 22, "Cleared", "Not Cleared", "Visible"},
        {"low Moon, lag 21:59", TrackedObject::moon, 2.5, 5, 21 + 59.0 / 60, "Cleared", "Not Cleared", "Not Visible"},
        {"wide elongation decides", TrackedObject::moon, 2.5, 6.5, -10, "Cleared", "Cleared", "Visible"},
        {"Moon sets first", TrackedObject::moon, 1, 6.4, -5, "Cleared", "Not Cleared", "Not Visible"},
        {"Sun tracked: altitude alone", TrackedObject::sun, 1, 6.5, 30, "Not Cleared", "Not Cleared", "Visible"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const QList<RiseSetInfoRow> box = crescent(r.tracked, r.a, r.e, r.lag);
        // Six ordinary rows, one blank and three crescent rows. The size is asserted first because
        // the fixed indexes below would otherwise run past the end.
        ASSERT_EQ(box.size(), 10);
        EXPECT_EQ(box[1].label, QStringLiteral("Event"));
        EXPECT_EQ(box[5].label, QStringLiteral("Illumination"));
        // The crescent box gives the illumination two decimals, unlike the whole percent of the
        // plain Moon box.
        EXPECT_EQ(box[5].value, QStringLiteral("1.20%"));
        EXPECT_TRUE(box[6].label.isEmpty()); // the blank row before the crescent rows
        EXPECT_EQ(box[7], (RiseSetInfoRow{QStringLiteral("Mabims 3.8° | 2°"), QString::fromUtf8(r.first)}));
        EXPECT_EQ(box[8], (RiseSetInfoRow{QStringLiteral("Mabims 6.4° | 3°"), QString::fromUtf8(r.second)}));
        EXPECT_EQ(box[9], (RiseSetInfoRow{QStringLiteral("Odeh Visibility"), QString::fromUtf8(r.odeh)}));
    }
    EXPECT_EQ(crescent(TrackedObject::moon, 2.5, 5, 30, true).size(), 6); // a rise has no crescent rows
}

TEST_F(RiseSetHorizontalTest, RendersAndTheMoonFacesTheSun) {
    ChartInputs in = rsInputs(TrackedObject::moon);
    in.moonAlt = 3;
    in.moonAz = 262;
    in.moonSetAz = 260;
    in.moonSemiDiameter = 0.5; // a big disc to probe
    in.moonIllumination = 0.3;
    in.sunAz = 230; // off the box to the left, below
    in.sunAlt = -2;
    // Built from the same inputs as the image, so its worldToScreen gives the position at which
    // the Moon was painted.
    const RiseSetHorizontalPainter painter(in, {}, {});
    const QImage image = paint(in);
    const QPointF moon = painter.worldToScreen(in.moonAz, in.moonAlt, QSizeF(kRsW, kRsH));
    // The disc's radius in pixels: 0.5 degrees at 100 pixels per degree, drawn 1.1 times larger,
    // is 55.
    const double r = 0.5 * kRsW / 10 * 1.1;
    // At 0.3 illumination the lit part runs from about 0.4 to 1 radius on the side of the Sun. A
    // probe at 0.7 falls in its middle, and the same distance on the right is well inside the dark
    // part.
    EXPECT_GT(brightness(pixel(image, moon + QPointF(-0.7 * r, 0))), brightness(pixel(image, moon + QPointF(0.7 * r, 0))) + 60);
    saveChart(image, QStringLiteral("rise_set_horizontal_moon"));

    ChartInputs sun = rsInputs(TrackedObject::sun);
    sun.sunAlt = 1;
    sun.sunAz = 299;
    saveChart(paint(sun), QStringLiteral("rise_set_horizontal_sun"));
    ChartInputs dso = rsInputs(TrackedObject::dso);
    dso.dsoName = QStringLiteral("M42");
    saveChart(paint(dso), QStringLiteral("rise_set_horizontal_dso"));
    saveChart(paint(rsInputs(TrackedObject::jupiter)), QStringLiteral("rise_set_horizontal_planet"));

    // With no object tracked the painter must still draw something, not leave the canvas blank.
    const QImage none = paint(rsInputs(TrackedObject::none));
    EXPECT_FALSE(sameImage(none, canvas(kRsW, kRsH)));
}


TEST_F(RiseSetHorizontalTest, CatalogueAndPlanets) {
    ChartInputs in = rsInputs(TrackedObject::sun);
    in.sunAlt = -20; // the Sun and the Moon off the box
    in.moonAlt = -30;
    // Used for its centre and projection only; the images below come from painters of their own.
    const RiseSetHorizontalPainter painter(in, {}, {});
    const QSizeF size(kRsW, kRsH);
    // 1.2 x sqrt(25 + 7.02^2) = 10.34 degrees round the centre on the horizon.
    EXPECT_TRUE(RiseSetHorizontalPainter::catalogObjectInView(size, 300, 300, 10.3));
    // A NaN altitude has to count as out of view.
    EXPECT_FALSE(RiseSetHorizontalPainter::catalogObjectInView(size, 300, 300, std::nan("")));
    // 10.4 degrees from the centre, just past the 10.34 limit. The next check is 10.3 degrees away
    // across north and stays inside.
    EXPECT_FALSE(RiseSetHorizontalPainter::catalogObjectInView(size, 300, 289.6, 0));
    EXPECT_TRUE(RiseSetHorizontalPainter::catalogObjectInView(size, 355, 5.3, 0)) << "across north";

    // The Sun rises next, so the chart centres on its rise at 60: a star near it, Jupiter beside
    // it, Saturn without an altitude.
    ASSERT_EQ(painter.centerAz(), 60);
    // The equatorial place that stands at azimuth 62, altitude 3 at the chart's instant, before
    // refraction. The star list needs it carried back to J2000.0, which catalogueOf does below.
    const RaDec place = raDecFromAltAz(62, 3, in.lst, in.latitude);
    in.planetaryAz = {{TrackedObject::jupiter, 58.0}, {TrackedObject::saturn, 59.0}};
    in.planetaryAlt = {{TrackedObject::jupiter, 4.0}};
    const QImage plain = paint(in);
    const QImage withStar = painted(kRsW, kRsH, [&](QPainter& p, const QSizeF& s) {
        // Listed at the J2000.0 place whose place of the chart's instant stands there.
        const RaDec listed = catalogueOf(place.raHours, place.decDeg, in.dateTime);
        RiseSetHorizontalPainter(in, starList({star(1, listed.raHours, listed.decDeg, 1.0)}), {}).paint(p, s);
    });
    // Drawn where the charts' conversion, with its refraction, puts it.
    const Horizontal drawn = EarthShadow::altAzFromRaDec(place.decDeg, in.latitude, in.lst, place.raHours);
    // Refraction shifts the altitude but not the azimuth, so only the azimuth can be compared with
    // the 62 asked for. The probe point uses the refracted altitude.
    EXPECT_NEAR(drawn.azDeg, 62, 1e-6);
    const QPointF starPoint = painter.worldToScreen(drawn.azDeg, drawn.altDeg, size);
    EXPECT_GT(brightness(pixel(withStar, starPoint)), brightness(pixel(plain, starPoint)) + 60);
    EXPECT_GT(brightness(pixel(plain, painter.worldToScreen(58, 4, size))), 120) << "Jupiter";
    // Saturn would stand 100 pixels to the right of Jupiter at this altitude, so a dark pixel here
    // is not affected by Jupiter's disc.
    EXPECT_LT(brightness(pixel(plain, painter.worldToScreen(59, 4, size))), 60) << "Saturn has no altitude";
    saveChart(withStar, QStringLiteral("rise_set_horizontal_catalogue"));
    // Only the first painting lacks stars. Both lack Messier objects, yet that message too is
    // expected just once.
    EXPECT_EQ(logCount(QStringLiteral("RiseSetHorizontalPainter: No bright stars to draw")), 1);
    EXPECT_EQ(logCount(QStringLiteral("RiseSetHorizontalPainter: No Messier objects available")), 1);
}

} // namespace
