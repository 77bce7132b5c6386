/*
 * Requests to the device go out through the link, and the dispatcher brings each reply back to a
 * handler, which stores what it learned in the shared VantrelState and then completes the wait of
 * the coroutine that asked. The camera list and the CCD initialisation share one wait slot,
 * _ccdResult, so the list has to be finished before an initialisation starts; the active-imager
 * question has its own slot. Initialisation looks its camera up in the stored list, so detection
 * comes first. Coroutines check an AliveGuard after they resume, before they touch members again,
 * because the object may be gone by then.
 */
#include "device/vantrel_cameras.h"

#include "device/imager_initialization_service.h"
#include "device/vantrel_ccd_settings.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_dslr.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/sleep.h"
#include "platform/stored_number.h"

#include <exception>
#include <stdexcept>

namespace {

using C = VantrelCommands;

// Through the relay every round trip is slow already: shorter waits between the steps.
constexpr int kDslrWaitDirectMs = 8000;
constexpr int kDslrWaitRelayMs = 3000;
constexpr int kStepDelayDirectMs = 300;
constexpr int kStepDelayRelayMs = 50;

// One name is the other, or holds it: the device and the preferences spell models differently.
bool namesMatch(const QString& a, const QString& b) { return a == b || a.contains(b) || b.contains(a); }

} // namespace

VantrelCameras::VantrelCameras(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(C::GET_CCD_CAMERAS, [this](const QByteArray& p) { _handleGetASICamerasResponse(p); });
    dispatcher.setHandler(C::INIT_CCD_CAMERA, [this](const QByteArray& p) { _handleInitCCDCameraByNameResponse(p); });
    dispatcher.setHandler(C::GET_ACTIVE_IMAGER_TYPE, [this](const QByteArray& p) { _handleGetActiveImagerTypeResponse(p); });

    VantrelClientHooks::Cameras& hooks = _parts.hooks.cameras;
    hooks.scanAndInitializeCameras = [this] { return _scanError(); };
    hooks.askActiveImagerType = [this] { return _activeImagerText(); };
    // The camera of a running capture comes back from the preferences when the device names none
    // after a reconnection.
    hooks.restoreCameraFromPreferences = [this](ImagerType type) -> QCoro::Task<bool> {
        ImagerInitializationService& service = ImagerInitializationService::instance();
        // Any type other than dslr, none included, takes the CCD path below.
        if (type == ImagerType::dslr) return service.restoreDSLRInfoFromPreferences(&_parts.state);
        return service.restoreCCDInfoFromPreferences(&_parts.state);
    };
}

void VantrelCameras::reset(VantrelReset reason) {
    // Other reasons leave the waits running. _ccdDetecting is not touched here: the detection that
    // is woken by the false result clears it itself when it resumes.
    if (reason != VantrelReset::repliesLost) return;
    _completeCcdResult(false);
    _activeImager.clear();
}

// A CCD probe that merely finds no camera sets no error, so an empty result here does not mean
// that an imager is ready.
QCoro::Task<std::optional<QString>> VantrelCameras::_scanError() {
    const CameraScanResult result = co_await scanAndInitializeCameras();
    co_return result.error;
}

QCoro::Task<QString> VantrelCameras::_activeImagerText() {
    const std::optional<QString> answer = co_await getActiveImagerType();
    co_return answer.value_or(QString());
}

// Ends whichever wait holds the slot at the moment, the camera list or the initialisation; without
// one the value is dropped.
void VantrelCameras::_completeCcdResult(bool value) {
    if (_ccdResult) _ccdResult->complete(value);
}

