/*
 * Connects the maintenance code to the running application. Three adapters implement the shell,
 * device and account interfaces by forwarding to SSHManager, VantrelClient, KorvoAccount and
 * KorvoRelay; they keep no state of their own, so an answer reflects those objects at the moment
 * of the call. appMaintenanceServices bundles the adapters with functions for access points,
 * quitting and reading assets, and a model such as ComputerPanelModel takes that bundle in its
 * constructor. Apart from this, isGuestUser tells guests by their user name.
 */
#include "maintenance/maintenance_services.h"

#include "accounts/dialog_service.h"
#include "accounts/korvo_account.h"
#include "accounts/korvo_relay.h"
#include "device/vantrel_client.h"
#include "platform/assets.h"

#include <QCoreApplication>

namespace {

// Forwards to the one SSHManager. Text parameters of the coroutines are taken by value and moved
// on, so they live in the coroutine while it waits, whatever the caller does with its own copies.
class AppMaintenanceShell : public MaintenanceShell {
public:
    AppMaintenanceShell() {
        SSHManager& manager = SSHManager::instance();
        // Signal is joined to signal, so listeners of the shell hear the manager without knowing
        // it. The call must be qualified: the connect() override below hides QObject::connect
        // inside this class. With this as the receiver, Qt drops the connection when the shell is
        // destroyed.
        QObject::connect(&manager, &SSHManager::connectionState, this, &MaintenanceShell::connectionState);
        QObject::connect(&manager, &SSHManager::terminalOutput, this, &MaintenanceShell::terminalOutput);
    }

    bool isConnected() const override { return SSHManager::instance().isConnected(); }
    bool isConnecting() const override { return SSHManager::instance().isConnecting(); }
    BoardType boardType() const override { return SSHManager::instance().boardType(); }
    bool shellAllowed() const override { return SSHManager::instance().shellAllowed(); }
    QCoro::Task<bool> connect() override { co_return co_await SSHManager::instance().connect(); }
    QCoro::Task<bool> reconnect() override { co_return co_await SSHManager::instance().reconnect(); }
    QCoro::Task<QString> executeCommand(QString command, CommandDisplay display, bool showOutput) override {
        // The manager also takes a text handler, which this interface does not offer, so a
        // default-constructed one fills the place.
        SSHManager::TextHandler noHandler;
        co_return co_await SSHManager::instance().executeCommand(std::move(command), std::move(display),
                                                                 std::move(noHandler), showOutput);
    }
    QCoro::Task<QByteArray> executeCommandBytes(QString command, CommandDisplay display) override {
        co_return co_await SSHManager::instance().executeCommandBytes(std::move(command), std::move(display));
    }
    QCoro::Task<QString> runBeforeConnectionDrops(QString command) override {
        co_return co_await SSHManager::instance().runBeforeConnectionDrops(std::move(command));
    }
    QCoro::Task<> downloadFile(QString remotePath, QString localPath) override {
        co_await SSHManager::instance().downloadFile(std::move(remotePath), std::move(localPath));
    }
    QCoro::Task<> notifyMountPiOff() override { co_await SSHManager::instance().notifyMountPiOff(); }
    QCoro::Task<> saveRelayKey() override { co_await SSHManager::instance().saveRelayKey(); }
    void sendCommand(const QString& text) override { SSHManager::instance().sendCommand(text); }
    QString terminalText() const override { return SSHManager::instance().currentTerminalOutput(); }
    void onTerminalScrolled(TerminalScrollMetrics metrics) override {
        SSHManager::instance().onTerminalScrolled(metrics);
    }
    void attachTerminalView(TerminalScrollView* view) override { SSHManager::instance().attachTerminalView(view); }
    void detachTerminalView(TerminalScrollView* view) override { SSHManager::instance().detachTerminalView(view); }
};

// The device client may not be initialized yet. The queries that can be asked that early test
// isInitialized before they touch the instance and answer with null, false or no schedule.
class AppMaintenanceDevice : public MaintenanceDevice {
public:
    VantrelState* state() const override {
        // ComputerPanelModel::open relies on the null: it then logs the missing client and goes on
        // without device state.
        return VantrelClient::isInitialized() ? VantrelClient::instance().state() : nullptr;
    }
    bool isConnected() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isConnected();
    }
    QString host() const override { return VantrelConnection::host(); }
    bool isOnRelay() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isOnRelay();
    }
    bool controlsDevice() const override {
        // The order of the tests matters, since && stops at the first false and the instance is
        // reached only once it is initialized.
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isConnected() &&
               VantrelClient::instance().connection().isMasterClient();
    }
    bool requireControl(const QString& action) override {
        return VantrelClient::instance().control().requireControl(action);
    }
    QCoro::Task<> resetForLinGuiderRestart() override {
        co_await VantrelClient::instance().connection().resetForLinGuiderRestart();
    }
    QCoro::Task<> reconnectAfterLinGuiderRestart() override {
        co_await VantrelClient::instance().connection().reconnectAfterLinGuiderRestart();
    }
    QCoro::Task<bool> powerOffPi() override {
        // ComputerPanelModel::shutdownConfirmed calls this only after isConnected has returned
        // true, which includes the test for an initialized client.
        co_return co_await VantrelClient::instance().weatherPower().powerOffPi();
    }
    bool canWritePiSchedule() const override {
        return VantrelClient::isInitialized() && VantrelClient::instance().weatherPower().canWritePiSchedule();
    }
    QCoro::Task<std::optional<PiPowerSchedule>> queryPiSchedule() override {
        // No client gives the empty optional, not a schedule that is switched off.
        if (!VantrelClient::isInitialized()) co_return std::nullopt;
        co_return co_await VantrelClient::instance().weatherPower().queryPiSchedule();
    }
    QCoro::Task<std::optional<PiPowerSchedule>> setPiSchedule(bool enabled, int offHour, int offMinute, int onHour,
                                                              int onMinute) override {
        if (!VantrelClient::isInitialized()) co_return std::nullopt;
        co_return co_await VantrelClient::instance().weatherPower().setPiSchedule(enabled, offHour, offMinute, onHour,
                                                                                  onMinute);
    }
    QCoro::Task<std::optional<DslrRawFlush>> flushDSLRRaw() override {
        co_return co_await VantrelClient::instance().dslr().flushDSLRRaw();
    }
    QCoro::Task<bool> startDslrLiveView() override {
        co_return co_await VantrelClient::instance().dslrImaging().handleStartLiveView();
    }
};

