#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/camera_pane_services.h"
#include "camera_pane/pane_following.h"
#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_tracking.h"
#include "models/celestial_positions.h"
#include "models/mount_records.h"
#include "models/script_job.h"
#include "models/tracked_object.h"
#include "pointing/goto_manager.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class PaneCapture;
class PaneDisplay;
class PanePanels;
class PointingDevice;
class VantrelState;

// The pane's polling of the followed object's place, the tracking limit with its park for a
// setting object, and the device's observing script: the target the script slews to is adopted,
// the controls its session took are given back, and a run it stopped in its capture is ended.
// It owns their state and reaches the pane's other parts directly; the status line and the device's
// state come through its hooks.
class PanePolling : public QObject, public PanePositionPolling {
    Q_OBJECT
public:
    struct Hooks {
        std::function<std::optional<ScriptJob>(const QString&)> scriptJobNamed;
    };

    // What the script's step says to the rest of the pane.
    struct ScriptStep {
        bool capturing = false;
        bool enteredCapture = false;
    };

    // The pane's other parts it reads and changes directly: the tracking, the GoTo manager's limit
    // and park, the panels, the capture controls and the display (the guider view).
    struct Parts {
        PaneTracking& tracking;
        PaneFollowing& following;
        GotoManager& manager;
        PanePanels& panels;
        PaneCapture& capture;
        PaneDisplay& display;
    };

    PanePolling(std::shared_ptr<CameraPaneDevice> device, std::shared_ptr<PointingDevice> pointing, Parts parts,
                PaneFrame& frame, Hooks hooks, QObject* parent = nullptr);

    // ---- Position polling ----
    // Polls the followed object's place and arms the tracking limit for it.
    void startPositionPolling() override;
    void stopPositionPolling() override;
    void onPositionUpdateReceived(const PanePositionUpdate& update);

    // ---- The tracking limit and the park ----
    bool isParkingForSetting() const { return _isParkingForSetting; }
    // False for a viewer; otherwise true unless the device lists users without a controller.
    bool trackingMasterInControl() const;
    // The park cannot go home: the pane follows the setting object no longer and says why.
    void stopTrackingForSetting(const QString& why);

    // ---- The device's script ----
    // The script's state as the pane starts.
    void noteScriptState(const VantrelState& device);
    // A device notification: the script's target, its session's controls and its run followed.
    ScriptStep followScript(const VantrelState& device);
    void releaseScriptSessionControls();
    // A run the pane starts: a stopped script's run no longer waits to be ended.
    void ownRunStarting() { _scriptRunLeftMarked = false; }

private:
    VantrelState* state() const { return _frame.state(); }
    PaneTracked& tracked() const { return _parts.tracking.tracked(); }
    void updateServerTrackedObjectData(const PanePositionUpdate& update);
    void tickTrackingLimit();
    QCoro::Task<> parkForSetting();
    QCoro::Task<> waitUntilMountIdle();
    // catalogueLoaded: a catalogue the target may be in has just arrived.
    void adoptScriptTargetIfNeeded(bool catalogueLoaded = false);
    QCoro::Task<> adoptScriptTargetAfterCatalogues();
    // Ends the run of a script stopped in its capture once the device reports it idle.
    void followScriptRun(bool running, bool capturing, bool wasCapturing);

    std::shared_ptr<CameraPaneDevice> _device;
    std::shared_ptr<PointingDevice> _pointing;
    Parts _parts;
    PaneFrame& _frame;
    Hooks _hooks;

    bool _isParkingForSetting = false;
    // The setting object the park was for, as the status line names it.
    QString _settingName;

    std::optional<QString> _adoptedScriptTarget;
    // What the script's job and the server said of the adopted target's place: a target adopted
    // without coordinates is adopted again only when one of them says something new.
    struct ScriptTargetSources {
        std::optional<double> jobRa, jobDec;
        std::optional<ServerTrackingState> server; // while it names the target
        bool operator==(const ScriptTargetSources& other) const;
    };
    std::optional<ScriptTargetSources> _adoptedScriptSources;
    std::optional<QString> _scriptCatalogueWaitFor;

    bool _lastScriptRunning = false;
    bool _lastScriptCapturing = false;
    // The script's capture run has shown a running clock.
    bool _scriptRunCounted = false;
    // A script ended in its capture step while the device state still marks its run: the device
    // reports the stopped run as idle, which leaves the mark, so the pane ends the run then.
    bool _scriptRunLeftMarked = false;
    bool _releaseGuiderWhenIdle = false;
};
