/*
 * Forwards the connection screen's requests to the process-wide device client, account store,
 * relay, updater, SSH manager and discovery, and turns their results and errors into the types the
 * screen reads. initializeClient comes first: it creates the client that the connection and device
 * calls then reach through VantrelClient::instance(). The object itself remembers just the login
 * name last given and whether one was given, which loginMatches checks before it asks the client.
 * Changes flow back as two signals, accountsChanged from the account store and deviceStateChanged
 * from the device state.
 */
#include "shell/app_connect_screen_services.h"

#include "accounts/account_exception.h"
#include "accounts/korvo_account.h"
#include "accounts/korvo_app_update.h"
#include "shell/app_services.h"
#include "shell/korvo_discovery.h"
#include "accounts/korvo_relay.h"
#include "device/role_manager.h"
#include "ssh/ssh_manager.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"

#include <stdexcept>

namespace {

// The screen logs and shows what() of its failures; account errors carry their text in message.
[[noreturn]] void rethrowAsMessage(const AccountException& error) {
    // toStdString() encodes as UTF-8, so text outside ASCII survives in what().
    throw std::runtime_error(error.message.toStdString());
}

} // namespace

AppConnectScreenServices::AppConnectScreenServices() {
    // Written with QObject:: because this class's own connect(), which opens the telescope link,
    // hides the inherited name. One signal is joined straight to another, so each account change
    // is passed on without a slot.
    QObject::connect(&KorvoAccount::instance(), &KorvoAccount::changed, this,
                     &ConnectScreenServices::accountsChanged);
}

void AppConnectScreenServices::initializeClient() {
    // Each call puts a new client over a new device state, so the subscription below has to be
    // made again here; one made on an earlier state would say nothing about this one.
    VantrelState* state = AppServices::initializeDeviceClient().state();
    state->onConcerns(VantrelConcerns(VantrelConcern::connection) | VantrelConcern::usersAndControl, this,
                      [this] { Q_EMIT deviceStateChanged(); });
    // The new client has been given no name yet, so loginMatches must answer false until
    // setLoginCredentials runs again.
    _loginName.reset();
    _credentialsSet = false;
}

bool AppConnectScreenServices::clientIsConnected() const {
    return VantrelClient::instance().connection().isConnected();
}

// host() is static, so this asks for no client instance, unlike clientIsConnected.
QString AppConnectScreenServices::clientCurrentHost() const {
    return VantrelConnection::host();
}

void AppConnectScreenServices::clientDisconnect() {
    VantrelClient::instance().connection().disconnect();
}

// Nothing is awaited: the save has already been called when the finished task reaches the caller.
QCoro::Task<> AppConnectScreenServices::saveConnectionSettings(QString host) {
    VantrelClient::instance().connection().saveConnectionSettings(host);
    co_return;
}

void AppConnectScreenServices::setLoginCredentials(std::optional<QString> name) {
    // The client gets the name first, because the next line moves it away.
    VantrelClient::instance().connection().setLoginCredentials(name);
    _loginName = std::move(name);
    // No name is a valid choice too, so this flag, not _loginName, tells "given no name" from
    // "never given anything".
    _credentialsSet = true;
}

bool AppConnectScreenServices::loginMatches(const std::optional<QString>& name) const {
    // Before any credentials are set, _loginName is empty and would equal an empty name; the flag
    // turns that case into false. A stored "obs1" against "obs2" also ends here.
    if (!_credentialsSet || _loginName != name) return false;
    // Two empty names match without asking the client, whose comparison takes a text. Two equal
    // names, such as "obs1" twice, still need the client's own agreement.
    return !name || VantrelClient::instance().connection().loginMatches(*name);
}

QCoro::Task<bool> AppConnectScreenServices::connect() {
    co_return co_await VantrelClient::instance().connection().connect();
}

QCoro::Task<bool> AppConnectScreenServices::waitForRoleDecision() {
    co_return co_await VantrelClient::instance().connection().waitForRoleDecision();
}

bool AppConnectScreenServices::hasRole() const {
    return VantrelClient::instance().connection().hasRole();
}

std::optional<QString> AppConnectScreenServices::signInRefusedAccount() const {
    return VantrelClient::instance().connection().signInRefusedAccount();
}

QCoro::Task<bool> AppConnectScreenServices::requestControl() {
    co_return co_await VantrelClient::instance().control().requestControl();
}

