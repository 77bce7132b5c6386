#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <optional>

// One online telescope as the account server lists it.
struct OnlineSetupInfo {
    QString id;
    QString name;
    bool online = false;
    bool suspended = false;
    std::optional<double> siteLat;
    std::optional<double> siteLon;
};

// The account server's online telescopes, or the reason they could not be listed.
struct OnlineSetupsListing {
    std::optional<QList<OnlineSetupInfo>> setups;
    QString error; // set when setups are not
};

// An offered application update; the screen only tests for one and hands it back to install.
struct AppUpdateOffer {
    std::any update;
};

// What the connection screen uses of the device client, the account store, the relay, the update
// and the SSH connection, in one place so that the screen's controller can be driven without them.
// Operations that fail to their caller throw std::exception with an English message.
class ConnectScreenServices : public QObject {
    Q_OBJECT
public:
    ~ConnectScreenServices() override = default;

    // Device client. initializeClient makes a new device state and a new process-wide client over it.
    virtual void initializeClient() = 0;
    virtual bool clientIsConnected() const = 0;
    virtual QString clientCurrentHost() const = 0;
    virtual void clientDisconnect() = 0;
    virtual QCoro::Task<> saveConnectionSettings(QString host) = 0;
    virtual void setLoginCredentials(std::optional<QString> name) = 0;
    virtual bool loginMatches(const std::optional<QString>& name) const = 0;
    virtual QCoro::Task<bool> connect() = 0;
    virtual QCoro::Task<bool> waitForRoleDecision() = 0;
    virtual bool hasRole() const = 0;
    virtual QCoro::Task<bool> requestControl() = 0;
    virtual bool isMasterClient() const = 0;
    // The account whose sign-in the last attempt was refused for good (it is marked to sign in
    // anew); none when the attempt failed otherwise or succeeded.
    virtual std::optional<QString> signInRefusedAccount() const = 0;
    virtual void setRelaySiteHint(double latitude, double longitude, double elevation) = 0;
    virtual void clearRelaySiteHint() = 0;
    // Device state.
    virtual void updateVPSConnection(const QString& name, const QString& address) = 0;
    virtual bool deviceIsMaster() const = 0;
    virtual QString deviceUserName() const = 0;
    virtual bool deviceNamesController() const = 0;
    // The role label of the facts now ("Admin", "Master", "Signed viewer", "Guest").
    virtual QString roleLabel() const = 0;

    // Account store.
    virtual QCoro::Task<> loadAccounts() = 0;
    virtual QStringList accounts() const = 0;
    virtual QString activeUsername() const = 0;
    virtual bool hasAccount(const QString& name) const = 0;
    virtual bool isAdmin() const = 0;
    virtual QCoro::Task<> switchTo(QString name) = 0;

    // Relay, update, SSH, discovery.
    // Without internet this fails at every start: the failure is returned, not thrown.
    virtual QCoro::Task<OnlineSetupsListing> listSetups() = 0;
    virtual QCoro::Task<std::optional<AppUpdateOffer>> checkAppUpdate() = 0;
    // Ends the process on success; returns only by throwing.
    virtual QCoro::Task<> downloadAndInstall(AppUpdateOffer update, std::function<void(double)> progress) = 0;
    virtual QCoro::Task<> saveSSHSettings(QString host) = 0;
    virtual QCoro::Task<> startDiscovery() = 0;

Q_SIGNALS:
    // The device state notified a change.
    void deviceStateChanged();
    // The account store notified a change.
    void accountsChanged();
};
