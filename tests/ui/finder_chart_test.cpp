/*
 * Checks a finder chart's painter (projection, grid, texts, repaint rule, star and planet marks,
 * tap targets) and the widget that moves the view by keys. The painter tests build a
 * StarChartPainter from a centre, right ascension in hours and declination in degrees, and a
 * FinderChartInputs. They then ask it for positions or let it paint. Paint goes to a
 * RecordingCanvas, where calls are told apart by text, pen width or brush, or to an image whose
 * pixels are read. Lists in the inputs are shared pointers, so a copy of the inputs points to the
 * same lists.
 */
#include "charts/finder_star_chart_painter.h"
#include "pane/star_chart_widget.h"
#include "chart_test_support.h"
#include "recording_canvas.h"
#include "support/hang_watchdog.h"

#include <QJsonObject>
#include <QLineF>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A canvas of 400 by 300 puts the chart's centre at (200, 150). The pixel values written out in
// the tests depend on this size.
const QSizeF kFinderSize(400, 300);

// Goes through BrightStar::fromJson, so the keys must stay spelled as they are read there. Right
// ascension is in hours, where 1 h is 15°, and declination is in degrees.
BrightStar finderStar(qint64 id, double ra, double dec, double mag, std::optional<double> distance = {},
                      std::optional<QString> name = {}, std::optional<qint64> hip = {}) {
    QJsonObject map{{QStringLiteral("StarID"), id},
                    {QStringLiteral("RA"), ra},
                    {QStringLiteral("Dec"), dec},
                    {QStringLiteral("Mag"), mag}};
    // An unset optional leaves its key out of the map, instead of storing a zero that would read
    // as a real distance or number.
    if (distance) map.insert(QStringLiteral("Distance"), *distance);
    if (name) map.insert(QStringLiteral("ProperName"), *name);
    if (hip) map.insert(QStringLiteral("Hip"), *hip);
    return BrightStar::fromJson(map);
}

MessierCatalogue finderMessier(const QString& name, const QString& ra, const QString& dec) {
    return MessierCatalogue(name, QStringLiteral("Andromeda"), QStringLiteral("Spiral Galaxy"), ra, dec, 10, 5);
}

// Paints once onto a fresh canvas and hands over the recorded calls. The painter is ended first,
// so that nothing still draws on the canvas when the caller takes it.
std::unique_ptr<RecordingCanvas> finderRecorded(const StarChartPainter& painter, QSizeF size = kFinderSize) {
    auto canvas = std::make_unique<RecordingCanvas>(size.toSize());
    QPainter p(canvas.get());
    painter.paint(p, size);
    p.end();
    return canvas;
}

} // namespace

TEST(FinderChartPainterTest, ProjectionKnownPoints) {
    // A point 1° from the centre on the equator, east of it: straight down, k·tan(0.5°) px away.
    const StarChartPainter equator(6, 0, {});
    // Distances follow r = k·tan(angle/2), with k set so that 10° spans the 400 px width. k is
    // about 4572, which makes 1° near the centre about 39.9 px.
    const double k = 400 / std::tan(5 * M_PI / 180);
    const QPointF east = equator.worldToScreen(kFinderSize, 6 + 1.0 / 15, 0);
    EXPECT_NEAR(east.x(), 200, 1e-6);
    EXPECT_NEAR(east.y(), 150 + k * std::tan(0.5 * M_PI / 180), 1e-6);
    // North is to the left: one degree up in declination lowers x by about 39.9 and leaves y
    // alone.
    const QPointF north = equator.worldToScreen(kFinderSize, 6, 1);
    EXPECT_NEAR(north.x(), 200 - k * std::tan(0.5 * M_PI / 180), 1e-6);
    EXPECT_NEAR(north.y(), 150, 1e-6);
    // 18 h on the equator is exactly opposite the centre at 6 h. The half angle is 90° there and
    // the tangent has no usable value, so a fixed marker point stands in for a position. Points
    // very close to the opposite one get the same marker.
    EXPECT_EQ(equator.worldToScreen(kFinderSize, 18, 0), StarChartPainter::kFarSide);
    EXPECT_EQ(equator.worldToScreen(kFinderSize, 18.00001, 0.0001), StarChartPainter::kFarSide);
    // Keys agree to three decimals: one position.
    EXPECT_EQ(equator.worldToScreen(kFinderSize, 5.0001, 0), equator.worldToScreen(kFinderSize, 5.0004, 0));

    // At the pole: 1° away at the position angle of the right-ascension difference; the pole is the centre.
    const StarChartPainter pole(0, 90, {});
    // Every right ascension meets at the pole, so the 3 h given here must not matter.
    EXPECT_EQ(pole.worldToScreen(kFinderSize, 3, 90), QPointF(200, 150));
    // 6 h from the centre's right ascension is a position angle of 90°. The cosine is 0 and the
    // sine 1, so the point falls straight below the centre.
    const QPointF p = pole.worldToScreen(kFinderSize, 6, 89);
    const double r = k * std::tan(0.5 * M_PI / 180);
    EXPECT_NEAR(p.x(), 200 - r * std::cos(M_PI / 2), 1e-6);
    EXPECT_NEAR(p.y(), 150 + r * std::sin(M_PI / 2), 1e-6);
}

