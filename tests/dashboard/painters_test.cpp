// The dashboard's, the weather overlay's and the compass and level pages' painters: geometry as
// tables, and a few pixels where the geometry alone would not show a fault.

#include "charts/compass_painters.h"
#include "charts/dashboard_painters.h"
#include "charts/radar_painters.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Converts degrees to radians: the tables are written in degrees, while the standard trigonometry
// and the compass geometry take radians.
constexpr double kPainterRad = std::numbers::pi / 180;

TEST(DashboardPainters, RingGaugeClampsItsSweep) {
    // The fraction is a share of 270 degrees, so 0.5 gives 135, and values outside 0 to 1 are held
    // at the ends. A missing fraction has no sweep at all, which is kept apart from a sweep of 0.
    const struct {
        std::optional<double> fraction;
        std::optional<double> sweep;
    } rows[] = {{1.3, 270}, {-0.2, 0}, {0.5, 135}, {std::nullopt, std::nullopt}};
    for (const auto& row : rows) {
        const RingGaugeGeometry g = ringGaugeGeometry(QSizeF(60, 40), row.fraction);
        EXPECT_EQ(g.valueSweepDegrees, row.sweep);
        EXPECT_EQ(g.arcBox, QRectF(12, 2, 36, 36)) << "a square of side d - 4, centred";
        EXPECT_EQ(g.startDegrees, 135);
        EXPECT_EQ(g.trackSweepDegrees, 270);
    }
}

TEST(DashboardPainters, AFullRingLeavesTheGapAtTheBottom) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    paintRingGauge(p, image.size(), 1.3, Qt::red);
    // Painting has to be finished before the pixels of the image are read.
    p.end();
    // Samples the middle of the stroke, 30 pixels from the centre at 32. Image y grows downwards,
    // so 90 degrees is the bottom and 270 the top. The colour limits leave room for smoothed
    // edges. A full sweep runs from 135 to 405 degrees, which leaves 45 to 135 open.
    auto redAt = [&](double degrees) {
        const double r = (64 - 4) / 2.0;
        const QPoint at(int(std::lround(32 + r * std::cos(degrees * kPainterRad))),
                        int(std::lround(32 + r * std::sin(degrees * kPainterRad))));
        return qRed(image.pixel(at)) > 150 && qGreen(image.pixel(at)) < 80;
    };
    EXPECT_TRUE(redAt(180)) << "left";
    EXPECT_TRUE(redAt(270)) << "top";
    EXPECT_TRUE(redAt(0)) << "right";
    EXPECT_FALSE(redAt(90)) << "the gap at the bottom";
}

TEST(DashboardPainters, SparklinePositions) {
    const QSizeF size(190, 40);
    // The scale has a floor of 1024, so small traffic does not fill the height; above that the
    // largest sample over all the series sets it.
    EXPECT_EQ(sparklineScale({{1, 2}, {3}}), 1024);
    EXPECT_EQ(sparklineScale({{1, 5000}}), 5000);
    EXPECT_TRUE(sparklinePolylines(size, {{42}}).first().isEmpty()) << "one sample draws nothing";

    const QList<QPolygonF> zeros = sparklinePolylines(size, {{0, 0, 0}, {0, 0}});
    for (const QPolygonF& line : zeros)
        for (const QPointF& point : line)
            EXPECT_DOUBLE_EQ(point.y(), 39) << "one pixel above the bottom";

    // Twenty samples have 19 gaps, 10 pixels each over a width of 190. The largest, 1900, exceeds
    // the floor and becomes the scale, which puts the last point at 40 - 38 - 1 = 1.
    QList<double> twenty;
    for (int i = 0; i < 20; ++i)
        twenty << i * 100;
    const QPolygonF full = sparklinePolylines(size, {twenty}).first();
    EXPECT_NEAR(full.first().x(), 0, 1e-9) << "the oldest on the left edge";
    EXPECT_NEAR(full.last().x(), 190, 1e-9) << "the newest on the right edge";
    EXPECT_NEAR(full.last().y(), 40 - 1900.0 / 1900 * 38 - 1, 1e-9);

    // A short history keeps the 10-pixel spacing and is aligned to the right: four gaps take 40
    // pixels, so the line begins at 150.
    const QPolygonF five = sparklinePolylines(size, {{1, 2, 3, 4, 5}}).first();
    EXPECT_NEAR(five.first().x(), 190 - 4 * 190.0 / 19, 1e-9) << "the right 4/19 of the width";
}

TEST(RadarPainters, ReticleAndBars) {
    // The radius is a quarter of the shorter side, 300 / 4 = 75. Ticks start on the circle and run
    // 20 pixels outwards, the first at the top and the last to the right.
    const ReticleGeometry reticle = radarReticleGeometry(QSizeF(400, 300));
    EXPECT_EQ(reticle.centre, QPointF(200, 150));
    EXPECT_EQ(reticle.radius, 75);
    EXPECT_EQ(reticle.ticks[0], QLineF(200, 75, 200, 55));
    EXPECT_EQ(reticle.ticks[3], QLineF(275, 150, 295, 150));

    EXPECT_FALSE(metricBarGeometry(QSizeF(100, 14), 0.005).fill) << "0.5 px is not drawn";
    EXPECT_EQ(metricBarGeometry(QSizeF(100, 14), 0.25).fill, QRectF(0, 0, 25, 14));
    EXPECT_EQ(metricBarGeometry(QSizeF(100, 14), 3).fill, QRectF(0, 0, 100, 14));

    // Three tracks of 6 with gaps of 2 use up the height of 22. A cover of 0 keeps its track but
    // has no fill.
    const auto bars = atmosphereBarGeometry(QSizeF(100, 22), 120, 50, 0);
    EXPECT_EQ(bars[0].track, QRectF(0, 0, 100, 6));
    EXPECT_EQ(bars[1].track, QRectF(0, 8, 100, 6));
    EXPECT_EQ(bars[2].track, QRectF(0, 16, 100, 6));
    EXPECT_EQ(bars[0].fill, QRectF(0, 0, 100, 6)) << "cover clamped to 100";
    EXPECT_EQ(bars[1].fill, QRectF(0, 8, 50, 6));
    EXPECT_FALSE(bars[2].fill);
}

