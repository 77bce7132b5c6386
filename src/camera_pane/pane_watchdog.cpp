// The device's exposure watchdog for time-lapse runs (the programmed auto-exposure), and the
// moon-disc dry run that shows the watchdog's readings when no imaging camera is known.

#include "camera_pane/pane_watchdog.h"

#include "camera_pane/pane_capture.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/programmed_settings.h"
#include "device/vantrel_state.h"
#include "focus/crescent_disk_meter.h"
#include "focus/moon_disc_simulator.h"
#include "models/mount_notifiers.h"
#include "models/script_job.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"

#include <QStringList>

#include <cmath>
#include <exception>

namespace {

// Both limits hold whenever no CCD is initialised, whatever the preferences say; 30000000
// microseconds are 30 seconds.
constexpr int kDslrMaxGain = 6400;
constexpr int kDslrMaxExposureUs = 30000000;
// In radians, a little over one degree: smaller moves of the bright limb are not worth another
// message to the device.
constexpr double kIlluminationResendRad = 0.02;

// The same two profiles that watchdogModeForProfile maps to the Sun; a new solar profile has to be
// added in both places.
bool needsSolarFilter(int profile) {
    return profile == 4 || profile == 5;
}

void showSolarFilterNotice() {
    DisplaySnackBar::show(QStringLiteral("Solar filter required"));
}

} // namespace

// The device and capture are shared so that a coroutine can hold them across a wait. The tracking
// part, the capture controls and the frame are plain references and must outlive this object.
PaneWatchdog::PaneWatchdog(std::shared_ptr<CameraPaneDevice> device, std::shared_ptr<CameraPaneCapture> capture,
                           const PaneTracking& tracking, const PaneCapture& captureControls, PaneFrame& frame,
                           QObject* parent)
    : QObject(parent), _device(std::move(device)), _capture(std::move(capture)), _tracking(tracking),
      _captureControls(captureControls), _frame(frame) {}

// The values are matched to Sky by position alone, and all are doubles, so a changed order would
// still compile. The phase angle lands in moonElongation and the longitude difference in
// moonWaxing, where a value above zero means waxing.
PaneWatchdog::Sky PaneWatchdog::copiedSky() const {
    const PaneSky& sky = _tracking.sky();
    return Sky{sky.moonPhase,
               sky.moonPhaseAngle,
               sky.sunMoonLongitudeDelta,
               sky.moonSemiDiameter,
               sky.moonRA,
               sky.moonDec,
               sky.sunRA,
               sky.sunDec,
               sky.sunAlt};
}

// Profile 0 and any number outside 1 to 7 give mode 0.
int PaneWatchdog::watchdogModeForProfile(int profile) {
    switch (profile) {
    case 1:
    case 2:
    case 3:
    case 6:
        return 2; // the Moon
    case 4:
    case 5:
        return 1; // the Sun
    case 7:
        return 3; // a planet
    default:
        return 0;
    }
}

// A missing device state counts as profile 0, so nothing is armed.
bool PaneWatchdog::shouldArmProgrammed() const {
    const VantrelState* device = state();
    return device && device->programmedProfile() != 0;
}

// The guide shows the overlay with any profile; without it only the lunar profiles 1, 3 and 6 do,
// and profile 2 does not.
bool PaneWatchdog::showMoonDiscOverlay() const {
    const VantrelState* device = state();
    if (!device) return false;
    const int profile = device->programmedProfile();
    return device->watchdogGuideEnabled() || profile == 1 || profile == 3 || profile == 6;
}

// The capture controls and the device state must both know of no camera. Without a device state
// the answer is false, so the dry run stays off rather than guessing.
bool PaneWatchdog::noImagerCamera() const {
    const VantrelState* device = state();
    return !_captureControls.dslrInitialized() && !_captureControls.ccdInitialized() && device &&
           device->availableDSLRs().isEmpty() && !device->ccdInitialized();
}

