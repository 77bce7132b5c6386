/*
 * Builds short tracks of the Sun and the Moon around the context's current time, either in azimuth
 * and altitude or in right ascension and declination. update() decides whether the stored tracks
 * still serve, clears them if not, and calls one of the two builders. Each builder measures the
 * gap between the displayed place and the computed one at that time, then adds this constant
 * offset to every sample. Both kinds share one _paths object, so building one empties the other.
 */
#include "planner/ephemeris_screen_paths.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/time_scales.h"
#include "planner/ephemeris_routines.h"
#include "planner/ephemeris_screen_sun_moon.h"

#include <chrono>
#include <cmath>

namespace {

constexpr auto kPathsRebuildInterval = std::chrono::seconds(3600);
// Beyond this the drawn bodies would leave their paths during a fast event simulation.
constexpr auto kPathsInstantDrift = std::chrono::minutes(15);
// Samples lie 15 minutes apart with index 3 at the current time, so the track runs from 45 minutes
// before it to 135 minutes after it.
constexpr int kHorizontalPathSamples = 13;
// An odd count gives a middle sample, index 5, that falls exactly on the current time.
constexpr int kEquatorialPathSamples = 11;

double pathValueOrZero(const std::optional<double>& value) {
    return value.value_or(0.0);
}

// Whole hours, halves away from zero.
qint64 pathRoundedHours(double hours) {
    return static_cast<qint64>(std::round(hours));
}

// A path's next azimuth kept within 180° of the last one.
double pathContinuousAzimuth(const QList<double>& azimuths, double az) {
    // After 350° an azimuth of 5° differs by −345° and becomes 365°, so the line goes on instead
    // of jumping back across the chart. Results may therefore lie outside [0, 360).
    if (azimuths.isEmpty()) return az;
    const double d = az - azimuths.last();
    if (d > 180) return az - 360;
    if (d < -180) return az + 360;
    return az;
}

} // namespace

void EphemerisScreenPaths::forget() {
    _horizontalBuiltAt.reset();
    _equatorialBuiltAt.reset();
}

void EphemerisScreenPaths::update(bool equatorial) {
    if (!_context.mounted) return;
    const DateTime now = DateTime::now();
    // A reference, so the assignment further down stamps the member of the requested kind.
    std::optional<DateTime>& builtAt = equatorial ? _equatorialBuiltAt : _horizontalBuiltAt;
    // Empty lists reveal that the other kind was built last; its stamp alone could still look
    // fresh.
    const bool filled = equatorial ? !_paths.moonDec.isEmpty() && !_paths.sunDec.isEmpty()
                                   : !_paths.moonAzimuths.isEmpty() && !_paths.sunAzimuths.isEmpty();
    // Compares the page's time, which a simulation can move, while the hourly limit below runs on
    // the real clock. A jump of 16 minutes in either direction forces a rebuild; exactly 15 does
    // not.
    const bool instantMoved =
        !_engineInstant || std::chrono::abs(_context.currentTime - *_engineInstant) > kPathsInstantDrift;
    if (builtAt && now - *builtAt < kPathsRebuildInterval && filled && !instantMoved) return;
    builtAt = now;
    _engineInstant = _context.currentTime;
    _paths = {};

    // The offsets need the Moon's displayed place, so it is computed before a builder reads it.
    if (!_sunMoon.moon().az || !_sunMoon.moon().alt) _sunMoon.updateMoonPosition();
    const double jd = _context.julianDateNow();
    const double lst = EphemerisRoutines::localSiderealTime(jd, _context.longitude);
    if (equatorial)
        _buildEquatorial(jd);
    else
        _buildHorizontal(jd, lst);
}

