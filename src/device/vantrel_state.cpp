#include "device/vantrel_state.h"

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/timer.h"

#include <cmath>

namespace {

constexpr double kLevelEpsilon = 0.0005;

} // namespace

VantrelState::VantrelState(QObject* parent) : ChangeNotifier(parent), _autoPreviewTimer(new Timer(this)) {
    connect(_autoPreviewTimer, &Timer::timeout, this, [this] { endAutoPreview(); });
}

VantrelState::~VantrelState() = default;

void VantrelState::notify() {
    if (!_disposed) notifyListeners();
}

// Connection and role.

void VantrelState::updateServerConnection(bool connected) {
    _f.serverConnected = connected;
    if (!connected) {
        _f.users = PiUsers();
        _f.controlRequestList.clear();
        _f.controlAskTarget.reset();
    }
    notify();
}

void VantrelState::setConnection(ConnectionKind kind, const QString& ssid, const QString& name,
                                 const QString& address) {
    _f.connectionType = kind;
    _f.apSsid = ssid;
    _f.connectionName = name;
    _f.connectionAddress = address;
    notify();
}

void VantrelState::updateCurrentAPConnection(const QString& ssid, const QString& address) {
    setConnection(ConnectionKind::apMode, ssid, ssid, address);
}

void VantrelState::updateLocalNetworkConnection(const QString& name, const QString& address) {
    setConnection(ConnectionKind::local, QString(), name, address);
}

void VantrelState::updateVPSConnection(const QString& name, const QString& address) {
    setConnection(ConnectionKind::vps, QString(), name, address);
}

void VantrelState::clearCurrentAPConnection() {
    setConnection(ConnectionKind::offline, QString(), QString(), QString());
}

void VantrelState::restoreConnection(ConnectionKind kind, const QString& name, const QString& address) {
    switch (kind) {
    case ConnectionKind::apMode: updateCurrentAPConnection(name, address); return;
    case ConnectionKind::local: updateLocalNetworkConnection(name, address); return;
    case ConnectionKind::vps: updateVPSConnection(name, address); return;
    case ConnectionKind::offline: return;
    }
}

void VantrelState::updateMasterClientStatus(bool isMaster) {
    _f.masterClient = isMaster;
    if (isMaster) {
        _f.controlAskTarget.reset();
        if (_f.clientRole == ClientRole::viewer) _f.clientRole = ClientRole::master;
    } else {
        _f.clientRole = ClientRole::viewer;
        _f.controlRequestList.clear();
    }
    notify();
}

void VantrelState::updateAccessInfo(const QString& masterName, const QString& userName, AccessResult result,
                                    ClientRole role) {
    _f.clientRole = role;
    _f.masterClient = role != ClientRole::viewer;
    if (_f.masterClient) {
        _f.controlAskTarget.reset();
    } else {
        _f.controlRequestList.clear();
    }
    _f.accessResult = result;
    _f.userName = userName;
    _f.masterName = masterName;
    notify();
}

// Users and control requests.

void VantrelState::updateUsers(PiUsers users) {
    _f.users = std::move(users);
    // A request stays only while its sender is connected and still without control.
    const QList<PiUser>& list = _f.users.users();
    _f.controlRequestList.removeIf([&](const QString& name) {
        for (const PiUser& user : list) {
            if (user.name() == name && !user.holdsControl()) return false;
        }
        return true;
    });
    if (_f.controlAskTarget) {
        const std::optional<PiUser> controller = _f.users.controller();
        if (!controller || controller->name() != *_f.controlAskTarget) _f.controlAskTarget.reset();
    }
    notify();
}

void VantrelState::addControlRequest(const QString& name) {
    if (_f.controlRequestList.contains(name)) return;
    _f.controlRequestList.append(name);
    _f.controlRequestsUnseen = true;
    notify();
}

void VantrelState::dismissControlRequest(const QString& name) {
    if (_f.controlRequestList.removeAll(name) > 0) notify();
}

void VantrelState::updateControlAsk(const std::optional<QString>& name) {
    if (_f.controlAskTarget == name) return;
    _f.controlAskTarget = name;
    notify();
}

