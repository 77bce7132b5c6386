// The intervalometer: its mode and figures, the runs it starts, pauses, resumes and stops on the
// CCD, the DSLR or the mount controller, and the filter run that strings runs together.

#include "camera_pane/pane_capture.h"

#include "camera_pane/pane_polling.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/pane_watchdog.h"

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/stored_number.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <numeric>
#include <tuple>

namespace {

// Holds the button's own text ("15", "30", "A", "B" or "T"). An older "P" may still be stored
// under it and is turned into "T" when the settings are read.
const QString kIntervalometerModeKey = QStringLiteral("selectedIntervalometerButton");

// The match is exact and case-sensitive. The stored mode is not checked against this list when it
// is read, so an unknown text can get this far; it gives no mode, and
// startIntervalometerBasedOnSelectedButton then ends before anything is marked or sent.
std::optional<CaptureMode> captureModeOfButton(const QString& mode) {
    if (mode == QLatin1String("15")) return CaptureMode::fifteen;
    if (mode == QLatin1String("30")) return CaptureMode::thirty;
    if (mode == QLatin1String("A")) return CaptureMode::astro;
    if (mode == QLatin1String("B")) return CaptureMode::bulb;
    if (mode == QLatin1String("T")) return CaptureMode::timeLapse;
    return std::nullopt;
}

// The key carries the exposure, not its place in the ladder: the fifth step is
// "remote_astro_30seconds". Changing a value in kAstroExposures therefore also changes where its
// count is stored.
QString astroPreferenceKey(int exposure) {
    return QStringLiteral("remote_astro_%1seconds").arg(exposure);
}

} // namespace

// The receiver tells the entries apart by position alone, so the order and the length of 13 must
// hold. Three frames at 4 s with the default interval give 0, 3, ten zeros, then 10.
QList<int> IntervalometerFigures::astroList() const {
    QList<int> list(astroFrameCounts.begin(), astroFrameCounts.end());
    list << astroIntervalTime;
    return list;
}

// ---- Mode and figures ----

void PaneCapture::loadSelectedIntervalometerButton() {
    guarded("reading the intervalometer's settings", [this] {
        const Preferences& prefs = Preferences::instance();
        const std::optional<QString> stored = prefs.getString(kIntervalometerModeKey).value;
        // A pane that is no longer shown takes over none of the stored settings.
        if (!shown()) return;
        // The figures the panel's fields can hold; a stored one past them is refused.
        const auto readInto = [&prefs](const QString& key, int& field, int most) {
            // A key without a usable value leaves the field as it was, so a missing astro interval
            // stays at its default of 10 and the other figures stay at 0. The upper limit passed
            // in also keeps the narrowing to int below within range.
            if (const std::optional<qint64> value = checkedPreference(prefs.getInt(key), {0, double(most)}, key))
                field = int(*value);
        };
        // The old "P" is translated here, before the rebuild, so the row is never drawn with a
        // mode that captureModeOfButton does not know. The local copy keeps the old text, which is
        // how the step after the rebuild knows to write "T" back.
        if (stored) _selectedIntervalometerButton = *stored == QLatin1String("P") ? QStringLiteral("T") : *stored;
        readInto(QStringLiteral("remote_bulb_hours"), _figures.bulbHours, 99);
        readInto(QStringLiteral("remote_bulb_minutes"), _figures.bulbMinutes, 59);
        readInto(QStringLiteral("remote_bulb_seconds"), _figures.bulbSeconds, 59);
        readInto(QStringLiteral("remote_bulb_frame_count"), _figures.bulbFrameCount, 9999);
        readInto(QStringLiteral("remote_bulb_interval_time"), _figures.bulbIntervalTime, 86400);
        readInto(QStringLiteral("remote_timelapse_frame_count"), _figures.timelapseFrameCount, 99999);
        readInto(QStringLiteral("remote_timelapse_interval_time"), _figures.timelapseIntervalTime, 86400);
        // The same index addresses the exposure and its count, so the two arrays must stay in
        // step.
        for (int i = 0; i < IntervalometerFigures::kAstroSteps; ++i)
            readInto(astroPreferenceKey(IntervalometerFigures::kAstroExposures[size_t(i)]),
                     _figures.astroFrameCounts[size_t(i)], 9999);
        readInto(QStringLiteral("remote_astro_interval_time"), _figures.astroIntervalTime, 86400);
        rebuild();
        // The time-lapse was once stored as "P".
        if (stored == QLatin1String("P")) saveSelectedIntervalometerButton(QStringLiteral("T"));
        addDebugMessage(stored
                            ? QStringLiteral("Loaded selected intervalometer button: ") + *_selectedIntervalometerButton
                            : QStringLiteral("No selected intervalometer button found in preferences."));
    });
}

// Choosing a mode in the panel does not store it: handleSelectedButtonChange changes the value in
// memory, and the store follows when a run is started. A mode that was merely looked at does not
// replace the last one used.
void PaneCapture::saveSelectedIntervalometerButton(const QString& mode) {
    Preferences::instance().setString(kIntervalometerModeKey, mode);
    addDebugMessage(QStringLiteral("Saved selected intervalometer button: ") + mode);
}

