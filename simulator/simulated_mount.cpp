/*
 * Works out where a simulated telescope points at any given time, without a timer of its own. The
 * state is a pointing vector with the time it was valid, plus at most one slew; pointing()
 * computes the present direction from these, and the position, altitude and status queries build
 * on it. Methods that change the motion first call settle(), which folds the elapsed motion into
 * the stored pointing. Callers pass the time in, and it should not run backwards between calls.
 */
#include "simulated_mount.h"

#include "astronomy/time_scales.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMountDegToRad = M_PI / 180.0;

// Taken with atan2, the angle stays accurate for tiny separations, where acos of the dot product
// would lose digits; the vectors need not be unit length.
double mountAngleBetween(const Vec3& a, const Vec3& b) {
    return std::atan2(a.cross(b).length(), a.dot(b));
}

// Along the great circle from a to b.
Vec3 mountSlerp(const Vec3& a, const Vec3& b, double f) {
    // For coinciding directions the sine would be a division by zero, so the end point is returned
    // directly.
    const double angle = mountAngleBetween(a, b);
    if (angle < 1e-12) return b;
    const double s = std::sin(angle);
    return (a * (std::sin((1 - f) * angle) / s) + b * (std::sin(f * angle) / s)).normalized();
}

// The offset's right ascension is on the sky (hours of a great circle), so it stays the same
// distance at every declination.
RaDec mountOffsetBy(RaDec position, RaDec offset, double sign) {
    // At declination 60° the cosine is 0.5, so 0.01 h on the sky becomes 0.02 h of right
    // ascension. The floor of 0.05, reached near 87°, keeps the quotient finite at the pole.
    const double cosDec = std::max(0.05, std::cos(position.decDeg * kMountDegToRad));
    return {floorMod(position.raHours + sign * offset.raHours / cosDec, 24.0),
            std::clamp(position.decDeg + sign * offset.decDeg, -90.0, 90.0)};
}

} // namespace

SimulatedMount::SimulatedMount(const Settings& settings, double startHourAngleDeg, double startDecDeg, double now)
    : _settings(settings), _modelError(settings.gotoError) {
    // Built so that asin of the axis's east and up components are the azimuth error and the
    // latitude plus the altitude error, as the polar-alignment geometry measures them.
    const double y = std::sin(settings.polarAzArcmin / 60.0 * kMountDegToRad);
    // At latitude 50° with an altitude error of 60 arcminutes, the axis stands 51° high.
    const double z = std::sin((settings.latitude + settings.polarAltArcmin / 60.0) * kMountDegToRad);
    _axis = {std::sqrt(std::max(0.0, 1.0 - y * y - z * z)), y, z};
    _pointing = horizonVector(-startHourAngleDeg / 15.0, startDecDeg, 0.0, settings.latitude, false).normalized();
    _since = now;
    _tracking = false;
    _home = true;
    _targetName = QStringLiteral("home");
}

// Changes no state, so it may be asked for any moment from the last change on. A finished slew may
// still be marked as under way here; the tracking since its end is then added on the fly.
Vec3 SimulatedMount::pointing(double now) const {
    auto tracked = [&](const Vec3& p, double since, bool on) {
        return on ? rotateAbout(p, _axis, (now - since) * kSiderealRadPerSec) : p;
    };
    if (_slewing) {
        // A slew of 11 s with 1 s of settling moves for 10 s, stands on the target for 1 s, and
        // tracks from second 11, however late the question comes.
        const double moving = std::max(0.0, _slewSeconds - _slewSettle);
        const double end = _slewStart + _slewSeconds;
        if (now < _slewStart + moving)
            return mountSlerp(_slewFrom, _slewTo, moving > 0 ? (now - _slewStart) / moving : 1);
        if (now < end) return _slewTo;
        return tracked(_slewTo, end, _trackAfterSlew);
    }
    return tracked(_pointing, _since, _tracking);
}

// Afterwards _pointing is valid at now and no slew is active. A slew still under way is cut short
// at the point it has reached.
void SimulatedMount::settle(double now) {
    if (_slewing && now >= _slewStart + _slewSeconds) {
        // Tracking counts from the end of the slew and not from now, so a late call loses no
        // sidereal motion.
        const double end = _slewStart + _slewSeconds;
        _pointing = _slewTo;
        _since = end;
        _tracking = _trackAfterSlew;
        _slewing = false;
    }
    _pointing = pointing(now);
    _since = now;
    _slewing = false;
}

// A correction of under an arcminute needs no settling.
double SimulatedMount::settleFor(double degrees) const {
    // Both goTo's estimate and startSlew use this, so they agree on the settling time.
    return degrees * 60 < 1 ? 0 : _settings.settleSeconds;
}

SimulatedMount::GotoAnswer SimulatedMount::startSlew(const Vec3& to, double now, bool trackAfter) {
    // Read before the slew fields are overwritten, since a running slew is computed from them. A
    // new slew thus starts from wherever the old one had got to.
    const Vec3 from = pointing(now);
    settle(now);
    const double degrees = mountAngleBetween(from, to) / kMountDegToRad;
    _slewFrom = from;
    _slewTo = to;
    _slewStart = now;
    _slewSettle = settleFor(degrees);
    // 40° at 4° per second with 1 s of settling takes 11 s.
    _slewSeconds = degrees / _settings.slewDegPerSec + _slewSettle;
    _slewing = true;
    _trackAfterSlew = trackAfter;
    return {true, _slewSeconds, {}};
}

