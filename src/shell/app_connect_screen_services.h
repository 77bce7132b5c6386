#pragma once

#include "shell/connect_screen_services.h"

// The connection screen's services in the application: the process-wide device client and its
// device state, the account store, the relay listing, the update, the SSH settings and discovery.
class AppConnectScreenServices : public ConnectScreenServices {
    Q_OBJECT
public:
    AppConnectScreenServices();

    void initializeClient() override;
    bool clientIsConnected() const override;
    QString clientCurrentHost() const override;
    void clientDisconnect() override;
    QCoro::Task<> saveConnectionSettings(QString host) override;
    void setLoginCredentials(std::optional<QString> name) override;
    bool loginMatches(const std::optional<QString>& name) const override;
    QCoro::Task<bool> connect() override;
    QCoro::Task<bool> waitForRoleDecision() override;
    bool hasRole() const override;
    QCoro::Task<bool> requestControl() override;
    bool isMasterClient() const override;
    std::optional<QString> signInRefusedAccount() const override;
    void setRelaySiteHint(double latitude, double longitude, double elevation) override;
    void clearRelaySiteHint() override;
    void updateVPSConnection(const QString& name, const QString& address) override;
    bool deviceIsMaster() const override;
    QString deviceUserName() const override;
    bool deviceNamesController() const override;
    QString roleLabel() const override;

    QCoro::Task<> loadAccounts() override;
    QStringList accounts() const override;
    QString activeUsername() const override;
    bool hasAccount(const QString& name) const override;
    bool isAdmin() const override;
    QCoro::Task<> switchTo(QString name) override;

    QCoro::Task<OnlineSetupsListing> listSetups() override;
    QCoro::Task<std::optional<AppUpdateOffer>> checkAppUpdate() override;
    QCoro::Task<> downloadAndInstall(AppUpdateOffer update, std::function<void(double)> progress) override;
    QCoro::Task<> saveSSHSettings(QString host) override;
    QCoro::Task<> startDiscovery() override;

private:
    // The name last given to the client from this screen; the client can only compare texts.
    std::optional<QString> _loginName;
    bool _credentialsSet = false;
};