// Joins two sources: the account answers who is signed in, the relay lists and creates the online
// setups.
class AppMaintenanceAccounts : public MaintenanceAccounts {
public:
    QCoro::Task<> load() override { co_await KorvoAccount::instance().load(); }
    bool isSignedIn() const override { return KorvoAccount::instance().isSignedIn(); }
    QString username() const override { return KorvoAccount::instance().username(); }
    bool isAdmin() const override { return KorvoAccount::instance().isAdmin(); }
    QCoro::Task<bool> signIn() override { co_return co_await showAccountDialog(); }
    QCoro::Task<QList<OnlineSetup>> listSetups() override { co_return co_await KorvoRelay::listSetups(); }
    QCoro::Task<SetupLink> createSetup(QString name) override { co_return co_await KorvoRelay::createSetup(name); }
    QCoro::Task<SetupLink> newToken(QString setupId) override { co_return co_await KorvoRelay::newToken(setupId); }
    QString serverBaseUrl() const override { return KorvoAccount::serverBaseUrl(); }
};

} // namespace

// The adapters are held by shared_ptr, so copies of the bundle share them and a waiting coroutine
// can keep one alive. Members not set here, such as commands, keep what MaintenanceServices gives
// them.
MaintenanceServices appMaintenanceServices() {
    MaintenanceServices services;
    services.shell = std::make_shared<AppMaintenanceShell>();
    services.device = std::make_shared<AppMaintenanceDevice>();
    services.accounts = std::make_shared<AppMaintenanceAccounts>();
    // The scanner is asked at each call, so the caller gets the results of that moment and not
    // those from when the bundle was built.
    services.scannedAccessPoints = [] { return WiFiScanner::instance().latestResults(); };
    services.exitApplication = [] { QCoreApplication::quit(); };
    services.readAsset = [](const QString& path) { return AssetReader::readText(path); };
    return services;
}

// An empty name counts as a guest too. The prefix is matched with its case: guest_17 is a guest,
// Guest_17 is not.
bool isGuestUser(const QString& username) {
    return username.isEmpty() || username.startsWith(QLatin1String("guest_"));
}