// An empty mode is allowed and means that nothing is selected. The watchdog pointer is null until
// the links are connected, so that has to happen before the first call.
void PaneCapture::handleSelectedButtonChange(std::optional<QString> mode) {
    const std::optional<QString> old = _selectedIntervalometerButton;
    _selectedIntervalometerButton = mode;
    addDebugMessage(QStringLiteral("Selected intervalometer button set to: ") + mode.value_or(QStringLiteral("null")));
    const bool astro = mode == QLatin1String("A");
    // Entering astro mode puts its controls on Start. Choosing "A" again while it is already
    // selected touches nothing, so a running or paused sequence keeps its controls. Every other
    // mode, or none, clears all three flags.
    if (astro && old != QLatin1String("A"))
        setAstroControls(false, false, true);
    else if (!astro)
        setAstroControls(false, false, false);
    rebuild();
    _watchdog->refreshMoonDiscDryRun();
}

// Hiding the row forgets the mode in memory, not in the preferences, so the next start of the pane
// can bring it back.
void PaneCapture::handleIntervalometerStateChange(bool active) {
    _intervalometerActive = active;
    const VantrelState* device = state();
    // A running capture keeps its mode so that Stop still knows what to stop.
    if (!active && !(device && device->captureActive())) _selectedIntervalometerButton.reset();
    rebuild();
}

// The values are taken as they come. Whether they can make a run is decided at Start by
// intervalometerFiguresRefusal, so half-entered figures such as a zero exposure may stand here
// meanwhile.
void PaneCapture::handleBulbValuesChanged(int hours, int minutes, int seconds, int frames, int interval) {
    _figures.bulbHours = hours;
    _figures.bulbMinutes = minutes;
    _figures.bulbSeconds = seconds;
    _figures.bulbFrameCount = frames;
    _figures.bulbIntervalTime = interval;
    rebuild();
}

void PaneCapture::handleTimelapseValuesChanged(int frames, int interval) {
    _figures.timelapseFrameCount = frames;
    _figures.timelapseIntervalTime = interval;
    rebuild();
}

// Each count belongs to the exposure at the same index of kAstroExposures; the fixed array size
// keeps a list of another length from being passed.
void PaneCapture::handleAstroValuesChanged(const std::array<int, IntervalometerFigures::kAstroSteps>& counts,
                                           int interval) {
    _figures.astroFrameCounts = counts;
    _figures.astroIntervalTime = interval;
    rebuild();
}

// ---- The row ----

QString PaneCapture::intervalometerStatusText() const {
    const VantrelState* device = state();
    // Without a device state the text is empty, not a row of zeros.
    if (!device) return QString();
    if (!device->captureActive()) {
        // Before Start the device has no run to report: the row shows what Start will send.
        const PaneScriptPanelInputs set = scriptPanelInputs();
        // With a bulb exposure of 1 min 30 s, 3 frames and a 5 s interval the row reads "00:00:00
        // 90s 3x 5s".
        int shutter = set.shutterSeconds, frames = set.frameCount, interval = set.intervalSeconds;
        // scriptPanelInputs falls back to the bulb figures in astro mode, so all three are
        // replaced here. The frames are summed over the ladder and the shutter is the shortest
        // exposure that has any: 2 frames at 8 s and 3 at 30 s with a 10 s interval show "8s 5x
        // 10s".
        if (_selectedIntervalometerButton == QLatin1String("A")) {
            frames = 0;
            shutter = 0;
            for (int i = 0; i < IntervalometerFigures::kAstroSteps; ++i) {
                frames += _figures.astroFrameCounts[size_t(i)];
                if (!shutter && _figures.astroFrameCounts[size_t(i)] > 0)
                    shutter = IntervalometerFigures::kAstroExposures[size_t(i)];
            }
            interval = _figures.astroIntervalTime;
        }
        return formatHms(0) + QStringLiteral(" %1s %2x %3s").arg(shutter).arg(frames).arg(interval);
    }
    // During a run every figure comes from the device, so edits in the panel do not change the row
    // until the run is over.
    return device->captureTimeElapsed() + QStringLiteral(" %1s %2x %3s")
                                              .arg(device->captureShutterSeconds())
                                              .arg(device->captureFrameCount())
                                              .arg(device->captureIntervalSeconds());
}

std::optional<QString> PaneCapture::intervalometerFilterLetter() const {
    // Two kinds of "no letter" are kept apart: none at all when no filter run is chosen or under
    // way, and a dash when one is in use but no slot is active yet.
    if (!_filterController.shouldUseSequence() && !_filterController.running()) return std::nullopt;
    const std::optional<FilterSlot> slot = _filterController.activeSlot();
    return slot ? filterSlotLabel(*slot) : QStringLiteral("—");
}

