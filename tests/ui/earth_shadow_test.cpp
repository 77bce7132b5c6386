#include "charts/earth_shadow.h"
#include "ui/chart_test_support.h"

#include <cmath>

using namespace chart_test;

namespace {

// A chart of 60 px per degree, azimuth to the right, altitude up, (180, 0) at the centre.
QPointF flatProjection(double az, double alt, const QSizeF& size) {
    return {size.width() / 2 + (az - 180) * 60, size.height() / 2 - alt * 60};
}

// The umbra's fill over the grey test background is clearly red; the penumbra's is a darker grey.
bool isUmbra(const QColor& c) {
    return c.red() > c.green() + 25 && c.red() < 120;
}
bool isPenumbra(const QColor& c) {
    return brightness(c) < 115 && std::abs(c.red() - c.green()) < 10;
}
const QColor kGrey(128, 128, 128);

HorizontalShadowInput fullMoonOpposite() {
    return {.moonAlt = 0,
            .moonAz = 180,
            .moonPhase = 0.99,
            .moonSemiDiameter = 0.259,
            .sunAlt = 0,
            .sunAz = 0,
            .sunSemiDiameter = 0.267,
            .fovDeg = 10};
}

} // namespace

// Reference values worked by hand from the shadow rules; 1e-6 degrees is far below a pixel.
TEST(EarthShadowGeometry, RadiiAntisolarPointsAndParallax) {
    const ShadowRadii radii = EarthShadow::shadowRadii(0.259, 0.267);
    EXPECT_NEAR(radii.penumbra, 1.2448254, 1e-6);
    EXPECT_NEAR(radii.umbra, 0.7001454, 1e-6);
    EXPECT_NEAR(radii.penumbra * 60, 74.7, 0.05);
    EXPECT_NEAR(radii.umbra * 60, 42.0, 0.05);
    EXPECT_EQ(EarthShadow::shadowRadii(0.259, 1.0).umbra, 0.0) << "a Sun larger than the parallax leaves no umbra";
    EXPECT_EQ(EarthShadow::shadowRadii(0, 0.267).penumbra, 0.0);

    const RaDec fromDegrees = EarthShadow::antiSunEquatorial(190, 5);
    EXPECT_NEAR(fromDegrees.raHours, 0.6666667, 1e-6);
    EXPECT_EQ(fromDegrees.decDeg, -5);
    EXPECT_NEAR(EarthShadow::antiSunEquatorial(12.5, 10).raHours, 0.5, 1e-12);

    const Horizontal quick = EarthShadow::antiSunHorizontal(200, -10, 0.25);
    EXPECT_NEAR(quick.azDeg, 20, 1e-12);
    EXPECT_NEAR(quick.altDeg, 10 - 3.671715502849577 * 0.25 * std::cos(10 * M_PI / 180), 1e-12);

    const RaDec unchanged = EarthShadow::applyMoonParallax(0.5, 10, 47, 3, 0, 5);
    EXPECT_EQ(unchanged.raHours, 5);
    EXPECT_EQ(unchanged.decDeg, 10);
    // A point on the eastern horizon of an equatorial site moves east by the Moon's horizontal
    // parallax; one at the zenith does not move.
    const double distance = 1737.1 / std::sin(0.259 * M_PI / 180);
    const RaDec rising = EarthShadow::applyMoonParallax(0, 0, 0, 0, 0.259, 6);
    EXPECT_NEAR(rising.raHours, 6 + std::atan(6378.137 / distance) * 180 / M_PI / 15, 1e-9);
    EXPECT_NEAR(rising.decDeg, 0, 1e-9);
    const RaDec overhead = EarthShadow::applyMoonParallax(0, 0, 0, 6, 0.259, 6);
    EXPECT_NEAR(overhead.raHours, 6, 1e-9);
}

TEST(EarthShadowGeometry, RefractionAndAltAz) {
    EXPECT_EQ(EarthShadow::refractionTerm(-2), 0.0) << "none at the limit";
    EXPECT_EQ(EarthShadow::refractionTerm(-5), 0.0);
    EXPECT_NEAR(EarthShadow::refractionTerm(1e-4), 1.0 / 60, 1e-5);
    EXPECT_NEAR(EarthShadow::refractionTerm(45), 0.00708, 1e-5);
    EXPECT_EQ(EarthShadow::refractionTerm(90), 0.0);

    struct Row {
        double dec, latitude, lst, ra, alt, az;
    };
    // alt rounded to 0.01 after refraction; azimuth from north through east.
    const Row rows[] = {
        {0, 0, 0, 6, 0.02, 90},    // on the eastern horizon: 1/60 of refraction, rounded
        {0, 0, 0, 18, 0.02, 270},  // western horizon
        {-60, 45, 4, 4, -15, 180}, // below -2: geometric, on the meridian
    };
    for (const Row& row : rows) {
        const Horizontal p = EarthShadow::altAzFromRaDec(row.dec, row.latitude, row.lst, row.ra);
        EXPECT_NEAR(p.altDeg, row.alt, 1e-9) << "dec " << row.dec << " ra " << row.ra;
        EXPECT_NEAR(p.azDeg, row.az, 1e-6) << "dec " << row.dec << " ra " << row.ra;
    }
    EXPECT_NEAR(EarthShadow::angularSepEquatorial(23.9, 0, 0.1, 0), 3, 1e-9);
    EXPECT_NEAR(EarthShadow::angularSepHorizontal(359, 10, 1, 10), 2 * std::cos(10 * M_PI / 180), 1e-3);
}