void EphemerisScreenPaths::_buildHorizontal(double jd, double lst) {
    using R = EphemerisRoutines;
    const EphemerisSky& sky = *_context.sky;
    const SunPosition sunNow = sky.sun(jd);
    const MoonPosition moonNow = sky.geocentricMoon(jd);
    const Horizontal sunNowH = R::calculateSunAltAz(sunNow.raHours, sunNow.decDeg, lst, _context.latitude);
    const Horizontal moonNowH = R::calculateSunAltAz(moonNow.raHours, moonNow.decDeg, lst, _context.latitude);
    // A displayed altitude of 30.5° against a computed 30.2° gives 0.3°, which is then added to
    // each sample.
    const double sunAltOffset = pathValueOrZero(_sunMoon.sun().alt) - sunNowH.altDeg;
    double sunAzOffset = pathValueOrZero(_sunMoon.sun().az) - sunNowH.azDeg;
    // Takes the short way round north: displayed 1° minus computed 359° is −358°, which becomes
    // 2°.
    if (std::abs(sunAzOffset) > 180) sunAzOffset += sunAzOffset > 0 ? -360 : 360;
    const double moonAltOffset = pathValueOrZero(_sunMoon.moon().alt) - moonNowH.altDeg;
    const double moonAzOffset = R::foldDegrees(pathValueOrZero(_sunMoon.moon().az) - moonNowH.azDeg);

    const int centre = kHorizontalPathSamples / 4;
    for (int i = 0; i < kHorizontalPathSamples; ++i) {
        const DateTime t = _context.currentTime + std::chrono::minutes(15 * (i - centre));
        const double jdT = R::calculateJulianDate(t.toUtc());
        const double lstT = R::localSiderealTime(jdT, _context.longitude);

        const SunPosition sun = sky.sun(jdT);
        const Horizontal sunH = R::calculateSunAltAz(sun.raHours, sun.decDeg, lstT, _context.latitude);
        // Reduced to one turn first, then unwrapped against the previous point; the unwrapping
        // corrects by a single turn only.
        const double sunAz = pathContinuousAzimuth(_paths.sunAzimuths, reduceDegrees(sunH.azDeg + sunAzOffset));
        // Read before this sample is appended, so it is the previous point; it stays empty for the
        // first sample. Azimuth and altitude are appended in pairs, which keeps the two last()
        // values together.
        std::optional<Horizontal> last;
        if (!_paths.sunAzimuths.isEmpty()) last = Horizontal{_paths.sunAltitudes.last(), _paths.sunAzimuths.last()};
        const Horizontal sunPoint = R::adjustSunCoordinates(i, sunAz, sunH.altDeg + sunAltOffset, last);
        _paths.sunAzimuths.append(sunPoint.azDeg);
        _paths.sunAltitudes.append(sunPoint.altDeg);

        const MoonPosition moon = sky.geocentricMoon(jdT);
        const Horizontal moonH = R::calculateSunAltAz(moon.raHours, moon.decDeg, lstT, _context.latitude);
        _paths.moonAzimuths.append(
            pathContinuousAzimuth(_paths.moonAzimuths, reduceDegrees(moonH.azDeg + moonAzOffset)));
        _paths.moonAltitudes.append(moonH.altDeg + moonAltOffset);
    }
}

void EphemerisScreenPaths::_buildEquatorial(double jd) {
    const EphemerisSky& sky = *_context.sky;
    const SunPosition sunNow = sky.sun(jd);
    const MoonPosition moonNow = sky.geocentricMoon(jd);
    // The Moon's displayed place is topocentric, so its offsets carry the parallax.
    const double sunRaOffset = pathValueOrZero(_sunMoon.sun().ra) - sunNow.raHours;
    const double sunDecOffset = pathValueOrZero(_sunMoon.sun().dec) - sunNow.decDeg;
    const double moonRaOffset = pathValueOrZero(_sunMoon.moon().ra) - moonNow.raHours;
    const double moonDecOffset = pathValueOrZero(_sunMoon.moon().dec) - moonNow.decDeg;

    const int centre = kEquatorialPathSamples / 2;
    // Ten steps of 28.8 hours span twelve days, six on each side.
    const double sunStepHours = 288.0 / (kEquatorialPathSamples - 1);
    // Ten steps of 2.4 hours span one day. Rounded to whole hours, the samples after the centre
    // fall at 2, 5, 7, 10 and 12 hours, so the spacing alternates between 2 and 3.
    const double moonStepHours = 24.0 / (kEquatorialPathSamples - 1);
    for (int i = 0; i < kEquatorialPathSamples; ++i) {
        const int k = i - centre;
        const DateTime sunT = _context.currentTime + std::chrono::hours(pathRoundedHours(sunStepHours * k));
        const SunPosition sun = sky.sun(EphemerisRoutines::calculateJulianDate(sunT.toUtc()));
        _paths.sunDec.append(sun.decDeg + sunDecOffset);
        // The offset can push a value past 24 h or below 0 h, hence the reduction. Unlike the
        // azimuths, right ascension is not unwrapped and may drop from near 24 to near 0 between
        // samples.
        _paths.sunRA.append(reduceHours(sun.raHours + sunRaOffset));

        const DateTime moonT = _context.currentTime + std::chrono::hours(pathRoundedHours(moonStepHours * k));
        const MoonPosition moon = sky.geocentricMoon(EphemerisRoutines::calculateJulianDate(moonT.toUtc()));
        _paths.moonDec.append(moon.decDeg + moonDecOffset);
        _paths.moonRA.append(reduceHours(moon.raHours + moonRaOffset));
    }
}
