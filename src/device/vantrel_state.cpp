// The device state: its notification, the connection and role, users and control requests, and the
// reset when the guider restarts.
#include "device/vantrel_state.h"

#include "platform/debug_log.h"
#include "platform/timer.h"

// The timer is a child of this object, so Qt deletes it along with the state.
VantrelState::VantrelState(QObject* parent) : QObject(parent), _autoPreviewTimer(new Timer(this)) {
    connect(_autoPreviewTimer, &Timer::timeout, this, [this] { endAutoPreview(); });
}

VantrelState::~VantrelState() = default;

void VantrelState::notify(VantrelConcerns which) {
    if (_disposed) return;
    Q_EMIT changed();
    // Checked again because a slot connected to changed() may have called dispose().
    if (!_disposed) Q_EMIT concernsChanged(which);
}

// Connection and role.

void VantrelState::updateServerConnection(bool connected) {
    _f.serverConnected = connected;
    // The user list, the waiting requests and our own ask belong to the lost session. The role and
    // the master flag stay as they were until they are next updated.
    if (!connected) {
        _f.users = PiUsers();
        _f.controlRequestList.clear();
        _f.controlAskTarget.reset();
    }
    notify(VantrelConcern::connection | VantrelConcern::usersAndControl);
}

// Sets the four connection fields together, so nothing from the previous kind of connection is
// left behind. It does not touch serverConnected.
void VantrelState::setConnection(ConnectionKind kind, const QString& ssid, const QString& name,
                                 const QString& address) {
    _f.connectionType = kind;
    _f.apSsid = ssid;
    _f.connectionName = name;
    _f.connectionAddress = address;
    notify(VantrelConcern::connection);
}

void VantrelState::updateCurrentAPConnection(const QString& ssid, const QString& address) {
    // An access point has no name apart from its SSID, so the SSID serves as both.
    setConnection(ConnectionKind::apMode, ssid, ssid, address);
}

void VantrelState::updateLocalNetworkConnection(const QString& name, const QString& address) {
    setConnection(ConnectionKind::local, QString(), name, address);
}

void VantrelState::updateVPSConnection(const QString& name, const QString& address) {
    setConnection(ConnectionKind::vps, QString(), name, address);
}

void VantrelState::clearCurrentAPConnection() {
    // This alone does not make the state disconnected: while serverConnected is still true,
    // getConnectionDisplayName returns "Unknown Connection".
    setConnection(ConnectionKind::offline, QString(), QString(), QString());
}

void VantrelState::restoreConnection(ConnectionKind kind, const QString& name, const QString& address) {
    switch (kind) {
    // For an access point the saved name is its SSID.
    case ConnectionKind::apMode: updateCurrentAPConnection(name, address); return;
    case ConnectionKind::local: updateLocalNetworkConnection(name, address); return;
    case ConnectionKind::vps: updateVPSConnection(name, address); return;
    // Nothing is restored and no notification goes out; the current fields stay.
    case ConnectionKind::offline: return;
    }
}

void VantrelState::updateMasterClientStatus(bool isMaster) {
    _f.masterClient = isMaster;
    if (isMaster) {
        _f.controlAskTarget.reset();
        // Only a viewer is raised to master; another role already counts as holding control and is
        // kept.
        if (_f.clientRole == ClientRole::viewer) _f.clientRole = ClientRole::master;
    } else {
        // Without control there are no requests to answer, so the waiting ones go; gaining
        // control, in turn, ends our own ask above.
        _f.clientRole = ClientRole::viewer;
        _f.controlRequestList.clear();
    }
    notify(VantrelConcern::connection | VantrelConcern::usersAndControl);
}