// False means the device did not take the setting, including when the link is down and nothing was
// sent; callers then leave the decision open so that it is sent again.
QCoro::Task<bool> PaneWatchdog::armExposureWatchdog(bool enable) {
    if (!_device->isConnected()) co_return false;
    // The local copy keeps the capture object alive while the coroutine waits, even if this
    // watchdog is destroyed meanwhile.
    std::shared_ptr<CameraPaneCapture> device = _capture;
    if (!enable) {
        const ExposureWatchdogOptions off;
        co_return co_await device->setExposureWatchdog(false, 0, off);
    }
    const VantrelState* s = state();
    const int profile = s ? s->programmedProfile() : 0;
    const Preferences& prefs = Preferences::instance();
    ExposureWatchdogOptions options;
    // A figure that yields no usable integer is replaced by the default given with its key.
    const auto stored = [&prefs](const char* key, int fallback) {
        const QString name = QString::fromLatin1(key);
        return int(checkedPreference(prefs.getInt(name), kStoredInt, name).value_or(fallback));
    };
    namespace ps = programmed_settings;
    options.targetBrightness = stored(ps::kTargetBrightnessKey, ps::kDefaultTargetBrightness);
    // The stored gain and exposure limits apply to a CCD only; the target brightness above is read
    // for either kind of camera.
    if (_captureControls.ccdInitialized()) {
        options.maxGain = stored(ps::kMaxGainKey, ps::kDefaultMaxGain);
        const int maxExp = stored(ps::kMaxExposureKey, ps::kDefaultMaxExposureUs);
        // Zero or a negative exposure limit becomes the default of 500000 microseconds, half a
        // second.
        options.maxExpUs = maxExp < 1 ? ps::kDefaultMaxExposureUs : maxExp;
    } else {
        options.maxGain = kDslrMaxGain;
        options.maxExpUs = kDslrMaxExposureUs;
    }
    const Sky sky = copiedSky();
    options.moonPhase = sky.moonPhase;
    options.moonElongation = sky.moonElongation;
    options.moonWaxing = sky.moonWaxing;
    options.sunAlt = sky.sunAlt;
    options.profile = profile;
    options.moonSemiDiameter = sky.moonSemiDiameter;
    options.useLimb = s && s->watchdogLimb();
    options.illuminationAngle = moonIlluminationAngle();
    // The pane can close while the device answers, so members are touched after the wait only if
    // the guard still holds.
    AliveGuard alive(this);
    const bool sent = co_await device->setExposureWatchdog(true, watchdogModeForProfile(profile), options);
    if (alive) _lastIlluminationAngleSent = moonIlluminationAngle();
    co_return sent;
}

// Shares its memory of the last decision with syncProgrammedWatchdogIfNeeded, so whichever runs
// first sends and the other finds nothing to do. Here the decision is noted after the device took
// it, there before sending.
QCoro::Task<> PaneWatchdog::applyProgrammedForTimelapse() {
    AliveGuard alive(this);
    try {
        const bool arm = shouldArmProgrammed();
        const VantrelState* device = state();
        const int profile = device ? device->programmedProfile() : 0;
        if (needsSolarFilter(profile)) showSolarFilterNotice();
        // The run's first notification may have sent this decision already.
        if (_programmedArmed == arm && _programmedProfileSent == profile) co_return;
        const bool sent = co_await armExposureWatchdog(arm);
        // Remembered only once the device has it, so that the next notification sends it again.
        if (alive && sent) {
            _programmedArmed = arm;
            _programmedProfileSent = profile;
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("CameraPane: arming the exposure watchdog failed: ") + exceptionText(error));
    }
}

// Meant to be called on every state notification: it sends only when the arm decision or the
// profile differs from what was last sent, and forgets that decision when the time-lapse capture
// or the link ends.
void PaneWatchdog::syncProgrammedWatchdogIfNeeded() {
    const VantrelState* device = state();
    if (!device) return;
    // A script counts as capturing only during its capture step, so its other steps clear the
    // remembered decision unless a capture is active.
    const bool capturing =
        device->captureActive() || (device->scriptRunning() && device->scriptPhase() == kScriptStepCapture);
    const bool timelapse = device->captureMode() == CaptureMode::timeLapse ||
                           _captureControls.selectedIntervalometerButton() == QLatin1String("T");
    // A link that is down may come back to a device that forgot the setting: send it again then.
    if (!capturing || !timelapse || !_device->isConnected()) {
        _programmedArmed.reset();
        return;
    }
    const bool arm = shouldArmProgrammed();
    const int profile = device->programmedProfile();
    // The profile is compared too because arming alone does not tell scenes apart: going from
    // profile 1 to 4 stays armed but changes the mode from 2 to 1.
    if (_programmedArmed == arm && profile == _programmedProfileSent) return;
    // Noted before the send, so notifications that arrive while the device is still answering do
    // not send the same decision again.
    _programmedArmed = arm;
    _programmedProfileSent = profile;
    if (arm && needsSolarFilter(profile)) showSolarFilterNotice();
    // The lambda captures nothing and takes its values as parameters, which the coroutine frame
    // copies. Captures would live in the temporary lambda object, which is gone once the coroutine
    // first suspends.
    [](PaneWatchdog* watchdog, bool arm) -> QCoro::Task<> {
        AliveGuard alive(watchdog);
        bool sent = false;
        try {
            sent = co_await watchdog->armExposureWatchdog(arm);
        } catch (const std::exception& error) {
            if (alive)
                addDebugMessage(QStringLiteral("CameraPane: arming the exposure watchdog failed: ") +
                                exceptionText(error));
        }
        if (alive && !sent) watchdog->_programmedArmed.reset(); // not taken: the next notification tries again
    }(this, arm);
}

