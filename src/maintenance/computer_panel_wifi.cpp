/*
 * Takes a network name and then a password for two setup panels, the telescope computer's own
 * access point and the user's home Wi-Fi, and has a script on that computer apply them. Each panel
 * is a small state machine, idle to enteringSsid to enteringPassword and back to idle, moved on by
 * its button and one step back by its back press. One text field per panel serves both entries, so
 * each accepted name is set aside before the field is emptied. The last press starts a coroutine
 * that repeats the checks, runs the script and reports through MaintenanceNotices.
 */
#include "maintenance/computer_panel_model.h"

#include "platform/async.h"
#include "platform/debug_log.h"

#include <algorithm>

namespace {

using Operation = MaintenanceOperation;

QString quotedSsid(const QString& ssid) {
    return u'"' + ssid + u'"';
}

} // namespace

void ComputerPanelModel::setApField(const QString& text) {
    // An unchanged text returns before notify(), so a listener that writes the same text back does
    // not set off another round.
    if (_apField == text) return;
    _apField = text;
    notify();
}

void ComputerPanelModel::toggleApPasswordHidden() {
    _apPasswordHidden = !_apPasswordHidden;
    notify();
}

void ComputerPanelModel::setHomeField(const QString& text) {
    if (_homeField == text) return;
    _homeField = text;
    notify();
}

void ComputerPanelModel::toggleHomePasswordHidden() {
    _homePasswordHidden = !_homePasswordHidden;
    notify();
}

// Closes the panels whose keep flag is false. A panel's button handler calls this while opening
// from idle and passes true for itself, which closes the others first. Panels already idle are not
// reset, but notify() runs in either case.
void ComputerPanelModel::collapseSetupPanels(bool keepAp, bool keepHome, bool keepOnline) {
    if (!keepAp && _apStep != ApConfigStep::idle) {
        _apStep = ApConfigStep::idle;
        _apField.clear();
        _apSsid.clear();
        _apPassword.clear();
    }
    if (!keepHome && _homeStep != HomeWifiStep::idle) resetHomeWifiPanel();
    if (!keepOnline && _onlineStep != GoOnlineStep::idle) resetGoOnlinePanel();
    notify();
}

void ComputerPanelModel::handleApConfigButtonPress() {
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(Operation::accessPointCredentials, MaintenanceRefusal::sshDown);
        return;
    }
    switch (_apStep) {
    case ApConfigStep::idle:
        collapseSetupPanels(true, false, false);
        _apStep = ApConfigStep::enteringSsid;
        _apSsid.clear();
        _apField.clear();
        break;
    case ApConfigStep::enteringSsid: {
        // The check sees the trimmed name and the same trimmed name is stored, so a name of blanks
        // alone counts as empty and is refused. A refusal returns with step and field untouched,
        // which leaves the text there to be corrected.
        const QString ssid = _apField.trimmed();
        if (const std::optional<QString> error = DeviceValues::accessPointSsidError(ssid)) {
            MaintenanceNotices::refused(Operation::accessPointCredentials, MaintenanceRefusal::badValue, *error);
            return;
        }
        _apSsid = ssid;
        _apStep = ApConfigStep::enteringPassword;
        _apField.clear();
        break;
    }
    case ApConfigStep::enteringPassword: {
        const QString password = _apField.trimmed();
        if (const std::optional<QString> error = DeviceValues::accessPointPassphraseError(password)) {
            MaintenanceNotices::refused(Operation::accessPointCredentials, MaintenanceRefusal::badValue, *error);
            return;
        }
        _apPassword = password;
        _apStep = ApConfigStep::idle;
        _apField.clear();
        // The coroutine takes both strings by value, so its frame owns copies and later edits to
        // the panel cannot change a run in progress. The outcome comes through notices, not
        // through this handler.
        changeAccessPointCredentials(_apSsid, password); // not awaited
        break;
    }
    }
    notify();
}