void VantrelState::updateAccessInfo(const QString& masterName, const QString& userName, AccessResult result,
                                    ClientRole role) {
    _f.clientRole = role;
    // Here the role decides the master flag, whereas updateMasterClientStatus adjusts the role to
    // the flag. Both keep a viewer from being marked as master.
    _f.masterClient = role != ClientRole::viewer;
    if (_f.masterClient) {
        _f.controlAskTarget.reset();
    } else {
        _f.controlRequestList.clear();
    }
    _f.accessResult = result;
    _f.userName = userName;
    _f.masterName = masterName;
    notify(VantrelConcern::connection | VantrelConcern::usersAndControl);
}

// Users and control requests.

void VantrelState::updateUsers(PiUsers users) {
    _f.users = std::move(users);
    // A request stays only while its sender is connected and still without control.
    const QList<PiUser>& list = _f.users.users();
    // With A and B waiting and a new list of A without control and C, A stays and B goes. A would
    // go as well once it held control.
    _f.controlRequestList.removeIf([&](const QString& name) {
        for (const PiUser& user : list) {
            if (user.name() == name && !user.holdsControl()) return false;
        }
        return true;
    });
    if (_f.controlAskTarget) {
        const std::optional<PiUser> controller = _f.users.controller();
        // An ask makes sense only towards whoever holds control now, so it ends when control
        // passes to someone else or to nobody.
        if (!controller || controller->name() != *_f.controlAskTarget) _f.controlAskTarget.reset();
    }
    notify(VantrelConcern::usersAndControl);
}

void VantrelState::addControlRequest(const QString& name) {
    // A repeated request keeps its place in the queue and does not raise the unseen mark again.
    if (_f.controlRequestList.contains(name)) return;
    _f.controlRequestList.append(name);
    // The new name is appended first and the oldest then removed, so the list never stays above
    // the limit and the latest request is the one kept.
    if (_f.controlRequestList.size() > kMaxControlRequests) {
        _f.controlRequestList.removeFirst();
        addDebugMessage(
            QStringLiteral("Control requests: over %1 waiting, the oldest dropped").arg(kMaxControlRequests));
    }
    _f.controlRequestsUnseen = true;
    notify(VantrelConcern::usersAndControl);
}

void VantrelState::dismissControlRequest(const QString& name) {
    // Dismissing a name that is not waiting changes nothing and stays silent.
    if (_f.controlRequestList.removeAll(name) > 0) notify(VantrelConcern::usersAndControl);
}

void VantrelState::updateControlAsk(const std::optional<QString>& name) {
    // Two empty values compare equal, so clearing an ask that is not there sends no notification.
    if (_f.controlAskTarget == name) return;
    _f.controlAskTarget = name;
    notify(VantrelConcern::usersAndControl);
}

void VantrelState::markControlRequestsSeen() {
    if (!_f.controlRequestsUnseen) return;
    _f.controlRequestsUnseen = false;
    notify(VantrelConcern::usersAndControl);
}

// Getters.

QString VantrelState::getConnectionDisplayName() const {
    // The connected flag outranks the stored kind, which can still name the last server after the
    // link has dropped.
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

// Lifecycle.

void VantrelState::resetForLinGuiderRestart() {
    _f.serverConnected = false;
    clearWeather();
    // A fresh Fields supplies the starting values, so they are defined in one place. The fields
    // are copied one by one because the connection details, users, role, access information and
    // control requests must survive a guider restart. A new field that should not survive has to
    // be added to this list.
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
    // VantrelSite::plateSolve reads this flag when its wait ends without an answer, to decide
    // whether it still has a failure to store.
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
    // From here on, lists and optional values are emptied in place, which leaves no old pictures
    // or camera entries behind.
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
    // Sent after the last assignment, so listeners to this notification see the whole reset, and
    // for every concern because the fields span them.
    notify(kEveryVantrelConcern);
}

// Stops the timer so that it cannot end a preview later, then silences notify for good. Setters
// called afterwards still change the fields but tell nobody.
void VantrelState::dispose() {
    _autoPreviewTimer->stop();
    _disposed = true;
}
