#pragma once

#include "camera_pane/camera_pane_panels.h"
#include "camera_pane/imager_display_state.h"
#include "camera_pane/imager_frame_notifier.h"
#include "camera_pane/joystick.h"
#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_imaging_device.h"
#include "camera_pane/zoom_controller.h"
#include "device/drift_state.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PaneFocusLoops;
class PanePanels;
class PaneSession;
class PaneTracking;
class PaneWatchdog;
class VantrelState;

// What the pane's chart square holds.
enum class ChartSquareContent { zoomedView, guiderWindow, skyChart };

// The pane's display: the imager or the guider picture, the side the pane stands on, the zoom box
// and its place on the guider's frame, the drift points, the joystick and the main imager
// display's live view. It owns their state and reads and drives the parts built after it once
// connected to them.
class PaneDisplay : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The guider's pictures are asked for while the guider view is active.
        std::function<void(bool)> guiderImageRequests;
    };
    // The parts built after the display that it reads and drives: the open panels, the control
    // lock, the focus loops the joystick's centre button starts and stops, and the Moon's figures.
    struct Links {
        const PanePanels& panels;
        const PaneSession& session;
        PaneFocusLoops& focus;
        const PaneWatchdog& watchdog;
    };

    static constexpr char kFlippedKey[] = "is_flipped";
    static constexpr char kZoomPositionXKey[] = "zoom_position_x";
    static constexpr char kZoomPositionYKey[] = "zoom_position_y";

    PaneDisplay(std::shared_ptr<PaneImagingDevice> imaging, std::shared_ptr<ImagerFrameNotifier> frames,
                const PaneTracking& tracking, PaneFrame& frame, Hooks hooks, QObject* parent = nullptr);
    ~PaneDisplay() override;

    void connectTo(Links links);
    // The pane's start: the imager display's state, the stored side and zoom position.
    void start();
    // The workspace frame's camera flags as the pane passes them at each build and at its own.
    void setInitializedFlags(bool dslrInitialized, bool ccdInitialized);
    bool dslrInitialized() const { return _dslrInitialized; }
    bool ccdInitialized() const { return _ccdInitialized; }

    bool showImager() const { return _showImager; }
    bool isGuiderActive() const { return _isGuiderActive; }
    bool isFlipped() const { return _isFlipped; }
    const std::optional<QPointF>& zoomPosition() const { return _zoomPosition; }
    QPointF zoomOffset() const { return _zoomOffset; }
    void tapImager();
    void tapGuider(QPointF point, bool isStarPickerActive = false);
    // The guider view opens while the device guides or a script's guiding step runs (not once it parks).
    void followGuiding();
    void handleGuiderStateChange(bool active);
    void toggleFlip();

    // The main imager display's live view: restarted when no capture runs, paused while the
    // guider picture is shown. Asynchronous; callers may await them or not.
    QCoro::Task<> reactivateLiveView();
    QCoro::Task<> pauseLiveView();
    // Restarts the live view once the device reports no capture running.
    void reactivateImagerLiveView();
    // What an imager display is built with: the main one with the zoom box, the close-up without.
    ImagerDisplayParams imagerDisplayParams(bool showZoomBox) const;
    PaneImagingDevice& imaging() const { return *_imaging; }
    std::shared_ptr<PaneImagingDevice> imagingDevice() const { return _imaging; }
    // The main imager display reports here when it has drawn the newest picture.
    std::shared_ptr<ImagerFrameNotifier> imagerFrames() const { return _imagerFrames; }

    // The working row: the chart square's content, and the square's side of the joystick.
    ChartSquareContent chartSquareContent() const;
    // Replaces the drift points with the device's before the guider window draws them.
    void refreshDriftPoints();

    JoystickInputs joystickInputs();
    void handleZoomPositionChanged(QPointF position);
    // The star pick of the focus and Bahtinov panels.
    void handleStarPicked(QPointF point);

    ZoomController& zoomController() { return _zoomController; }
    void zoomModeOff();
    DriftState& driftState() { return _driftState; }

private:
    void guarded(const char* what, const std::function<void()>& step);
    void rebuild() { _frame.rebuild(); }
    void loadFlipState();
    void loadZoomPosition();
    void saveZoomPosition();
    void stopImagerLiveView();

    std::shared_ptr<PaneImagingDevice> _imaging;
    std::shared_ptr<ImagerFrameNotifier> _imagerFrames;
    const PaneTracking& _tracking;
    PaneFrame& _frame;
    Hooks _hooks;
    const PanePanels* _panels = nullptr;
    const PaneSession* _session = nullptr;
    PaneFocusLoops* _focus = nullptr;
    const PaneWatchdog* _watchdog = nullptr;
    bool _dslrInitialized = false;
    bool _ccdInitialized = false;
    ZoomController _zoomController;
    DriftState _driftState;
    std::unique_ptr<ImagerDisplayState> _imagerDisplay;

    bool _showImager = true;
    bool _isGuiderActive = false;
    bool _isFlipped = false;
    std::optional<QPointF> _zoomPosition;
    QPointF _zoomOffset;
    JoystickDirection _joystickDirection = JoystickDirection::none;
};
