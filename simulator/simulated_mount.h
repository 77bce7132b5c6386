#pragma once

#include "astronomy/coordinates.h"
#include "astronomy/polar_align_math.h"

#include <QString>

#include <optional>

// A German equatorial mount whose right-ascension axis stands off the pole by a settable altitude
// and azimuth error. It slews at a finite rate along the great circle to its target, then tracks
// by turning about its own axis at the sidereal rate, so a misaligned mount drifts off the sky as
// a real one does. Its GoTos land off target by its pointing-model error until a sync removes it.
// Positions are J2000 (hours, degrees); times are Unix seconds; vectors are in the horizon frame
// of the polar-alignment geometry.
class SimulatedMount {
public:
    static constexpr double kSiderealRadPerSec = 7.292115857915991e-5;

    struct Settings {
        double latitude = 0;
        double longitude = 0;
        double slewDegPerSec = 4;
        double settleSeconds = 1;
        double horizonDeg = 0;
        double polarAltArcmin = 0;
        double polarAzArcmin = 0;
        RaDec gotoError; // on the sky (hours of a great circle, degrees), added to every target until a sync
    };

    enum class Status { idle = 0, tracking = 1, slewing = 2 };

    struct GotoAnswer {
        bool accepted = false;
        double seconds = 0;
        QString message;
    };

    SimulatedMount(const Settings& settings, double startHourAngleDeg, double startDecDeg, double now);

    // Starts a slew to a J2000 position; refused below the horizon.
    GotoAnswer goTo(const QString& name, RaDec target, double now);
    // Slews to the home position (the east point of the horizon) and stops tracking.
    GotoAnswer goHome(double now);
    // Turns about the mount's own axis by degrees of hour angle (the polar-alignment rotations).
    GotoAnswer rotateAxis(double degrees, double now);
    // The mount takes the position as its present pointing: the pointing-model error is gone.
    // Home syncs only mark home.
    void sync(RaDec claimed, double now);
    void syncHome(double now);
    // The user's turn of the azimuth and altitude knobs (arcminutes), axis and tube together.
    void turnKnobs(double azimuthArcmin, double altitudeArcmin, double now);

    // Where the tube points on the sky, and what the mount reports (its model's idea of it).
    RaDec skyPosition(double now) const;
    RaDec reportedPosition(double now) const;
    Vec3 pointing(double now) const;
    double altitudeDeg(double now) const;
    double azimuthDeg(double now) const;
    Status status(double now) const;
    double slewSecondsLeft(double now) const;
    bool isSynced() const { return _synced; }
    bool atHome() const { return _home; }
    const QString& targetName() const { return _targetName; }
    std::optional<RaDec> target() const { return _target; }
    bool pointsEast(double now) const;

    // The axis's error against the pole now, arcminutes.
    PolarAlignError polarError() const;
    const Vec3& axis() const { return _axis; }
    const Settings& settings() const { return _settings; }

private:
    GotoAnswer startSlew(const Vec3& to, double now, bool trackAfter);
    double settleFor(double degrees) const;
    void settle(double now); // folds a finished slew or tracking so far into the pointing

    Settings _settings;
    Vec3 _axis;
    Vec3 _pointing; // at _since
    double _since = 0;
    bool _tracking = false;
    bool _synced = false;
    bool _home = false;
    RaDec _modelError; // added to every target, taken off what is reported, until a sync
    QString _targetName;
    std::optional<RaDec> _target;
    // The slew under way.
    bool _slewing = false;
    Vec3 _slewFrom;
    Vec3 _slewTo;
    double _slewStart = 0;
    double _slewSeconds = 0;
    double _slewSettle = 0; // of _slewSeconds, spent still at the end
    bool _trackAfterSlew = true;
};