void VantrelState::markControlRequestsSeen() {
    if (!_f.controlRequestsUnseen) return;
    _f.controlRequestsUnseen = false;
    notify();
}

// Hardware, guide camera and guiding.

void VantrelState::updateHwStatus(QMap<QString, bool> presence) {
    _f.hardwarePresence = std::move(presence);
    notify();
}

void VantrelState::updateCurrentHardwareTypes(const QString& cameraType, const QString& mountType) {
    _f.currentCameraType = cameraType;
    _f.currentMountType = mountType;
    notify();
}

void VantrelState::updateCurrentCameraParams(QMap<QString, qint64> params) {
    _f.currentCameraParams = std::move(params);
    notify();
}

void VantrelState::updateCameraMaxValues(QMap<QString, qint64> values) {
    _f.cameraMaxValues = std::move(values);
    notify();
}

void VantrelState::updateScopeParams(QMap<QString, qint64> params) {
    _f.scopeParams = std::move(params);
    notify();
}

void VantrelState::updateGuiderSettings(QMap<QString, qint64> settings) {
    _f.guiderSettings = std::move(settings);
    notify();
}

void VantrelState::updateGuidingStatus(bool on) {
    _f.guidingActive = on;
    notify();
}

void VantrelState::updateGuiderActiveStatus(bool on) {
    _f.guiderActive = on;
    notify();
}

void VantrelState::updateGuideStarState(qint64 code) {
    _f.guideStarState = code;
    notify();
}

void VantrelState::updateDriftData(qint64 raPixels, qint64 decPixels, qint64 raMs, qint64 decMs) {
    _f.driftData.append(DriftRecord{{"ra_pixels", raPixels},
                                    {"dec_pixels", decPixels},
                                    {"ra_ms", raMs},
                                    {"dec_ms", decMs},
                                    {"timestamp", Clock::instance().nowUtcMicros() / 1000}});
    while (_f.driftData.size() > kDriftCapacity) _f.driftData.removeFirst();
    notify();
}

void VantrelState::clearDriftPoints() {
    _f.driftData.clear();
    notify();
}

void VantrelState::updateSquareSize(qint64 size) {
    _f.squareSize = size;
    notify();
}

void VantrelState::updateSquarePosition(qint64 x, qint64 y) {
    _f.squareX = x;
    _f.squareY = y;
    notify();
}

void VantrelState::updateGuideOverlay(qint64 x, qint64 y, qint64 size, qint64 originX, qint64 originY, qint64 raAxisX,
                                      qint64 raAxisY, qint64 decAxisX, qint64 decAxisY, qint64 flags) {
    if (_f.guideOverlayValid && _f.squareX == x && _f.squareY == y && _f.squareSize == size &&
        _f.overlayOriginX == originX && _f.overlayOriginY == originY && _f.raAxisX == raAxisX &&
        _f.raAxisY == raAxisY && _f.decAxisX == decAxisX && _f.decAxisY == decAxisY && _f.overlayFlags == flags) {
        return;
    }
    _f.squareX = x;
    _f.squareY = y;
    _f.squareSize = size;
    _f.overlayOriginX = originX;
    _f.overlayOriginY = originY;
    _f.raAxisX = raAxisX;
    _f.raAxisY = raAxisY;
    _f.decAxisX = decAxisX;
    _f.decAxisY = decAxisY;
    _f.overlayFlags = flags;
    _f.guideOverlayValid = true;
    notify();
}

// Guider picture.

void VantrelState::updateImageData(QByteArray bytes, qint64 width, qint64 height) {
    _f.guiderFrame = std::move(bytes);
    _f.guiderFrameWidth = width;
    _f.guiderFrameHeight = height;
    _f.imageSource = QStringLiteral("guider");
    notify();
}

void VantrelState::updateImageProvider(std::shared_ptr<const GrayscaleImageProvider> provider) {
    _f.guiderImageProvider = std::move(provider);
    _f.imageSource = QStringLiteral("guider");
    notify();
}

