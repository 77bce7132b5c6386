#pragma once

#include "camera_pane/pane_tracked.h"
#include "camera_pane/pane_tracking.h"
#include "models/goto_road.h"
#include "models/mount_side.h"
#include "models/small_body.h"
#include "models/tracked_object.h"
#include "pointing/goto_manager.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class GotoRequestFollower;
class PointingDevice;

// The pane's tracking state as it stood before a GoTo, put back when the GoTo fails.
struct PaneGotoSnapshot {
    PaneTracked tracked;
    std::optional<MountSide> mountSide;
};

// The camera pane's GoTo road: a request checked for control once at its entry, its target packed
// once, begun (the Sun question, the manager's checks and the pane's snapshot), the pane's state
// changed to follow it, and sent. The pane's own GoTos (its buttons and panels) begin here too.
// The selection follows the request through the follower; the road itself sends it.
class PaneGotoRoad final : public QObject, public GotoRoad {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const SmallBodyEphemeris&)> sendEphemeris;
    };

    PaneGotoRoad(std::shared_ptr<PointingDevice> pointing, GotoManager& manager, PaneTracking& tracking,
                 GotoRequestFollower& follower, Hooks hooks, QObject* parent = nullptr);

    QCoro::Task<GotoOutcome> go(GotoRequest request) override;

    // The start of a GoTo: the Sun question first (near the Sun, asked once it would go out),
    // then the manager's checks and the pane's snapshot.
    GotoOutcome begin(const GotoTarget& target, std::function<void()> retry, GotoControl control = GotoControl::check);

    // The state before the GoTo last begun, until the device answers it.
    const std::optional<PaneGotoSnapshot>& snapshot() const { return _snapshot; }
    // Keeps the pane's selection and the mount's side as they stand now.
    void takeSnapshot();
    // The device accepted the GoTo: its snapshot is kept while a slew of a second or more runs.
    void gotoAccepted(int slewSeconds);
    // The state to put back after a failed GoTo, or one cut off under its slew; none when none was kept.
    std::optional<PaneGotoSnapshot> takeBack();

    // What a request's name is taken for: the Sun, the Moon, a planet, a deep-sky object or a star.
    static TrackedObject kindOf(const GotoRequest& request);

private:
    GotoOutcome take(const GotoRequest& request, bool sunAnswered);

    std::shared_ptr<PointingDevice> _pointing;
    GotoManager& _manager;
    PaneTracking& _tracking;
    GotoRequestFollower& _follower;
    Hooks _hooks;
    std::optional<QCoro::Task<bool>> _send;
    std::optional<PaneGotoSnapshot> _snapshot;
    // The state before the GoTo whose slew runs now: a link lost under it puts the pane back.
    std::optional<PaneGotoSnapshot> _slewSnapshot;
};