// The half span grows as 1/cos(declination): 0.5667 h at the equator becomes 0.5667 / 0.6428 =
// 0.8816 h at 50°. The rows at 60° and -85° take the whole circle, 12 h each way. Declination
// reaches 9.75° to each side, but in those two rows the side toward the pole runs to 88° instead:
// 60° gives 50.25 to 88, not 69.75.
TEST(FinderChartPainterTest, GridSpansAndSteps) {
    struct Row {
        double dec;
        double halfSpan;
        double major;
        double minor;
        double decLow, decHigh;
    };
    const Row rows[] = {
        {0, 0.5667, 1.0 / 15, 1.0 / 30, -9.75, 9.75},
        {50, 0.8816, 0.25, 0.0625, 40.25, 59.75},
        {60, 12, 1, 0.25, 50.25, 88},
        {-85, 12, 1, 0.25, -88, -75.25},
    };
    for (const Row& row : rows) {
        const StarChartPainter painter(6, row.dec, {});
        const StarChartPainter::GridPlan plan = painter.gridPlan();
        EXPECT_NEAR(painter.raHalfSpanHours(), row.halfSpan, 1e-4) << row.dec;
        EXPECT_NEAR(plan.decLow, row.decLow, 1e-9) << row.dec;
        EXPECT_NEAR(plan.decHigh, row.decHigh, 1e-9) << row.dec;
        // The steps below read the first two entries, so fewer than two major meridians must end
        // the test here.
        ASSERT_GE(plan.majorMeridians.size(), 2) << row.dec;
        // Sorting a copy makes the first two entries neighbours whatever order the plan lists them
        // in.
        QList<double> majors = plan.majorMeridians;
        std::sort(majors.begin(), majors.end());
        EXPECT_NEAR(majors[1] - majors[0], row.major, 1e-9) << row.dec;
        // Major and minor meridians together form the fine grid, so the smallest gap is the minor
        // step. A meridian present in both lists at this end would show up as a gap of 0.
        QList<double> all = plan.majorMeridians + plan.minorMeridians;
        std::sort(all.begin(), all.end());
        EXPECT_NEAR(all[1] - all[0], row.minor, 1e-9) << row.dec;
    }
    const StarChartPainter::GridPlan plan = StarChartPainter(6, 5, {}).gridPlan();
    // Each circle is a pair of declination and pen width. Multiples of 4° get the heavy 0.5 and
    // the others 0.3, so 8° is heavy and 6° is light. The absolute value applies the rule alike on
    // both sides of the equator.
    for (const auto& [dec, width] : plan.decCircles) EXPECT_DOUBLE_EQ(width, std::fmod(std::abs(dec), 4.0) == 0 ? 0.5 : 0.3);
    EXPECT_TRUE(plan.decCircles.contains(std::pair(8.0, 0.5)));
    EXPECT_TRUE(plan.decCircles.contains(std::pair(6.0, 0.3)));
}