void VantrelState::updateGuiderDetail(std::optional<GrayRegion> region) {
    if (!region && !_f.guiderDetail) return;
    _f.guiderDetailProvider =
        region ? std::make_shared<const GrayscaleImageProvider>(region->bytes(), region->width(), region->height())
               : nullptr;
    _f.guiderDetail = std::move(region);
    notify();
}

// Calibrations and watchdogs.

void VantrelState::updateReticleCalibrationStatus(qint64 status, bool decSwapped) {
    _f.reticleCalibrationStatus = status;
    _f.decSwapped = decSwapped;
    notify();
}

void VantrelState::updateDarkCalibrationStatus(qint64) { notify(); }

void VantrelState::updateRADecSwapStatus(bool raSwapped, bool decSwapped) {
    _f.raSwapped = raSwapped;
    _f.decSwapped = decSwapped;
    notify();
}

void VantrelState::updateBacklashStatus(qint64 status) {
    _f.backlashStatus = status;
    notify();
}

void VantrelState::updateAutoBacklash(bool enabled) {
    _f.autoBacklash = enabled;
    notify();
}

void VantrelState::updateExposureWatchdog(bool active, std::optional<qint64> litMean, std::optional<qint64> exposureUs,
                                          std::optional<QString> mode, std::optional<double> matchX,
                                          std::optional<double> matchY, std::optional<double> radiusFrac) {
    _f.exposureWatchdogActive = active;
    if (litMean) _f.watchdogLitMean = *litMean;
    if (exposureUs) _f.watchdogExposureUs = *exposureUs;
    if (mode) _f.watchdogMode = *mode;
    if (matchX) _f.watchdogMatchX = *matchX;
    if (matchY) _f.watchdogMatchY = *matchY;
    if (radiusFrac) _f.watchdogRadiusFrac = *radiusFrac;
    if (!active) {
        _f.watchdogLitMean = 0;
        _f.watchdogExposureUs = 0;
    }
    notify();
}

void VantrelState::updateWatchdogGuide(std::optional<bool> enabled, std::optional<bool> limb,
                                       std::optional<double> illuminationAngle) {
    if (enabled) _f.watchdogGuideEnabled = *enabled;
    if (limb) _f.watchdogLimb = *limb;
    if (illuminationAngle) _f.moonIlluminationAngle = *illuminationAngle;
    notify();
}

void VantrelState::updateProgrammedSettings(int profile) {
    _f.programmedProfile = profile >= 0 && profile <= 7 ? profile : 0;
    notify();
}

// Mount, device computer, plate solve, script, weather.

void VantrelState::updateMountStatus(double raHours, double decDegrees, std::optional<qint64> status,
                                     std::optional<double> battery, std::optional<double> temperature,
                                     std::optional<bool> telemetryValid, std::optional<QString> firmwareVersion) {
    _f.mountRaHours = raHours;
    _f.mountDecDegrees = decDegrees;
    if (status) _f.mountStatus = *status;
    if (battery) _f.mountBatteryPercent = *battery;
    if (temperature) _f.mountTemperatureC = *temperature;
    if (telemetryValid) _f.mountTelemetryValid = *telemetryValid;
    if (firmwareVersion) _f.mountFirmwareVersion = *firmwareVersion;
    _f.mountStatusTime = DateTime::now();
    notify();
}

void VantrelState::updatePiStatus(std::optional<double> supplyVolts, std::optional<qint64> rxRate,
                                  std::optional<qint64> txRate, std::optional<qint64> ramTotal,
                                  std::optional<qint64> ramUsed, std::optional<double> temperatureC,
                                  std::optional<double> cpuPercent, std::optional<qint64> throttleFlags) {
    _f.piSupplyVolts = supplyVolts;
    _f.piNetworkRxRate = rxRate;
    _f.piNetworkTxRate = txRate;
    _f.piRamTotal = ramTotal;
    _f.piRamUsed = ramUsed;
    _f.piTemperatureC = temperatureC;
    _f.piCpuPercent = cpuPercent;
    _f.piThrottleFlags = throttleFlags;
    _f.piStatusTime = DateTime::now();
    notify();
}

void VantrelState::updateMountParameter(qint64 id, qint64 value) {
    _f.mountParameterMap.insert(id, value);
    addDebugMessage(QStringLiteral("Mount parameter updated: type=%1, value=%2").arg(id).arg(value));
    notify();
}

