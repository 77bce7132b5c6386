#pragma once

#include "models/mount_records.h"
#include "models/tracked_object.h"

#include <QString>

#include <optional>
#include <utility>

// What the parts that adopt what the mount does ask of the pane's tracking handlers: follow an
// object (its GoTo begun, checked and sent unless the mount already points at it) or go home.
class PaneFollowing {
public:
    // Follows a deep-sky object; resume: the mount points at it already and nothing is sent.
    virtual void followDso(const QString& name, std::optional<double> ra, std::optional<double> dec,
                           std::optional<QString> type, std::optional<double> size, bool resume) = 0;
    // Resumes following a star (or an object the catalogues may know) the mount already points at.
    virtual void resumeStar(const QString& name, std::optional<double> ra, std::optional<double> dec,
                            std::optional<bool> knownDso) = 0;
    // False when the planet's GoTo did not begin.
    virtual bool followPlanet(bool isTracking, std::optional<TrackedObject> planet) = 0;
    virtual void activateHomeMode(bool goHome, bool safetyPark, bool syncMount) = 0;

protected:
    ~PaneFollowing() = default;
};

// The polling of the followed object's place, as the parts that change what the pane follows start
// and stop it.
class PanePositionPolling {
public:
    // Polls the followed object's place and arms the tracking limit for it.
    virtual void startPositionPolling() = 0;
    virtual void stopPositionPolling() = 0;

protected:
    ~PanePositionPolling() = default;
};

// Where the server's state says the mount points: its target, else the catalogues' place for the
// name, else its pointing; none for 0°, 0°.
std::pair<std::optional<double>, std::optional<double>> adoptedCoords(const ServerTrackingState& state);
// Follows what the mount follows by its name, as the server's kind and subtype say it.
void adoptTrackedName(PaneFollowing& following, const QString& name, std::optional<double> ra,
                      std::optional<double> dec, std::optional<TrackedObject> kind, std::optional<QString> subtype);