bool AppConnectScreenServices::isMasterClient() const {
    return VantrelClient::instance().connection().isMasterClient();
}

void AppConnectScreenServices::setRelaySiteHint(double latitude, double longitude, double elevation) {
    VantrelClient::instance().connection().setRelaySiteHint(latitude, longitude, elevation);
}

void AppConnectScreenServices::clearRelaySiteHint() {
    VantrelClient::instance().connection().clearRelaySiteHint();
}

void AppConnectScreenServices::updateVPSConnection(const QString& name, const QString& address) {
    VantrelClient::instance().state()->updateVPSConnection(name, address);
}

// Reads the device state's flag, while isMasterClient asks the connection; the two are separate
// sources.
bool AppConnectScreenServices::deviceIsMaster() const { return VantrelClient::instance().state()->masterClient(); }

QString AppConnectScreenServices::deviceUserName() const { return VantrelClient::instance().state()->userName(); }

bool AppConnectScreenServices::deviceNamesController() const {
    return VantrelClient::instance().state()->users().controller().has_value();
}

QString AppConnectScreenServices::roleLabel() const { return RoleManager::now(VantrelClient::instance()).label(); }

QCoro::Task<> AppConnectScreenServices::loadAccounts() { co_await KorvoAccount::instance().load(); }

QStringList AppConnectScreenServices::accounts() const { return KorvoAccount::instance().accounts(); }

QString AppConnectScreenServices::activeUsername() const { return KorvoAccount::instance().username(); }

bool AppConnectScreenServices::hasAccount(const QString& name) const {
    return KorvoAccount::instance().hasAccount(name);
}

bool AppConnectScreenServices::isAdmin() const { return KorvoAccount::instance().isAdmin(); }

// The name is taken by value so that the coroutine owns it while the switch is awaited; a
// reference could outlive the caller's string.
QCoro::Task<> AppConnectScreenServices::switchTo(QString name) { co_await KorvoAccount::instance().switchTo(name); }

QCoro::Task<OnlineSetupsListing> AppConnectScreenServices::listSetups() {
    const KorvoRelay::SetupsAttempt attempt = co_await KorvoRelay::attemptListSetups();
    OnlineSetupsListing listing;
    // A failed attempt is returned as text in the listing rather than thrown, with setups left at
    // its default.
    if (attempt.error) {
        listing.error = attempt.error->message;
        co_return listing;
    }
    QList<OnlineSetupInfo> infos;
    // The dereference relies on an attempt without an error carrying a list; an empty list gives
    // empty infos and no error.
    for (const OnlineSetup& setup : *attempt.setups)
        infos.append({setup.id, setup.name, setup.online, setup.suspended, setup.latitude, setup.longitude});
    listing.setups = infos;
    co_return listing;
}

QCoro::Task<std::optional<AppUpdateOffer>> AppConnectScreenServices::checkAppUpdate() {
    std::optional<AppUpdateInfo> info = co_await KorvoAppUpdate::check();
    std::optional<AppUpdateOffer> offer;
    // The screen's offer holds the updater's info as an opaque value, which downloadAndInstall
    // casts back. With no info the offer stays empty.
    if (info) offer = AppUpdateOffer{std::move(*info)};
    co_return offer;
}

QCoro::Task<> AppConnectScreenServices::downloadAndInstall(AppUpdateOffer update,
                                                           std::function<void(double)> progress) {
    // The offer must hold exactly what checkAppUpdate put in: any_cast throws std::bad_any_cast
    // for another type, before the download starts.
    const AppUpdateInfo info = std::any_cast<AppUpdateInfo>(update.update);
    try {
        co_await KorvoAppUpdate::downloadAndInstall(info, std::move(progress));
    } catch (const AppUpdateException& error) {
        // Update errors build their text with displayText(), so they don't go through
        // rethrowAsMessage, which reads message. Exceptions of other types pass on unchanged.
        throw std::runtime_error(error.displayText().toStdString());
    } catch (const AccountException& error) {
        rethrowAsMessage(error);
    }
}

QCoro::Task<> AppConnectScreenServices::saveSSHSettings(QString host) {
    // Unlike saveConnectionSettings, this save is awaited, so whoever awaits the task resumes
    // after it has finished.
    co_await SSHManager::instance().saveSSHSettings(host);
}

QCoro::Task<> AppConnectScreenServices::startDiscovery() { co_await KorvoDiscovery::instance().start(); }