void VantrelState::setPlateSolveInProgress() {
    if (_f.plateSolveInProgress) return;
    _f.plateSolveInProgress = true;
    notify();
}

void VantrelState::updatePlateSolveResult(const QString& message, qint64 code, bool synced, double raHours,
                                          double decDegrees, double rotation, double mountFov, double fov,
                                          std::optional<double> captureUnixSec) {
    _f.plateSolveInProgress = false;
    _f.plateSolveMessage = message;
    _f.plateSolveCode = code;
    _f.plateSolveSynced = synced;
    _f.plateSolveRaHours = raHours;
    _f.plateSolveDecDegrees = decDegrees;
    _f.plateSolveRotation = rotation;
    _f.plateSolveMountFov = mountFov;
    _f.plateSolveFov = fov;
    _f.plateSolveCaptureUnixSec = captureUnixSec.value_or(0);
    notify();
}

void VantrelState::clearPlateSolveResult() {
    const Fields offline;
    _f.plateSolveInProgress = offline.plateSolveInProgress;
    _f.plateSolveCode = offline.plateSolveCode;
    _f.plateSolveSynced = offline.plateSolveSynced;
    _f.plateSolveRaHours = offline.plateSolveRaHours;
    _f.plateSolveDecDegrees = offline.plateSolveDecDegrees;
    _f.plateSolveRotation = offline.plateSolveRotation;
    _f.plateSolveMountFov = offline.plateSolveMountFov;
    _f.plateSolveFov = offline.plateSolveFov;
    _f.plateSolveCaptureUnixSec = offline.plateSolveCaptureUnixSec;
    _f.plateSolveMessage = offline.plateSolveMessage;
    notify();
}

void VantrelState::updateScriptState(bool running, qint64 stepCounter, const QString& owner, qint64 waitSeconds,
                                     qint64 phase, const QString& target) {
    if (_f.scriptRunning == running && _f.scriptStepCounter == stepCounter && _f.scriptOwner == owner &&
        _f.scriptWaitSeconds == waitSeconds && _f.scriptPhase == phase && _f.scriptTarget == target) {
        return;
    }
    _f.scriptRunning = running;
    _f.scriptStepCounter = stepCounter;
    _f.scriptOwner = owner;
    _f.scriptWaitSeconds = waitSeconds;
    _f.scriptPhase = phase;
    _f.scriptTarget = target;
    notify();
}

void VantrelState::updateWeather(const DateTime& time, std::optional<double> precipitation, double temperature,
                                 double humidity, double wind, double gust, double cloudLow, double cloudMid,
                                 double cloudHigh) {
    _f.weatherValid = true;
    _f.weatherTime = time;
    _f.weatherPrecipitationMm = precipitation;
    _f.weatherTemperatureC = temperature;
    _f.weatherHumidityPercent = humidity;
    _f.weatherWind = wind;
    _f.weatherGust = gust;
    _f.weatherCloudLow = cloudLow;
    _f.weatherCloudMid = cloudMid;
    _f.weatherCloudHigh = cloudHigh;
    notify();
}

void VantrelState::clearWeather() {
    if (!_f.weatherValid && !_f.weatherTime) return;
    _f.weatherValid = false;
    _f.weatherTime.reset();
    _f.weatherPrecipitationMm.reset();
    _f.weatherTemperatureC.reset();
    _f.weatherHumidityPercent.reset();
    _f.weatherWind.reset();
    _f.weatherGust.reset();
    _f.weatherCloudLow.reset();
    _f.weatherCloudMid.reset();
    _f.weatherCloudHigh.reset();
    notify();
}

// Capture and imager.

void VantrelState::updateCaptureActive(bool active, std::optional<CaptureCamera> cameraType, std::optional<CaptureMode> mode) {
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
    notify();
}

