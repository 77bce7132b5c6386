#pragma once

#include "models/celestial_positions.h"
#include "models/tracked_object.h"
#include "planner/ephemeris_screen_context.h"

#include <QString>

#include <optional>

// The deep-sky object and the star of the ephemeris page: the one followed has its place of date
// and its next rise, transit and set; the other keeps only what a display was given.
class EphemerisScreenFixedObjects {
public:
    // Type and size belong to the object, distance to the star.
    struct FixedObjectState {
        std::optional<QString> name;
        std::optional<double> ra, dec, alt, az, ha;
        std::optional<QString> type;
        std::optional<double> size, distance;
        std::optional<DateTime> riseTime, transitTime, setTime, refreshedAt;
        std::optional<double> riseAz, setAz;
    };

    explicit EphemerisScreenFixedObjects(EphemerisScreenContext& context) : _context(context) {}

    const FixedObjectState& dso() const { return _dso; }
    const FixedObjectState& star() const { return _star; }

    // The followed one's place of date, and its events when the refresh policy says they are due.
    void update();
    void forgetRefreshStamps();
    // Of the star and the deep-sky object the one not followed is forgotten.
    void forgetTheOneNotFollowed();
    // What a caller gives of the followed one; its events are due again when its place changed.
    void adoptUpdate(const TrackedObjectUpdate& c);
    // The followed one's name and place as a published snapshot has them.
    void adoptFollowed(const CelestialPositions& positions);

    void adoptSnapshot(const CelestialPositions& p);
    void fillSnapshot(CelestialPositions& p) const;

private:
    void _update(FixedObjectState& object);

    EphemerisScreenContext& _context;
    FixedObjectState _dso;
    FixedObjectState _star;
};