void PaneCapture::pressIntervalometerButton() {
    guarded("starting or stopping the intervalometer", [this] {
        const VantrelState* device = state();
        // One reading of the device's flag decides both the action named to requireControl and the
        // direction taken, so the two cannot disagree. A missing device state counts as not
        // running, which makes the press a Start.
        const bool running = device && device->captureActive();
        if (!captureDevice().requireControl(running ? QStringLiteral("Stopping the capture")
                                                    : QStringLiteral("Starting a capture")))
            return;
        handleIntervalometerState(!running);
        rebuild();
    });
}

void PaneCapture::handleIntervalometerState(bool start) {
    if (!shown()) return;
    // The mark is set before the stop is sent. A start or a filter change that is still waiting
    // for the wheel looks at it when it wakes and then gives up instead of starting another run.
    if (!start) _filterController.markUserStopped();
    // Without a ready camera the run belongs to the mount controller and the frame requests are
    // left alone. For a camera they stop before the start goes out;
    // startIntervalometerKeepingLiveView brings them back if no run comes of it.
    if (showsImager() && (dslrInitialized() || ccdInitialized())) {
        if (start) {
            addDebugMessage(QStringLiteral("Stopping imager live view requests for intervalometer start"));
            stopImagerLiveViewRequests();
        } else {
            addDebugMessage(QStringLiteral("Restarting imager live view requests for intervalometer stop"));
            startImagerLiveViewRequests();
        }
    }
    if (start) {
        addDebugMessage(QStringLiteral("Starting intervalometer based on selected button"));
        // The task runs on by itself after this call returns, and it may outlive the pane. That is
        // why the coroutines here hold an AliveGuard and look at it after each wait before
        // touching a member.
        startIntervalometerKeepingLiveView(); // not awaited
    } else {
        addDebugMessage(QStringLiteral("Stopping intervalometer"));
        stopTimelapse(); // not awaited
    }
}

// ---- Starting ----

QCoro::Task<> PaneCapture::startIntervalometerKeepingLiveView() {
    AliveGuard alive(this);
    // A true result also covers a second press while the first start is still waiting, so that
    // press does not switch the live view back on under the coming run.
    const bool started = co_await startIntervalometerWithFilters();
    // The live view's frame requests stopped for the run: without one they come back.
    if (!alive || started || !shown()) co_return;
    addDebugMessage(QStringLiteral("Restarting imager live view requests: no run started"));
    guarded("restarting the live view requests", [this] { startImagerLiveViewRequests(); });
}

// Wraps the plain start with the filter work: it begins the filter run if one is due, waits for
// the wheel, then hands over to startIntervalometerBasedOnSelectedButton. Later filters do not
// come through here; continueFilterSequence calls that method directly.
QCoro::Task<bool> PaneCapture::startIntervalometerWithFilters() {
    if (!connected()) {
        addDebugMessage(QStringLiteral("Not connected to server"));
        showDisplaySnackBar(QStringLiteral("Capture not started: the telescope is not connected"));
        _filterController.finish();
        co_return false;
    }
    // The answer is true because both callers undo their preparations on false: the live view
    // would restart, or the astro controls would return to Start, while the first start is still
    // on its way.
    if (_startingIntervalometer) co_return true; // the first start still waits for the wheel
    AliveGuard alive(this);
    bool started = false;
    _startingIntervalometer = true;
    const QString mode = _selectedIntervalometerButton.value_or(QString());
    try {
        // A filter run that is already going is not begun again, so it keeps its place in the
        // queue. The count handed to begin is the frames for each filter: 5 for a bulb series of
        // 5, and 1 for the astro, 15 s and 30 s modes.
        if (_filterController.armed() && _filterController.hasQueue() && !_filterController.running()) {
            const int perFilter = mode == QLatin1String("B")   ? _figures.bulbFrameCount
                                  : mode == QLatin1String("T") ? _figures.timelapseFrameCount
                                                               : 1;
            _filterController.begin(perFilter);
        }
        if (_filterController.running() && _filterController.shouldUseSequence()) {
            co_await _filterController.prepareNextStart();
            if (!alive) co_return false;
            // The wait for the wheel can be long enough for the user to press Stop or for the pane
            // to be hidden. The starting flag is cleared by hand here because this return skips
            // the common reset at the end.
            if (!shown() || _filterController.userStopped()) {
                _startingIntervalometer = false;
                co_return false;
            }
        }
        // When the filter changes after every frame, each run on the device is a single frame
        // whatever the panel's count says: a bulb series of 5 is sent as runs of 1. An empty value
        // leaves the count to the panel's figures.
        const std::optional<int> frames =
            _filterController.running() && _filterController.cycleMode() == FilterCycleMode::frame ? std::optional(1)
                                                                                                   : std::nullopt;
        started = co_await startIntervalometerBasedOnSelectedButton(frames);
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error starting intervalometer: ") + exceptionText(error));
    }
    // Reached after a caught exception as well. If the flag stayed set, every later start would be
    // taken for a repeat and ignored.
    if (alive) _startingIntervalometer = false;
    co_return started;
}