void VantrelState::updateCaptureStatus(qint64 frameCount, qint64 intervalSeconds, qint64 shutterSeconds,
                                       const QString& elapsed, std::optional<CaptureMode> mode) {
    _f.captureFrameCount = frameCount;
    _f.captureIntervalSeconds = intervalSeconds;
    _f.captureShutterSeconds = shutterSeconds;
    _f.captureTimeElapsed = elapsed;
    if (mode) _f.captureMode = *mode;
    notify();
}

void VantrelState::setQuickPhotoActive(bool on) {
    if (_f.quickPhotoActive == on) return;
    _f.quickPhotoActive = on;
    notify();
}

void VantrelState::setQuickVideoActive(bool on) {
    if (_f.quickVideoActive == on) return;
    _f.quickVideoActive = on;
    notify();
}

void VantrelState::updateActiveImagerType(ImagerType type, const QString& name) {
    _f.activeImagerType = type;
    _f.activeImagerName = name;
    notify();
}

void VantrelState::updateAvailableDSLRs(QStringList list) {
    _f.availableDSLRs = std::move(list);
    notify();
}

void VantrelState::updateDSLRInitialization() {
    if (_f.availableDSLRs.isEmpty()) _f.availableDSLRs.append(QStringLiteral("DSLR Camera"));
    notify();
}

void VantrelState::updateDSLROptions(QVariantMap options) {
    _f.dslrOptions = std::move(options);
    notify();
}

void VantrelState::updateDSLRSettings(const QVariantMap& settings) {
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) _f.dslrSettings.insert(it.key(), it.value());
    notify();
}

void VantrelState::updateCurrentSettings(std::optional<QVariant> aperture, std::optional<QVariant> iso,
                                         std::optional<QString> pictureStyle, std::optional<QVariant> shutterSpeed) {
    if (aperture) _f.dslrSettings.insert(QStringLiteral("aperture"), *aperture);
    if (shutterSpeed) _f.dslrSettings.insert(QStringLiteral("shutterSpeed"), *shutterSpeed);
    if (iso) _f.dslrSettings.insert(QStringLiteral("iso"), *iso);
    if (pictureStyle) _f.pictureStyle = *pictureStyle;
    notify();
}

void VantrelState::updateDSLRLiveViewState(bool on) {
    _f.dslrLiveViewActive = on;
    notify();
}

void VantrelState::updateCCDLiveViewState(bool on) {
    _f.ccdLiveViewActive = on;
    notify();
}

void VantrelState::updatedslrLiveView(QByteArray jpeg) {
    _f.dslrLiveViewFrame = std::move(jpeg);
    setImageMode(ImageMode::liveView);
    notify();
}

void VantrelState::updateccdLiveView(QByteArray jpeg) {
    _f.ccdLiveViewFrame = std::move(jpeg);
    notify();
}

void VantrelState::clearccdLiveView() {
    _f.ccdLiveViewFrame.reset();
    notify();
}

// An armed preview is held on screen as it arrives.
void VantrelState::holdArrivedPreview() {
    _f.manualPreviewArmed = false;
    _f.manualPreviewActive = true;
    _f.autoPreviewShowing = false;
    _autoPreviewTimer->stop();
}

void VantrelState::updateDSLRPreviewImage(QByteArray jpeg, const QString&, bool force) {
    _f.lastDSLRPreview = jpeg;
    if (force || _f.manualPreviewArmed || _f.manualPreviewActive) {
        _f.dslrPreviewImage = std::move(jpeg);
        if (_f.manualPreviewArmed) holdArrivedPreview();
        setImageMode(ImageMode::preview);
    }
    notify();
}

void VantrelState::updateCCDPreviewImage(QByteArray jpeg) {
    _f.lastCCDPreview = jpeg;
    _f.ccdPreviewImage = std::move(jpeg);
    if (_f.manualPreviewArmed) holdArrivedPreview();
    setImageMode(ImageMode::preview);
    notify();
}

void VantrelState::cleardslrPreviewImage() {
    _f.dslrPreviewImage.reset();
    setImageMode(ImageMode::liveView);
    notify();
}

void VantrelState::clearCCDPreviewImage() {
    _f.ccdPreviewImage.reset();
    setImageMode(ImageMode::liveView);
    notify();
}

