#pragma once

#include "astronomy/coordinates.h"

#include <optional>

// Geometry of polar alignment. Every vector lives in the horizon frame: x to the north point of
// the horizon, y to the east point, z to the zenith. With the cross product and rotation formula
// below, a positive angle about the celestial pole moves a star westward (the diurnal motion);
// the signs of every routine rely on that. Angles are degrees unless named hours; times are Unix
// seconds. Nothing here keeps state, logs or throws.

struct Vec3 {
    double x = 0.0; // north
    double y = 0.0; // east
    double z = 0.0; // up

    constexpr Vec3() = default;
    constexpr Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(double k) const { return {x * k, y * k, z * k}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }

    constexpr double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3 cross(const Vec3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    double length() const;
    // A zero vector stays as it is rather than turning into not-a-number.
    Vec3 normalized() const;

    static constexpr Vec3 up() { return {0.0, 0.0, 1.0}; }
    static constexpr Vec3 east() { return {0.0, 1.0, 0.0}; }
};

// The error of a mount's right-ascension axis against the celestial pole, degrees.
struct PolarAlignError {
    double altitudeDeg = 0.0; // positive: the axis points too high
    double azimuthDeg = 0.0;  // positive: the axis points east of the pole
    double totalDeg = 0.0;
};

struct RaAxisAdjustment {
    Vec3 axis;
    bool weak = false; // the pointing gives the knobs' motions too little leverage to trust
};

// Knob adjustment can be followed only where a pointing has a clear north or south component.
inline constexpr double kWeakAdjustSensitivity = 0.25;

// Saemundsson's refraction for a true altitude, in arcminutes; none below -1 degree.
double refractionArcmin(double trueAltitudeDeg);

Vec3 horizonVector(double raHours, double decDeg, double lstHours, double latitudeDeg, bool refraction = true);
double localSiderealHours(double unixSeconds, double longitudeDeg);
RaDec precessJ2000ToDate(double raHours, double decDeg, double julianDate);
RaDec precessDateToJ2000(double raHours, double decDeg, double julianDate);
RaDec horizonToJ2000(double latitudeDeg, double longitudeDeg, const Vec3& v, double unixSeconds);
Vec3 solveToHorizon(double latitudeDeg, double longitudeDeg, double decDeg, double raHours, double unixSeconds);
double solveHourAngleDeg(double longitudeDeg, double decDeg, double raHours, double unixSeconds);
Vec3 northCelestialPole(double latitudeDeg);
Vec3 rotateAbout(const Vec3& v, const Vec3& unitAxis, double angleRad);
std::optional<Vec3> fitRaAxis(const Vec3& p1, const Vec3& p2, const Vec3& p3, double latitudeDeg);
double circleRadiusDeg(const Vec3& axis, const Vec3& pointing);
PolarAlignError polarError(const Vec3& axis, double latitudeDeg);
Vec3 alignedPointing(const Vec3& axis, const Vec3& v, double latitudeDeg);
double adjustSensitivity(const Vec3& pointing);
RaAxisAdjustment adjustRaAxis(const Vec3& axis, const Vec3& observed, const Vec3& reference, double nowUnixSeconds,
                              double referenceUnixSeconds);
double recommendedStartDecDeg(double latitudeDeg, double sweepDeg);