TEST(FinderChartPainterTest, TextsAndTheOrientationGlobe) {
    // Rounding must carry through all the fields. 23.99999 h is 86399.964 s, which rounds to a
    // full day and wraps to 00:00:00; 1.999999 h becomes 02:00:00 and not 01:59:60.
    const std::pair<double, const char*> ras[] = {{23.99999, "00:00:00"}, {5.5, "05:30:00"}, {1.999999, "02:00:00"}};
    for (const auto& [hours, text] : ras) EXPECT_EQ(StarChartPainter::formatRA(hours), QString::fromLatin1(text));
    EXPECT_EQ(StarChartPainter::formatDec(12.5), QString::fromUtf8("+12°30′00″"));
    // The whole degrees are 0 here, so the minus sign has to come from the value itself; taken
    // from the degree field it would be lost.
    EXPECT_EQ(StarChartPainter::formatDec(-0.5), QString::fromUtf8("-00°30′00″"));
    EXPECT_EQ(StarChartPainter::formatDec(9.999999), QString::fromUtf8("+10°00′00″"));

    FinderChartInputs in;
    // lst minus the centre's right ascension is 6 h for the first painter and 9 h for the second.
    // The dot moves down by 7.5 px between them and changes from filled to hollow.
    in.lst = 12;
    const auto [top, filled] = StarChartPainter(6, 0, in).miniWorldDot(kFinderSize);
    EXPECT_EQ(top, QPointF(360, 25));
    EXPECT_TRUE(filled);
    const auto [back, hollow] = StarChartPainter(3, 0, in).miniWorldDot(kFinderSize);
    EXPECT_EQ(back, QPointF(360, 32.5));
    EXPECT_FALSE(hollow);
}

TEST(FinderChartPainterTest, HorizonSegmentToTheFarSideStopsAtTheEdge) {
    const QPointF inside(100, 150);
    // The marker for the far side is (-1000, -1000), so the segment runs 1100 px left and 1150 px
    // up. It meets x = 0 after 100/1100 of its length, at y = 150 - 104.55 = 45.45. The cut point
    // comes first in the list and the inside end second.
    const QList<QPointF> cut = StarChartPainter::findScreenIntersections(inside, StarChartPainter::kFarSide, kFinderSize);
    ASSERT_EQ(cut.size(), 2);
    EXPECT_DOUBLE_EQ(cut[0].x(), 0);
    EXPECT_NEAR(cut[0].y(), 150 - 1150.0 * 100 / 1100, 1e-9);
    EXPECT_EQ(cut[1], inside);
    // Both ends lie beyond the top left corner and the segment between them never enters the
    // canvas, so there is nothing to draw.
    EXPECT_TRUE(StarChartPainter::findScreenIntersections(QPointF(-5, -5), QPointF(-50, -9), kFinderSize).isEmpty());
}

TEST(FinderChartPainterTest, RepaintsByValueForNumbersAndByIdentityForLists) {
    FinderChartInputs in;
    in.brightStars = chart_test::starList({finderStar(1, 6, 0, 1)});
    const StarChartPainter base(6, 0, in);
    // Both painters were given copies of the same inputs and so hold the same list pointer and
    // equal numbers.
    EXPECT_FALSE(StarChartPainter(6, 0, in).shouldRepaint(base));
    FinderChartInputs sameContents = in;
    // A second list with equal contents is a different object. Comparing the pointer avoids
    // walking the catalogue on each update, at the price of a repaint when an equal list is built
    // anew.
    sameContents.brightStars = chart_test::starList({finderStar(1, 6, 0, 1)});
    EXPECT_TRUE(StarChartPainter(6, 0, sameContents).shouldRepaint(base));
    FinderChartInputs moved = in;
    moved.moonPhase = 0.5;
    EXPECT_TRUE(StarChartPainter(6, 0, moved).shouldRepaint(base));
    EXPECT_TRUE(StarChartPainter(6.1, 0, in).shouldRepaint(base));
    // NaN is unequal to itself, so a painter with such a centre always asks for a repaint, even
    // against one built alike.
    const StarChartPainter nan(std::nan(""), 0, in);
    EXPECT_TRUE(StarChartPainter(std::nan(""), 0, in).shouldRepaint(nan));
}

