#pragma once

#include "camera_pane/pane_frame.h"
#include "models/mount_records.h"
#include "models/tracked_object.h"

#include <QString>

#include <optional>

class PanePositionPolling;
class PaneTracking;
class PaneWatchdog;

// What the GoTo road asks of the pane's selection as it carries a request: to follow it before the
// send, and what follows the send.
class GotoRequestFollower {
public:
    virtual void follow(TrackedObject kind, const GotoRequest& request) = 0;
    virtual void followed(TrackedObject kind) = 0;

protected:
    ~GotoRequestFollower() = default;
};

// The pane's selection follows an object whose GoTo has begun: the selection first, then, once the
// GoTo went out (or the mount points there already), the position polling, the snapshot and the
// listeners. The GoTo road takes a request through it; the pane's own tracking handlers share its
// steps.
class PaneFollower final : public GotoRequestFollower {
public:
    PaneFollower(PaneTracking& tracking, PanePositionPolling& polling, PaneWatchdog& watchdog, PaneFrame& frame);

    // The selection follows a request of this kind (the Sun, the Moon, a planet, a deep-sky object
    // or a star); the Sun and the Moon are told to the snapshot and the listeners at once.
    void follow(TrackedObject kind, const GotoRequest& request) override;
    // After the send: the polling (poll), the snapshot and listeners, the pane rebuilt.
    void followed(TrackedObject kind, bool poll);
    void followed(TrackedObject kind) override { followed(kind, true); }

    // ---- The steps ----
    // The star fields of a named object (a place of 0°, 0° is none and keeps the one before).
    void noteStar(bool isTracking, const std::optional<QString>& name, std::optional<double> ra,
                  std::optional<double> dec);
    void noteDso(bool isTracking, const std::optional<QString>& name, std::optional<double> ra,
                 std::optional<double> dec, const std::optional<QString>& type, std::optional<double> size);
    // The Sun or the Moon, told to the snapshot and the listeners.
    void selectBody(TrackedObject body);
    void selectPlanet(TrackedObject planet);
    void selectDso();
    void selectStar();

private:
    PaneTracking& _tracking;
    PanePositionPolling& _polling;
    PaneWatchdog& _watchdog;
    PaneFrame& _frame;
};