void VantrelState::clearDslrSession() {
    _f.availableDSLRs.clear();
    _f.dslrSettings.clear();
    _f.dslrOptions.clear();
    _f.pictureStyle = QStringLiteral("Auto");
    _f.dslrLiveViewFrame.reset();
    _f.dslrPreviewImage.reset();
    _f.dslrLiveViewActive = false;
    notify();
}

void VantrelState::updateCCDCameras(QList<ASICameraInfo> cameras) {
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        addDebugMessage(QStringLiteral("  Camera %1: %2 (ID: %3)").arg(i).arg(cameras[i].name).arg(cameras[i].id));
    }
    _f.ccdCameras = std::move(cameras);
    notify();
}

void VantrelState::setCurrentCCDId(std::optional<qint64> id) {
    _f.currentCCDId = id;
    notify();
}

void VantrelState::updateCCDInitialization(bool on) {
    _f.ccdInitialized = on;
    notify();
}

void VantrelState::updateCCDCameraParams(QMap<QString, qint64> params) {
    _f.ccdCameraParams = std::move(params);
    notify();
}

void VantrelState::clearCCDCameras() {
    _f.ccdCameras.clear();
    _f.currentCCDId.reset();
    _f.ccdInitialized = false;
    notify();
}

void VantrelState::clearCcdSession() {
    // One notification for the whole session, so not through clearCCDCameras().
    _f.ccdCameras.clear();
    _f.currentCCDId.reset();
    _f.ccdInitialized = false;
    _f.ccdLiveViewFrame.reset();
    _f.ccdPreviewImage.reset();
    _f.ccdLiveViewActive = false;
    notify();
}

// Display.

void VantrelState::setImageMode(ImageMode mode) {
    if (_f.imageMode == mode) return;
    _f.imageMode = mode;
    notify();
}

void VantrelState::checkForAutoPreview() {
    const bool shown = _f.dslrPreviewImage || _f.ccdPreviewImage;
    if (shown && !_f.manualPreviewArmed && !_f.manualPreviewActive && !_f.autoPreviewShowing &&
        !_f.previewSuppressed) {
        startAutoPreview();
    }
}

void VantrelState::startAutoPreview() {
    if (_f.manualPreviewActive || _f.autoPreviewShowing || !hasAnyPreview()) return;
    _autoPreviewTimer->stop();
    _f.autoPreviewShowing = true;
    setImageMode(ImageMode::preview);
    notify();
    _autoPreviewTimer->start(kAutoPreviewMs);
}

void VantrelState::endAutoPreview() {
    if (_disposed) return;
    _f.autoPreviewShowing = false;
    if (_f.manualPreviewActive) {
        addDebugMessage(QStringLiteral("State: Not clearing preview images (manual preview active)"));
        notify();
        return;
    }
    cleardslrPreviewImage();
    clearCCDPreviewImage();
    // Tied to this state: a state dropped within the delay is not notified.
    Timer::singleShot(kAutoPreviewRenotifyMs, this, [this] { notify(); });
}

void VantrelState::keepCapturePreview() {
    _autoPreviewTimer->stop();
    _f.autoPreviewShowing = false;
    setImageMode(ImageMode::preview);
    notify();
}

void VantrelState::armManualPreview() { _f.manualPreviewArmed = true; }

bool VantrelState::activateManualPreview() {
    _autoPreviewTimer->stop();
    if (_f.dslrPreviewImage || _f.ccdPreviewImage) {
        // shown previews are held as they are
    } else if (_f.lastDSLRPreview) {
        _f.dslrPreviewImage = _f.lastDSLRPreview;
    } else if (_f.lastCCDPreview) {
        _f.ccdPreviewImage = _f.lastCCDPreview;
    } else {
        addDebugMessage(QStringLiteral("State: No preview available for manual mode"));
        return false;
    }
    _f.manualPreviewActive = true;
    _f.autoPreviewShowing = false;
    setImageMode(ImageMode::preview);
    notify();
    return true;
}

