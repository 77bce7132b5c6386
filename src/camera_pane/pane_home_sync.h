#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_tracked.h"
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

class PointingDevice;
class VantrelState;

// Home and sync: the home panel's go-home and sync actions, the mount's home place, and the replay
// of the server's tracking state, so that the pane and the mount's real pointing stay in step. It
// owns the sync mode and the pending home sync; what it needs of the rest of the pane comes through
// its hooks.
class PaneHomeSync : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> rebuild;
        std::function<void(const QString&)> say;
        // A status message that counts down its seconds.
        std::function<void(const QString&, int)> sayCountdown;
        std::function<bool()> shown;
        std::function<VantrelState*()> state;
        std::function<PaneTracked&()> tracked;
        std::function<CelestialPositionsPtr()> inputPositions;
        std::function<CelestialPositionsPtr()> latestPositions;
        std::function<void(const CelestialPositionsPtr&, const CelestialPositionsChanges&)> publish;
        std::function<void(const TrackedObjectUpdate&)> notifyTrackedObjectChanged;
        std::function<TrackedObjectUpdate(TrackedObject, bool shouldActivateTracking)> trackedUpdate;
        std::function<void(bool goHome, bool safetyPark, bool syncMount)> activateHomeMode;
        std::function<void()> forgetTrackedObjects;
        std::function<void()> startPositionPolling;
        std::function<void()> stopPositionPolling;
        // The GoTo road's home: its guards and snapshot, then the GoTo itself (true once it went out).
        std::function<bool()> beginHome;
        std::function<QCoro::Task<bool>(double ra, bool safetyPark)> sendHomeGoto;
        // A GoTo home that begins: a park's refusal is no longer awaited.
        std::function<void()> homeGotoStarting;
        std::function<bool(TrackedObject, std::optional<double> ra, std::optional<double> dec)> gotoNearSun;
        std::function<bool()> sunGotoConfirmed;
        std::function<bool()> sunConfirmationOpen;
        std::function<void(std::function<void()> retry)> confirmSunGoto;
        std::function<void()> armAstapAssist;
        std::function<void()> clearAstapAssist;
        std::function<void(const QString& name, std::optional<double> ra, std::optional<double> dec,
                           std::optional<QString> type, std::optional<double> size, bool resume)>
            trackDso;
        // Resumes following a star (or an object the catalogues may know) the mount already points at.
        std::function<void(const QString& name, std::optional<double> ra, std::optional<double> dec,
                           std::optional<bool> knownDso)>
            resumeStar;
        std::function<void(PanelId)> closePanel;
        std::function<bool(ObjectPanel)> objectPanelOpen;
        std::function<void(ObjectPanel)> closeObjectPanel;
        std::function<PaneDsoLookup(const QString&)> lookupDso;
        std::function<std::optional<TrackedObject>(const QString&)> namedBody;
        std::function<bool(const QString&)> looksLikeDso;
        std::function<bool(TrackedObject)> isSolarSystemPlanet;
        std::function<std::optional<ScriptJob>(const QString&)> scriptJobNamed;
    };

    static inline const QString kHomeNeedsLstText =
        QStringLiteral("Cannot send the mount home yet: waiting for the sidereal time");

    PaneHomeSync(std::shared_ptr<PointingDevice> pointing, Hooks hooks, QObject* parent = nullptr);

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
    // The home place (on the latched side at this sidereal time) lies close enough to the Sun to
    // ask first.
    bool homePlaceNearSun(double lst) const;
    // The sidereal time of the pane's snapshot, else the notifier's; none before one arrived.
    std::optional<double> knownLst() const;

    // ---- The server's tracking state ----
    void onServerTrackingState();
    void replaySlewSnackFromServer();
    // The one server tracking state applied last, for the whole process.
    static void resetAppliedTrackingStateForTests();

    // ---- Adopting what the mount follows ----
    bool isClientTracking(const QString& name) const;
    bool clientHasSkyCoords() const;
    std::pair<std::optional<double>, std::optional<double>> adoptCoords(const ServerTrackingState& state) const;
    void adoptTrackedName(const QString& name, std::optional<double> ra, std::optional<double> dec,
                          std::optional<TrackedObject> kind, std::optional<QString> subtype);

private:
    PaneTracked& tracked() const { return _hooks.tracked(); }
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
    Hooks _hooks;
    bool _homeSyncPending = false;
    bool _isSyncMode = false;
    // The server's tracking state this pane applied last.
    std::optional<ServerTrackingState> _appliedTrackingState;
};
