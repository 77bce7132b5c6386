/*
 * Checks the geocentric chart by three kinds of evidence: numbers asked of GeocentricPainter
 * directly, labels collected while it paints, and single pixels of the finished image. Tests start
 * from evening(), change a few fields and build a painter from the result. The centre of the dial
 * is not fixed: centerY() derives it from the hour angles of Sun and Moon, so expected positions
 * are worked out from that centre. The mount side and the clock offset live outside the painter,
 * and the fixture puts them back around the tests.
 */
#include "astronomy/site_clock.h"
#include "charts/chart_paint_output.h"
#include "charts/geocentric_painter.h"
#include "charts/grid_painter.h"
#include "models/mount_notifiers.h"
#include "ui/chart_test_support.h"
#include "widgets/colour_opacity.h"

#include <cmath>
#include <limits>

using namespace chart_test;

namespace {

class GeocentricChartTest : public ::testing::Test {
protected:
    // A mount side left behind by another test would change the hour angle that telescopeHA()
    // gives for home.
    void SetUp() override { resetMountNotifiersForTests(); }
    // Runs even when an ASSERT ends a test early, so the two-hour offset of the event test cannot
    // reach a later one.
    void TearDown() override {
        resetMountNotifiersForTests();
        SiteClock::setOffsetHours(std::nullopt);
    }

    // Sun and Moon stand 9 h apart here, which puts the centre at height / 1.25, or 480 of 600.
    // geocentricInputs() turns absent planet hour angles into 0, so a test sets the planets it
    // needs on the result.
    static ChartInputs evening() {
        ChartInputs in = nightInputs();
        in.displayMode = DisplayMode::geocentric;
        in.sunHA = 7;
        in.moonHA = -2;
        in.moonElongation = 120;
        return GridPainter::geocentricInputs(in);
    }

    // The output is not handed to the painter, yet its list comes back filled, so it has to exist
    // before the painting starts.
    static QList<ChartLabel> labelsOf(const ChartInputs& in) {
        ChartPaintOutput output;
        painted(800, 600, [&](QPainter& p, const QSizeF& s) { GeocentricPainter(in).paint(p, s); });
        return output.labels;
    }

    static QStringList textsOf(const QList<ChartLabel>& labels) {
        QStringList texts;
        for (const ChartLabel& label : labels)
            texts << label.text;
        return texts;
    }

    // The pointer leads into the caller's list: it is valid only until that list is reassigned or
    // destroyed, and null when no text matches exactly.
    static const ChartLabel* labelNamed(const QList<ChartLabel>& labels, const QString& text) {
        for (const ChartLabel& label : labels)
            if (label.text == text) return &label;
        return nullptr;
    }
};

} // namespace

TEST_F(GeocentricChartTest, EarthMovesUpWhenSunAndMoonStandTogether) {
    struct Row {
        double sunHA, moonHA, divisor;
    };
    // For a height of 600: at 1 and 1.2 h both bodies are within 6 h of the meridian and the
    // centre lies at 400; at 8 and 8.2 h both are beyond and it rises to 200. A pair on either
    // side of 6 h, or 2 h apart, gives 480. So does 11.9 with -11.9, though only 0.2 h separate
    // them across the 12 h wrap.
    const Row rows[] = {{1, 1.2, 1.5}, {8, 8.2, 3},  {5.9, 6.1, 1.25}, {11.9, -11.9, 1.25},
                        {-8, -8.2, 3}, {1, 3, 1.25}, {0, 0, 1.5}};
    for (const Row& row : rows) {
        ChartInputs in = evening();
        in.sunHA = row.sunHA;
        in.moonHA = row.moonHA;
        EXPECT_DOUBLE_EQ(GeocentricPainter::centerY(in, 600), 600 / row.divisor) << row.sunHA << " " << row.moonHA;
    }
}

