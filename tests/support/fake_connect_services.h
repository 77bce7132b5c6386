/*
 * Simulates the connect screen's services in memory: public fields set the outcomes, and the
 * overrides turn them into connection, role, account and listing state. A connection goes to the
 * host stored by saveConnectionSettings(), so that call has to come before connect(), which then
 * works out the connected, role and master flags together. Not every call lands in the log;
 * storing the host, for example, shows only in its field, and listings and discovery starts have
 * counters instead.
 */
#pragma once

#include "platform/async.h"
#include "shell/connect_screen_services.h"

#include <QStringList>

#include <stdexcept>

// A scripted stand-in for the client, accounts, relay and update: records what the screen asked
// for, answers as told, and can hold a connection or a listing open until the test releases it.
class FakeConnectServices : public ConnectScreenServices {
public:
    // What the screen called, in order ("connect relay:s1", "disconnect", ...).
    QStringList calls;

    // Client.
    bool connected = false;
    QString currentHost;
    std::optional<QString> loginName;
    bool credentialsSet = false;
    bool roleDecided = false;
    bool master = false;
    bool deviceController = false;
    QString deviceUser;
    QString label = QStringLiteral("Guest");
    // Which hosts accept a connection; a held connection waits for release().
    std::function<bool(const QString&)> accepts = [](const QString&) { return true; };
    bool decidesRole = true;
    bool grantsMaster = true;
    // While this is set, connect() waits on it before deciding anything; empty means connections
    // finish without waiting.
    std::optional<Completion<std::monostate>> connectGate;
    // The account whose sign-in a failed connection was refused for good.
    std::optional<QString> refusedAccount;

    // Accounts.
    QStringList savedAccounts;
    QString active;
    bool admin = false;

    // Relay and update.
    QList<OnlineSetupInfo> setups;
    std::optional<QString> setupsError;
    std::optional<Completion<std::monostate>> listGate;
    int listRequests = 0;
    std::optional<AppUpdateOffer> offer;
    QList<double> progressSteps;
    QString installError = QStringLiteral("Download failed (404)");
    int discoveryStarts = 0;

    void holdConnections() { connectGate = Completion<std::monostate>(); }
    // Needs an earlier holdConnections(), since the gate is dereferenced unchecked. The member is
    // cleared before the gate completes, so a connect() made by resumed code does not wait on the
    // old gate.
    void releaseConnections() {
        Completion<std::monostate> gate = *connectGate;
        connectGate.reset();
        gate.complete({});
    }

    void initializeClient() override { calls << QStringLiteral("initialize"); }
    bool clientIsConnected() const override { return connected; }
    QString clientCurrentHost() const override { return currentHost; }
    void clientDisconnect() override {
        calls << QStringLiteral("disconnect");
        connected = false;
        // The master flag is left as it was; the next connect() that is not already connected, or
        // requestControl(), sets it again.
        roleDecided = false;
    }
    QCoro::Task<> saveConnectionSettings(QString host) override {
        currentHost = host;
        co_return;
    }
    void setLoginCredentials(std::optional<QString> name) override {
        calls << QStringLiteral("login ") + name.value_or(QStringLiteral("<guest>"));
        loginName = name;
        credentialsSet = true;
    }
    bool loginMatches(const std::optional<QString>& name) const override {
        // An empty name stands for the guest, so credentialsSet is needed to tell a guest login
        // from no login at all: before setLoginCredentials() even an empty name does not match.
        return credentialsSet && loginName == name;
    }
    QCoro::Task<bool> connect() override {
        calls << QStringLiteral("connect ") + currentHost;
        // An existing connection returns here with its role flags untouched, though the call is
        // already in the log.
        if (connected) co_return true;
        if (connectGate) co_await connectGate->wait(-1);
        // Evaluated after the gate, so changes to accepts, the host or the role switches made
        // while a connection is held still count.
        connected = accepts(currentHost);
        roleDecided = connected && decidesRole;
        // A guest has no login name and so never becomes master here, even with grantsMaster set;
        // requestControl() does not look at the name and can still grant it.
        master = roleDecided && grantsMaster && loginName.has_value();
        co_return connected;
    }
    QCoro::Task<bool> waitForRoleDecision() override { co_return roleDecided; }
    bool hasRole() const override { return connected && roleDecided; }
    QCoro::Task<bool> requestControl() override {
        calls << QStringLiteral("requestControl");
        master = connected && grantsMaster;
        co_return master;
    }
    bool isMasterClient() const override { return master; }
    std::optional<QString> signInRefusedAccount() const override {
        // A refusal set by the test stays hidden while connected is true.
        return connected ? std::nullopt : refusedAccount;
    }
    void setRelaySiteHint(double latitude, double longitude, double elevation) override {
        calls << QStringLiteral("siteHint %1 %2 %3").arg(latitude).arg(longitude).arg(elevation);
    }
    void clearRelaySiteHint() override { calls << QStringLiteral("clearSiteHint"); }
    void updateVPSConnection(const QString& name, const QString& address) override {
        calls << QStringLiteral("vps ") + name + QLatin1Char(' ') + address;
    }
    bool deviceIsMaster() const override { return master; }
    QString deviceUserName() const override { return deviceUser; }
    bool deviceNamesController() const override { return deviceController; }
    QString roleLabel() const override { return master ? QStringLiteral("Master") : label; }

    QCoro::Task<> loadAccounts() override { co_return; }
    QStringList accounts() const override { return savedAccounts; }
    QString activeUsername() const override { return active; }
    // Only the asked name is lowered, so savedAccounts has to hold lower-case names: "Anna" finds
    // "anna" but not a stored "Anna".
    bool hasAccount(const QString& name) const override { return savedAccounts.contains(name.toLower()); }
    bool isAdmin() const override { return admin; }
    QCoro::Task<> switchTo(QString name) override {
        calls << QStringLiteral("switchTo ") + name;
        // Set before the signal, so that slots reading activeUsername() already see the new name.
        // The name is not checked against savedAccounts.
        active = name;
        Q_EMIT accountsChanged();
        co_return;
    }
    void setAccounts(QStringList names, QString activeName) {
        savedAccounts = std::move(names);
        active = std::move(activeName);
        Q_EMIT accountsChanged();
    }

    QCoro::Task<OnlineSetupsListing> listSetups() override {
        // Counted before the wait, so a test can see that a held listing was requested. The error
        // and the setups are read only after the gate opens, and an error leaves the setups empty.
        ++listRequests;
        if (listGate) co_await listGate->wait(-1);
        OnlineSetupsListing listing;
        if (setupsError)
            listing.error = *setupsError;
        else
            listing.setups = setups;
        co_return listing;
    }
    QCoro::Task<std::optional<AppUpdateOffer>> checkAppUpdate() override {
        std::optional<AppUpdateOffer> offered = offer;
        co_return offered;
    }
    QCoro::Task<> downloadAndInstall(AppUpdateOffer, std::function<void(double)> progress) override {
        for (double step : progressSteps) progress(step);
        // Every install ends in this error once the progress steps are reported, so a test can
        // follow the progress and then the failure message.
        throw std::runtime_error(installError.toStdString());
        // Never reached, but its presence makes the function a coroutine, so the error travels in
        // the task and surfaces when it is awaited.
        co_return;
    }
    QCoro::Task<> saveSSHSettings(QString host) override {
        calls << QStringLiteral("ssh ") + host;
        co_return;
    }
    QCoro::Task<> startDiscovery() override {
        ++discoveryStarts;
        co_return;
    }
};
