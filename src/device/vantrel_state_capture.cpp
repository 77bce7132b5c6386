// The device state of capture and the imagers: DSLR and CCD sessions, live views and previews.
#include "device/vantrel_state.h"

#include "platform/debug_log.h"
#include "platform/timer.h"

// Capture and imager.

void VantrelState::updateCaptureActive(bool active, std::optional<CaptureCamera> cameraType, std::optional<CaptureMode> mode) {
    // Each optional follows the same rule: a given value wins, a missing one keeps what is stored
    // while active, and a missing one falls back to none once inactive. So a call with true and no
    // optionals leaves camera type and mode alone, while the same call with false sets both to
    // none.
    _f.captureActive = active;
    if (cameraType) {
        _f.captureCameraType = *cameraType;
    } else if (!active) {
        _f.captureCameraType = CaptureCamera::none;
    }
    if (mode) {
        _f.captureMode = *mode;
    } else if (!active) {
        _f.captureMode = CaptureMode::none;
    }
    notify(VantrelConcern::capture);
}

// The figures are overwritten on each call, but the mode only when one is given, so a status
// without a mode keeps the one from updateCaptureActive(). The active flag is not derived from
// these figures.
void VantrelState::updateCaptureStatus(qint64 frameCount, qint64 intervalSeconds, qint64 shutterSeconds,
                                       const QString& elapsed, std::optional<CaptureMode> mode) {
    _f.captureFrameCount = frameCount;
    _f.captureIntervalSeconds = intervalSeconds;
    _f.captureShutterSeconds = shutterSeconds;
    _f.captureTimeElapsed = elapsed;
    if (mode) _f.captureMode = *mode;
    notify(VantrelConcern::capture);
}

void VantrelState::setQuickPhotoActive(bool on) {
    // A repeated value returns before notify(), so a notification goes out only on a real change;
    // most setters here notify without comparing.
    if (_f.quickPhotoActive == on) return;
    _f.quickPhotoActive = on;
    notify(VantrelConcern::capture);
}

void VantrelState::setQuickVideoActive(bool on) {
    if (_f.quickVideoActive == on) return;
    _f.quickVideoActive = on;
    notify(VantrelConcern::capture);
}

void VantrelState::updateActiveImagerType(ImagerType type, const QString& name) {
    _f.activeImagerType = type;
    _f.activeImagerName = name;
    notify(VantrelConcern::capture);
}

void VantrelState::updateAvailableDSLRs(QStringList list) {
    // The whole list is replaced, including the placeholder name that updateDSLRInitialization()
    // may have put there.
    _f.availableDSLRs = std::move(list);
    notify(VantrelConcern::capture);
}

void VantrelState::updateDSLRInitialization() {
    // The placeholder is added only to an empty list, so names already reported are kept and a
    // second call adds no second entry.
    if (_f.availableDSLRs.isEmpty()) _f.availableDSLRs.append(QStringLiteral("DSLR Camera"));
    notify(VantrelConcern::capture);
}

void VantrelState::updateDSLROptions(QVariantMap options) {
    _f.dslrOptions = std::move(options);
    notify(VantrelConcern::capture);
}

// Merges instead of replacing: with iso 100 and aperture 8 stored, an incoming iso 400 leaves iso
// 400 and aperture 8. Keys missing from the incoming map stay until clearDslrSession().
void VantrelState::updateDSLRSettings(const QVariantMap& settings) {
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) _f.dslrSettings.insert(it.key(), it.value());
    notify(VantrelConcern::capture);
}

void VantrelState::updateCurrentSettings(std::optional<QVariant> aperture, std::optional<QVariant> iso,
                                         std::optional<QString> pictureStyle, std::optional<QVariant> shutterSpeed) {
    // These keys share the map with updateDSLRSettings(), so both must spell them alike or one
    // setting would be held twice. The picture style has its own field outside the map.
    if (aperture) _f.dslrSettings.insert(QStringLiteral("aperture"), *aperture);
    if (shutterSpeed) _f.dslrSettings.insert(QStringLiteral("shutterSpeed"), *shutterSpeed);
    if (iso) _f.dslrSettings.insert(QStringLiteral("iso"), *iso);
    if (pictureStyle) _f.pictureStyle = *pictureStyle;
    notify(VantrelConcern::capture);
}

void VantrelState::updateDSLRLiveViewState(bool on) {
    _f.dslrLiveViewActive = on;
    notify(VantrelConcern::capture);
}

void VantrelState::updateCCDLiveViewState(bool on) {
    _f.ccdLiveViewActive = on;
    notify(VantrelConcern::capture);
}

void VantrelState::updatedslrLiveView(QByteArray jpeg) {
    _f.dslrLiveViewFrame = std::move(jpeg);
    // A frame also brings the display back to live view. setImageMode() sends its own display
    // notification, but only when the mode really changes, so a steady stream of frames causes
    // just the imagerFrame ones.
    setImageMode(ImageMode::liveView);
    notify(VantrelConcern::imagerFrame);
}

void VantrelState::updateccdLiveView(QByteArray jpeg) {
    // Unlike the DSLR frame, this leaves the image mode alone, so a preview on display is not
    // replaced by the next live frame.
    _f.ccdLiveViewFrame = std::move(jpeg);
    notify(VantrelConcern::imagerFrame);
}

void VantrelState::clearccdLiveView() {
    _f.ccdLiveViewFrame.reset();
    notify(VantrelConcern::imagerFrame);
}

