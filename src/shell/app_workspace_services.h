#pragma once

#include "shell/workspace_services.h"

// The workspace frame's services in the application: the process-wide device client and its
// device state, and the role facts of the account store.
class AppWorkspaceServices : public WorkspaceServices {
    Q_OBJECT
public:
    // Follows the device state of the client that exists now.
    AppWorkspaceServices();

    bool isConnected() const override;
    bool isMasterClient() const override;
    bool isViewerClient() const override;
    std::optional<QString> relaySetup() const override;
    WorkspaceDeviceView device() const override;
    QString roleLabel() const override;

    QCoro::Task<std::optional<ObserverSite>> fetchObserverSite() override;
    void adoptSiteClock(ObserverSite site) override;
    QCoro::Task<bool> sendLocationAndTime(LocationAndTime values) override;
    QCoro::Task<CameraScanResult> scanAndInitializeCameras() override;
    QCoro::Task<bool> startDslrLiveView() override;
    QCoro::Task<bool> startCcdLiveView() override;
    QCoro::Task<bool> connect() override;
    bool linkLost() const override;
    QString lostTelescopeName() const override;
    QCoro::Task<bool> reconnectAfterLoss() override;
    std::optional<QString> signInRefusedAccount() const override;
};
