#pragma once

#include "camera_pane/camera_pane_capture.h"
#include "camera_pane/camera_pane_services.h"
#include "camera_pane/pane_frame.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PaneCapture;
class PaneTracking;
class VantrelState;

// The device's exposure watchdog for time-lapse runs (the programmed auto-exposure), the Moon's
// bright-limb angle it reads, and the moon-disc dry run that shows the watchdog's readings when no
// imaging camera is known. It owns what was sent and seen of them and reads the parts it follows.
class PaneWatchdog : public QObject {
    Q_OBJECT
public:
    // The snapshot's figures the watchdog reads (hours and degrees; the phase as a fraction).
    struct Sky {
        double moonPhase = 0, moonElongation = 0, moonWaxing = 0, moonSemiDiameter = 0;
        double moonRA = 0, moonDec = 0, sunRA = 0, sunDec = 0, sunAlt = 0;
    };

    PaneWatchdog(std::shared_ptr<CameraPaneDevice> device, std::shared_ptr<CameraPaneCapture> capture,
                 const PaneTracking& tracking, const PaneCapture& captureControls, PaneFrame& frame,
                 QObject* parent = nullptr);

    // The device's watchdog mode for a scene profile.
    static int watchdogModeForProfile(int profile);
    bool showMoonDiscOverlay() const;
    bool moonDiscDryRunActive() const { return _moonDiscDryRunActive; }
    // The Moon's bright-limb angle in radians, as the exposure watchdog reads it.
    double moonIlluminationAngle() const;
    // The angle into the device state, and to the device while its guide watchdog is on.
    void publishMoonIlluminationAngle();

    // The stored programmed settings into the device state at the pane's start.
    void loadProgrammedSettings();
    // A time-lapse's capture began: the watchdog is armed for the device's profile.
    QCoro::Task<> applyProgrammedForTimelapse();
    // Arms or disarms the watchdog as the device's capture and profile now want it.
    void syncProgrammedWatchdogIfNeeded();
    void refreshMoonDiscDryRun();
    // Notes the device's profile and watchdog switches; true when they changed since last noted.
    bool noteSettingsSeen(const VantrelState& device);

private:
    // The snapshot's figures as the tracking part copied them.
    Sky copiedSky() const;
    VantrelState* state() const { return _frame.state(); }
    bool shouldArmProgrammed() const;
    bool noImagerCamera() const;
    // True once the device took the setting.
    QCoro::Task<bool> armExposureWatchdog(bool enable);
    QCoro::Task<> runMoonDiscDryRun();
    QCoro::Task<> loadProgrammedSettingsAndSync();

    std::shared_ptr<CameraPaneDevice> _device;
    std::shared_ptr<CameraPaneCapture> _capture;
    const PaneTracking& _tracking;
    const PaneCapture& _captureControls;
    PaneFrame& _frame;

    std::optional<bool> _programmedArmed;
    int _programmedProfileSent = 0;
    double _lastIlluminationAngleSent = 0;
    std::optional<QString> _moonDiscDryRunKey;
    std::optional<QString> _moonDiscDryRunMetering; // the key of the run on the worker
    int _moonDiscDryRunCount = 0;
    bool _moonDiscDryRunActive = false;

    // The device's settings as last noted.
    int _seenProgrammedProfile = 0;
    bool _seenWatchdogGuide = false;
    bool _seenWatchdogLimb = false;
};