// An armed preview is held on screen as it arrives.
void VantrelState::holdArrivedPreview() {
    // Arming is good for one preview: the flag is used up here and becomes the active one, which
    // lasts until deactivateManualPreview().
    _f.manualPreviewArmed = false;
    _f.manualPreviewActive = true;
    _f.autoPreviewShowing = false;
    // The timer belongs to startAutoPreview(); it is stopped because a held preview has no time
    // limit.
    _autoPreviewTimer->stop();
}

// Each preview is remembered in lastDSLRPreview, but shown only when forced, armed or already in
// manual mode. Otherwise it waits there until activateManualPreview() brings it up.
void VantrelState::updateDSLRPreviewImage(QByteArray jpeg, const QString&, bool force) {
    // This copy has to come before the move below, which takes the bytes out of jpeg.
    _f.lastDSLRPreview = jpeg;
    if (force || _f.manualPreviewArmed || _f.manualPreviewActive) {
        _f.dslrPreviewImage = std::move(jpeg);
        // Only an armed preview becomes a held one. A merely forced preview is shown without the
        // manual flag, so checkForAutoPreview() may still give it a time limit.
        if (_f.manualPreviewArmed) holdArrivedPreview();
        setImageMode(ImageMode::preview);
    }
    notify(VantrelConcern::imagerFrame | VantrelConcern::display);
}

// A CCD preview is shown at once, with no condition; the armed flag decides only whether it is
// also held.
void VantrelState::updateCCDPreviewImage(QByteArray jpeg) {
    _f.lastCCDPreview = jpeg;
    _f.ccdPreviewImage = std::move(jpeg);
    if (_f.manualPreviewArmed) holdArrivedPreview();
    setImageMode(ImageMode::preview);
    notify(VantrelConcern::imagerFrame | VantrelConcern::display);
}

void VantrelState::cleardslrPreviewImage() {
    // Only the shown image goes. lastDSLRPreview stays, so manual mode can bring the picture back
    // later.
    _f.dslrPreviewImage.reset();
    setImageMode(ImageMode::liveView);
    notify(VantrelConcern::imagerFrame | VantrelConcern::display);
}

void VantrelState::clearCCDPreviewImage() {
    _f.ccdPreviewImage.reset();
    setImageMode(ImageMode::liveView);
    notify(VantrelConcern::imagerFrame | VantrelConcern::display);
}

// Drops what belongs to the connected DSLR under one notification. The image mode and
// lastDSLRPreview are left as they are, and the picture style returns to a name, not to an empty
// string.
void VantrelState::clearDslrSession() {
    _f.availableDSLRs.clear();
    _f.dslrSettings.clear();
    _f.dslrOptions.clear();
    _f.pictureStyle = QStringLiteral("Auto");
    _f.dslrLiveViewFrame.reset();
    _f.dslrPreviewImage.reset();
    _f.dslrLiveViewActive = false;
    notify(VantrelConcern::capture);
}

void VantrelState::updateCCDCameras(QList<ASICameraInfo> cameras) {
    // The cameras are logged before the list is moved into the state, as it can no longer be read
    // here afterwards.
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        addDebugMessage(QStringLiteral("  Camera %1: %2 (ID: %3)").arg(i).arg(cameras[i].name).arg(cameras[i].id));
    }
    _f.ccdCameras = std::move(cameras);
    notify(VantrelConcern::capture);
}

void VantrelState::setCurrentCCDId(std::optional<qint64> id) {
    // The id is not compared with ccdCameras here; currentCCDInfo() does that on each lookup and
    // answers with nothing when they disagree.
    _f.currentCCDId = id;
    notify(VantrelConcern::capture);
}

void VantrelState::updateCCDInitialization(bool on) {
    _f.ccdInitialized = on;
    notify(VantrelConcern::capture);
}

void VantrelState::updateCCDCameraParams(QMap<QString, qint64> params) {
    _f.ccdCameraParams = std::move(params);
    notify(VantrelConcern::capture);
}

// List, selection and initialized flag go together, so no selected id outlives its camera. Frames
// and the live-view flag stay; clearCcdSession() drops those too.
void VantrelState::clearCCDCameras() {
    _f.ccdCameras.clear();
    _f.currentCCDId.reset();
    _f.ccdInitialized = false;
    notify(VantrelConcern::capture);
}

void VantrelState::clearCcdSession() {
    // One notification for the whole session, so not through clearCCDCameras().
    _f.ccdCameras.clear();
    _f.currentCCDId.reset();
    _f.ccdInitialized = false;
    _f.ccdLiveViewFrame.reset();
    _f.ccdPreviewImage.reset();
    _f.ccdLiveViewActive = false;
    notify(VantrelConcern::capture);
}

std::optional<ASICameraInfo> VantrelState::currentCCDInfo() const {
    if (_f.ccdCameras.isEmpty()) {
        addDebugMessage(QStringLiteral("currentCCDInfo returning: null (no cameras)"));
        return std::nullopt;
    }
    for (const ASICameraInfo& camera : _f.ccdCameras) {
        // Without a selected id no camera matches, and the search ends in the same empty result as
        // an unknown id. The first camera is never taken as a substitute, so a caller cannot act
        // on a camera nobody chose.
        if (_f.currentCCDId && camera.id == *_f.currentCCDId) return camera;
    }
    const QString id = _f.currentCCDId ? QString::number(*_f.currentCCDId) : QStringLiteral("null");
    addDebugMessage(
        QStringLiteral("currentCCDInfo: Current camera ID %1 not found, returning null instead of first camera").arg(id));
    return std::nullopt;
}