// ---- The moon-disc dry run ----

void PaneWatchdog::refreshMoonDiscDryRun() {
    runMoonDiscDryRun(); // not awaited
}

// Takes the inputs once, joins them into a key, and either clears an earlier dry run, skips inputs
// already shown or being metered, or meters a simulated disc on a worker and writes the reading
// into the device state. Every wait is followed by fresh checks, since the pane, its frame or the
// state may have gone meanwhile.
QCoro::Task<> PaneWatchdog::runMoonDiscDryRun() {
    VantrelState* device = state();
    if (!device) co_return;
    AliveGuard alive(this);
    const int profile = device->programmedProfile();
    const bool guide = device->watchdogGuideEnabled();
    const bool limb = device->watchdogLimb();
    const bool active = noImagerCamera() && (profile != 0 || guide);
    const double angle = moonIlluminationAngle();
    const Sky sky = copiedSky();
    // Every input that shapes the scene below must be part of this key; one left out could change
    // without a new reading being made.
    const QString key = QStringList{trueFalse(active),
                                    QString::number(profile),
                                    formatShortestDouble(sky.moonPhase),
                                    formatShortestDouble(sky.moonElongation),
                                    formatShortestDouble(sky.sunAlt),
                                    formatShortestDouble(sky.moonWaxing),
                                    formatShortestDouble(sky.moonSemiDiameter),
                                    trueFalse(guide),
                                    trueFalse(limb),
                                    formatShortestDouble(angle)}
                            .join(QLatin1Char('|'));
    if (!active) {
        _moonDiscDryRunKey.reset();
        ++_moonDiscDryRunCount; // a reading still on the worker is dropped
        _moonDiscDryRunMetering.reset();
        // Only a dry run that put its readings into the state clears them, once. Later refreshes
        // with a camera present therefore leave that camera's readings alone.
        if (_moonDiscDryRunActive) {
            _moonDiscDryRunActive = false;
            device->updateExposureWatchdog(false, std::nullopt, std::nullopt, QStringLiteral("frame"), 0.5, 0.5,
                                           CrescentDiskMeter::radiusFracFor(sky.moonSemiDiameter));
            if (_frame.shown()) _frame.rebuild();
        }
        co_return;
    }
    if (_moonDiscDryRunActive && _moonDiscDryRunKey == key) co_return; // same inputs, same readings
    if (_moonDiscDryRunMetering == key) co_return;                     // these inputs are being metered
    try {
        // On failure no key has been stored yet, so the next refresh tries to load again.
        co_await MoonDiscSimulator::instance().ensureLoaded();
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("CameraPane: the moon-disc dry run failed: ") + exceptionText(error));
        co_return;
    }
    if (!alive || !_frame.shown()) co_return;
    // Fetched again because the pointer taken before the wait may no longer be current.
    device = state();
    if (!device) co_return;
    const bool moonMode = watchdogModeForProfile(profile) == 2;
    CrescentScene scene;
    // The disc is forced only when the guide is on and the meter would not choose it by itself for
    // this scene.
    scene.forceDisk =
        guide && !CrescentDiskMeter::wantsDisk(moonMode, profile, sky.moonElongation, sky.moonPhase, sky.sunAlt);
    scene.moonMode = moonMode;
    scene.profile = profile;
    scene.useLimb = limb;
    scene.moonElongationDeg = sky.moonElongation;
    scene.illuminationAngle = angle;
    scene.waxing = sky.moonWaxing > 0;
    scene.semiDiameterFrac = sky.moonSemiDiameter; // the meter turns it into its radius
    scene.moonPhase = sky.moonPhase;
    scene.sunAltDeg = sky.sunAlt;
    // On a worker; a run started later (newer inputs) wins over one that ends later.
    const int run = ++_moonDiscDryRunCount;
    _moonDiscDryRunMetering = key;
    const std::optional<CrescentMeterResult> result = co_await MoonDiscSimulator::instance().analyzeOnWorker(scene);
    if (!alive || run != _moonDiscDryRunCount) co_return;
    // Released before the result is checked; otherwise an empty result would leave these inputs
    // marked as being metered and block every retry.
    _moonDiscDryRunMetering.reset();
    if (!result || !_frame.shown()) co_return; // not loaded yet: the next call tries again
    device = state();
    if (!device) co_return;
    _moonDiscDryRunKey = key;
    _moonDiscDryRunActive = true;
    // An invalid reading is stored as level 0, while its mode, position and radius are still
    // passed on for display.
    device->updateExposureWatchdog(true, result->valid ? std::llround(result->level) : 0, 0,
                                   crescentMeterModeName(result->mode), result->matchX, result->matchY,
                                   result->radiusFrac);
    if (_frame.shown()) _frame.rebuild();
}