void VantrelState::deactivateManualPreview() {
    _f.manualPreviewActive = false;
    _f.manualPreviewArmed = false;
    _autoPreviewTimer->stop();
    _f.previewSuppressed = true;
    _f.dslrPreviewImage.reset();
    _f.ccdPreviewImage.reset();
    setImageMode(ImageMode::liveView);
    notify();
    // Tied to this state, so it cannot write into a state that is gone.
    Timer::singleShot(kPreviewSuppressedMs, this, [this] { _f.previewSuppressed = false; });
}

void VantrelState::setLiveViewLevels(double black, double level, double white) {
    const double clampedBlack = std::clamp(black, 0.0, 0.95);
    const double clampedWhite = std::clamp(white, 0.05, 1.0);
    const double clampedLevel = std::clamp(level, 0.2, 2.5);
    bool replaced = false;
    auto take = [&](double& stored, double next) {
        if (std::abs(stored - next) >= kLevelEpsilon) {
            stored = next;
            replaced = true;
        }
    };
    take(_f.liveViewBlackPoint, clampedBlack);
    take(_f.liveViewWhitePoint, clampedWhite);
    take(_f.liveViewLevel, clampedLevel);
    if (!(_f.liveViewWhitePoint > _f.liveViewBlackPoint + 0.01)) {
        _f.liveViewWhitePoint = std::clamp(_f.liveViewBlackPoint + 0.01, 0.05, 1.0);
        notify();
    } else if (replaced) {
        notify();
    }
}

void VantrelState::resetLiveViewLevels() {
    if (!hasLiveViewLevelsAdjustment()) return;
    _f.liveViewBlackPoint = 0;
    _f.liveViewWhitePoint = 1;
    _f.liveViewLevel = 1;
    notify();
}

// Getters.

QString VantrelState::getConnectionDisplayName() const {
    if (!_f.serverConnected) return QStringLiteral("Offline");
    switch (_f.connectionType) {
    case ConnectionKind::apMode: return _f.apSsid.isEmpty() ? QStringLiteral("Raspberry Pi AP") : _f.apSsid;
    case ConnectionKind::local:
        return _f.connectionName.isEmpty() ? QStringLiteral("Local Network") : _f.connectionName;
    case ConnectionKind::vps:
        return _f.connectionName.isEmpty() ? QStringLiteral("Online Server") : _f.connectionName;
    case ConnectionKind::offline: break;
    }
    return QStringLiteral("Unknown Connection");
}

std::optional<ASICameraInfo> VantrelState::currentCCDInfo() const {
    if (_f.ccdCameras.isEmpty()) {
        addDebugMessage(QStringLiteral("currentCCDInfo returning: null (no cameras)"));
        return std::nullopt;
    }
    for (const ASICameraInfo& camera : _f.ccdCameras) {
        if (_f.currentCCDId && camera.id == *_f.currentCCDId) return camera;
    }
    const QString id = _f.currentCCDId ? QString::number(*_f.currentCCDId) : QStringLiteral("null");
    addDebugMessage(
        QStringLiteral("currentCCDInfo: Current camera ID %1 not found, returning null instead of first camera").arg(id));
    return std::nullopt;
}

bool VantrelState::hasAnyPreview() const {
    return _f.dslrPreviewImage || _f.ccdPreviewImage || _f.lastDSLRPreview || _f.lastCCDPreview;
}

bool VantrelState::hasLiveViewLevelsAdjustment() const {
    return _f.liveViewBlackPoint > 0.001 || _f.liveViewWhitePoint < 0.999 || std::abs(_f.liveViewLevel - 1) > 0.001;
}

bool VantrelState::isAutoPreviewTimerActive() const { return _autoPreviewTimer->isActive(); }

// Lifecycle.