TEST(FinderChartPainterTest, StarsAreSizedLabelledAndNotedByDistance) {
    EXPECT_DOUBLE_EQ(StarChartPainter::starDotRadius(3.5), 1);
    EXPECT_DOUBLE_EQ(StarChartPainter::starDotRadius(-1.5), 3);
    FinderChartInputs in;
    // Star 1 sits exactly at magnitude 2.0 and star 2 just below it, which pins the label limit
    // for unnamed stars as strict. A star with a proper name is labelled at magnitude 3.0 too.
    in.brightStars = chart_test::starList({
        finderStar(1, 6.0, 0.5, 2.0, 40),                         // no label
        finderStar(2, 6.02, -0.5, 1.99, 10),                      // label, the closest
        finderStar(3, 5.98, 1.0, 3.0, 10, QStringLiteral("Tie")), // same distance, later: not closest
        finderStar(4, 6.01, 1.5, 4.0, 600),                       // filtered
    });
    const auto canvas = finderRecorded(StarChartPainter(6, 0, in));
    // The same short name does occur inside the "Farthest" note, so this holds only because
    // textCall compares whole texts.
    EXPECT_FALSE(canvas->textCall(in.brightStars->at(0).shortName()));
    EXPECT_TRUE(canvas->textCall(in.brightStars->at(1).shortName()));
    EXPECT_TRUE(canvas->textCall(QStringLiteral("Tie")));
    EXPECT_TRUE(canvas->textCall(QStringLiteral("Closest: ") + in.brightStars->at(1).shortName() + QStringLiteral(" 10.00 ly")));
    // The farthest is the star at 40 ly: the one at 600 ly is over the 549 ly limit and is counted
    // in the note below instead.
    EXPECT_TRUE(canvas->textCall(QStringLiteral("Farthest: ") + in.brightStars->at(0).shortName() + QStringLiteral(" 40.00 ly")));
    EXPECT_TRUE(canvas->textCall(QStringLiteral("Filtered: 1 stars > 549 ly")));
    int dots = 0;
    for (const auto& c : canvas->of(RecordingCanvas::Kind::ellipse))
        if (c.brush.color().alpha() == 153) ++dots;
    // Alpha 153 marks the star dots. All four stars have one, so the distance limit affects the
    // notes and not the drawing of the star.
    EXPECT_EQ(dots, 4);
}

TEST(FinderChartPainterTest, ConstellationSegmentsNeedAnEndNearTheField) {
    FinderChartInputs in;
    in.brightStars = chart_test::starList({finderStar(1, 6.0, 1, 2, {}, {}, 11), finderStar(2, 6.1, -1, 2, {}, {}, 12),
                                           // Both ends far outside the reach, though their line crosses the field.
                                           finderStar(3, 4.0, 0, 2, {}, {}, 13), finderStar(4, 8.0, 0, 2, {}, {}, 14)});
    // Segments name their ends by Hip number. The first has both ends near the field; the second
    // has its ends at 4 h and 8 h, 30° to each side; the third refers to 99, which no star
    // carries. Only the first may be drawn.
    in.constellationLines = std::make_shared<const QMap<QString, QList<ConstellationSegment>>>(
        QMap<QString, QList<ConstellationSegment>>{{QStringLiteral("Ori"), {{11, 12}, {13, 14}, {11, 99}}}});
    const auto canvas = finderRecorded(StarChartPainter(6, 0, in));
    int figures = 0;
    // Pen width 0.8 tells figure lines from the grid's 0.5 and 0.3. One call may carry several
    // lines, so the lines are counted and not the calls.
    for (const auto& c : canvas->of(RecordingCanvas::Kind::line))
        if (c.pen.widthF() == 0.8) figures += c.lines.size();
    EXPECT_EQ(figures, 1);
}