SimulatedMount::GotoAnswer SimulatedMount::goTo(const QString& name, RaDec target, double now) {
    const Vec3 there = solveToHorizon(_settings.latitude, _settings.longitude, target.decDeg, target.raHours, now);
    const double altitude = std::asin(std::clamp(there.normalized().z, -1.0, 1.0)) / kMountDegToRad;
    // A refusal comes before any change, so a slew or tracking in progress carries on.
    if (altitude < _settings.horizonDeg) {
        return {false, -1, QStringLiteral("%1 is below the horizon (altitude %2°)").arg(name).arg(altitude, 0, 'f', 1)};
    }
    const RaDec landing = mountOffsetBy(target, _modelError, +1);
    // Aim where the target will be when the slew ends: the travel is found from where it is now.
    Vec3 aim = solveToHorizon(_settings.latitude, _settings.longitude, landing.decDeg, landing.raHours, now);
    const double degrees = mountAngleBetween(pointing(now), aim) / kMountDegToRad;
    const double seconds = degrees / _settings.slewDegPerSec + settleFor(degrees);
    aim = solveToHorizon(_settings.latitude, _settings.longitude, landing.decDeg, landing.raHours, now + seconds);
    GotoAnswer answer = startSlew(aim, now, true);
    _home = false;
    _targetName = name;
    // The position asked for is kept, not the landing point with the model error added.
    _target = target;
    answer.message = QStringLiteral("Slewing to %1").arg(name);
    return answer;
}

SimulatedMount::GotoAnswer SimulatedMount::goHome(double now) {
    GotoAnswer answer = startSlew(Vec3::east(), now, false);
    _home = true;
    _targetName = QStringLiteral("home");
    _target.reset();
    answer.message = QStringLiteral("Slewing to Home");
    return answer;
}

SimulatedMount::GotoAnswer SimulatedMount::rotateAxis(double degrees, double now) {
    const Vec3 from = pointing(now);
    // The axis turn only fixes the end point; the way there is startSlew's great circle. Tracking
    // follows even if the mount stood still before.
    const Vec3 to = rotateAbout(from, _axis, degrees * kMountDegToRad);
    GotoAnswer answer = startSlew(to, now, true);
    answer.message = QStringLiteral("Rotating %1° in hour angle").arg(degrees, 0, 'f', 1);
    return answer;
}

void SimulatedMount::sync(RaDec claimed, double now) {
    settle(now);
    const RaDec sky = skyPosition(now);
    double dRa = sky.raHours - claimed.raHours;
    // Takes the short way round: sky at 0.1 h and a claim of 23.9 h give +0.2 h, not -23.8 h.
    dRa = floorMod(dRa + 12.0, 24.0) - 12.0;
    // A claim that matches the true pointing leaves zero error; a claim that is off becomes the
    // new error. The cosine turns right ascension into the on-sky hours that mountOffsetBy
    // expects.
    _modelError = {dRa * std::cos(claimed.decDeg * kMountDegToRad), sky.decDeg - claimed.decDeg};
    _synced = true;
}

void SimulatedMount::syncHome(double now) {
    // The home mark is only as good as the mount's model: its pointing error stays.
    settle(now);
    _synced = true;
    _home = true;
    _tracking = false;
    _targetName = QStringLiteral("home");
    _target.reset();
}

void SimulatedMount::turnKnobs(double azimuthArcmin, double altitudeArcmin, double now) {
    // Motion up to now belongs to the old axis and must be folded in before the axis turns. The
    // same rotation is then applied to both vectors, so the tube keeps its angle to the axis.
    settle(now);
    const double az = azimuthArcmin / 60.0 * kMountDegToRad;
    const double alt = altitudeArcmin / 60.0 * kMountDegToRad;
    // The altitude knob tilts about the east point, which lifts the north end of the axis.
    _axis = rotateAbout(rotateAbout(_axis, Vec3::up(), az), Vec3::east(), -alt).normalized();
    _pointing = rotateAbout(rotateAbout(_pointing, Vec3::up(), az), Vec3::east(), -alt).normalized();
}

RaDec SimulatedMount::skyPosition(double now) const {
    return horizonToJ2000(_settings.latitude, _settings.longitude, pointing(now), now);
}

RaDec SimulatedMount::reportedPosition(double now) const {
    // Subtracts what goTo added, so after a GoTo the mount reports about the target even though
    // the tube stands beside it.
    return mountOffsetBy(skyPosition(now), _modelError, -1);
}

double SimulatedMount::altitudeDeg(double now) const {
    return std::asin(std::clamp(pointing(now).normalized().z, -1.0, 1.0)) / kMountDegToRad;
}

double SimulatedMount::azimuthDeg(double now) const {
    const Vec3 p = pointing(now);
    // North is 0° and east 90°; the wrap turns the -90° of due west into 270°.
    return floorMod(std::atan2(p.y, p.x) / kMountDegToRad, 360.0);
}

SimulatedMount::Status SimulatedMount::status(double now) const {
    if (_slewing && now < _slewStart + _slewSeconds) return Status::slewing;
    // Queries do not fold a finished slew, so its own tracking flag counts until settle() has run.
    const bool tracking = _slewing ? _trackAfterSlew : _tracking;
    return tracking ? Status::tracking : Status::idle;
}

double SimulatedMount::slewSecondsLeft(double now) const {
    return _slewing ? std::max(0.0, _slewStart + _slewSeconds - now) : 0.0;
}

bool SimulatedMount::pointsEast(double now) const {
    return pointing(now).y > 0;
}

PolarAlignError SimulatedMount::polarError() const {
    // The leading :: reaches the free function; without it the name would find this member.
    return ::polarError(_axis, _settings.latitude);
}