TEST(CompassPainters, AlignmentBandsAndTiltRing) {
    // The last two arguments of the call are the outer and inner tolerance, 5 and 1 degrees,
    // measured from the nearer of 0 and 180. 359.5 is half a degree from north across the wrap,
    // and 185 lies exactly on the outer limit and still counts.
    const struct {
        double bearing;
        AlignmentBand band;
    } bands[] = {{0.9, AlignmentBand::inner}, {359.5, AlignmentBand::inner}, {180.5, AlignmentBand::inner},
                 {3, AlignmentBand::outer},   {176, AlignmentBand::outer},   {185, AlignmentBand::outer},
                 {5.5, AlignmentBand::none},  {90, AlignmentBand::none}};
    for (const auto& row : bands)
        EXPECT_EQ(compassAlignmentBand(row.bearing, 5, 1), row.band) << row.bearing;
    EXPECT_EQ(compassAlignmentBandRect(QSizeF(400, 300)), QRectF(180, 0, 40, 300));

    const QSizeF size(400, 400);
    const CompassCircleGeometry level = compassCircleGeometry(size, 0, 0);
    EXPECT_EQ(level.centre, QPointF(200, 225));
    EXPECT_EQ(level.radius, 180);
    EXPECT_EQ(level.fill, TiltFill::green);
    // The colour follows the combined tilt, not the larger axis: 3 and 3 give about 4.24 degrees
    // and stay red, while 5 and 1 give about 5.1 and lose the fill.
    const struct {
        double pitchDegrees, rollDegrees;
        TiltFill fill;
    } tilts[] = {{1, 0, TiltFill::green}, {0, 3, TiltFill::red}, {3, 3, TiltFill::red}, {5, 1, TiltFill::none}};
    for (const auto& row : tilts) {
        const CompassCircleGeometry g =
            compassCircleGeometry(size, row.pitchDegrees * kPainterRad, row.rollDegrees * kPainterRad);
        EXPECT_EQ(g.fill, row.fill) << row.pitchDegrees << " " << row.rollDegrees;
        EXPECT_NEAR(g.tiltDegrees, std::hypot(row.pitchDegrees, row.rollDegrees), 1e-9);
    }
    EXPECT_LT(compassCircleGeometry(size, 0, 10 * kPainterRad).bubble.y(), 225) << "a positive roll moves it up";
    EXPECT_EQ(compassNeedleColours(false, false).bottom, QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(compassNeedleColours(true, true).dot, QColor(0xFF, 0x98, 0x00));
    EXPECT_FALSE(compassNeedleColours(false, false).dot);
}

TEST(CompassPainters, InclinometerLevelsOnTheLatitudeAndLabelsTheHemisphere) {
    const QSizeF size(360, 640);
    // Level means that the size of the pitch matches the latitude with a small tolerance: 47.95
    // against 48 passes and 47.8 does not. A pitch of -48 also passes, so the device may be tilted
    // either way.
    const struct {
        double latitude, pitch, roll;
        bool level;
    } rows[] = {{48, 47.95, 0.05, true}, {48, 47.8, 0, false}, {48, -48, 0, true}, {0, 0, 0, true}, {48, 0, 0, false}};
    for (const auto& row : rows)
        EXPECT_EQ(inclinometerGeometry(size, row.pitch * kPainterRad, row.roll * kPainterRad, row.latitude).level,
                  row.level)
            << row.latitude << " " << row.pitch;

    // A negative latitude swaps east and west and names the southern pole, but the target uses its
    // size: 120 + 33.9 / 90 * 320 is about 240.5, to the right of the reference.
    const InclinometerGeometry south = inclinometerGeometry(size, 0, 0, -33.9);
    EXPECT_EQ(south.reference, QPointF(120, 320));
    EXPECT_EQ(south.topLabel, "EAST");
    EXPECT_EQ(south.bottomLabel, "WEST");
    EXPECT_EQ(south.poleLabel, "SCP");
    EXPECT_NEAR(south.target.x(), 120 + 33.9 / 90 * 320, 1e-9);
    // Latitude 95 stops the target at 90 degrees, yet the dial hand checked last still turns by
    // the full 95.
    const InclinometerGeometry north = inclinometerGeometry(size, 90 * kPainterRad, 0, 95);
    EXPECT_EQ(north.topLabel, "WEST");
    EXPECT_EQ(north.poleLabel, "NCP");
    EXPECT_NEAR(north.target.x(), 120 + 320, 1e-9) << "clamped beyond 90 degrees";
    EXPECT_NEAR(north.bubble.x(), 120 + 320, 1e-9) << "90 degrees of pitch move the bubble by b";
    EXPECT_NEAR(north.dialEnd.y(), north.dialCentre.y() + north.g * std::sin(-95 * kPainterRad), 1e-9);
}

} // namespace