TEST(FinderChartPainterTest, MoonPhaseAndPlanets) {
    // Half a percent rounds up: 15.5 becomes 16.
    EXPECT_EQ(StarChartPainter::moonPercentage(0.155), 16);
    EXPECT_EQ(StarChartPainter::moonPercentage(0.15), 15);
    FinderChartInputs in;
    in.moonRA = 6;
    in.moonDec = 0;
    in.moonSemiDiameter = 0.26;
    in.sunRA = 7; // due east of the Moon
    in.sunDec = 0;
    in.sunSemiDiameter = 0.27;
    in.moonPhase = 0.5;
    const StarChartPainter painter(6, 0, in);
    // The bright limb's position angle is east, which is down the canvas.
    EXPECT_NEAR(painter.illuminationAngle(), M_PI / 2, 1e-9);
    QImage image = chart_test::painted(400, 300, [&](QPainter& p, const QSizeF& s) { painter.paint(p, s); }, Qt::black);
    const double r = painter.projectedRadius(kFinderSize, 6, 0, 0.26);
    // At half phase one side is lit. East is down, so the sample 0.6 of a radius below the centre
    // must be bright and the one above it dark.
    EXPECT_GT(chart_test::brightness(chart_test::pixel(image, QPointF(200, 150 + r * 0.6))), 150);
    EXPECT_LT(chart_test::brightness(chart_test::pixel(image, QPointF(200, 150 - r * 0.6))), 60);

    FinderChartInputs planets;
    // The two maps are separate, and a planet needs an entry in both to have a position. Saturn
    // appears only here, so it is neither placed nor labelled.
    planets.planetRA = std::make_shared<const PlanetValues>(
        PlanetValues{{TrackedObject::jupiter, 6.01}, {TrackedObject::mars, 5.99}, {TrackedObject::saturn, 6.0}});
    planets.planetDec = std::make_shared<const PlanetValues>(
        PlanetValues{{TrackedObject::jupiter, 0.5}, {TrackedObject::mars, -0.5}});
    const StarChartPainter withPlanets(6, 0, planets);
    const auto positions = withPlanets.getPlanetaryPositions(kFinderSize);
    ASSERT_EQ(positions.size(), 2) << "Saturn has no declination";
    const auto canvas = finderRecorded(withPlanets);
    EXPECT_TRUE(canvas->textCall(QStringLiteral("Jupiter")));
    EXPECT_FALSE(canvas->textCall(QStringLiteral("Saturn")));
    for (const auto& c : canvas->of(RecordingCanvas::Kind::ellipse))
        if (c.brush.color() == QColor::fromRgba(0xFFFFB74D)) {
            EXPECT_DOUBLE_EQ(c.rect.width(), 4);
        }
}

TEST(FinderChartPainterTest, TapsSelectTheFirstObjectInOrderWithinItsRadius) {
    FinderChartInputs in;
    const BrightStar star = finderStar(1, 6.0, 0.0, 1, 25, QStringLiteral("Near"));
    in.selectableStars = chart_test::starList({star});
    in.brightStars = in.selectableStars;
    in.messierObjects = std::make_shared<const QList<MessierCatalogue>>(
        QList<MessierCatalogue>{finderMessier(QStringLiteral("M99"), QStringLiteral("06h 0.6m"), QStringLiteral("+00° 00'"))});
    // 0.3 h is 4.5°, about 180 px. The Moon therefore lies near y = 330 and Mars near y = -30,
    // both off the canvas and far from the star; the hit test still finds them there.
    in.moonRA = 6.3;
    in.moonDec = 0.0;
    in.planetRA = std::make_shared<const PlanetValues>(PlanetValues{{TrackedObject::mars, 5.7}});
    in.planetDec = std::make_shared<const PlanetValues>(PlanetValues{{TrackedObject::mars, 0.0}});
    const StarChartPainter painter(6, 0, in);
    const QPointF starAt = painter.worldToScreen(kFinderSize, 6.0, 0);
    const QPointF messierAt = painter.worldToScreen(kFinderSize, 6.01, 0);
    const QPointF moonAt = painter.worldToScreen(kFinderSize, 6.3, 0);
    const QPointF marsAt = painter.worldToScreen(kFinderSize, 5.7, 0);

    // 15 px from the star and about 5 from the Messier object: the star, first in order.
    const QPointF between = starAt + (messierAt - starAt) * (15.0 / QLineF(starAt, messierAt).length());
    ASSERT_LT(QLineF(between, messierAt).length(), 20);
    auto hit = StarChartWidget::objectAt(painter, between, kFinderSize);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->trackedObject(), TrackedObject::star);
    EXPECT_EQ(hit->starDistance(), std::optional<double>(25));
    hit = StarChartWidget::objectAt(painter, moonAt + QPointF(30, 0), kFinderSize);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name(), QStringLiteral("Moon"));
    // The same 30 px offset that still hits the Moon misses Mars: the reach differs by kind of
    // object.
    EXPECT_FALSE(StarChartWidget::objectAt(painter, marsAt + QPointF(30, 0), kFinderSize));
    hit = StarChartWidget::objectAt(painter, marsAt, kFinderSize);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->name(), QStringLiteral("Mars"));
    EXPECT_EQ(hit->trackedObject(), TrackedObject::mars);
    // 140 px above the star and 40 px from Mars, out of reach of both.
    EXPECT_FALSE(StarChartWidget::objectAt(painter, QPointF(200, 10), kFinderSize));
}