void VantrelState::resetForLinGuiderRestart() {
    _f.serverConnected = false;
    clearWeather();
    const Fields o;
    _f.hardwarePresence = o.hardwarePresence;
    _f.captureActive = o.captureActive;
    _f.captureTimeElapsed = o.captureTimeElapsed;
    _f.captureShutterSeconds = o.captureShutterSeconds;
    _f.captureFrameCount = o.captureFrameCount;
    _f.captureIntervalSeconds = o.captureIntervalSeconds;
    _f.captureMode = o.captureMode;
    _f.exposureWatchdogActive = o.exposureWatchdogActive;
    _f.watchdogLitMean = o.watchdogLitMean;
    _f.watchdogExposureUs = o.watchdogExposureUs;
    _f.watchdogMode = o.watchdogMode;
    _f.watchdogMatchX = o.watchdogMatchX;
    _f.watchdogMatchY = o.watchdogMatchY;
    _f.watchdogRadiusFrac = o.watchdogRadiusFrac;
    _f.watchdogGuideEnabled = o.watchdogGuideEnabled;
    _f.watchdogLimb = o.watchdogLimb;
    _f.moonIlluminationAngle = o.moonIlluminationAngle;
    _f.activeImagerType = o.activeImagerType;
    _f.activeImagerName = o.activeImagerName;
    _f.imageMode = o.imageMode;
    _f.guiderFrame = o.guiderFrame;
    _f.guiderImageProvider = o.guiderImageProvider;
    _f.imageSource = o.imageSource;
    _f.guiderDetail = o.guiderDetail;
    _f.guiderDetailProvider = o.guiderDetailProvider;
    _f.currentCameraParams = o.currentCameraParams;
    _f.ccdCameraParams = o.ccdCameraParams;
    _f.cameraMaxValues = o.cameraMaxValues;
    _f.scopeParams = o.scopeParams;
    _f.guiderSettings = o.guiderSettings;
    _f.plateSolveInProgress = o.plateSolveInProgress;
    _f.plateSolveCode = o.plateSolveCode;
    _f.plateSolveSynced = o.plateSolveSynced;
    _f.plateSolveRaHours = o.plateSolveRaHours;
    _f.plateSolveDecDegrees = o.plateSolveDecDegrees;
    _f.plateSolveRotation = o.plateSolveRotation;
    _f.plateSolveMountFov = o.plateSolveMountFov;
    _f.plateSolveFov = o.plateSolveFov;
    _f.plateSolveCaptureUnixSec = o.plateSolveCaptureUnixSec;
    _f.plateSolveMessage = o.plateSolveMessage;
    _f.squareX = o.squareX;
    _f.squareY = o.squareY;
    _f.squareSize = o.squareSize;
    _f.guideOverlayValid = o.guideOverlayValid;
    _f.overlayOriginX = o.overlayOriginX;
    _f.overlayOriginY = o.overlayOriginY;
    _f.raAxisX = o.raAxisX;
    _f.raAxisY = o.raAxisY;
    _f.decAxisX = o.decAxisX;
    _f.decAxisY = o.decAxisY;
    _f.overlayFlags = o.overlayFlags;
    _f.reticleCalibrationStatus = o.reticleCalibrationStatus;
    _f.decSwapped = o.decSwapped;
    _f.raSwapped = o.raSwapped;
    _f.guidingActive = o.guidingActive;
    _f.scriptRunning = o.scriptRunning;
    _f.scriptPhase = o.scriptPhase;
    _f.scriptOwner = o.scriptOwner;
    _f.scriptTarget = o.scriptTarget;
    _f.scriptWaitSeconds = o.scriptWaitSeconds;
    _f.scriptStepCounter = o.scriptStepCounter;
    _f.driftData.clear();
    _f.backlashStatus = o.backlashStatus;
    _f.availableDSLRs.clear();
    _f.dslrSettings.clear();
    _f.dslrOptions.clear();
    _f.pictureStyle = o.pictureStyle;
    _f.dslrLiveViewActive = o.dslrLiveViewActive;
    _f.dslrLiveViewFrame.reset();
    _f.dslrPreviewImage.reset();
    _f.lastDSLRPreview.reset();
    _f.ccdCameras.clear();
    _f.currentCCDId.reset();
    _f.ccdInitialized = o.ccdInitialized;
    _f.ccdLiveViewActive = o.ccdLiveViewActive;
    _f.ccdLiveViewFrame.reset();
    _f.ccdPreviewImage.reset();
    _f.lastCCDPreview.reset();
    // The guider comes back without a calibration of its own to trust.
    _f.autoBacklash = false;
    notify();
}

void VantrelState::dispose() {
    _autoPreviewTimer->stop();
    _disposed = true;
}