TEST_F(GeocentricChartTest, ScreenAngleByHemisphere) {
    const QPointF o(400, 480);
    // Six hours are a quarter turn, so a radius of 100 from x 400 ends at 500 in the north and at
    // 300 in the south.
    for (const auto& [latitude, westX] : {std::pair{47.0, 1.0}, std::pair{-30.0, -1.0}}) {
        ChartInputs in = evening();
        in.latitude = latitude;
        const GeocentricPainter chart(in);
        const QPointF up = chart.calculatePosition(o, 0, 100);
        EXPECT_NEAR(up.x(), 400, 1e-9);
        EXPECT_NEAR(up.y(), 380, 1e-9) << "the upper meridian points up";
        const QPointF west = chart.calculatePosition(o, 6, 100);
        EXPECT_NEAR(west.x(), 400 + westX * 100, 1e-9) << latitude;
        EXPECT_NEAR(west.y(), 480, 1e-9);
    }
    ChartInputs south = evening();
    south.latitude = -30;
    const QList<ChartLabel> labels = labelsOf(south);
    ASSERT_TRUE(labelNamed(labels, QStringLiteral("West")));
    EXPECT_LT(labelNamed(labels, QStringLiteral("West"))->anchor.x(), 400) << "West on the left in the south";
    EXPECT_GT(labelNamed(labels, QStringLiteral("East"))->anchor.x(), 400);
}