TEST(FinderChartPainterTest, RenderOfAFinderChart) {
    FinderChartInputs in;
    in.latitude = 47;
    in.lst = 6;
    in.brightStars = chart_test::starList({finderStar(1, 5.92, 7.4, 0.5, 548, QStringLiteral("Betelgeuse"), 27989),
                                           finderStar(2, 5.42, 6.35, 1.6, 250, QStringLiteral("Bellatrix"), 25336),
                                           finderStar(3, 5.6, -1.2, 1.7, 1340, QStringLiteral("Alnilam"), 26311)});
    in.selectableStars = in.brightStars;
    in.constellationLines = std::make_shared<const QMap<QString, QList<ConstellationSegment>>>(
        QMap<QString, QList<ConstellationSegment>>{{QStringLiteral("Ori"), {{27989, 25336}, {25336, 26311}}}});
    in.moonRA = 5.8;
    in.moonDec = 3;
    in.moonPhase = 0.3;
    in.moonSemiDiameter = 0.26;
    in.sunRA = 17;
    in.sunDec = -23;
    const StarChartPainter painter(5.8, 5, in);
    const QImage image =
        chart_test::painted(400, 300, [&](QPainter& p, const QSizeF& s) { painter.paint(p, s); }, QColor(5, 7, 16));
    chart_test::saveChart(image, QStringLiteral("finder_chart"));
    // The background's brightness is far below 40, so the pixel at the first star's position can
    // pass only if something was painted there.
    EXPECT_GT(chart_test::brightness(chart_test::pixel(image, painter.worldToScreen(kFinderSize, 5.92, 7.4))), 40);
}

// Right ascensions off the sky in the inputs used to step the paint's angle reductions for ever.
TEST(FinderChartPainterTest, NumbersOffTheSkyPaintAndReturn) {
    // Must stand before the first paint, since an endless loop inside paint would never get back
    // to the test.
    HangWatchdog watchdog;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Neighbouring doubles near 1e300 are much farther apart than a full turn, so subtracting one
    // leaves the value unchanged, as it does with infinity. Reducing an angle by repeated steps
    // would never end.
    for (const double far : {1e300, -1e300, kInf, -kInf, std::nan("")}) {
        FinderChartInputs in;
        in.lst = far;
        in.moonRA = far;
        in.moonDec = 10;
        in.brightStars = std::make_shared<const QList<BrightStar>>(
            QList<BrightStar>{finderStar(1, far, 10, 1.0), finderStar(2, 6.1, 0.5, 2.0)});
        // Each value is tried as plain input on a normal chart and then as the chart's centre too.
        for (const double centre : {6.0, far}) {
            const StarChartPainter painter(centre, 0, in);
            EXPECT_NE(finderRecorded(painter), nullptr) << far << " " << centre;
            const auto [dot, filled] = painter.miniWorldDot(kFinderSize);
            // A huge but finite number still reduces to some angle, so only infinities and NaN
            // have a fixed answer: a hollow dot.
            if (!std::isfinite(far)) {
                EXPECT_FALSE(filled) << far;
            }
        }
    }
}

// An arrow moves the view the way it points: what lay toward the arrow comes toward the centre.
TEST(FinderChartViewTest, ArrowKeysMoveTheViewTheWayTheyPoint) {
    StarChartWidget::Inputs in;
    in.centerRA = 6;
    in.centerDec = 0;
    StarChartWidget chart(in, [](std::optional<CelestialObject>) {});
    chart.resize(kFinderSize.toSize());
    chart.show();
    chart.setFocus();
    struct Row {
        Qt::Key key;
        double ra, dec; // a point 3° toward the arrow on the screen; one key moves the view 2°
        const char* arrow;
    };
    // North is to the left and east (growing right ascension) down.
    const Row rows[] = {{Qt::Key_Left, 6, 3, "left"},
                        {Qt::Key_Right, 6, -3, "right"},
                        {Qt::Key_Up, 6 - 3.0 / 15, 0, "up"},
                        {Qt::Key_Down, 6 + 3.0 / 15, 0, "down"}};
    const QPointF centre(kFinderSize.width() / 2, kFinderSize.height() / 2);
    // The view is not reset between rows, so each key starts where the last one left off. Left
    // takes the centre to +2°, and the point at 3° goes from 3° to 1° away. Right returns it to
    // 0°, and the point at -3° goes from 5° to 3° away. Up and down do the same in right
    // ascension.
    for (const Row& row : rows) {
        const QPointF before = chart.painter().worldToScreen(kFinderSize, row.ra, row.dec);
        QTest::keyClick(&chart, row.key);
        const QPointF after = chart.painter().worldToScreen(kFinderSize, row.ra, row.dec);
        EXPECT_LT(QLineF(after, centre).length(), QLineF(before, centre).length()) << row.arrow;
    }
}