// Takes one of three ways: with a capture running it only asks for the camera in use, a client
// that is not the master stops with an error, and otherwise CCD and DSLR are probed in turn until
// one is initialised. The result is passed through the probes by value, so that the second adds
// its findings to those of the first.
QCoro::Task<CameraScanResult> VantrelCameras::scanAndInitializeCameras() {
    addDebugMessage(QStringLiteral("Starting comprehensive camera scanning and initialization..."));
    CameraScanResult result;
    AliveGuard alive(_parts.lifetime);
    VantrelState& state = _parts.state;
    try {
        if (state.captureActive()) {
            // A device at work keeps its camera: only ask which one it is.
            addDebugMessage(QStringLiteral("Active capture detected - querying server for active camera identity"));
            const std::optional<QString> answer = co_await getActiveImagerType();
            if (!alive) co_return result;
            // No reply, an empty reply and "none" are treated alike: the caller gets an error and
            // all flags stay false.
            if (!answer || answer->isEmpty() || *answer == QLatin1String("none")) {
                result.error = QStringLiteral("Active capture detected");
                co_return result;
            }
            const ImagerType type = parseCameraTypeFromName(*answer);
            result.dslrDetected = type == ImagerType::dslr;
            // The reply handler has updated the state before it completes the answer, so the DSLR
            // list and the CCD flag read here already reflect this reply. A DSLR answered while
            // the list was empty has been entered in it by now and counts as initialised.
            result.dslrInitialized = type == ImagerType::dslr && !state.availableDSLRs().isEmpty();
            result.ccdDetected = type == ImagerType::ccd;
            result.ccdInitialized = type == ImagerType::ccd && state.ccdInitialized();
            result.imagerActive = result.dslrInitialized || result.ccdInitialized;
            addDebugMessage(QStringLiteral("Active capture camera from server: %1 (%2)").arg(*answer, toText(type)));
            co_return result;
        }
        if (!_parts.connection.isMasterClient()) {
            addDebugMessage(QStringLiteral("Skipping camera initialization - not master client"));
            result.error = QStringLiteral("Not master client");
            co_return result;
        }

        addDebugMessage(QStringLiteral("=== Starting Camera Detection Sequence ==="));
        // A non-empty saved name is enough to put the CCD first; whether that camera is still
        // attached shows only in the probe.
        const bool savedCcd = !Preferences::instance()
                                   .getString(QStringLiteral("ccd_camera_name"))
                                   .valueOr(QString())
                                   .isEmpty();
        const bool relay = _parts.connection.isOnRelay();
        const int dslrWaitMs = relay ? kDslrWaitRelayMs : kDslrWaitDirectMs;
        // The CCD probe pauses for this long twice, before asking for the list and before
        // initialising: 600 ms in all on a direct connection, 100 ms through the relay.
        const int stepDelayMs = relay ? kStepDelayRelayMs : kStepDelayDirectMs;
        // Through the relay the DSLR probe costs its whole wait when no DSLR is there; a saved
        // CCD is the likelier camera.
        if (relay || savedCcd) {
            addDebugMessage(QStringLiteral("CCD-first init (relay=%1 savedCcd=%2)").arg(trueFalse(relay), trueFalse(savedCcd)));
            result = co_await _detectCcd(result, stepDelayMs);
            if (!alive) co_return result;
            // The test is on initialised, not on detected: a CCD that is listed but fails to start
            // still lets the DSLR probe run.
            if (result.ccdInitialized) {
                addDebugMessage(QStringLiteral("CCD ready - skipping DSLR probe"));
            } else {
                result = co_await _parts.dslr.detectDslr(result, dslrWaitMs);
                if (!alive) co_return result;
            }
        } else {
            result = co_await _parts.dslr.detectDslr(result, dslrWaitMs);
            if (!alive) co_return result;
            if (result.dslrInitialized) {
                addDebugMessage(QStringLiteral("DSLR found - skipping CCD detection"));
            } else {
                result = co_await _detectCcd(result, stepDelayMs);
                if (!alive) co_return result;
            }
        }

        result.imagerActive = result.dslrInitialized || result.ccdInitialized;
        addDebugMessage(QStringLiteral("=== Camera Detection Summary ==="));
        addDebugMessage(QStringLiteral("DSLR detected: ") + trueFalse(result.dslrDetected));
        addDebugMessage(QStringLiteral("DSLR initialized: ") + trueFalse(result.dslrInitialized));
        addDebugMessage(QStringLiteral("CCD detected: ") + trueFalse(result.ccdDetected));
        addDebugMessage(QStringLiteral("CCD initialized: ") + trueFalse(result.ccdInitialized));
        addDebugMessage(QStringLiteral("Imager active: ") + trueFalse(result.imagerActive));
        addDebugMessage(result.imagerActive ? QStringLiteral("✓ Camera scanning and initialization completed successfully")
                                            : QStringLiteral("⚠ No cameras were detected or initialized"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during camera scanning and initialization: ") + exceptionText(error));
        // Flags gathered before the exception stay in the result, while imagerActive may not have
        // been worked out yet.
        result.error = QStringLiteral("General error: ") + exceptionText(error);
    }
    co_return result;
}

// Runs the CCD steps in their fixed order: fetch the list, choose the imager, record it as current
// and in the preferences, then initialise it. Finding no camera returns the result without an
// error, and an exception is turned into error text, so the calling scan can go on to the DSLR
// probe.
QCoro::Task<CameraScanResult> VantrelCameras::_detectCcd(CameraScanResult result, int stepDelayMs) {
    AliveGuard alive(_parts.lifetime);
    VantrelState& state = _parts.state;
    try {
        addDebugMessage(QStringLiteral("=== CCD Camera Detection ==="));
        co_await sleepFor(stepDelayMs);
        if (!alive) co_return result;
        const bool detected = co_await startCheckingCCDCamera();
        if (!alive) co_return result;
        result.ccdDetected = detected;
        // The list handler stores the cameras before it completes the detection, so this reads the
        // list that has just arrived.
        const QList<ASICameraInfo> cameras = state.ccdCameras();
        if (!detected || cameras.isEmpty()) {
            addDebugMessage(QStringLiteral("No CCD cameras detected"));
            co_return result;
        }
        addDebugMessage(QStringLiteral("CCD cameras detected: %1").arg(cameras.size()));
        const std::optional<ASICameraInfo> camera = selectImagerCamera(cameras);
        if (!camera) {
            addDebugMessage(QStringLiteral("No suitable imager camera found"));
            co_return result;
        }
        addDebugMessage(QStringLiteral("Selected imager camera: %1 (ID: %2)").arg(camera->name).arg(camera->id));
        // Set before the command goes out, because the handler of the initialisation reply asks
        // the state for the current CCD to name the active imager; without one it falls back to
        // the first camera in the list.
        state.setCurrentCCDId(camera->id);
        co_await ImagerInitializationService::instance().saveCameraInfoToPreferences(*camera);
        if (!alive) co_return result;
        co_await sleepFor(stepDelayMs);
        if (!alive) co_return result;
        const bool ok = co_await initializeASICamera(camera->id);
        if (!alive) co_return result;
        result.ccdInitialized = ok;
        if (ok) {
            addDebugMessage(QStringLiteral("CCD camera initialized successfully"));
            state.updateActiveImagerType(ImagerType::ccd, camera->name);
            state.setCurrentCCDId(camera->id);
        } else {
            addDebugMessage(QStringLiteral("CCD camera initialization failed"));
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during CCD detection: ") + exceptionText(error));
        // An error already in the result, such as one from a DSLR probe that ran earlier, is kept
        // as the first cause.
        if (!result.error) result.error = QStringLiteral("CCD detection error: ") + exceptionText(error);
    }
    co_return result;
}

// Lets one detection run at a time. The check for a running one stands before the capture and
// master checks, so a joining caller gets that detection's outcome even if those conditions have
// changed since.
QCoro::Task<bool> VantrelCameras::startCheckingCCDCamera() {
    if (_ccdDetecting) {
        if (!_ccdResult) co_return false;
        const Completion<bool> running = *_ccdResult;
        // The running detection completes it before it ends, whatever happens.
        co_return (co_await running.wait(-1)).value_or(false);
    }
    if (_parts.state.captureActive()) {
        addDebugMessage(QStringLiteral("Skipping CCD detection - active capture detected"));
        co_return false;
    }
    if (!_parts.connection.isMasterClient()) {
        addDebugMessage(QStringLiteral("Skipping CCD detection - not master client"));
        co_return false;
    }
    addDebugMessage(QStringLiteral("Starting CCD camera detection..."));
    // Nothing suspends between the check at the top and this line, so two callers cannot both
    // start a detection.
    _ccdDetecting = true;
    // Copies of a Completion share one outcome: the handler completes the copy in _ccdResult, and
    // the wait on this one wakes. It is put in the slot before the command is queued, so that the
    // reply finds it.
    const Completion<bool> detection;
    _ccdResult = detection;
    // A live-view frame request must not answer in the middle of the camera list.
    VantrelClientHooks::run(_parts.hooks.imaging.cancelCcdFrameTimer);
    _parts.link.queue().queueCommand(C::GET_CCD_CAMERAS);

    AliveGuard alive(_parts.lifetime);
    std::optional<bool> answer = co_await detection.wait(kCcdDetectionWaitMs);
    // Once the lifetime object is gone the members may be gone too, so the clean-up below is
    // skipped.
    if (!alive) co_return false;
    if (!answer) {
        addDebugMessage(QStringLiteral("CCD detection timed out"));
        answer = false;
    }
    addDebugMessage(*answer ? QStringLiteral("CCD camera detected and initialized")
                            : QStringLiteral("No CCD camera detected or initialization failed"));
    // On a timeout no handler has completed this, and joined callers wait without a limit, so they
    // would hang without this line. The temporary copy is there because detection is const; it
    // completes the same shared outcome.
    Completion<bool>(detection).complete(*answer); // for callers that joined
    // Clears the slot only while it still holds this detection; a wait that another call has put
    // there meanwhile must stay.
    if (_ccdResult == detection) _ccdResult.reset();
    _ccdDetecting = false;
    // A live view that ran through the detection (one started as a lost link came back, or
    // before a rescan) asks for frames again; whatever the detection found, it is not left mute.
    VantrelClientHooks::run(_parts.hooks.imaging.resumeCcdFrameTimer);
    co_return *answer;
}

// The state is emptied before the wait is completed, so the woken caller does not see cameras from
// an earlier list.
void VantrelCameras::_noCameras() {
    VantrelState& state = _parts.state;
    state.clearCCDCameras();
    state.updateCCDInitialization(false);
    _completeCcdResult(false);
}

// Reads a 32-bit count followed by records of fixed size. A list that cannot be read ends like an
// empty one: cameras cleared, wait answered with false, so the caller need not sit out its
// timeout.
void VantrelCameras::_handleGetASICamerasResponse(const QByteArray& payload) {
    try {
        ByteReader reader(payload);
        const qint32 count = reader.i32();
        if (!reader.ok()) throw std::runtime_error(QStringLiteral("camera list of %1 bytes has no count").arg(payload.size()).toStdString());
        if (count <= 0) {
            addDebugMessage(QStringLiteral("No CCD cameras found"));
            _noCameras();
            return;
        }
        // A count the bytes do not hold fails at the first missing record: no camera of a
        // broken list is kept.
        QList<ASICameraInfo> cameras;
        for (qint32 i = 0; i < count; ++i) {
            // Record 0 starts at byte 4, right after the count, and record 2 at 4 + 2 *
            // kRecordSize. The 64-bit product keeps a huge count from overflowing the offset. An
            // offset at or past the end yields an empty view, since slicing beyond the payload is
            // not allowed.
            const qint64 offset = 4 + ASICameraInfo::kRecordSize * qint64(i);
            const QByteArrayView record = offset < payload.size() ? QByteArrayView(payload).sliced(offset) : QByteArrayView();
            cameras << ASICameraInfo::fromBuffer(record);
            addDebugMessage(QStringLiteral("Found camera: ") + cameras.last().name);
        }
        VantrelState& state = _parts.state;
        state.updateCCDCameras(cameras);
        // A new list makes no camera ready: the flag stays false until an initialisation reply
        // sets it. Both updates come before the completion, because the woken caller reads the
        // state at once.
        state.updateCCDInitialization(false);
        _completeCcdResult(true);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error processing camera list: ") + exceptionText(error));
        _noCameras();
    }
}

// Goes through the list once for each rank, so a better rank wins wherever it stands: with a
// colour camera first and an ASI120MC-S second, the second is taken. Within a rank the earlier
// entry wins. For a list of two mono cameras, an ASI120MM and then another model, the first two
// passes find nothing and the third takes the other model.
std::optional<ASICameraInfo> VantrelCameras::selectImagerCamera(const QList<ASICameraInfo>& cameras) {
    if (cameras.isEmpty()) return std::nullopt;
    for (const ASICameraInfo& camera : cameras) {
        if (camera.name.contains(QLatin1String("ASI120MC-S"))) {
            addDebugMessage(QStringLiteral("Selected ASI120MC-S (priority 1)"));
            return camera;
        }
    }
    for (const ASICameraInfo& camera : cameras) {
        if (camera.isColor) {
            addDebugMessage(QStringLiteral("Selected color camera (priority 2): ") + camera.name);
            return camera;
        }
    }
    // The ASI120MM family serves as the guide camera.
    for (const ASICameraInfo& camera : cameras) {
        if (!containsAny(camera.name, {"ASI120MM Mini", "ASI120MM"})) {
            addDebugMessage(QStringLiteral("Selected non-guider camera (priority 3): ") + camera.name);
            return camera;
        }
    }
    // Reached when each camera is a mono one of the guide family; the first then has to serve as
    // the imager. The list is known not to be empty here.
    addDebugMessage(QStringLiteral("Selected fallback camera: ") + cameras.first().name);
    return cameras.first();
}

// The id serves only to find the camera in the stored list; what goes to the device is the name as
// UTF-8. An id that is not in the list returns false without sending anything.
QCoro::Task<bool> VantrelCameras::initializeASICamera(int id) {
    std::optional<ASICameraInfo> camera;
    for (const ASICameraInfo& known : _parts.state.ccdCameras()) {
        if (known.id == id) {
            camera = known;
            break;
        }
    }
    if (!camera) {
        addDebugMessage(QStringLiteral("Error in initializeASICamera: Camera with ID %1 not found").arg(id));
        co_return false;
    }
    const Completion<bool> initialization;
    // Takes over the slot that the list detection uses, which is why _detectCcd calls this after
    // its detection has ended. A detection still waiting would no longer be reached by the
    // handlers.
    _ccdResult = initialization;
    const QByteArray nameBytes = encodeUtf8(camera->name);
    addDebugMessage(QStringLiteral("Sending camera initialization for: \"%1\"").arg(camera->name));
    addDebugMessage(QStringLiteral("Camera name bytes: ") + QString::fromLatin1(nameBytes.toHex(' ')));
    _parts.link.queue().queueCommand(C::INIT_CCD_CAMERA, nameBytes);

    AliveGuard alive(_parts.lifetime);
    // A refusal ends the wait at once, but success is reported only after the follow-up has run,
    // so these 20 seconds cover the device's start as well as the settings and the live-view
    // start.
    const std::optional<bool> answer = co_await initialization.wait(kInitializationWaitMs);
    if (!alive) co_return false;
    if (!answer) addDebugMessage(QStringLiteral("Camera initialization timed out"));
    if (_ccdResult == initialization) _ccdResult.reset();
    co_return answer.value_or(false);
}

void VantrelCameras::_handleInitCCDCameraByNameResponse(const QByteArray& payload) {
    VantrelState& state = _parts.state;
    if (payload.isEmpty()) {
        addDebugMessage(QStringLiteral("Error handling INIT_CCD_CAMERA response: empty payload"));
        state.updateCCDInitialization(false);
        _completeCcdResult(false);
        return;
    }
    // Only the first byte counts, and only the value 1 means success; any other value is a
    // failure.
    const bool success = payload[0] == '\x01';
    addDebugMessage(QStringLiteral("INIT_CCD_CAMERA response received - Success: ") + trueFalse(success));
    state.updateCCDInitialization(success);
    if (!success) {
        addDebugMessage(QStringLiteral("Camera initialization failed"));
        _completeCcdResult(false);
        return;
    }
    // The name comes from the current CCD, else from the first listed camera, else it stays this
    // plain word, so the active imager gets a name even when the list is empty.
    QString name = QStringLiteral("ccd");
    if (const std::optional<ASICameraInfo> current = state.currentCCDInfo()) {
        name = current->name;
    } else if (const QList<ASICameraInfo> cameras = state.ccdCameras(); !cameras.isEmpty()) {
        name = cameras.first().name;
    }
    state.updateActiveImagerType(ImagerType::ccd, name);
    // Runs before the follow-up because it passes on the exposure known so far; the follow-up then
    // sends the saved live-view settings and replaces it.
    _onCCDCameraInitialized();
    // The wait that asked for this initialisation ends when the follow-up has run; a reply that
    // comes after it gave up still runs the follow-up.
    _runInitializationFollowUp(_ccdResult.value_or(Completion<bool>()));
}

// Holds its own copy of the completion, since the slot may be cleared or taken by another wait
// while this is suspended. The settings go first, so that a live view started here already runs
// with them.
QCoro::Task<> VantrelCameras::_runInitializationFollowUp(Completion<bool> result) {
    AliveGuard alive(_parts.lifetime);
    try {
        co_await _applyCCDSettingsOnInitialization();
        if (!alive) co_return;
        const VantrelState& state = _parts.state;
        const VantrelClientHooks::Imaging& imaging = _parts.hooks.imaging;
        // A hook that is not set counts as no live view running.
        const bool liveViewRunning = imaging.ccdLiveViewRunning && imaging.ccdLiveViewRunning();
        // Read after the settings were sent, because the state may have changed during that wait.
        // A running capture keeps the camera, so no live view is started over it; one that already
        // runs is merely polled.
        if (state.ccdInitialized() && !state.captureActive() && !liveViewRunning) {
            if (imaging.startCcdLiveViewKeepingSettings) co_await imaging.startCcdLiveViewKeepingSettings();
            if (!alive) co_return;
        } else if (liveViewRunning) {
            VantrelClientHooks::run(imaging.performCcdPolling);
        }
    } catch (const std::exception& error) {
        // The camera is initialised all the same; only the live-view start went wrong.
        if (alive) addDebugMessage(QStringLiteral("Error in CCD initialization follow-up: ") + exceptionText(error));
    } catch (...) {
        if (alive) addDebugMessage(QStringLiteral("Error in CCD initialization follow-up: unknown error"));
    }
    // Also reached after an exception. Without it the caller would wait for its full timeout and
    // then report a working camera as failed.
    result.complete(true);
}

// Prefers the exposure last sent to the device, then the one in the stored camera parameters;
// values below 1 μs count as missing. With 0 last sent and 50000 stored, 50000 is taken. With
// neither, the settings are left as they are.
void VantrelCameras::_onCCDCameraInitialized() {
    std::optional<qint64> exposure;
    if (_parts.ccdSettings.lastSentExposure() >= 1) {
        exposure = _parts.ccdSettings.lastSentExposure();
    } else {
        const QMap<QString, qint64> params = _parts.state.ccdCameraParams();
        const auto it = params.constFind(QStringLiteral("exposure"));
        if (it != params.cend() && *it >= 1) exposure = *it;
    }
    if (!exposure) {
        addDebugMessage(QStringLiteral("CCD: No exposure data available from camera initialization"));
        return;
    }
    _parts.ccdSettings.updateExposureForCCD(int(*exposure));
    addDebugMessage(QStringLiteral("CCD: Updated from camera initialization - exposure: %1μs").arg(*exposure));
}

// Exceptions are logged and swallowed here, so the follow-up goes on to the live view even if the
// settings could not be applied.
QCoro::Task<> VantrelCameras::_applyCCDSettingsOnInitialization() {
    AliveGuard alive(_parts.lifetime);
    try {
        const Preferences& preferences = Preferences::instance();
        const QString exposureKey = QStringLiteral("ccd_exposure");
        const QString gainKey = QStringLiteral("ccd_gain");
        const std::optional<qint64> saved = preferences.getInt(exposureKey).checked(exposureKey);
        const PreferenceRead<qint64> storedGain = preferences.getInt(gainKey);
        storedGain.checked(gainKey);
        // A missing exposure goes in as 0, and boundLiveViewExposure decides what that becomes.
        const int exposure = VantrelCcdSettings::boundLiveViewExposure(saved.value_or(0));
        // A gain that is missing or rejected by the check becomes 20.
        const int gain = int(checkedPreference(storedGain, kStoredInt, gainKey).value_or(20));
        // Logs a change to a real saved value only; replacing a missing, zero or negative one
        // passes without a message.
        if (saved && *saved > 0 && exposure != *saved)
            addDebugMessage(QStringLiteral("Clamping init live-view exposure %1μs → %2μs").arg(*saved).arg(exposure));
        _parts.state.updateCCDCameraParams({{QStringLiteral("exposure"), exposure}, {QStringLiteral("gain"), gain}});
        VantrelCcdSettings& settings = _parts.ccdSettings;
        co_await settings.setCCDExposure(exposure);
        if (!alive) co_return;
        co_await settings.setCCDGain(gain);
        if (!alive) co_return;
        // Adopted after both the exposure and the gain calls have come back, so an exception in
        // either leaves the live-view settings as they were.
        settings.adoptLiveViewSettings(exposure, gain);
        addDebugMessage(QStringLiteral("Init CCD settings applied (live-view): exposure=%1μs, gain=%2").arg(exposure).arg(gain));
    } catch (const std::exception& error) {
        if (alive) addDebugMessage(QStringLiteral("Error applying CCD settings on initialization: ") + exceptionText(error));
    }
}

QCoro::Task<std::optional<QString>> VantrelCameras::getActiveImagerType() {
    // A request still pending is answered with nothing first.
    const PendingRequest<QString> request = _activeImager.begin();
    AliveGuard alive(_parts.lifetime);
    const bool sent = co_await _parts.link.wire().sendCommand(C::GET_ACTIVE_IMAGER_TYPE);
    if (!alive) co_return std::nullopt;
    if (!sent) {
        // Nothing will answer a command that was not sent, so the slot is freed at once instead of
        // waiting.
        request.release();
        co_return std::nullopt;
    }
    const qint64 startMs = Clock::instance().monotonicMs();
    const std::optional<QString> answer = co_await request.wait(kActiveImagerWaitMs);
    // An empty answer also comes from a newer request, an empty reply or a reset. The elapsed time
    // tells them apart: cleared after 200 ms nothing is logged, after the full 3000 ms it is a
    // timeout.
    if (!answer && alive && Clock::instance().monotonicMs() - startMs >= kActiveImagerWaitMs)
        addDebugMessage(QStringLiteral("Timeout waiting for active imager type response"));
    co_return answer;
}

// Case and outer blanks do not matter. The CCD words are tested before the DSLR words, so a name
// holding both "cmos" and "eos" is a CCD, while " EOS " becomes "eos" and is a DSLR. A name that
// matches neither list is taken as a CCD.
ImagerType VantrelCameras::parseCameraTypeFromName(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name.isEmpty() || name == QLatin1String("none")) return ImagerType::none;
    if (name == QLatin1String("dslr")) return ImagerType::dslr;
    if (name == QLatin1String("ccd")) return ImagerType::ccd;
    if (containsAny(name, {"asi", "zwo", "ccd", "cmos", "qhy", "atik"})) return ImagerType::ccd;
    if (containsAny(name, {"canon", "nikon", "sony", "dslr", "mirrorless", "eos"})) return ImagerType::dslr;
    return ImagerType::ccd;
}

// Takes the payload by value, because the coroutine can outlive the reference the dispatcher
// handed over. In the DSLR and CCD cases the state is brought up to date before the request is
// completed, since the scan reads it as soon as it has the answer.
QCoro::Task<> VantrelCameras::_handleGetActiveImagerTypeResponse(QByteArray payload) {
    AliveGuard alive(_parts.lifetime);
    try {
        if (payload.isEmpty()) {
            addDebugMessage(QStringLiteral("Empty active imager type response"));
            // Ends the pending request with nothing right away, which spares the caller the
            // timeout.
            _activeImager.clear();
            co_return;
        }
        const QString text = decodeLatin1(payload).trimmed();
        const ImagerType type = parseCameraTypeFromName(text);
        // Tells a bare type from a camera name: "ccd" leaves name empty and shows "ccd", while "My
        // EOS" is kept as the name. The comparison is case-sensitive, unlike the parsing above.
        const bool plainType = text == QLatin1String("dslr") || text == QLatin1String("ccd") || text == QLatin1String("none");
        const QString name = plainType ? QString() : text;
        const QString shown = name.isEmpty() ? text : name;
        addDebugMessage(QStringLiteral("Active imager received: type=%1 name=%2").arg(toText(type), shown));
        VantrelState& state = _parts.state;
        state.updateActiveImagerType(type, shown);
        const VantrelClientHooks& hooks = _parts.hooks;
        switch (type) {
        case ImagerType::dslr: {
            const QStringList known = state.availableDSLRs();
            if (known.isEmpty()) {
                // A bare "dslr" still has to leave an entry in the list, because the scan takes a
                // non-empty list as an initialised DSLR; hence the placeholder name.
                state.updateAvailableDSLRs({name.isEmpty() ? QStringLiteral("DSLR Camera") : name});
            } else if (!name.isEmpty() && !known.contains(name)) {
                // A name not yet known goes to the front, and the earlier entries stay behind it.
                state.updateAvailableDSLRs(QStringList{name} + known);
            }
            const bool capturing = state.captureActive();
            if (capturing && hooks.capture.markCaptureRunning) hooks.capture.markCaptureRunning(CaptureCamera::dslr);
            // Leaves the active flag at its value and records which kind of camera the capture
            // belongs to.
            state.updateCaptureActive(capturing, CaptureCamera::dslr);
            _activeImager.complete(text);
            // A client that is not the master never initialises the camera itself, so it starts a
            // viewer's live view here, unless a capture is running.
            if (!_parts.connection.isMasterClient() && !capturing) {
                addDebugMessage(QStringLiteral("Viewer mode: marking dslr camera as initialized for display"));
                if (hooks.imaging.startViewerLiveView) hooks.imaging.startViewerLiveView(ImagerType::dslr);
            }
            break;
        }
        case ImagerType::ccd:
            // Caught separately so that a failed restore still answers the request with the
            // device's text; the outer handler would answer with nothing.
            try {
                co_await _restoreCCDFromActiveImagerName(name);
            } catch (const std::exception& error) {
                if (alive) addDebugMessage(QStringLiteral("Error restoring CCD from active imager: ") + exceptionText(error));
            }
            if (!alive) co_return;
            _activeImager.complete(text);
            break;
        case ImagerType::none: _activeImager.complete(text); break;
        }
    } catch (const std::exception& error) {
        if (!alive) co_return;
        addDebugMessage(QStringLiteral("Error handling active imager type response: ") + exceptionText(error));
        _activeImager.clear();
    }
}

// Tries three sources in turn: the CCD already in service, the one saved in the preferences, and
// last a record made up from the name. When the device names a camera, that name decides over a
// saved one that does not match.
QCoro::Task<> VantrelCameras::_restoreCCDFromActiveImagerName(QString name) {
    const bool given = !name.isEmpty();
    if (!given) name = QStringLiteral("CCD Camera");
    VantrelState& state = _parts.state;
    const VantrelClientHooks& hooks = _parts.hooks;
    // Done before the restore below can suspend, so the capture is already marked as a CCD one
    // while the preferences are read.
    if (state.captureActive()) {
        if (hooks.capture.markCaptureRunning) hooks.capture.markCaptureRunning(CaptureCamera::ccd);
        state.updateCaptureActive(true, CaptureCamera::ccd);
    }
    const std::optional<ASICameraInfo> current = state.currentCCDInfo();
    // Without a name from the device, any initialised CCD will do. That is asked through given,
    // because name holds the placeholder by now and would not match a real model.
    if (state.ccdInitialized() && current && (!given || namesMatch(current->name, name))) {
        addDebugMessage(QStringLiteral("CCD already initialized as ") + current->name);
    } else {
        AliveGuard alive(_parts.lifetime);
        const bool restored = co_await ImagerInitializationService::instance().restoreCCDInfoFromPreferences(&state);
        if (!alive) co_return;
        const std::optional<ASICameraInfo> saved = restored ? state.currentCCDInfo() : std::nullopt;
        if (!saved) {
            // Nothing usable was saved, so the name, or the placeholder, is all there is to go on.
            _applyCCDCameraFromName(name);
        } else if (given && !namesMatch(saved->name, name)) {
            addDebugMessage(QStringLiteral("Saved CCD \"%1\" does not match server \"%2\" - using server name")
                                .arg(saved->name, name));
            _applyCCDCameraFromName(name);
        } else {
            addDebugMessage(QStringLiteral("✓ CCD restored from preferences: %1 (server: %2)").arg(saved->name, name));
        }
    }
    if (!_parts.connection.isMasterClient() && !state.captureActive()) {
        addDebugMessage(QStringLiteral("Viewer mode: starting CCD live view receive"));
        if (hooks.imaging.startViewerLiveView) hooks.imaging.startViewerLiveView(ImagerType::ccd);
    }
}

// Builds a camera record from the name alone. Size, bit depth and gain factor are assumed values,
// not ones read from the device, and the record replaces the whole camera list.
void VantrelCameras::_applyCCDCameraFromName(const QString& name) {
    VantrelState& state = _parts.state;
    const std::optional<qint64> currentId = state.currentCCDId();
    ASICameraInfo camera;
    // Keeps a current id of 1 or more, so 3 stays 3; a missing id or 0 becomes 1.
    camera.id = currentId && *currentId >= 1 ? int(*currentId) : 1;
    camera.name = name;
    camera.maxWidth = 1280;
    camera.maxHeight = 960;
    const QString lower = name.toLower();
    // Guesses colour from the spelling: "ASI120MC-S" contains "mc" in lower case and counts as
    // colour, "ASI120MM" does not. The letters may stand anywhere in the name.
    camera.isColor = lower.contains(QLatin1String("color")) || lower.contains(QLatin1String("mc"));
    camera.elecPerADU = 1;
    camera.bitDepth = 8;
    state.updateCCDCameras({camera});
    state.setCurrentCCDId(camera.id);
    // No initialisation command is sent here: the device has just named this camera as its active
    // imager, so it is marked as ready. The list and the current id are set first, so that the
    // flag refers to this camera.
    state.updateCCDInitialization(true);
    addDebugMessage(QStringLiteral("✓ CCD restored from server name: %1 (ID: %2)").arg(name).arg(camera.id));
}