// ---- The programmed settings at start ----

void PaneWatchdog::loadProgrammedSettings() {
    loadProgrammedSettingsAndSync(); // not awaited
}

// Loading comes first, because the switches sent to the device are read back from the state. A
// failed send is logged and the dry run is still refreshed; without a state both are skipped.
QCoro::Task<> PaneWatchdog::loadProgrammedSettingsAndSync() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneDevice> device = _device;
    try {
        VantrelState* s = state();
        if (!s) co_return;
        programmed_settings::loadInto(*s);
        // With both switches off nothing is sent.
        if (device->isConnected() && (s->watchdogGuideEnabled() || s->watchdogLimb())) {
            // No angle goes along with the switches; publishMoonIlluminationAngle sends it
            // separately.
            const std::optional<double> noAngle;
            co_await device->setWatchdogGuide(s->watchdogGuideEnabled(), s->watchdogLimb(), noAngle);
        }
    } catch (const std::exception& error) {
        if (alive)
            addDebugMessage(QStringLiteral("CameraPane: loading the programmed settings failed: ") +
                            exceptionText(error));
    }
    if (alive && _frame.shown()) refreshMoonDiscDryRun();
}

// ---- The Moon's bright limb and the settings seen ----

double PaneWatchdog::moonIlluminationAngle() const {
    const bool west = mountSideNotifier().value() == MountSide::west;
    const Sky sky = copiedSky();
    return CrescentDiskMeter::illuminationAngle(west, sky.moonDec, sky.moonRA, sky.sunDec, sky.sunRA);
}

// The state follows every change, the device only larger ones. With 1.00 last sent, 1.015 updates
// the state alone and 1.03 is sent too. The comparison is with the last angle sent, so a slow
// drift still adds up to a message.
void PaneWatchdog::publishMoonIlluminationAngle() {
    VantrelState* device = state();
    if (!device) return;
    const double angle = moonIlluminationAngle();
    // Storing the same angle again would only wake every listener of the device state.
    if (angle != device->moonIlluminationAngle()) device->updateWatchdogGuide(std::nullopt, std::nullopt, angle);
    if (_device->isConnected() && device->watchdogGuideEnabled() &&
        std::abs(angle - _lastIlluminationAngleSent) >= kIlluminationResendRad) {
        // Noted before the send, so a call that comes while it is under way does not repeat it.
        _lastIlluminationAngleSent = angle;
        _device->setWatchdogGuide(true, device->watchdogLimb(), angle); // not awaited
    }
}

// The first call compares with profile 0 and both switches off, so a device with those settings
// reports no change.
bool PaneWatchdog::noteSettingsSeen(const VantrelState& device) {
    if (device.programmedProfile() == _seenProgrammedProfile && device.watchdogGuideEnabled() == _seenWatchdogGuide &&
        device.watchdogLimb() == _seenWatchdogLimb)
        return false;
    _seenProgrammedProfile = device.programmedProfile();
    _seenWatchdogGuide = device.watchdogGuideEnabled();
    _seenWatchdogLimb = device.watchdogLimb();
    return true;
}