TEST(FinderChartPainterTest, CataloguesAreDrawnAndHitAtTheirPlaceOfTheChartsInstant) {
    // theta Persei listed at J2000.0, on a chart centred on its place of 2028 November: the star
    // stands at the centre, its figure line starts there, a tap there selects it; without an
    // instant it stands at its listed place, some 0.35 degree (14 px) away.
    FinderChartInputs in;
    in.time = MeeusThetaPersei::time();
    in.brightStars = chart_test::starList({finderStar(1, MeeusThetaPersei::j2000Ra, MeeusThetaPersei::j2000Dec, 4.1,
                                                      {}, {}, 11),
                                           finderStar(2, MeeusThetaPersei::j2000Ra + 0.05, 50.5, 4.1, {}, {}, 12)});
    in.selectableStars = in.brightStars;
    in.constellationLines = std::make_shared<const QMap<QString, QList<ConstellationSegment>>>(
        QMap<QString, QList<ConstellationSegment>>{{QStringLiteral("Per"), {{11, 12}}}});
    const StarChartPainter painter(MeeusThetaPersei::ofDateRa, MeeusThetaPersei::ofDateDec, in);
    const QPointF centre(kFinderSize.width() / 2, kFinderSize.height() / 2);
    const RaDec place = painter.catalogPlace(MeeusThetaPersei::j2000Ra, MeeusThetaPersei::j2000Dec);
    // The tolerance is 0.001° in both coordinates; right ascension is in hours, hence the division
    // by 15.
    EXPECT_NEAR(place.raHours, MeeusThetaPersei::ofDateRa, 0.001 / 15);
    EXPECT_NEAR(place.decDeg, MeeusThetaPersei::ofDateDec, 0.001);

    const auto positions = painter.getSelectableStarPositions(kFinderSize);
    ASSERT_EQ(positions.size(), 2);
    EXPECT_LT(QLineF(positions[0].second, centre).length(), 0.5);
    const std::optional<CelestialObject> tapped = StarChartWidget::objectAt(painter, centre, kFinderSize);
    ASSERT_TRUE(tapped);
    // Only the drawing and the hit test use the moved place. Returning that place as the selection
    // would apply the shift twice once it was placed on a dated chart again.
    EXPECT_EQ(tapped->ra(), MeeusThetaPersei::j2000Ra) << "the selection keeps the catalogue's place";
    const auto canvas = finderRecorded(painter);
    bool dotAtCentre = false;
    for (const auto& c : canvas->of(RecordingCanvas::Kind::ellipse))
        dotAtCentre |= c.brush.color().alpha() == 153 && QLineF(c.rect.center(), centre).length() < 0.5;
    EXPECT_TRUE(dotAtCentre);
    bool lineFromCentre = false;
    // Star 11 is the first end of the segment, so its place must be the line's first point.
    for (const auto& c : canvas->of(RecordingCanvas::Kind::line))
        for (const QLineF& line : c.lines)
            lineFromCentre |= c.pen.widthF() == 0.8 && QLineF(line.p1(), centre).length() < 0.5;
    EXPECT_TRUE(lineFromCentre);

    // The copy keeps the same list pointers and differs in the time alone, so the repaint checked
    // below can come only from the time.
    FinderChartInputs undated = in;
    undated.time.reset();
    const StarChartPainter listed(MeeusThetaPersei::ofDateRa, MeeusThetaPersei::ofDateDec, undated);
    EXPECT_GT(QLineF(listed.getSelectableStarPositions(kFinderSize)[0].second, centre).length(), 10);
    EXPECT_TRUE(listed.shouldRepaint(painter)) << "a new instant repaints";
}
