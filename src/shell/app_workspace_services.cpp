/*
 * Answers the workspace's questions and carries out its actions through the process-wide device
 * client, keeping no copy of the device's data. The constructor subscribes to the device state
 * once and emits deviceChanged; device() then gives a fresh snapshot to whoever asks. The
 * subscription stays with the state found at construction, while the methods look the client up
 * again at each call, so the client should exist before this object is built.
 */
#include "shell/app_workspace_services.h"

#include "accounts/korvo_relay.h"
#include "device/role_manager.h"
#include "device/vantrel_client.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_state.h"

AppWorkspaceServices::AppWorkspaceServices() {
    // Without a client there is no state to follow, so no subscription is made, and none is added
    // later. The other methods still need a client by the time they are called.
    if (!VantrelClient::isInitialized()) return;
    if (VantrelState* state = VantrelClient::instance().state())
        // What the workspace's device view reads: never a picture, the mount's or computer's figures.
        state->onConcerns(VantrelConcerns(VantrelConcern::connection) | VantrelConcern::usersAndControl |
                              VantrelConcern::hardware | VantrelConcern::guiding | VantrelConcern::capture |
                              VantrelConcern::script,
                          this, [this] { Q_EMIT deviceChanged(); });
}

bool AppWorkspaceServices::isConnected() const {
    return VantrelClient::instance().connection().isConnected();
}

bool AppWorkspaceServices::isMasterClient() const {
    return VantrelClient::instance().connection().isMasterClient();
}

bool AppWorkspaceServices::isViewerClient() const {
    return VantrelClient::instance().connection().isViewerMode();
}

std::optional<QString> AppWorkspaceServices::relaySetup() const {
    VantrelClient::instance(); // the frame needs a client, as the device state does
    return KorvoRelay::setupOf(VantrelConnection::host());
}

// Fills a plain copy, so later changes of the device state don't show in a view already handed
// out.
WorkspaceDeviceView AppWorkspaceServices::device() const {
    const VantrelState& s = *VantrelClient::instance().state();
    WorkspaceDeviceView d;
    // Only the vps kind counts as online; whatever else the state reports, including no link,
    // reads as offline.
    d.connection = s.connectionType() == ConnectionKind::vps ? WorkspaceDeviceView::Connection::online
                                                              : WorkspaceDeviceView::Connection::offline;
    d.connectionDisplayName = s.getConnectionDisplayName();
    // value() gives a default result for a key the status lacks, so hardware not yet reported
    // reads as absent.
    d.cameraPresent = s.hwStatus().value(QStringLiteral("camera"));
    d.mountPresent = s.hwStatus().value(QStringLiteral("mount"));
    d.guideCameraType = s.currentCameraType();
    d.mountType = s.currentMountType();
    d.userName = s.userName();
    d.guiding = s.guidingActive();
    d.capturing = s.captureActive();
    d.scriptRunning = s.scriptRunning();
    d.availableDSLRs = s.availableDSLRs();
    d.ccdInitialized = s.ccdInitialized();
    for (const ASICameraInfo& camera : s.ccdCameras())
        d.ccdCameraNames << camera.name;
    // With no current CCD the name keeps its default, even when ccdCameraNames lists cameras.
    if (const std::optional<ASICameraInfo> current = s.currentCCDInfo()) d.currentCCDName = current->name;
    d.activeImagerType = toText(s.activeImagerType());
    d.activeImagerName = s.activeImagerName();
    d.ccdLiveViewActive = s.ccdLiveViewActive();
    d.dslrLiveViewActive = s.dslrLiveViewActive();
    return d;
}

QString AppWorkspaceServices::roleLabel() const {
    return RoleManager::now(VantrelClient::instance()).label();
}

QCoro::Task<std::optional<ObserverSite>> AppWorkspaceServices::fetchObserverSite() {
    co_return co_await VantrelClient::instance().site().fetchObserverSite();
}

void AppWorkspaceServices::adoptSiteClock(ObserverSite site) {
    VantrelClient::instance().site().adoptSiteClock(site);
}

QCoro::Task<bool> AppWorkspaceServices::sendLocationAndTime(LocationAndTime values) {
    // The site answers at once with a plain result, so nothing is awaited and the task is already
    // complete when returned.
    co_return VantrelClient::instance().site().sendLocationAndTime(values);
}

QCoro::Task<CameraScanResult> AppWorkspaceServices::scanAndInitializeCameras() {
    // Not a coroutine: it hands on the camera component's own task, whose result and exceptions
    // reach the caller directly.
    return VantrelClient::instance().cameras().scanAndInitializeCameras();
}

QCoro::Task<bool> AppWorkspaceServices::startDslrLiveView() {
    co_return co_await VantrelClient::instance().dslrImaging().handleStartLiveView();
}

QCoro::Task<bool> AppWorkspaceServices::startCcdLiveView() {
    co_return co_await VantrelClient::instance().ccdImaging().startCCDLiveView();
}

QCoro::Task<bool> AppWorkspaceServices::connect() {
    co_return co_await VantrelClient::instance().connection().connect();
}

bool AppWorkspaceServices::linkLost() const {
    return VantrelClient::instance().connection().linkLost();
}

QString AppWorkspaceServices::lostTelescopeName() const {
    return VantrelClient::instance().connection().lostTelescopeName();
}

QCoro::Task<bool> AppWorkspaceServices::reconnectAfterLoss() {
    // The outcome is passed on as it comes; a false result starts no further try here.
    co_return co_await VantrelClient::instance().connection().reconnectAfterLoss();
}

std::optional<QString> AppWorkspaceServices::signInRefusedAccount() const {
    return VantrelClient::instance().connection().signInRefusedAccount();
}