void ComputerPanelModel::handleApConfigBackPress() {
    if (!_services.shell->isConnected()) return;
    if (_apStep == ApConfigStep::enteringPassword) {
        _apStep = ApConfigStep::enteringSsid;
        // The accepted name returns to the field for editing and replaces whatever was typed as a
        // password. Going forward again repeats the name check.
        _apField = _apSsid;
    } else if (_apStep == ApConfigStep::enteringSsid) {
        _apStep = ApConfigStep::idle;
        _apField.clear();
        _apSsid.clear();
        _apPassword.clear();
    }
    notify();
}

// Uploads the script, runs its apcreds verb and then reboots, in that order. An exception from one
// step skips the ones after it, so a run that throws is not followed by the reboot.
QCoro::Task<> ComputerPanelModel::changeAccessPointCredentials(QString ssid, QString password) {
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(Operation::accessPointCredentials, MaintenanceRefusal::sshDown);
        co_return;
    }
    // Checked again here: a value the access point would refuse must never reach a restart.
    std::optional<QString> refusal = DeviceValues::accessPointSsidError(ssid);
    // The passphrase is checked only if the name passed, so the notice carries the first problem
    // found.
    if (!refusal) refusal = DeviceValues::accessPointPassphraseError(password);
    if (refusal) {
        MaintenanceNotices::failed(Operation::accessPointCredentials, *refusal);
        co_return;
    }
    MaintenanceNotices::started(Operation::accessPointCredentials);
    // This copy of the shared pointer keeps the shell object alive across the suspensions below,
    // whatever happens to _services.shell meanwhile.
    std::shared_ptr<MaintenanceShell> shell = _services.shell;
    std::optional<QString> failure;
    try {
        co_await _scripts.upload(MaintenanceScript::network);
        // The script is given only the file's path as an argument. The name and passphrase travel
        // in the prefix, which writes them to that file before the script starts.
        const QStringList arguments{_scripts.commands().apCredentialsFile()};
        const QString prefix = _scripts.commands().apCredentialsPrefix(ssid, password);
        const QString apCredentials = QStringLiteral("apcreds");
        co_await _scripts.run(MaintenanceScript::network, apCredentials, arguments, prefix);
        const QString reboot = QStringLiteral("systemctl reboot");
        co_await shell->runBeforeConnectionDrops(reboot);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        MaintenanceNotices::failed(Operation::accessPointCredentials, *failure);
        addDebugMessage(QStringLiteral("Error changing Access Point credentials: ") + *failure);
        co_return;
    }
    MaintenanceNotices::done(Operation::accessPointCredentials);
    addDebugMessage(QStringLiteral("Access Point credentials updated to SSID: ") + ssid);
}

void ComputerPanelModel::resetHomeWifiPanel() {
    _homeStep = HomeWifiStep::idle;
    _homeField.clear();
    _homeSsid.clear();
    _nearbySsids.clear();
    // Masking is switched on again, so a password shown during one setup does not leave the next
    // one unmasked.
    _homePasswordHidden = true;
    notify();
}

// Builds the suggestions for the name field: the computers' own networks and nameless ones are
// dropped, the rest sorted strongest first, and each name listed once, up to six.
QStringList ComputerPanelModel::nearbyHomeWifiSsids(const QList<ScannedAccessPoint>& accessPoints) {
    QStringList own;
    for (const ScannedAccessPoint& board : WiFiScanner::findRaspberryPiNetworks(accessPoints))
        own << board.ssid;
    QList<ScannedAccessPoint> rest;
    for (const ScannedAccessPoint& point : accessPoints)
        if (!point.ssid.isEmpty() && !own.contains(point.ssid)) rest << point;
    // Sorting before removing duplicates places a name by its strongest sighting. With A at -70, B
    // at -55 and A again at -40, the order is A, B, A and the result is A, B. The stable sort
    // keeps equal levels in scan order.
    std::stable_sort(rest.begin(), rest.end(),
                     [](const ScannedAccessPoint& a, const ScannedAccessPoint& b) { return a.level > b.level; });
    QStringList names;
    for (const ScannedAccessPoint& point : rest) {
        if (names.contains(point.ssid)) continue;
        names << point.ssid;
        if (names.size() == 6) break;
    }
    return names;
}