TEST(EarthShadowPaint, DiscsNearFullPhaseFollowTheDrawnMoon) {
    const QImage plain = painted(
        600, 600,
        [](QPainter& p, const QSizeF& s) {
            EarthShadow::paintFromHorizontal(p, s, flatProjection, fullMoonOpposite());
        },
        kGrey);
    saveChart(plain, QStringLiteral("earth_shadow_horizontal"));
    // The shadow stands 0.951 degrees below the Moon: 57 px below the centre.
    const QPointF shadow(300, 300 + 0.9534171 * 60);
    EXPECT_TRUE(isUmbra(pixel(plain, shadow)));
    EXPECT_TRUE(isPenumbra(pixel(plain, shadow + QPointF(60, 0))));
    EXPECT_EQ(pixel(plain, shadow + QPointF(90, 0)), kGrey);

    HorizontalShadowInput moved = fullMoonOpposite();
    moved.drawnMoon = QPointF(330, 300);
    const QImage offset = painted(
        600, 600, [&](QPainter& p, const QSizeF& s) { EarthShadow::paintFromHorizontal(p, s, flatProjection, moved); },
        kGrey);
    EXPECT_TRUE(isUmbra(pixel(offset, shadow + QPointF(70, 0)))) << "30 px right of its projected place";
    EXPECT_FALSE(isUmbra(pixel(plain, shadow + QPointF(70, 0))));
}

TEST(EarthShadowPaint, FarFromAHalfMoonNothingIsDrawn) {
    HorizontalShadowInput half = fullMoonOpposite();
    half.moonPhase = 0.5;
    half.sunAz = 5; // the shadow 5 degrees from the Moon
    const QImage image = painted(
        600, 600, [&](QPainter& p, const QSizeF& s) { EarthShadow::paintFromHorizontal(p, s, flatProjection, half); },
        kGrey);
    EXPECT_EQ(image, canvas(600, 600, kGrey));
}

TEST(EarthShadowPaint, PenumbraNeedsTwoPixelsAndTheUmbraMore) {
    const double penumbra = EarthShadow::shadowRadii(0.259, 0.267).penumbra;
    const auto paintAt = [&](double radiusPx) {
        return painted(
            40, 40,
            [&](QPainter& p, const QSizeF& s) {
                EarthShadow::paintObject(p, QPointF(20, 20), s, 0.259, radiusPx / penumbra, 0.267, false);
            },
            kGrey);
    };
    EXPECT_EQ(paintAt(1.9), canvas(40, 40, kGrey));
    const QImage two = paintAt(2.0);
    EXPECT_NE(pixel(two, QPointF(20, 20)), kGrey);
    EXPECT_FALSE(isUmbra(pixel(two, QPointF(20, 20))));
}

// The disc overlay tested only a square at the canvas origin, so a small Moon disc in the middle of
// the picture never showed the shadow.
TEST(EarthShadowPaint, PaintOnDiscDrawsOnASmallDiscAwayFromTheCorner) {
    const DiscShadowInput near{.discCenter = QPointF(300, 300),
                               .moonAlt = 30,
                               .moonAz = 180,
                               .moonPhase = 0.99,
                               .discRadius = 20,
                               .moonSemiDiameter = 0.25,
                               .rotation = 0,
                               .sunAlt = -30,
                               .sunAz = 0,
                               .sunSemiDiameter = 0.267};
    const QImage image = painted(
        600, 600, [&](QPainter& p, const QSizeF&) { EarthShadow::paintOnDisc(p, near); }, kGrey);
    saveChart(image, QStringLiteral("earth_shadow_on_disc"));
    const Horizontal shadow = EarthShadow::antiSunHorizontal(0, -30, 0.25);
    const double k = 20 / 0.25;
    EXPECT_TRUE(isUmbra(pixel(image, QPointF(300, 300 + (30 - shadow.altDeg) * k))));

    // Phase 0.97 with the shadow far off: drawn 1.05 degrees from the centre, toward it.
    DiscShadowInput far = near;
    far.moonPhase = 0.97;
    far.sunAlt = -10;
    far.sunAz = 20;
    const QImage farImage = painted(
        600, 600, [&](QPainter& p, const QSizeF&) { EarthShadow::paintOnDisc(p, far); }, kGrey);
    const Horizontal farShadow = EarthShadow::antiSunHorizontal(20, -10, 0.25);
    const double beta = std::atan2(-(farShadow.altDeg - 30), farShadow.azDeg - 180);
    EXPECT_TRUE(isUmbra(pixel(farImage, QPointF(300, 300) + QPointF(std::cos(beta), std::sin(beta)) * 1.05 * k)));

    far.moonPhase = 0.5;
    const QImage none = painted(
        600, 600, [&](QPainter& p, const QSizeF&) { EarthShadow::paintOnDisc(p, far); }, kGrey);
    EXPECT_EQ(none, canvas(600, 600, kGrey));
}
