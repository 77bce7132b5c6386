#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/pane_following.h"
#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_tracking.h"
#include "models/celestial_positions.h"
#include "models/mount_records.h"
#include "models/script_job.h"
#include "models/tracked_object.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class GotoManager;
class PanePanels;
class PointingDevice;
class VantrelState;

// Home and sync: the home panel's go-home and sync actions, the mount's home place, and the replay
// of the server's tracking state, so that the pane and the mount's real pointing stay in step. It
// owns the sync mode and the pending home sync, and reads and changes the pane's tracking; the
// status line and the device's state come through its hooks.
class PaneHomeSync : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<ScriptJob>(const QString&)> scriptJobNamed;
    };

    static inline const QString kHomeNeedsLstText =
        QStringLiteral("Cannot send the mount home yet: waiting for the sidereal time");

    PaneHomeSync(std::shared_ptr<PointingDevice> pointing, PaneTracking& tracking, PaneFollowing& following,
                 GotoManager& manager, PanePositionPolling& polling, PanePanels& panels, PaneFrame& frame, Hooks hooks,
                 QObject* parent = nullptr);

    // ---- The home panel ----
    void handleGoHomeFromView();
    void handleStartSyncFromView();
    void handleSyncStarFromView(const QString& name, double ra, double dec, bool notifyServer = true,
                                std::optional<TrackedObject> serverKind = std::nullopt);
    void handlePlateSolveSyncFromView();
    bool isSyncMode() const { return _isSyncMode; }
    bool homeSyncPending() const { return _homeSyncPending; }

    // ---- Home ----
    // Marks the mount's reference at home (the east horizon); waits for the sidereal time when
    // none is known yet.
    QCoro::Task<> syncHomePositionToMount();
    QCoro::Task<> sendMountToHomePosition(bool safetyPark);

    // ---- The server's tracking state ----
    void onServerTrackingState();
    void replaySlewSnackFromServer();
    // The one server tracking state applied last, for the whole process.
    static void resetAppliedTrackingStateForTests();

private:
    PaneTracked& tracked() const { return _tracking.tracked(); }
    TrackedObject resolveSyncTargetKind(const QString& name, std::optional<TrackedObject> serverKind) const;
    void applyServerTrackingState(const ServerTrackingState& state);
    // Two tracking states that say the mount does the same thing.
    static bool sameMountActivity(const ServerTrackingState& a, const ServerTrackingState& b);
    // The server's pointing into a new snapshot, as not tracking.
    void publishServerPointing(const QString& name, double ra, double dec);
    void publishServerPointing(const ServerTrackingState& state, const QString& name) {
        publishServerPointing(name, state.pointingRa, state.pointingDec);
    }

    std::shared_ptr<PointingDevice> _pointing;
    PaneTracking& _tracking;
    PaneFollowing& _following;
    GotoManager& _manager;
    PanePositionPolling& _polling;
    PanePanels& _panels;
    PaneFrame& _frame;
    Hooks _hooks;
    bool _homeSyncPending = false;
    bool _isSyncMode = false;
    // The server's tracking state this pane applied last.
    std::optional<ServerTrackingState> _appliedTrackingState;
};
