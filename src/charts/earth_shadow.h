#pragma once

#include "astronomy/coordinates.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class ChartTextPainter;
class QPainter;

// The Earth's umbra and penumbra at the Moon's distance, placed on a sky chart. Angles in degrees,
// right ascensions and sidereal time in hours, heights in kilometres, screen values in logical
// pixels, the phase as the Moon's illuminated fraction. Nothing here keeps state, logs or throws.

// The equatorial place of an alt-az one, without refraction; right ascension in [0, 24).
RaDec raDecFromAltAz(double az, double alt, double lst, double latitude);

struct ShadowRadii {
    double penumbra = 0.0;
    double umbra = 0.0;
};

// Takes (declination, right ascension in hours, size) to a screen point.
using EquatorialProjection = std::function<QPointF(double dec, double raHours, const QSizeF& size)>;
// Takes (azimuth, altitude, size) to a screen point.
using HorizontalProjection = std::function<QPointF(double az, double alt, const QSizeF& size)>;

struct EquatorialShadowInput {
    double latitude = 0.0;
    double lst = 0.0;
    double moonDec = 0.0;
    double moonPhase = 0.0;
    double moonRA = 0.0;
    double moonSemiDiameter = 0.0;
    double sunDec = 0.0;
    double sunRA = 0.0;
    double sunSemiDiameter = 0.0;
    double altitude = 0.0; // the observer's height, km
};

struct HorizontalShadowInput {
    double heightKm = 0.0;
    double latitude = 0.0;
    double lst = 0.0;
    double moonAlt = 0.0;
    double moonAz = 0.0;
    double moonPhase = 0.0;
    double moonSemiDiameter = 0.0;
    double sunAlt = 0.0;
    double sunAz = 0.0;
    double sunSemiDiameter = 0.0;
    // Where the chart drew the Moon; the shadow keeps its offset from that point.
    std::optional<QPointF> drawnMoon = std::nullopt;
    double fovDeg = 10.0;
    bool showLabel = true;
    // Given together: the shadow then follows the Moon's parallax for the site.
    std::optional<double> sunDec = std::nullopt;
    std::optional<double> sunRA = std::nullopt;
};

struct DiscShadowInput {
    QPointF discCenter;
    double moonAlt = 0.0;
    double moonAz = 0.0;
    double moonPhase = 0.0;
    double discRadius = 0.0; // px
    double moonSemiDiameter = 0.0;
    double rotation = 0.0; // radians
    double sunAlt = 0.0;
    double sunAz = 0.0;
    double sunSemiDiameter = 0.0;
};

class EarthShadow {
public:
    static constexpr double kMoonRadiusKm = 1737.1;
    static constexpr double kEarthRadiusKm = 6378.137;
    static constexpr double kEccentricitySquared = 0.0066943799901413165;
    static constexpr double kParallaxPerSemiDiameter = 3.671715502849577;
    static constexpr double kSolarParallax = 0.002442777777777778;
    static constexpr double kEnlargement = 1.02;
    static constexpr double kNearnessLimit = 3.0;
    static constexpr double kPhaseLimit = 0.96;
    static constexpr double kDiscDistanceWhenFar = 1.05;

    // With `labels`, the shadow's label is one of that paint's labels, which others keep off.
    static void paintFromEquatorial(QPainter& canvas, QPointF drawnMoon, const QSizeF& size,
                                    const EquatorialProjection& projection, const EquatorialShadowInput& in,
                                    ChartTextPainter* labels = nullptr);
    static void paintFromHorizontal(QPainter& canvas, const QSizeF& size, const HorizontalProjection& projection,
                                    const HorizontalShadowInput& in, ChartTextPainter* labels = nullptr);
    static void paintOnDisc(QPainter& canvas, const DiscShadowInput& in);
    // Draws the discs at a given centre when the penumbra reaches into (0, 0)..size.
    static void paintObject(QPainter& canvas, QPointF center, const QSizeF& size, double moonSemiDiameter,
                            double pixelsPerDegree, double sunSemiDiameter, bool showLabel = true,
                            ChartTextPainter* labels = nullptr);

    static ShadowRadii shadowRadii(double moonSemiDiameter, double sunSemiDiameter);
    static RaDec antiSunEquatorial(double sunRA, double sunDec);
    static Horizontal antiSunHorizontal(double sunAz, double sunAlt, double moonSemiDiameter);
    // The topocentric place of a point at the Moon's distance.
    static RaDec applyMoonParallax(double heightKm, double dec, double latitude, double lst, double moonSemiDiameter,
                                      double ra);
    // The charts' conversion of catalogue positions: a small refraction term above -2 degrees, the
    // altitude rounded to 0.01 degree.
    static Horizontal altAzFromRaDec(double dec, double latitude, double lst, double ra);
    // The altitude's refraction term in degrees; 0 at -2 degrees and below.
    static double refractionTerm(double altitude);
    static double angularSepEquatorial(double ra1, double dec1, double ra2, double dec2);
    static double angularSepHorizontal(double az1, double alt1, double az2, double alt2);

    // True when a disc of the radius around the centre reaches into the bounds.
    static bool discOnScreen(QPointF center, const QRectF& bounds, double radius);
    // The shadow's centre: the drawn Moon (else the projected one) plus the projected offset.
    static QPointF lockedCenter(std::optional<QPointF> drawnMoon, QPointF moonPoint, QPointF shadowPoint);

private:
    static void _paintObjectIn(QPainter& canvas, QPointF center, const QRectF& bounds, double moonSemiDiameter,
                               double pixelsPerDegree, double sunSemiDiameter, bool showLabel,
                               ChartTextPainter* labels = nullptr);
};
