#pragma once

#include "services/connect_screen_services.h"

// The connection screen's services in the application: the account store, the relay listing, the
// update and discovery. The device client and the SSH settings are seams until those land: the
// client seam opens no connection, so every attempt fails and is retried, as without a telescope.
class AppConnectScreenServices : public ConnectScreenServices {
    Q_OBJECT
public:
    AppConnectScreenServices();

    void initializeClient() override;
    bool clientIsConnected() const override { return false; }
    QString clientCurrentHost() const override { return _currentHost; }
    void clientDisconnect() override {}
    QCoro::Task<> saveConnectionSettings(QString host) override;
    void setLoginCredentials(std::optional<QString> name) override;
    bool loginMatches(const std::optional<QString>& name) const override;
    QCoro::Task<bool> connect() override;
    QCoro::Task<bool> waitForRoleDecision() override;
    bool hasRole() const override { return false; }
    QCoro::Task<bool> requestControl() override;
    bool isMasterClient() const override { return false; }
    void setRelaySiteHint(double, double, double) override {}
    void clearRelaySiteHint() override {}
    void updateVPSConnection(const QString&, const QString&) override {}
    bool deviceIsMaster() const override { return false; }
    QString deviceUserName() const override { return {}; }
    bool deviceNamesController() const override { return false; }
    QString roleLabel() const override;

    QCoro::Task<> loadAccounts() override;
    QStringList accounts() const override;
    QString activeUsername() const override;
    bool hasAccount(const QString& name) const override;
    bool isAdmin() const override;
    QCoro::Task<> switchTo(QString name) override;

    QCoro::Task<QList<OnlineSetupInfo>> listSetups() override;
    QCoro::Task<std::optional<AppUpdateOffer>> checkAppUpdate() override;
    QCoro::Task<> downloadAndInstall(AppUpdateOffer update, std::function<void(double)> progress) override;
    QCoro::Task<> saveSSHSettings(QString host) override;
    QCoro::Task<> startDiscovery() override;

private:
    QString _currentHost;
    std::optional<QString> _loginName;
    bool _credentialsSet = false;
};
