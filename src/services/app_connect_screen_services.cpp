/*
 * Adapts the process-wide account, relay, update and discovery services to the interface the
 * connection screen works with. Most account calls pass straight through to KorvoAccount, while
 * host and login name are kept in this object. Failures of the relay listing and of an update
 * install are rethrown as std::runtime_error, so the screen can show what() without knowing the
 * account types.
 */
#include "services/app_connect_screen_services.h"

#include "models/account_exception.h"
#include "platform/debug_log.h"
#include "services/korvo_account.h"
#include "services/korvo_app_update.h"
#include "services/korvo_discovery.h"
#include "services/korvo_relay.h"

#include <stdexcept>

namespace {

// The screen logs and shows what() of its failures; account errors carry their text in message.
[[noreturn]] void rethrowAsMessage(const AccountException& error) {
    // Never returns, so the catch blocks that call it need no value of their own, and code after
    // them runs only on success.
    throw std::runtime_error(error.message.toStdString());
}

// No name, an empty name and the literal "username" all count as a guest; the comparison is
// case-sensitive, so "Username" does not.
bool isGuestName(const std::optional<QString>& name) {
    return !name || name->isEmpty() || *name == QLatin1String("username");
}

} // namespace

AppConnectScreenServices::AppConnectScreenServices() {
    // Signal is joined to signal, so a change in the account store reaches the screen without a
    // slot; with this as receiver the connection ends when this object does.
    QObject::connect(&KorvoAccount::instance(), &KorvoAccount::changed, this,
                     &ConnectScreenServices::accountsChanged);
}

// Seam: a new device state and process-wide device client are made here once the device link exists.
void AppConnectScreenServices::initializeClient() {
    // After this loginMatches is false for every name, even for none, until setLoginCredentials
    // runs again.
    _currentHost.clear();
    _loginName.reset();
    _credentialsSet = false;
}

QCoro::Task<> AppConnectScreenServices::saveConnectionSettings(QString host) {
    _currentHost = host;
    addDebugMessage(QStringLiteral("Vantrel host updated to: ") + host);
    co_return;
}

void AppConnectScreenServices::setLoginCredentials(std::optional<QString> name) {
    _loginName = std::move(name);
    // The flag tells a guest login from no login set: both leave _loginName empty, but only after
    // setLoginCredentials with no name does loginMatches accept no name.
    _credentialsSet = true;
}

bool AppConnectScreenServices::loginMatches(const std::optional<QString>& name) const {
    return _credentialsSet && _loginName == name;
}

// Seam: without the device client no connection can be opened.
QCoro::Task<bool> AppConnectScreenServices::connect() { co_return false; }

QCoro::Task<bool> AppConnectScreenServices::waitForRoleDecision() { co_return false; }

QCoro::Task<bool> AppConnectScreenServices::requestControl() { co_return false; }

// Goes by the login name alone, not by hasAccount or any answer from the device.
QString AppConnectScreenServices::roleLabel() const {
    return isGuestName(_loginName) ? QStringLiteral("Guest") : QStringLiteral("Signed viewer");
}

QCoro::Task<> AppConnectScreenServices::loadAccounts() { co_await KorvoAccount::instance().load(); }

QStringList AppConnectScreenServices::accounts() const { return KorvoAccount::instance().accounts(); }

QString AppConnectScreenServices::activeUsername() const { return KorvoAccount::instance().username(); }

bool AppConnectScreenServices::hasAccount(const QString& name) const {
    return KorvoAccount::instance().hasAccount(name);
}

bool AppConnectScreenServices::isAdmin() const { return KorvoAccount::instance().isAdmin(); }

QCoro::Task<> AppConnectScreenServices::switchTo(QString name) { co_await KorvoAccount::instance().switchTo(name); }

QCoro::Task<QList<OnlineSetupInfo>> AppConnectScreenServices::listSetups() {
    // Declared outside the try so that the list outlives it and the conversion below can read it.
    QList<OnlineSetup> setups;
    try {
        setups = co_await KorvoRelay::listSetups();
    } catch (const AccountException& error) {
        rethrowAsMessage(error);
    }
    QList<OnlineSetupInfo> infos;
    for (const OnlineSetup& setup : setups)
        infos.append({setup.id, setup.name, setup.online, setup.suspended, setup.latitude, setup.longitude});
    co_return infos;
}

QCoro::Task<std::optional<AppUpdateOffer>> AppConnectScreenServices::checkAppUpdate() {
    std::optional<AppUpdateInfo> info = co_await KorvoAppUpdate::check();
    std::optional<AppUpdateOffer> offer;
    // The offer carries the service's own update record inside a std::any, which the screen only
    // hands back; downloadAndInstall unpacks it.
    if (info) offer = AppUpdateOffer{std::move(*info)};
    co_return offer;
}

QCoro::Task<> AppConnectScreenServices::downloadAndInstall(AppUpdateOffer update,
                                                           std::function<void(double)> progress) {
    // The cast needs exactly the type checkAppUpdate stored. An offer holding anything else throws
    // std::bad_any_cast, and since this stands before the try, it is not translated.
    const AppUpdateInfo info = std::any_cast<AppUpdateInfo>(update.update);
    try {
        co_await KorvoAppUpdate::downloadAndInstall(info, std::move(progress));
    } catch (const AppUpdateException& error) {
        throw std::runtime_error(error.displayText().toStdString());
    } catch (const AccountException& error) {
        rethrowAsMessage(error);
    }
}

// Seam: the SSH maintenance connection takes the host here once it exists.
QCoro::Task<> AppConnectScreenServices::saveSSHSettings(QString) { co_return; }

QCoro::Task<> AppConnectScreenServices::startDiscovery() { co_await KorvoDiscovery::instance().start(); }
