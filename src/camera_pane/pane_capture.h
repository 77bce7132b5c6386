#pragma once

#include "camera_pane/camera_pane_capture.h"
#include "camera_pane/imager_frame_notifier.h"
#include "camera_pane/pane_frame.h"
#include "device/capture_mode.h"
#include "pointing/filter_sequence_controller.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PaneDisplay;
class PanePolling;
class PaneTracking;
class PaneWatchdog;
class Timer;
class VantrelState;

// The intervalometer's figures as the pane keeps them: the bulb series, the time-lapse and the
// astro ladder (frames for 2, 4, 8, 15, 30, 60, 120, 240, 480, 960, 1920 and 3840 s).
struct IntervalometerFigures {
    static constexpr int kAstroSteps = 12;
    static constexpr std::array<int, kAstroSteps> kAstroExposures{2, 4, 8, 15, 30, 60, 120, 240, 480, 960, 1920, 3840};

    int bulbHours = 0, bulbMinutes = 0, bulbSeconds = 0;
    int bulbFrameCount = 0;
    int bulbIntervalTime = 0;
    int timelapseFrameCount = 0;
    int timelapseIntervalTime = 0;
    std::array<int, kAstroSteps> astroFrameCounts{};
    int astroIntervalTime = 10;

    int bulbExposureSeconds() const { return bulbHours * 3600 + bulbMinutes * 60 + bulbSeconds; }
    // The twelve counts, then the astro interval: the list that goes to the device.
    QList<int> astroList() const;
};

// What the script panel is given besides the script and filter controllers.
struct PaneScriptPanelInputs {
    double latitude = 0;
    double longitude = 0;
    std::optional<QString> exposureKey; // the intervalometer mode
    int durationSeconds = 0;
    QString durationText;
    int shutterSeconds = 0;
    int frameCount = 0;
    int intervalSeconds = 0;
    QList<int> astroValues; // the twelve frame counts, then the astro interval
};

// The pane's capture controls: the status line's Photo and Video buttons, the intervalometer's
// mode, figures and runs, the astro controls and the filter run that strings runs together. It
// owns their state; what it needs of the rest of the pane comes through its hooks.
class PaneCapture : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Only a text of the status line moved on.
        std::function<void()> statusLineChanged;
        std::function<bool()> connected;
    };
    // The parts built after the capture controls that a run's start and end tell: the script's
    // session controls and run mark, and the exposure watchdog's dry run and time-lapse arming.
    struct Links {
        PanePolling& polling;
        PaneWatchdog& watchdog;
    };

    static inline const QString kPhotoRefusedText = QStringLiteral("The camera did not take the photo");
    // How long a photo waits for its preview to be drawn before the button returns anyway.
    static constexpr std::chrono::milliseconds kPhotoFrameWait{3000};

    PaneCapture(std::shared_ptr<CameraPaneCapture> device, std::shared_ptr<ImagerFrameNotifier> frames,
                PaneDisplay& display, const PaneTracking& tracking, PaneFrame& frame, Hooks hooks,
                QObject* parent = nullptr);
    ~PaneCapture() override;
    void connectTo(Links links);

    // The pane's start (the stored mode and figures) and tear-down.
    void start();
    void dispose();

    // ---- Capture controls ----
    static QString photoAction() { return QStringLiteral("Taking a photo"); }
    static QString videoAction() { return QStringLiteral("Recording video"); }
    // The status line's Photo and Video buttons; a second tap while busy does nothing.
    void pressPhoto();
    void pressVideo();
    bool photoInProgress() const { return _photoInProgress; }
    const std::optional<int>& videoSecondsLeft() const { return _videoSecondsLeft; }
    // "1:00", "0:09".
    static QString formatVideoRemaining(int seconds);

    // ---- Intervalometer ----
    bool intervalometerActive() const { return _intervalometerActive; }
    // The pane's own reasons to show or hide the row (a park, a script's capture).
    void setIntervalometerActive(bool active) { _intervalometerActive = active; }
    const std::optional<QString>& selectedIntervalometerButton() const { return _selectedIntervalometerButton; }
    const IntervalometerFigures& intervalometerFigures() const { return _figures; }
    bool astroRunning() const { return _astroRunning; }
    bool astroPaused() const { return _astroPaused; }
    bool astroStopped() const { return _astroStopped; }
    bool continuingFilterSequence() const { return _continuingFilterSequence; }
    // The intervalometer panel's callbacks.
    void handleIntervalometerStateChange(bool active);
    void handleSelectedButtonChange(std::optional<QString> mode);
    void handleBulbValuesChanged(int hours, int minutes, int seconds, int frames, int interval);
    void handleTimelapseValuesChanged(int frames, int interval);
    void handleAstroValuesChanged(const std::array<int, IntervalometerFigures::kAstroSteps>& counts, int interval);
    // The intervalometer row: its text button (Start or Stop by the device's capture flag) and
    // the astro controls.
    void pressIntervalometerButton();
    void startAstroCapture();
    void pauseAstroCapture();
    void resumeAstroCapture();
    void stopAstroCapture();
    // The row's status text ("00:01:10 30s 3x 5s") and, while the filter run is in use, the
    // active filter's letter.
    QString intervalometerStatusText() const;
    std::optional<QString> intervalometerFilterLetter() const;
    int intervalometerDurationSeconds() const;
    // At least two digits each: 01:02:05, 100:00:00.
    static QString formatHms(int seconds);
    PaneScriptPanelInputs scriptPanelInputs() const;
    FilterSequenceController& filterController() { return _filterController; }
    // Stops the capture run that is active.
    QCoro::Task<> stopTimelapse();

    // ---- The device's capture status ----
    void onCaptureStatusChanged();
    // The device refused a run the pane started: said, and a filter sequence ends on it instead
    // of going on to its next filter.
    void onCaptureStartRefused(const QString& reason);
    void checkForActiveCaptureOnStartup();
    // The cameras the workspace frame reports ready.
    bool dslrInitialized() const;
    bool ccdInitialized() const;

