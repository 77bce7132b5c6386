/*
 * Checks a small star map from the numbers up to the picture: where the stars land, how magnitude
 * sets a dot's size and opacity, what is painted, and when a repaint is due. Positions come from
 * starPositions(), which the painting test also uses to find the pixel to sample. The tests share
 * no state and can run in any order.
 */
#include "charts/constellation_mini_map_painter.h"
#include "ui/chart_test_support.h"

#include <cmath>

using namespace chart_test;

TEST(ConstellationMiniMap, CentreAndFit) {
    const QSizeF size(200, 100);
    // One star: centred, the extent at its 0.5 degree floor.
    const ConstellationMiniMapPainter single({star(1, 5.5, 7.4, 0.5)}, std::nullopt);
    EXPECT_EQ(single.starPositions(size), QList<QPointF>({QPointF(100, 50)}));

    // Across 0 h the middle is 0 h, each star a tenth of an hour off it, on either side.
    const QList<BrightStar> across{star(1, 23.9, 0, 2), star(2, 0.1, 0, 2)};
    // A plain average of 23.9 and 0.1 would be 12 h, the opposite side of the sky. The result may
    // fall just below 24 or just above 0, so the next check accepts both.
    const double mean = ConstellationMiniMapPainter::circularMeanRaHours(across);
    EXPECT_NEAR(std::min(mean, 24 - mean), 0.0, 1e-9) << mean;
    const QList<QPointF> p = ConstellationMiniMapPainter(across, std::nullopt).starPositions(size);
    // Extent 1.5 degrees: k = 100 / 3.75; right ascension grows downwards.
    const double k = 100 / 3.75;
    EXPECT_NEAR(p[0].y(), 50 - 1.5 * k, 1e-9);
    EXPECT_NEAR(p[1].y(), 50 + 1.5 * k, 1e-9);
    EXPECT_NEAR(p[0].x(), 100, 1e-9);

    // Near the pole a right-ascension step shrinks by the cosine of the declination.
    const QList<BrightStar> polar{star(1, 1, 80, 2), star(2, 2, 80, 2), star(3, 1.5, 82, 2), star(4, 1.5, 78, 2)};
    const QList<QPointF> q = ConstellationMiniMapPainter(polar, std::nullopt).starPositions(size);
    // About 1.30 degrees, less than the 2 degrees of declination, so the extent is 2 and the scale
    // 100 / 5 = 20 pixels a degree: the stars stand about 52 apart in y, and q[2] is at x = 60.
    const double x = 0.5 * 15 * std::cos(80 * kDegreesToRadians);
    const double extent = std::max(x, 2.0);
    EXPECT_NEAR(q[1].y() - q[0].y(), 2 * x * 100 / (2.5 * extent), 1e-6);
    EXPECT_NEAR(q[2].x(), 100 - 2 * 100 / (2.5 * extent), 1e-6) << "declination grows to the left";

    EXPECT_TRUE(ConstellationMiniMapPainter(across, std::nullopt).starPositions(QSizeF(0, 100)).isEmpty());
    // One pixel wide because an image of width 0 cannot be painted on; the painter is told 0
    // instead.
    const QImage blank = canvas(1, 100);
    EXPECT_EQ(painted(1, 100,
                      [&](QPainter& c, const QSizeF&) {
                          ConstellationMiniMapPainter(across, across[0]).paint(c, QSizeF(0, 100));
                      }),
              blank);
}

TEST(ConstellationMiniMap, DotsByMagnitude) {
    struct Row {
        double mag, radius, opacity;
    };
    // Between magnitudes 2 and 4 the radius falls by 0.38 a magnitude; it is held at 2.6 for -1
    // and at 1 for 7.
    const Row rows[] = {{-1, 2.6, 0.9}, {2, 2.44, 0.9}, {2.5, 2.25, 0.8}, {4, 1.68, 0.54}, {7, 1, 0.24}};
    for (const Row& row : rows) {
        EXPECT_NEAR(ConstellationMiniMapPainter::dotRadius(row.mag), row.radius, 1e-9) << row.mag;
        EXPECT_NEAR(ConstellationMiniMapPainter::starOpacityForMagnitude(row.mag), row.opacity, 1e-9) << row.mag;
    }
    EXPECT_NEAR(ConstellationMiniMapPainter::starOpacityForMagnitude(std::nan("")), 0.24, 1e-9);
    EXPECT_NEAR(ConstellationMiniMapPainter::highlightRadius(0), 4.2, 1e-9);
    EXPECT_NEAR(ConstellationMiniMapPainter::highlightRadius(-3), 5, 1e-9);
}

TEST(ConstellationMiniMap, HighlightIsDrawnLastInYellowAndOnlyWhenListed) {
    const QList<BrightStar> stars{star(1, 5.0, 0, 3), star(2, 5.2, 2, 0), star(3, 5.4, -1, 4)};
    const auto paint = [&](std::optional<BrightStar> highlight) {
        return painted(
            200, 200, [&](QPainter& c, const QSizeF& s) { ConstellationMiniMapPainter(stars, highlight).paint(c, s); });
    };
    const QPointF marked = ConstellationMiniMapPainter(stars, std::nullopt).starPositions(QSizeF(200, 200))[1];
    const QColor plain = pixel(paint(std::nullopt), marked);
    // White and yellow are both strong in red, so blue tells them apart.
    EXPECT_GT(plain.blue(), 200) << "white";
    const QColor yellow = pixel(paint(stars[1]), marked);
    EXPECT_GT(yellow.red(), 200);
    EXPECT_LT(yellow.blue(), 120);
    EXPECT_EQ(paint(star(9, 5, 0, 1)), paint(std::nullopt)) << "a highlight not in the list is not drawn";
}

TEST(ConstellationMiniMap, RepaintsOnlyWhenIdsOrTheHighlightChange) {
    const QList<BrightStar> stars{star(1, 5.0, 0, 3), star(2, 5.2, 2, 0)};
    const ConstellationMiniMapPainter before(stars, std::nullopt);
    EXPECT_FALSE(
        ConstellationMiniMapPainter({star(1, 6.0, 1, 1), star(2, 7, 2, 2)}, std::nullopt).shouldRepaint(before))
        << "same ids, new places";
    // The same ids in another order count as a change.
    EXPECT_TRUE(ConstellationMiniMapPainter({stars[1], stars[0]}, std::nullopt).shouldRepaint(before));
    EXPECT_TRUE(ConstellationMiniMapPainter({stars[0]}, std::nullopt).shouldRepaint(before));
    EXPECT_TRUE(ConstellationMiniMapPainter(stars, stars[0]).shouldRepaint(before));
    EXPECT_FALSE(
        ConstellationMiniMapPainter(stars, stars[0]).shouldRepaint(ConstellationMiniMapPainter(stars, stars[0])));
}