// The order is the rule here: link, mode and figures are checked first, then the run is marked as
// active, then the command is sent. A start that fails after the mark has to take it back at the
// end.
QCoro::Task<bool> PaneCapture::startIntervalometerBasedOnSelectedButton(std::optional<int> frames) {
    if (!connected()) {
        addDebugMessage(QStringLiteral("Not connected to server"));
        _filterController.finish();
        co_return false;
    }
    const std::optional<QString> mode = _selectedIntervalometerButton;
    const std::optional<CaptureMode> captureMode = mode ? captureModeOfButton(*mode) : std::nullopt;
    if (!captureMode) co_return false;
    // Figures that cannot make a run are refused before anything is marked or sent: the capture
    // mark alone arms the device's exposure watchdog.
    if (const std::optional<QString> refusal = intervalometerFiguresRefusal(*captureMode, frames)) {
        addDebugMessage(*refusal);
        showDisplaySnackBar(QStringLiteral("Capture not started: ") + *refusal);
        _filterController.finish();
        co_return false;
    }
    AliveGuard alive(this);
    VantrelState* device = state();
    // A run without a camera is the mount controller's, so Stop goes there too.
    const CaptureCamera camera = ccdInitialized()    ? CaptureCamera::ccd
                                 : dslrInitialized() ? CaptureCamera::dslr
                                                     : CaptureCamera::mount;
    _polling->ownRunStarting(); // this run's mark is the pane's own
    // The mark is set before the device has answered, with the camera chosen above, and it is what
    // stopTimelapse later reads to find where the run went.
    if (device) device->updateCaptureActive(true, camera, *captureMode);
    // Checked although nothing was awaited: the steps after this use members, which need a pane
    // that outlived the state's update.
    if (!alive) co_return false;
    addDebugMessage(QStringLiteral("Stored capture mode: ") + *mode + QStringLiteral(" for camera: ") + toText(camera));
    saveSelectedIntervalometerButton(*mode);
    bool started = false;
    try {
        switch (*captureMode) {
        case CaptureMode::fifteen: {
            const QString method = QStringLiteral("15s");
            // The three figures are given outright, so the bulb figures in the panel play no part:
            // one frame of 15 s with a 1 s interval. A frame count from the filter run is not
            // needed, since the run is a single frame anyway.
            started = co_await startBulbTimelapse(method, 1, 15, 1);
            break;
        }
        case CaptureMode::thirty: {
            const QString method = QStringLiteral("30s");
            started = co_await startBulbTimelapse(method, 1, 30, 1);
            break;
        }
        case CaptureMode::astro:
            // The filter run's frame count is not passed on: each filter gets the whole ladder,
            // even when the filter is set to change after every frame.
            started = co_await startAstroMode();
            break;
        case CaptureMode::bulb: {
            const QString method = QStringLiteral("B");
            const std::optional<int> none;
            // The empty exposure and interval make startBulbTimelapse take both from the panel's
            // bulb figures.
            started = co_await startBulbTimelapse(method, frames, none, none);
            break;
        }
        case CaptureMode::timeLapse:
            // This has to finish before the start is sent, so the time-lapse does not begin while
            // the watchdog's settings are still on their way. An exception here ends in the
            // handler below and no run is started.
            co_await _watchdog->applyProgrammedForTimelapse();
            if (!alive) co_return false;
            started = co_await startTimelapseMode(frames);
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error starting intervalometer: ") + exceptionText(error));
    }
    if (!alive) co_return false;
    // A refusal by the device and a caught exception both end here. The filter run is finished
    // too, so it does not wait for the end of a run that never began. The state is fetched again
    // because the pointer from before the waits may be out of date.
    if (!started) {
        // Nothing runs: no row may show Stop or the camera as busy for it.
        showDisplaySnackBar(QStringLiteral("The camera did not start the capture"));
        _filterController.finish();
        if (VantrelState* now = state(); now && now->captureActive()) now->updateCaptureActive(false);
    }
    co_return started;
}

QCoro::Task<bool> PaneCapture::startBulbTimelapse(QString method, std::optional<int> framesGiven,
                                                  std::optional<int> exposureGiven, std::optional<int> intervalGiven) {
    // An empty argument means the panel's own figure. With 0 h, 2 min and 5 s entered and no
    // exposure given, this is 125.
    const int exposure = exposureGiven.value_or(_figures.bulbExposureSeconds());
    const int frames = framesGiven.value_or(_figures.bulbFrameCount);
    const int interval = intervalGiven.value_or(_figures.bulbIntervalTime);
    if (exposure < 1) {
        addDebugMessage(QStringLiteral("Invalid exposure time: %1s").arg(exposure));
        co_return false;
    }
    if (frames < 1) {
        addDebugMessage(QStringLiteral("Invalid frame count: %1").arg(frames));
        co_return false;
    }
    // An interval of 0 is valid and asks for frames back to back; exposure and frame count must be
    // at least 1.
    if (interval < 0) {
        addDebugMessage(QStringLiteral("Invalid interval time: %1s").arg(interval));
        co_return false;
    }
    addDebugMessage(QStringLiteral("Starting bulb timelapse: %1s exposure, %2 frames, %3s interval")
                        .arg(exposure)
                        .arg(frames)
                        .arg(interval));
    AliveGuard alive(this);
    // A copy of the shared pointer in the coroutine keeps the device object alive across the
    // waits, even if the pane that owns the member is destroyed meanwhile.
    std::shared_ptr<CameraPaneCapture> device = _device;
    try {
        if (ccdInitialized() || dslrInitialized()) {
            bool ok = false;
            // With both cameras ready the CCD wins. This is the same order in which the run was
            // marked, and pause, resume and stop follow it too; changing it in one place would
            // send commands to different cameras.
            if (ccdInitialized()) {
                addDebugMessage(QStringLiteral("Using CCD camera for bulb timelapse"));
                ok = co_await device->startCaptureCCD(exposure, frames, interval);
            } else {
                addDebugMessage(QStringLiteral("Using DSLR camera for bulb timelapse"));
                ok = co_await device->startCaptureDSLR(exposure, frames, interval);
            }
            if (alive && !ok) addDebugMessage(QStringLiteral("Failed to start bulb sequence"));
            co_return ok;
        }
        addDebugMessage(QStringLiteral("No camera initialized, trying mount capture for ") + method +
                        QStringLiteral(" mode"));
        MountCaptureOptions options;
        // For "15s" and "30s" the options stay at their defaults, and the method's name alone
        // tells the mount controller which exposure is meant.
        if (method == QLatin1String("B") || method == QLatin1String("T")) {
            options.shutterSeconds = exposure;
            options.intervalSeconds = interval;
            options.frameCount = frames;
        }
        const bool ok = co_await device->startMountCapture(method, options);
        if (alive)
            addDebugMessage((ok ? QStringLiteral("Mount capture started successfully for ")
                                : QStringLiteral("Mount capture failed for ")) +
                            method + QStringLiteral(" mode"));
        co_return ok;
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error starting bulb sequence: ") + exceptionText(error));
    }
    co_return false;
}

// Gives the text to show, or nothing when the run may go ahead. A given frame count replaces the
// panel's, so a bulb count of 0 passes when the filter run asks for 1. The 15 s and 30 s modes
// have no figures to check.
std::optional<QString> PaneCapture::intervalometerFiguresRefusal(CaptureMode mode, std::optional<int> frames) const {
    const auto invalidFrames = [](int count) { return QStringLiteral("Invalid frame count: %1").arg(count); };
    const auto invalidInterval = [](int seconds) { return QStringLiteral("Invalid interval time: %1s").arg(seconds); };
    switch (mode) {
    case CaptureMode::bulb: {
        const int exposure = _figures.bulbExposureSeconds();
        const int count = frames.value_or(_figures.bulbFrameCount);
        if (exposure < 1) return QStringLiteral("Invalid exposure time: %1s").arg(exposure);
        if (count < 1) return invalidFrames(count);
        if (_figures.bulbIntervalTime < 0) return invalidInterval(_figures.bulbIntervalTime);
        return std::nullopt;
    }
    case CaptureMode::timeLapse: {
        const int count = frames.value_or(_figures.timelapseFrameCount);
        if (count < 1) return invalidFrames(count);
        if (_figures.timelapseIntervalTime < 0) return invalidInterval(_figures.timelapseIntervalTime);
        return std::nullopt;
    }
    case CaptureMode::astro: {
        const bool anyFrames = std::any_of(_figures.astroFrameCounts.begin(), _figures.astroFrameCounts.end(),
                                           [](int count) { return count > 0; });
        // An empty ladder is refused for a camera but not for the mount controller, which
        // startAstroMode sends the list as it stands.
        if (!anyFrames && (ccdInitialized() || dslrInitialized()))
            return QStringLiteral("No frames configured for astro mode");
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The frame count is a parameter because the filter run may have replaced it; the interval has no
// such override and is read from the figures.
bool PaneCapture::timelapseFiguresValid(int frames) const {
    if (frames < 1) {
        addDebugMessage(QStringLiteral("Invalid frame count: %1").arg(frames));
        return false;
    }
    if (_figures.timelapseIntervalTime < 0) {
        addDebugMessage(QStringLiteral("Invalid interval time: %1s").arg(_figures.timelapseIntervalTime));
        return false;
    }
    return true;
}

QCoro::Task<bool> PaneCapture::startTimelapseMode(std::optional<int> framesGiven) {
    // There is no exposure among the camera's figures in this mode: it goes by its current
    // settings, and just the count and the interval are sent.
    const int frames = framesGiven.value_or(_figures.timelapseFrameCount);
    const int interval = _figures.timelapseIntervalTime;
    if (!timelapseFiguresValid(frames)) co_return false;
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _device;
    try {
        if (ccdInitialized() || dslrInitialized()) {
            const QString figures =
                QStringLiteral("%1 frames, %2s interval (using current camera settings)").arg(frames).arg(interval);
            bool ok = false;
            if (ccdInitialized()) {
                addDebugMessage(QStringLiteral("Using CCD camera for timelapse: ") + figures);
                ok = co_await device->captureCCDTimelapse(frames, interval);
                if (alive)
                    addDebugMessage(
                        ok ? QStringLiteral("CCD timelapse started successfully: %1 frames with %2s intervals")
                                 .arg(frames)
                                 .arg(interval)
                           : QStringLiteral("Failed to start CCD timelapse"));
            } else {
                addDebugMessage(QStringLiteral("Using DSLR camera for timelapse: ") + figures);
                ok = co_await device->startDSLRTimelapse(frames, interval);
            }
            if (alive && !ok) addDebugMessage(QStringLiteral("Failed to start timelapse mode"));
            co_return ok;
        }
        addDebugMessage(QStringLiteral("No camera initialized, trying mount capture for Timelapse mode"));
        MountCaptureOptions options;
        options.shutterSeconds = interval; // the mount's time-lapse takes its interval in both fields
        options.intervalSeconds = interval;
        options.frameCount = frames;
        const QString method = QStringLiteral("T");
        const bool ok = co_await device->startMountCapture(method, options);
        if (alive)
            addDebugMessage(ok ? QStringLiteral("Mount capture started successfully for Timelapse mode")
                               : QStringLiteral("Mount capture failed for Timelapse mode"));
        co_return ok;
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error starting timelapse mode: ") + exceptionText(error));
    }
    co_return false;
}

QCoro::Task<bool> PaneCapture::startAstroMode() {
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _device;
    // The list is built before the first wait and kept in the coroutine, so edits made in the
    // panel during the start do not reach the run.
    const QList<int> list = _figures.astroList();
    const bool anyFrames = std::any_of(_figures.astroFrameCounts.begin(), _figures.astroFrameCounts.end(),
                                       [](int count) { return count > 0; });
    try {
        if (ccdInitialized() || dslrInitialized()) {
            addDebugMessage(ccdInitialized() ? QStringLiteral("Using CCD camera for astro mode")
                                             : QStringLiteral("Using DSLR camera for astro mode"));
            if (!anyFrames) {
                addDebugMessage(QStringLiteral("No frames configured for astro mode"));
                co_return false;
            }
            // The CCD gets the interval twice, as the last entry of the list and as its own
            // argument. The DSLR gets it through the list alone.
            const bool ok = ccdInitialized() ? co_await device->startCCDSequence(list, _figures.astroIntervalTime)
                                             : co_await device->startDSLRSequence(list);
            if (alive && !ok) addDebugMessage(QStringLiteral("Failed to start astro mode"));
            co_return ok;
        }
        addDebugMessage(QStringLiteral("No camera initialized, trying mount capture for Astro mode"));
        MountCaptureOptions options;
        options.astroSequence = list;
        const QString method = QStringLiteral("A");
        const bool ok = co_await device->startMountCapture(method, options);
        if (alive)
            addDebugMessage(ok ? QStringLiteral("Mount capture started successfully for Astro mode")
                               : QStringLiteral("Mount capture failed for Astro mode"));
        co_return ok;
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error starting astro mode: ") + exceptionText(error));
    }
    co_return false;
}

// ---- Astro controls ----

void PaneCapture::setAstroControls(bool running, bool paused, bool stopped) {
    // Four combinations are in use: running, running with paused, stopped, and all false outside
    // astro mode. A paused sequence still counts as running, so a reader has to look at the paused
    // flag as well.
    _astroRunning = running;
    _astroPaused = paused;
    _astroStopped = stopped;
    rebuild();
}

void PaneCapture::resetAstroCaptureUi() {
    setAstroControls(false, false, true);
}

void PaneCapture::startAstroCapture() {
    guarded("starting the astro capture", [this] {
        if (!captureDevice().requireControl(QStringLiteral("Starting a capture"))) return;
        // The controls change to running at once, before the device has been asked, so the user
        // sees the press take effect. startAstroRun turns them back if no run comes of it.
        setAstroControls(true, false, false);
        addDebugMessage(QStringLiteral("Astro Capture Started"));
        if (_selectedIntervalometerButton) saveSelectedIntervalometerButton(*_selectedIntervalometerButton);
        startAstroRun(); // not awaited
    });
}

// A start refused before it reached the device (no frames, no link) puts the controls back on
// Start at once; a run the device reports takes them over again.
QCoro::Task<> PaneCapture::startAstroRun() {
    AliveGuard alive(this);
    const bool started = co_await startIntervalometerWithFilters();
    if (!alive || started) co_return;
    const VantrelState* device = state();
    if (device && device->captureActive()) co_return;
    // The start may have waited for the filter wheel. If the user has left astro mode or paused
    // meanwhile, the controls already show something newer and must not be overwritten.
    if (_selectedIntervalometerButton == QLatin1String("A") && !_astroPaused) setAstroControls(false, false, true);
}

void PaneCapture::pauseAstroCapture() {
    guarded("pausing the astro capture", [this] {
        if (!captureDevice().requireControl(QStringLiteral("Pausing the capture"))) return;
        setAstroControls(true, true, false);
        addDebugMessage(QStringLiteral("Astro Capture Paused — remaining sequence kept on the Pi"));
        // The camera the run started on: the CCD first.
        if (ccdInitialized())
            captureDevice().pauseCCDSequence();
        else if (dslrInitialized())
            captureDevice().pauseDSLRSequence();
        else
            captureDevice().pauseAstroSequence();
    });
}

void PaneCapture::resumeAstroCapture() {
    guarded("resuming the astro capture", [this] {
        if (!captureDevice().requireControl(QStringLiteral("Resuming the capture"))) return;
        // Clears the pause and leaves running set. The camera is looked up again in the same order
        // as for the pause, so both commands go to the same place as long as the ready cameras
        // have not changed.
        setAstroControls(true, false, false);
        addDebugMessage(QStringLiteral("Astro Capture Resumed — continuing remaining sequence"));
        if (ccdInitialized())
            captureDevice().resumeCCDSequence();
        else if (dslrInitialized())
            captureDevice().resumeDSLRSequence();
        else
            captureDevice().resumeAstroSequence();
    });
}

void PaneCapture::stopAstroCapture() {
    guarded("stopping the astro capture", [this] {
        if (!captureDevice().requireControl(QStringLiteral("Stopping the capture"))) return;
        // Marked before the stop goes out, so that the end of this run is not taken as the cue for
        // the next filter.
        _filterController.markUserStopped();
        resetAstroCaptureUi();
        addDebugMessage(QStringLiteral("Astro Capture Stopped"));
        stopTimelapse(); // not awaited
    });
}

// ---- Stopping ----

QCoro::Task<> PaneCapture::stopTimelapse() {
    if (!connected()) {
        addDebugMessage(QStringLiteral("Not connected to server - cannot stop"));
        co_return;
    }
    AliveGuard alive(this);
    std::shared_ptr<CameraPaneCapture> device = _device;
    try {
        VantrelState* s = state();
        // Camera and mode are read before the first wait, because the state can change while the
        // stop is under way. They still decide what happens to the live view afterwards.
        const CaptureCamera camera = s ? s->captureCameraType() : CaptureCamera::none;
        const QString stateMode = s ? toText(s->captureMode()) : QStringLiteral("none");
        // The pane's selection goes before the device's mode; the latter counts when no button is
        // selected, for instance for a run the pane did not start.
        const QString mode = _selectedIntervalometerButton.value_or(stateMode);
        addDebugMessage(QStringLiteral("Active mode from state: ") + stateMode + QStringLiteral(", Active camera: ") +
                        toText(camera));
        // A run the device reports on a known camera is stopped even without a mode (a script's
        // capture when the mount parks).
        if (mode == QLatin1String("none") && camera == CaptureCamera::none) {
            addDebugMessage(QStringLiteral("No active mode detected - cannot determine what to stop"));
            co_return;
        }
        // Either sign is enough: a CCD that is ready now, or a run the device reports on it. So a
        // run can still be stopped on the CCD after it has ceased to be reported ready. The DSLR
        // follows by the same rule, and the mount controller takes the rest.
        const bool ccd = ccdInitialized() || camera == CaptureCamera::ccd;
        bool result = false;
        if (ccd) {
            addDebugMessage(QStringLiteral("Stopping CCD camera sequence/capture"));
            result = co_await device->stopCaptureCCD();
        } else if (dslrInitialized() || camera == CaptureCamera::dslr) {
            addDebugMessage(QStringLiteral("Stopping DSLR camera sequence/capture"));
            result = co_await device->stopCaptureDSLR();
        } else {
            addDebugMessage(QStringLiteral("No camera initialized, trying to stop mount capture"));
            result = co_await device->stopMountCapture();
            addDebugMessage(result ? QStringLiteral("Mount capture stopped successfully")
                                   : QStringLiteral("Mount capture stop failed or no active mount capture"));
        }
        if (!alive) co_return;
        addDebugMessage(QStringLiteral("Stop operation result: ") + trueFalse(result));
        if (result) {
            addDebugMessage(QStringLiteral("Successfully stopped camera sequence/capture"));
            // The figures are zeroed after a successful stop. If the stop failed, the run may
            // still be going and the row keeps its last values.
            if (VantrelState* now = state()) now->updateCaptureStatus(0, 0, 0, QStringLiteral("00:00:00"));
            addDebugMessage(QStringLiteral("Reset capture status display values"));
        } else {
            addDebugMessage(QStringLiteral("Failed to stop camera sequence/capture"));
        }
        // This happens whether or not the stop succeeded. After a short CCD run the live view
        // resumes; after astro and bulb runs, and after a CCD time-lapse, the last picture is kept
        // instead. The remaining cases, such as a 15 s run on the DSLR, need neither.
        if (ccd && (mode == QLatin1String("15") || mode == QLatin1String("30"))) {
            co_await device->resumeLiveViewAfterShortCcdRun();
        } else if (mode == QLatin1String("A") || mode == QLatin1String("B") || (mode == QLatin1String("T") && ccd)) {
            if (VantrelState* now = state()) now->keepCapturePreview(); // the last capture stays on screen
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error stopping intervalometer: ") + exceptionText(error));
    }
}

// ---- The next filter ----

QCoro::Task<> PaneCapture::continueFilterSequence() {
    AliveGuard alive(this);
    // Set for the whole change from one filter to the next, including the wait for the wheel, and
    // cleared on every way out on which the pane still exists.
    _continuingFilterSequence = true;
    try {
        if (shown() && _filterController.running() && !_filterController.userStopped()) {
            co_await _filterController.prepareNextStart();
            if (!alive) co_return;
            // The same conditions are tested again because the wheel takes time: Stop may have
            // been pressed or the filter run ended during the wait, and a run started now would be
            // one nobody asked for.
            if (shown() && _filterController.running() && !_filterController.userStopped()) {
                if (_selectedIntervalometerButton == QLatin1String("A")) setAstroControls(true, false, false);
                const std::optional<int> frames =
                    _filterController.cycleMode() == FilterCycleMode::frame ? std::optional(1) : std::nullopt;
                // Calls the inner start directly. startIntervalometerWithFilters would move the
                // wheel a second time, as this method has already waited for it.
                const bool started = co_await startIntervalometerBasedOnSelectedButton(frames);
                // The sequence ends here: the live view its first run stopped comes back.
                if (alive && !started && shown()) co_await restartLiveViewAfterFilterSequence();
            }
        }
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error continuing the filter sequence: ") + exceptionText(error));
    }
    if (alive) _continuingFilterSequence = false;
}

// ---- Figures for the script panel ----

int PaneCapture::intervalometerDurationSeconds() const {
    // In 64 bits, held to the largest int: the fields' own largest figures (99 h exposures, 9999
    // frames) already run past an int of seconds.
    const auto held = [](qint64 seconds) { return int(std::min<qint64>(seconds, std::numeric_limits<int>::max())); };
    const QString mode = _selectedIntervalometerButton.value_or(QString());
    if (mode == QLatin1String("15")) return 15;
    if (mode == QLatin1String("30")) return 30;
    if (mode == QLatin1String("B")) {
        const qint64 frames = _figures.bulbFrameCount;
        const qint64 exposure =
            qint64(_figures.bulbHours) * 3600 + qint64(_figures.bulbMinutes) * 60 + _figures.bulbSeconds;
        if (frames <= 0 || exposure < 0) return 0;
        // The interval falls between frames, so there is one fewer than frames: 10 frames of 30 s
        // with 5 s between make 300 + 45 = 345 s. The largest fields, 359999 s times 9999 frames,
        // give over 3.5 billion and are held at 2147483647. A negative interval counts as 0.
        return held(exposure * frames + std::max(0, _figures.bulbIntervalTime) * (frames - 1));
    }
    if (mode == QLatin1String("T")) {
        if (_figures.timelapseFrameCount <= 0 || _figures.timelapseIntervalTime < 0) return 0;
        // The exposure is not known in this mode, so each frame, the last included, counts as one
        // interval: 100 frames every 6 s make 600 s.
        return held(qint64(_figures.timelapseFrameCount) * _figures.timelapseIntervalTime);
    }
    if (mode == QLatin1String("A")) {
        // The start value is 64-bit on purpose: std::accumulate adds up in the type of that
        // argument, not in that of the elements.
        const qint64 n = std::accumulate(_figures.astroFrameCounts.begin(), _figures.astroFrameCounts.end(), qint64(0));
        if (n <= 0) return 0;
        qint64 total = 0;
        for (int i = 0; i < IntervalometerFigures::kAstroSteps; ++i)
            total += qint64(_figures.astroFrameCounts[size_t(i)]) * IntervalometerFigures::kAstroExposures[size_t(i)];
        // The pauses run across the whole ladder, also between two different exposures. Two frames
        // at 8 s and three at 30 s with a 10 s interval make 16 + 90 + 40 = 146 s.
        return held(total + qint64(_figures.astroIntervalTime) * (n - 1));
    }
    return 0;
}

QString PaneCapture::formatHms(int seconds) {
    return formatHoursMinutesSeconds(seconds);
}

PaneScriptPanelInputs PaneCapture::scriptPanelInputs() const {
    PaneScriptPanelInputs in;
    std::tie(in.latitude, in.longitude) = _tracking.site();
    in.exposureKey = _selectedIntervalometerButton;
    in.durationSeconds = intervalometerDurationSeconds();
    in.durationText = formatHms(in.durationSeconds);
    const QString mode = _selectedIntervalometerButton.value_or(QString());
    const bool timelapse = mode == QLatin1String("T");
    // In time-lapse mode the interval stands in the shutter field too, as it does in the options
    // for the mount controller. Astro mode and no mode at all fall through to the bulb figures, so
    // a reader of an astro run has to use astroValues.
    in.shutterSeconds = mode == QLatin1String("15")   ? 15
                        : mode == QLatin1String("30") ? 30
                        : timelapse                   ? _figures.timelapseIntervalTime
                                                      : _figures.bulbExposureSeconds();
    in.frameCount = timelapse ? _figures.timelapseFrameCount : _figures.bulbFrameCount;
    in.intervalSeconds = timelapse ? _figures.timelapseIntervalTime : _figures.bulbIntervalTime;
    // Filled in whatever the mode is; exposureKey tells the receiver whether the list applies.
    in.astroValues = _figures.astroList();
    return in;
}
