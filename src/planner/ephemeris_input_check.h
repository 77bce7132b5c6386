#pragma once

// The ephemeris page's inputs from outside the engine (the tracked object the pane sends, the
// snapshots it and the engine publish, the site a page is built with) checked before any is
// used: every number finite and within its quantity's range. A refusal logs the source, the
// field and the value once; the caller keeps what it had.

#include "models/celestial_positions.h"
#include "models/tracked_object.h"

#include <QString>

namespace EphemerisInputCheck {

bool isSoundSnapshot(const CelestialPositions& positions, const QString& source);
bool isSoundTrackedObjectUpdate(const TrackedObjectUpdate& update, const QString& source);
bool isSoundSite(double longitude, double latitude, double elevation, const QString& source);

} // namespace EphemerisInputCheck