TEST_F(GeocentricChartTest, HourDialFollowsTheSiderealTime) {
    ChartInputs in = evening();
    in.lst = 13.99;
    const GeocentricPainter chart(in);
    // 13.99 gives 13: the hour is cut off, not rounded to 14.
    EXPECT_EQ(chart.highlightedHour(), 13);
    const QList<ChartLabel> labels = labelsOf(in);
    const ChartLabel* fifteen = labelNamed(labels, QStringLiteral("15h"));
    ASSERT_TRUE(fifteen);
    // Right ascension 15 h stands at hour angle 22.99 h, an hour left of the meridian.
    const QPointF o(400, GeocentricPainter::centerY(in, 600));
    // The radius follows the width, 0.4 * 800 + 8 = 328 px, while the centre's y follows the
    // height.
    const QPointF expected = chart.calculatePosition(o, 22.99, 0.4 * 800 + 8);
    EXPECT_NEAR(fifteen->anchor.x(), expected.x(), 1e-6);
    EXPECT_NEAR(fifteen->anchor.y(), expected.y(), 1e-6);
    EXPECT_LT(fifteen->anchor.x(), 400);
    EXPECT_EQ(fifteen->alignment, Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(labelNamed(labels, QStringLiteral("12h"))->color, QColor(withOpacity(Qt::white, 0.54)));
}

TEST_F(GeocentricChartTest, TextsForTheTelescopeAndThePreview) {
    ChartInputs in = evening();
    // 0.5125 h is 30.75 minutes, hence 05:30:45.
    in.lst = 5.5125;
    in.trackedObject = TrackedObject::earth;
    in.messierPreviewHA = 2;
    QList<ChartLabel> labels = labelsOf(in);
    EXPECT_TRUE(labelNamed(labels, QStringLiteral("LST: 05:30:45")));
    EXPECT_FALSE(textsOf(labels).join('|').contains(QStringLiteral("Telescope"))) << "earth has no hour angle";
    const ChartLabel* preview = labelNamed(labels, QStringLiteral("Messier 2:00:00"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->anchor.y(), 24);

    in.trackedObject = TrackedObject::moon;
    in.moonHA = -3.5;
    in.messierPreviewName = QStringLiteral("M13");
    // This is 0.036 s short of six; rounding the seconds alone would give 05:59:60.
    in.lst = 5.99999;
    labels = labelsOf(in);
    EXPECT_TRUE(labelNamed(labels, QStringLiteral("LST: 06:00:00"))) << "rounded seconds carry into the hours";
    EXPECT_TRUE(labelNamed(labels, QStringLiteral("Telescope 3:30:00")));
    ASSERT_TRUE(labelNamed(labels, QStringLiteral("M13 2:00:00")));
    // The preview sits at 24 without a telescope line and 12 px lower with one.
    EXPECT_EQ(labelNamed(labels, QStringLiteral("M13 2:00:00"))->anchor.y(), 36);

    mountSideNotifier().setValue(MountSide::west);
    in.trackedObject = TrackedObject::home;
    EXPECT_EQ(GeocentricPainter(in).telescopeHA(), 6.0);
    in.trackedObject = TrackedObject::dso;
    EXPECT_EQ(GeocentricPainter(in).telescopeHA(), std::nullopt) << "no deep-sky hour angle";
    EXPECT_EQ(GeocentricPainter::formatHourAngle(-11.99999), "12:00:00");
    // One angle, whichever range it came in.
    EXPECT_EQ(GeocentricPainter::formatHourAngle(20.5), "3:30:00");
    // 20.5 - 24 and -27.5 + 24 both give -3.5, and the sign is dropped.
    EXPECT_EQ(GeocentricPainter::formatHourAngle(-27.5), "3:30:00");
}

TEST_F(GeocentricChartTest, SunMoonEventOnlyNearNewMoonWithAllItsInputs) {
    SiteClock::setOffsetHours(2);
    ChartInputs in = evening();
    in.moonHAAtEvent = 1;
    in.sunHAAtEvent = 1.1;
    in.elongationEvent = 1.234;
    // Two hours ahead of UTC this is already 7 March, so the date line has to come from the
    // shifted time.
    in.elongationEventTime = DateTime::utc(2025, 3, 6, 23, 4, 5);
    in.moonElongation = 9.9;
    const GeocentricPainter near(in);
    ASSERT_TRUE(near.sunMoonEventLines());
    EXPECT_EQ(*near.sunMoonEventLines(), QStringList({"2025-03-07", "01:04:05", "Elongation: 1.23°"}));
    // The limit is exclusive: 9.9 degrees gives the lines, 10 does not.
    in.moonElongation = 10;
    EXPECT_FALSE(GeocentricPainter(in).sunMoonEventLines());
    in.moonElongation = 5;
    in.sunHAAtEvent.reset();
    EXPECT_FALSE(GeocentricPainter(in).sunMoonEventLines());
}

TEST_F(GeocentricChartTest, TelescopeConeAndPlanetsArePainted) {
    ChartInputs in = evening();
    in.trackedObject = TrackedObject::jupiter;
    in.jupiterHA = 3;
    const QImage image = painted(800, 600, [&](QPainter& p, const QSizeF& s) { GeocentricPainter(in).paint(p, s); });
    const GeocentricPainter chart(in);
    const QPointF o(400, GeocentricPainter::centerY(in, 600));
    // Along the red cone, well outside the planets' circles.
    const QColor cone = pixel(image, chart.calculatePosition(o, 3, 0.38 * 800));
    EXPECT_GT(cone.red(), cone.green() + 30);
    const QColor jupiter = pixel(image, chart.calculatePosition(o, 3, 3.25 * 0.15 * 800));
    EXPECT_GT(jupiter.red(), 200);
    EXPECT_GT(jupiter.green(), 120);
}

TEST_F(GeocentricChartTest, ValuesThatAreNotFiniteDrawNothingForTheirBody) {
    const double inf = std::numeric_limits<double>::infinity();
    ChartInputs in = evening();
    in.sunHA = inf;
    in.moonHA = std::nan("");
    in.lst = -inf;
    in.marsHA = inf;
    in.trackedObject = TrackedObject::mars;
    in.messierPreviewHA = std::nan("");
    // An infinite hour angle counts as none, just like an absent one.
    EXPECT_EQ(GeocentricPainter(in).telescopeHA(), std::nullopt);
    const QList<ChartLabel> labels = labelsOf(in);
    EXPECT_FALSE(labelNamed(labels, QStringLiteral("Sun")));
    EXPECT_FALSE(labelNamed(labels, QStringLiteral("Mars")));
    EXPECT_TRUE(labelNamed(labels, QStringLiteral("Earth")));
}