private:
    // Runs one entry point; a failure is logged, never passed on.
    void guarded(const char* what, const std::function<void()>& step);
    void rebuild() { _frame.rebuild(); }
    void showDisplaySnackBar(const QString& text) { _frame.say(text); }
    bool shown() const { return _frame.shown(); }
    VantrelState* state() const { return _frame.state(); }
    bool connected() const { return _hooks.connected(); }
    bool showsImager() const;
    CameraPaneCapture& captureDevice() const { return *_device; }

    QCoro::Task<> takePhoto();
    QCoro::Task<> quickDSLRCapture();
    QCoro::Task<> quickCCDCapture();
    QCoro::Task<> recordVideo();
    QCoro::Task<> quickCCDVideo();
    void beginVideoCountdown();
    void endVideoCountdown();
    void videoCountdownTick();
    void startImagerLiveViewRequests();
    void stopImagerLiveViewRequests();
    QCoro::Task<> restartLiveViewAfterFilterSequence();

    void loadSelectedIntervalometerButton();
    void saveSelectedIntervalometerButton(const QString& mode);
    void handleIntervalometerState(bool start);
    // True when a run started, or a start already on its way goes on.
    QCoro::Task<bool> startIntervalometerWithFilters();
    QCoro::Task<> startAstroRun();
    QCoro::Task<> startIntervalometerKeepingLiveView();
    // Why these figures cannot make a run in this mode, or none.
    std::optional<QString> intervalometerFiguresRefusal(CaptureMode mode, std::optional<int> frames) const;
    // True when a run was started on the device.
    QCoro::Task<bool> startIntervalometerBasedOnSelectedButton(std::optional<int> frames);
    QCoro::Task<bool> startBulbTimelapse(QString method, std::optional<int> frames, std::optional<int> exposure,
                                         std::optional<int> interval);
    QCoro::Task<bool> startTimelapseMode(std::optional<int> frames);
    // Logs what it refuses.
    bool timelapseFiguresValid(int frames) const;
    QCoro::Task<bool> startAstroMode();
    QCoro::Task<> continueFilterSequence();
    void resetAstroCaptureUi();
    void setAstroControls(bool running, bool paused, bool stopped);

    std::shared_ptr<CameraPaneCapture> _device;
    std::shared_ptr<ImagerFrameNotifier> _frames;
    PaneDisplay& _display;
    const PaneTracking& _tracking;
    PaneFrame& _frame;
    Hooks _hooks;
    PanePolling* _polling = nullptr;
    PaneWatchdog* _watchdog = nullptr;

    // Capture controls.
    bool _photoInProgress = false;
    std::optional<int> _videoSecondsLeft;
    Timer* _videoCountdownTimer;
    bool _wasCaptureActive = false;

    // Intervalometer.
    bool _intervalometerActive = false;
    FilterSequenceController _filterController;
    std::optional<QString> _selectedIntervalometerButton;
    IntervalometerFigures _figures;
    bool _astroRunning = false;
    bool _astroPaused = false;
    bool _astroStopped = true;
    bool _continuingFilterSequence = false;
    // A start waits for the filter wheel: a second start meanwhile is ignored.
    bool _startingIntervalometer = false;
};