void ComputerPanelModel::handleHomeWifiButtonPress() {
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(Operation::homeWifi, MaintenanceRefusal::sshDown);
        return;
    }
    if (!boardSupported()) {
        MaintenanceNotices::refused(Operation::homeWifi, MaintenanceRefusal::boardUnsupported);
        return;
    }
    switch (_homeStep) {
    case HomeWifiStep::idle:
        collapseSetupPanels(false, true, false);
        _homeStep = HomeWifiStep::enteringSsid;
        _homeSsid.clear();
        _homeField.clear();
        // The scan source is an optional callback. Without one the list is empty and the panel
        // opens with no suggestions.
        _nearbySsids = nearbyHomeWifiSsids(_services.scannedAccessPoints ? _services.scannedAccessPoints()
                                                                         : QList<ScannedAccessPoint>());
        break;
    case HomeWifiStep::enteringSsid: {
        const QString ssid = _homeField.trimmed();
        if (const std::optional<QString> error = DeviceValues::homeSsidError(ssid)) {
            MaintenanceNotices::refused(Operation::homeWifi, MaintenanceRefusal::badValue, *error);
            return;
        }
        _homeSsid = ssid;
        _homeStep = HomeWifiStep::enteringPassword;
        _homeField.clear();
        break;
    }
    case HomeWifiStep::enteringPassword: {
        const QString password = _homeField; // as typed: blanks count
        if (const std::optional<QString> error = DeviceValues::homePasswordError(password)) {
            MaintenanceNotices::refused(Operation::homeWifi, MaintenanceRefusal::badValue, *error);
            return;
        }
        // Both values must be copied out before resetHomeWifiPanel(), which clears _homeSsid and
        // _homeField.
        const QString ssid = _homeSsid;
        resetHomeWifiPanel();
        joinHomeWifi(ssid, password); // not awaited
        break;
    }
    }
    notify();
}

void ComputerPanelModel::handleHomeWifiBackPress() {
    if (!_services.shell->isConnected()) return;
    if (_homeStep == HomeWifiStep::enteringPassword) {
        _homeStep = HomeWifiStep::enteringSsid;
        _homeField = _homeSsid;
        notify();
    } else if (_homeStep == HomeWifiStep::enteringSsid) {
        // The reset calls notify() itself, so this branch needs no call of its own.
        resetHomeWifiPanel();
    }
}

// Connection, board and values are all checked here as well, so the coroutine does not rely on its
// caller having done so.
QCoro::Task<> ComputerPanelModel::joinHomeWifi(QString ssid, QString password) {
    if (!_services.shell->isConnected()) {
        MaintenanceNotices::refused(Operation::homeWifi, MaintenanceRefusal::sshDown);
        co_return;
    }
    if (!boardSupported()) {
        MaintenanceNotices::refused(Operation::homeWifi, MaintenanceRefusal::boardUnsupported);
        co_return;
    }
    std::optional<QString> refusal = DeviceValues::homeSsidError(ssid);
    // An empty password passes this check and stands for an open network.
    if (!refusal) refusal = DeviceValues::homePasswordError(password);
    if (refusal) {
        MaintenanceNotices::failed(Operation::homeWifi, *refusal);
        co_return;
    }
    MaintenanceNotices::started(Operation::homeWifi);
    std::optional<QString> failure;
    try {
        co_await _scripts.installNetwork();
        const QStringList arguments{_scripts.commands().homeWifiFile()};
        const QString prefix = _scripts.commands().homeWifiPrefix(ssid, password);
        const QString home = QStringLiteral("home");
        co_await _scripts.run(MaintenanceScript::network, home, arguments, prefix);
    } catch (const std::exception& error) {
        // The text is copied because what() belongs to the exception, which is gone once the
        // handler ends.
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        MaintenanceNotices::failed(Operation::homeWifi, *failure);
        addDebugMessage(QStringLiteral("Home Wi-Fi setup error: ") + *failure);
        co_return;
    }
    MaintenanceNotices::raise(HomeWifiJoinNotice{ssid});
    addDebugMessage(QStringLiteral("Home Wi-Fi set to ") + quotedSsid(ssid) + QStringLiteral(", Pi rebooting"));
}
