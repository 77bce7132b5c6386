/*
 * Keeps the state behind the connection screen: which telescope and login name are selected,
 * whether a link stands, and what the buttons show. Listings from the services are merged into one
 * list of entries, and a selection then leads to a connection through the delayed automatic path,
 * the retry timer or the button. These paths all end in _connectToVantrel, and the flags
 * _isConnected, _isConnecting and _isAutoConnecting keep them from overlapping. Since the user can
 * move on during an await, each path compares the selected entry with the one it began with before
 * it claims the link. start() has to run first, as it creates the client and attaches the
 * listeners.
 */
#include "shell/connect_screen_state.h"

#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/preferences.h"
#include "platform/service_settings.h"
#include "platform/sleep.h"
#include "platform/timer.h"
#include "shell/network_state.h"
#include "shell/vordale_server_connection.h"

#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// The names under which a device keeps a client a viewer.
bool isGuestName(const std::optional<QString>& name) {
    // _logInAgain asks this to choose between a fresh connection for a guest and a request for
    // control on the existing link.
    return !name || name->isEmpty() || *name == QLatin1String("username");
}

// Sets no address and no relay; those are filled in when _mergeOnlineSetups binds a listed
// telescope to the entry.
ServerEntryPtr placeholder(const QString& name, const QString& motto, ServerMascot mascot) {
    auto entry = std::make_shared<ServerEntry>();
    entry->name = name;
    entry->motto = motto;
    entry->mascot = mascot;
    return entry;
}

} // namespace

// The order matters because the stored selection is a position in the server list. These six take
// positions 0 to 5 and listed telescopes are appended from 6 on, so reordering them would make a
// stored 2 select another entry. The names matter too: a listed telescope finds its placeholder by
// nameKey.
QList<ServerEntryPtr> ConnectScreenState::builtInPlaceholders() {
    return {
        placeholder(QStringLiteral("Pellor"), QStringLiteral("is your Pellor"), ServerMascot::crescentMoon),
        placeholder(QStringLiteral("Ramen Ridge"), QStringLiteral("slurps up the starlight"), ServerMascot::noodles),
        placeholder(QStringLiteral("Cube Station"), QStringLiteral("squares the sky"), ServerMascot::cube),
        placeholder(QStringLiteral("Loop Dome"), QStringLiteral("recycles every photon"), ServerMascot::recycling),
        placeholder(QStringLiteral("Rocket Field"), QStringLiteral("launches your nights"), ServerMascot::rocket),
        placeholder(QStringLiteral("Soft Focus"), QStringLiteral("sees the universe gently"),
                    ServerMascot::blurredLens),
    };
}

ConnectScreenState::ConnectScreenState(double latitude, double longitude, double altitude,
                                       std::shared_ptr<ConnectScreenServices> services, QObject* parent)
    : QObject(parent), _latitude(latitude), _longitude(longitude), _altitude(altitude), _services(std::move(services)),
      _servers(builtInPlaceholders()), _usernameOptions{guestUserOption(), addNewUserOption()},
      _retryTimer(new Timer(this)), _autoConnectTimer(new Timer(this)), _refreshTimer(new Timer(this)) {
    connect(_retryTimer, &Timer::timeout, this, &ConnectScreenState::_onRetryTimer);
    connect(_autoConnectTimer, &Timer::timeout, this, [this] {
        // The candidate is taken out before the test, so one timeout uses it up. Entries are
        // compared by pointer, which works because a merge updates them in place; if another entry
        // is selected by now, nothing is started.
        const ServerEntryPtr target = std::exchange(_autoConnectCandidate, nullptr);
        if (target && target == selectedEntry()) _autoConnectTo(target);
    });
    connect(_refreshTimer, &Timer::timeout, this, [this] { refreshOnlineSetups(); });
}

// The timers and listeners end with this object; the device link stays open, the client outlives it.
ConnectScreenState::~ConnectScreenState() = default;

// The client is created before anything listens to it or connects through it. The loads are
// started without being awaited: each runs to its first suspension and continues from the event
// loop, so they can finish in any order.
void ConnectScreenState::start() {
    _services->initializeClient();
    connect(_services.get(), &ConnectScreenServices::deviceStateChanged, this,
            &ConnectScreenState::_onClientStateChanged);
    _loadConnectionSettings();
    _loadAllUserProfiles();
    // A refresh loads the accounts itself; should that raise this signal, the nested
    // refreshOnlineSetups call ends at its _refreshingOnline check instead of looping.
    connect(_services.get(), &ConnectScreenServices::accountsChanged, this, [this] {
        refreshOnlineSetups();
        _onAccountChanged();
    });
    refreshOnlineSetups();
    _refreshTimer->startPeriodic(kRefreshIntervalMs);
    _checkAppUpdate();
}

// Returns null when the index is outside the list, so callers test the result and not the index.
// Callers also keep the pointer across awaits, because the index of an entry can shift in a merge.
ServerEntryPtr ConnectScreenState::selectedEntry() const {
    if (_selectedServerIndex < 0 || _selectedServerIndex >= _servers.size()) return nullptr;
    return _servers[_selectedServerIndex];
}

QString ConnectScreenState::selectedServerName() const {
    const ServerEntryPtr entry = selectedEntry();
    return entry && isListed(*entry) ? entry->name : QStringLiteral("No telescope listed");
}

QString ConnectScreenState::selectedMotto() const {
    const ServerEntryPtr entry = selectedEntry();
    return entry && isListed(*entry) && entry->motto ? *entry->motto : QStringLiteral("is your Pellor");
}

ServerMascot ConnectScreenState::selectedMascot() const {
    const ServerEntryPtr entry = selectedEntry();
    return entry && isListed(*entry) && entry->mascot ? *entry->mascot : ServerMascot::crescentMoon;
}

QString ConnectScreenState::selectedUsernameOption() const {
    return _usernameOptions.value(_selectedUsernameIndex);
}

// A suspended telescope stays reachable for an admin alone. With an address and online set,
// suspended = true gives false for an ordinary account and true for an admin; an unset value
// counts as not suspended.
bool ConnectScreenState::isReachable(const ServerEntry& entry) const {
    if (entry.address.isEmpty() || !entry.online) return false;
    return !entry.suspended.value_or(false) || _services->isAdmin();
}

// True as well when another client holds control, as long as the device names a controller.
// Without a connection it is false whatever the device state still says.
bool ConnectScreenState::masterActive() const {
    return _isConnected && (_services->isMasterClient() || _services->deviceNamesController());
}

// Options that are not stored accounts, such as the guest entry, give no name, and the connection
// is then made without an account.
std::optional<QString> ConnectScreenState::loginUsername() const {
    const QString option = selectedUsernameOption();
    if (_services->hasAccount(option)) return option;
    return std::nullopt;
}

// Reduces a name to its lower-case ASCII letters and digits, so that spelling differences do not
// prevent a match: "Ramen Ridge" and "ramen-ridge" both give "ramenridge".
QString ConnectScreenState::nameKey(const QString& name) {
    QString key;
    for (const QChar c : name.toLower())
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            key.append(c);
    return key;
}

// --- Selection restore and online telescopes ---------------------------------------------------

QCoro::Task<> ConnectScreenState::_loadConnectionSettings() {
    // After each co_await this object may have been destroyed. The guard is tested before a member
    // is touched again, here and in the other coroutines.
    AliveGuard alive(this);
    co_await VordaleServerConnection::instance().loadConnectionSettings();
    if (!alive) co_return;
    const PreferenceRead<qint64> saved = Preferences::instance().getInt(QLatin1String(kSelectedServerIndexKey));
    if (saved.value && *saved.value >= 0 && *saved.value < _servers.size()) {
        _selectedServerIndex = int(*saved.value);
        Q_EMIT changed();
        // A placeholder that has no address yet schedules nothing here. Once a merge binds a
        // telescope to it and makes it reachable, the end of _mergeOnlineSetups schedules the
        // connection.
        _scheduleAutoConnectToSelected();
        co_return;
    }
    // The telescopes the account server adds follow the placeholders, so they are not listed yet:
    // the first merge that lists this position selects it, unless the user has chosen by then.
    if (saved.value && *saved.value >= _servers.size()) _savedIndexAwaitingList = *saved.value;
    // Also reached when the stored position lies beyond the list; a match by address is then only
    // provisional until a merge applies the stored position.
    const QString legacyHost = VordaleServerConnection::instance().host();
    for (int i = 0; i < _servers.size(); ++i) {
        if (_servers[i]->address == legacyHost) {
            _selectedServerIndex = i;
            Q_EMIT changed();
            break;
        }
    }
}

// Called at start, by the refresh timer and on account changes. A call that arrives while another
// is running is dropped, not queued, so two listings are never merged across each other.
QCoro::Task<> ConnectScreenState::refreshOnlineSetups() {
    if (_refreshingOnline) co_return;
    _refreshingOnline = true;
    AliveGuard alive(this);
    // The coroutine holds its own reference, so the services outlive this object if it is
    // destroyed while a call is pending.
    const std::shared_ptr<ConnectScreenServices> services = _services;
    try {
        co_await services->loadAccounts();
        // A listing without setups skips the merge, so a failed request leaves the known
        // telescopes as they were. A listing that succeeded but is empty does merge, and takes
        // telescopes away.
        const OnlineSetupsListing listing = co_await services->listSetups();
        if (!listing.setups)
            addDebugMessage(QStringLiteral("Online telescopes not refreshed: ") + listing.error);
        else if (alive)
            _mergeOnlineSetups(*listing.setups);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Online telescopes not refreshed: ") + exceptionText(error));
    }
    if (alive) _refreshingOnline = false;
}

// Brings the list in line with the server's in two passes: first release what is no longer listed,
// then bind or append what is. Existing entries are changed in place and never replaced, because
// the selection, the connected server and the pending automatic connection are all recognised by
// pointer.
void ConnectScreenState::_mergeOnlineSetups(const QList<OnlineSetupInfo>& setups) {
    const ServerEntryPtr selected = selectedEntry();
    // Taken before anything changes, so that the end of the merge can tell a telescope that has
    // just become reachable from one that already was.
    const bool wasReachable = selected && isReachable(*selected);
    QSet<QString> listed;
    for (const OnlineSetupInfo& setup : setups)
        listed.insert(setup.id);

    for (auto it = _servers.begin(); it != _servers.end();) {
        ServerEntry& entry = **it;
        if (!entry.relay || listed.contains(*entry.relay)) {
            ++it;
            continue;
        }
        // Three kinds of entry survive being unlisted: built-in ones, the selected one and the
        // connected one. They only go offline, so the selection and the link never point at an
        // entry missing from the list.
        if (!entry.relayAdded || *it == selected || *it == _connectedServer) {
            entry.online = false;
            entry.suspended = false;
            // A built-in entry goes back to being an unbound placeholder. Relay and address both
            // have to be cleared, since the name match below accepts only entries that have
            // neither.
            if (!entry.relayAdded) {
                entry.relay.reset();
                entry.address.clear();
            }
            ++it;
        } else {
            it = _servers.erase(it);
        }
    }

    for (const OnlineSetupInfo& setup : setups) {
        // The id is tried before the name, so a telescope that was renamed on the server keeps its
        // entry, and with it the name already shown here.
        auto found = std::find_if(_servers.begin(), _servers.end(),
                                  [&](const ServerEntryPtr& entry) { return entry->relay == setup.id; });
        if (found == _servers.end()) {
            const QString key = nameKey(setup.name);
            // A placeholder can be bound once. If "Cube Station" and "cube-station" are both
            // listed, the first takes the placeholder and gets a relay, so the second no longer
            // matches and is appended as its own entry.
            found = std::find_if(_servers.begin(), _servers.end(), [&](const ServerEntryPtr& entry) {
                return entry->type == ServerType::vps && !entry->relay && entry->address.isEmpty() &&
                       nameKey(entry->name) == key;
            });
        }
        ServerEntryPtr entry;
        if (found == _servers.end()) {
            entry = std::make_shared<ServerEntry>();
            entry->name = setup.name;
            // Marks the entry as one that a later merge may erase when the server stops listing
            // it.
            entry->relayAdded = true;
            _servers.append(entry);
        } else {
            entry = *found;
        }
        entry->relay = setup.id;
        entry->address = QStringLiteral("relay:") + setup.id;
        entry->online = setup.online;
        entry->suspended = setup.suspended;
        entry->siteLat = setup.siteLat;
        entry->siteLon = setup.siteLon;
    }

    // Erasing earlier entries shifts positions: with entry 6 removed, a selection at 8 is now at
    // 7. The selected entry itself is never erased, so the lookup finds it.
    if (selected) _selectedServerIndex = int(_servers.indexOf(selected));
    // While a link stands or an attempt is running, the merge does not move the selection, since
    // the attempt would then be dropped as belonging to another server.
    const bool idle = !_isConnected && !_isConnecting && !_isAutoConnecting;
    const std::optional<qint64> saved = std::exchange(_savedIndexAwaitingList, std::nullopt);
    if (saved && *saved < _servers.size() && idle) {
        _selectedServerIndex = int(*saved);
        Q_EMIT changed();
        _scheduleAutoConnectToSelected();
        return;
    }
    // A placeholder no telescope is bound to is not offered: the first telescope listed takes its place.
    if (idle && !(selected && isListed(*selected))) {
        const auto first = std::find_if(_servers.begin(), _servers.end(),
                                        [](const ServerEntryPtr& entry) { return isListed(*entry); });
        if (first != _servers.end()) {
            _selectedServerIndex = int(first - _servers.begin());
            Q_EMIT changed();
            // With no link standing, this can only clear a failure and its retry, which belonged
            // to the entry selected before.
            _onServerChanged();
            _scheduleAutoConnectToSelected();
            return;
        }
    }
    Q_EMIT changed();

    // Covers a selected telescope that comes online, or gets its address, while the screen is
    // open: it is connected to without a further press.
    if (selected && !wasReachable && isReachable(*selected) && !_isConnected) _scheduleAutoConnectToSelected();
}

// --- Users ---------------------------------------------------------------------------------------

QCoro::Task<> ConnectScreenState::_loadAllUserProfiles() {
    // Held as a copy because the member disappears with this object, while the completion below is
    // carried out even then.
    const Completion<std::monostate> loaded = _profilesLoaded;
    AliveGuard alive(this);
    const std::shared_ptr<ConnectScreenServices> services = _services;
    co_await services->loadAccounts();
    for (const char* legacy : {"profile_username", "profile_password", "profile_is_edited"})
        Preferences::instance().remove(QString::fromLatin1(legacy));
    if (alive) _rebuildUsernameOptions();
    // Releases _autoConnectTo, which waits for this so that it logs in with the name from the
    // account store and not with the initial guest option. The options are therefore rebuilt
    // first.
    Completion<std::monostate>(loaded).complete(std::monostate{});
}

// Lists the accounts, then guest, then the option to add a user. With accounts a and b and b
// active, the selection is 1; with none active it is 2, the guest option.
void ConnectScreenState::_rebuildUsernameOptions() {
    const QStringList usernames = _services->accounts();
    const QString active = _services->activeUsername();
    const QString key = usernames.join(QLatin1Char('\n')) + QLatin1Char('|') + active;
    // With the same accounts and the same active one, the options stay untouched. Otherwise every
    // account signal would undo a choice such as guest, which does not change the active account.
    if (_usernameOptionsKey == key) return;
    _usernameOptionsKey = key;
    _usernameOptions = usernames;
    _usernameOptions << guestUserOption() << addNewUserOption();
    const qsizetype activeIndex = active.isEmpty() ? -1 : usernames.indexOf(active);
    _selectedUsernameIndex = activeIndex >= 0 ? int(activeIndex) : int(usernames.size());
    Q_EMIT changed();
}

void ConnectScreenState::_onAccountChanged() {
    _rebuildUsernameOptions();
}

void ConnectScreenState::_moveUsername(int step) {
    const int n = int(_usernameOptions.size());
    // Adding n keeps the remainder from going negative: with 4 options, a step of -1 from 0 gives
    // (0 - 1 + 4) % 4 = 3. n is at least 2, because guest and add-user are always present.
    _selectedUsernameIndex = (_selectedUsernameIndex + step + n) % n;
    Q_EMIT changed();
    _onUsernamePicked();
}

void ConnectScreenState::selectNextUsername() {
    _moveUsername(1);
}
void ConnectScreenState::selectPreviousUsername() {
    _moveUsername(-1);
}

// Picking a stored account also makes it the active one; the switch is started and not awaited.
// The link is left alone: statusButton offers the new login and connectPressed carries it out.
void ConnectScreenState::_onUsernamePicked() {
    _signInProblem.clear();
    const QString option = selectedUsernameOption();
    if (_services->hasAccount(option)) _services->switchTo(option);
}

QCoro::Task<> ConnectScreenState::_navigateToNewUserPage() {
    if (!_hooks.openNewUserPage) co_return;
    AliveGuard alive(this);
    const std::optional<QString> username = co_await _hooks.openNewUserPage();
    if (!alive || !username) co_return;
    // The rebuild brings the new account into the options and selects the active account, which
    // may be a different one. The name returned by the page is therefore looked up and selected
    // afterwards.
    _rebuildUsernameOptions();
    const qsizetype index = _usernameOptions.indexOf(*username);
    if (index >= 0) {
        _selectedUsernameIndex = int(index);
        Q_EMIT changed();
    }
}

// --- Servers -------------------------------------------------------------------------------------

void ConnectScreenState::_moveServer(int step) {
    // Only the telescopes the account server lists are offered; with none, the selection stays.
    const int n = int(_servers.size());
    // Steps round the list until a listed entry turns up, at most n times. With 6 entries, only
    // entry 1 listed and a start at 4, a step of +1 visits 5, 0 and 1. With none listed, the walk
    // ends where it began and the check after the loop returns.
    int next = _selectedServerIndex;
    for (int tried = 0; tried < n; ++tried) {
        next = (next + step + n) % n;
        if (isListed(*_servers[next])) break;
    }
    if (!isListed(*_servers[next])) return;
    // The user has now chosen, so a later merge must not override that with the position stored
    // earlier.
    _savedIndexAwaitingList.reset();
    _selectedServerIndex = next;
    Q_EMIT changed();
    // Clears _isConnected for the server left behind; with it still set, the scheduled automatic
    // connection would return at once.
    _onServerChanged();
    _scheduleAutoConnectToSelected();
    _saveSelectedIndex(_selectedServerIndex);
}

void ConnectScreenState::selectNextServer() {
    _moveServer(1);
}
void ConnectScreenState::selectPreviousServer() {
    _moveServer(-1);
}

// Handles two cases: a link that belongs to another entry, or a failure left by the previous one.
// Only the screen's own state is reset here; the client's link is closed in _connectToVantrel when
// the next address differs.
void ConnectScreenState::_onServerChanged() {
    if (_isConnected && _connectedServer && _connectedServer != selectedEntry()) {
        _isConnected = false;
        _isMaster = false;
        _connectionStatus = QStringLiteral("Disconnected");
        _connectedServer = nullptr;
        _connectionFailed = false;
        _retryTimer->stop();
        addDebugMessage(QStringLiteral("Server changed, disconnected from previous server"));
        Q_EMIT changed();
    } else if (_connectionFailed) {
        _connectionFailed = false;
        _signInProblem.clear();
        _connectionStatus = QStringLiteral("Disconnected");
        _retryTimer->stop();
        Q_EMIT changed();
    }
}

void ConnectScreenState::_saveSelectedIndex(int index) {
    Preferences::instance().setInt(QLatin1String(kSelectedServerIndexKey), index);
}

// --- Connecting ----------------------------------------------------------------------------------

void ConnectScreenState::_scheduleAutoConnectToSelected() {
    // Each call restarts the delay, so stepping quickly through several servers tries only the one
    // the user stops at.
    _autoConnectTimer->stop();
    _autoConnectCandidate = nullptr;
    const ServerEntryPtr entry = selectedEntry();
    // The online flag is checked only for entries bound to a relay; an entry with a plain address
    // is tried regardless.
    if (!entry || entry->address.isEmpty() || (entry->relay && !entry->online)) return;
    _autoConnectCandidate = entry;
    _autoConnectTimer->start(kAutoConnectDelayMs);
}

// Called only once the entry is known to be still selected. It emits nothing itself; both callers
// emit changed() after it.
void ConnectScreenState::_claimConnection(const ServerEntryPtr& entry) {
    _isConnected = true;
    _isMaster = _services->isMasterClient();
    _connectionStatus = _roleStatus();
    _connectedServer = entry;
    _connectionFailed = false;
    _signInProblem.clear();
    _retryTimer->stop();
}

QCoro::Task<> ConnectScreenState::_autoConnectTo(ServerEntryPtr target) {
    // An attempt that meets a running one gives up instead of waiting. The running one schedules
    // again when it finds that the selection has changed.
    if (_isAutoConnecting || _isConnecting || _isConnected) co_return;
    _isAutoConnecting = true;
    Q_EMIT changed();
    AliveGuard alive(this);
    bool found = false;
    bool dropped = false;
    try {
        co_await _profilesLoaded.wait(-1);
        if (!alive) co_return;
        // The list may have been merged during the wait, so the position is looked up anew. If the
        // target has been erased, the attempt ends without being shown as a failure.
        const qsizetype index = _servers.indexOf(target);
        if (index >= 0) {
            found = true;
            _selectedServerIndex = int(index);
            const bool connected = co_await _connectToVantrel(int(index));
            if (!alive) co_return;
            // The selection can change while the connection is being made. The result then belongs
            // to a server the user has left, so the link is closed, and this does not count as a
            // failure of the new selection.
            if (selectedEntry() != target) {
                if (connected) _services->clientDisconnect();
                addDebugMessage(QStringLiteral("Dropped auto-connection to ") + target->name +
                                QStringLiteral(": another server was selected"));
                _isConnected = false;
                _connectionStatus = QStringLiteral("Disconnected");
                dropped = true;
            } else if (connected) {
                _claimConnection(target);
                addDebugMessage(QStringLiteral("Auto-connection successful: ") + _connectionStatus);
            } else {
                _isConnected = false;
                _connectionFailed = true;
                _retryLater();
                addDebugMessage(QStringLiteral("Auto-connection failed"));
            }
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during auto-connection: ") + exceptionText(error));
        if (alive) {
            _isConnected = false;
            // An error from a server that is no longer selected is logged only; showing it would
            // put the new selection into the failed state.
            if (found && selectedEntry() != target) {
                dropped = true;
            } else {
                _connectionFailed = true;
                _retryLater();
            }
        }
    }
    if (!alive) co_return;
    _isAutoConnecting = false;
    Q_EMIT changed();
    // Has to follow the clearing of _isAutoConnecting. The new selection's own timer may already
    // have fired and given up because this attempt was still running.
    if (dropped) _scheduleAutoConnectToSelected();
}

// There is no limit on the number of retries: each failed retry comes back here through
// _markConnectionFailed. The chain ends with a success, a change of server or a refused sign-in.
void ConnectScreenState::_retryLater() {
    _retryTimer->stop();
    // A sign-in refused for good is refused again however often it is asked: the user signs in anew.
    if (const std::optional<QString> account = _services->signInRefusedAccount()) {
        _signInProblem = QStringLiteral("The telescope refused the sign-in of %1: sign in again").arg(*account);
        addDebugMessage(QStringLiteral("Sign-in of %1 refused: not retried").arg(*account));
        return;
    }
    _retryTimer->start(kRetryDelayMs);
}

void ConnectScreenState::_onRetryTimer() {
    // The state is tested again because a connection may have been made or begun since the timer
    // was started.
    if (!_connectionFailed || _isConnected || _isConnecting || _isAutoConnecting) return;
    addDebugMessage(QStringLiteral("Retrying connection after error..."));
    _attemptConnection();
}

QCoro::Task<bool> ConnectScreenState::_attemptConnection() {
    const int index = _selectedServerIndex;
    const ServerEntryPtr entry = selectedEntry();
    if (!entry) co_return false;
    _isConnecting = true;
    _signInProblem.clear();
    Q_EMIT changed();
    AliveGuard alive(this);
    bool connected = false;
    try {
        // Without an address the attempt counts as failed and is retried later; by then a merge
        // may have bound a telescope to the entry.
        if (entry->address.isEmpty()) {
            addDebugMessage(entry->name + QStringLiteral(" has no server address yet"));
        } else {
            connected = co_await _connectToVantrel(index);
        }
        Preferences::instance().setInt(QLatin1String(kSelectedServerIndexKey), index);
        Preferences::instance().setBool(QStringLiteral("simulator_mode"), false);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Connection error: ") + exceptionText(error));
        connected = false;
    }
    if (!alive) co_return false;
    _isConnecting = false;
    // Compared by pointer, so a position shifted by a merge during the attempt does not look like
    // a change of server.
    if (selectedEntry() == entry) {
        if (connected) {
            _claimConnection(entry);
            Q_EMIT changed();
            co_return true;
        }
        _markConnectionFailed();
        co_return false;
    }
    // The user has moved on: holding a role on a telescope they left would keep it from others.
    if (connected) {
        _services->clientDisconnect();
        addDebugMessage(QStringLiteral("Dropped connection to ") + entry->name +
                        QStringLiteral(": another server was selected"));
    }
    Q_EMIT changed();
    // The automatic connection of the new selection found this attempt running and gave up.
    _scheduleAutoConnectToSelected();
    co_return false;
}

// Callers clear _isConnecting before this, since _onRetryTimer does nothing while that flag is
// set.
void ConnectScreenState::_markConnectionFailed() {
    _isConnected = false;
    _isMaster = false;
    _connectedServer = nullptr;
    _connectionFailed = true;
    _retryLater();
    Q_EMIT changed();
}

// Returns true only when the link stands and the client has been given a role. Exceptions are
// logged and become false, and the screen's flags are left to the callers, which know whether the
// entry is still selected.
QCoro::Task<bool> ConnectScreenState::_connectToVantrel(int index) {
    const ServerEntryPtr entry = _servers.value(index);
    if (!entry) co_return false;
    // Name and address are copied because a merge during one of the awaits can clear or change
    // them in the entry.
    const QString address = entry->address;
    const QString name = entry->name;
    AliveGuard alive(this);
    const std::shared_ptr<ConnectScreenServices> services = _services;
    try {
        addDebugMessage(QStringLiteral("Attempting to connect to Raspberry Pi server at ") + address);
        // The client holds one link at a time, so a link to another host is closed before this one
        // is attempted.
        if (services->clientIsConnected() && services->clientCurrentHost() != address) services->clientDisconnect();
        co_await services->saveSSHSettings(address);
        const QString makerHost = makerServerHost();
        Preferences::instance().setInt(QStringLiteral("global_ssh_port"), address == makerHost ? 2222 : 22);
        co_await services->saveConnectionSettings(address);
        if (!alive) co_return false;
        addDebugMessage(QStringLiteral("Attempting connection to Vantrel server..."));
        // The last use of a member in this method. What follows works on locals and on the
        // NetworkState instance, so the later awaits need no alive check.
        services->setLoginCredentials(loginUsername());
        if (!co_await services->connect()) {
            NetworkState::instance().clearNetworkState();
            co_return false;
        }
        addDebugMessage(QStringLiteral("Connection successful, waiting for client status determination..."));
        // An open link is not enough: without a role it is closed again and reported as a failure,
        // which lets the caller retry.
        if (co_await services->waitForRoleDecision() && services->hasRole()) {
            addDebugMessage(QStringLiteral("Client status determined: ") +
                            (services->isMasterClient() ? QStringLiteral("Master") : QStringLiteral("Viewer")));
            services->updateVPSConnection(name, address);
            co_return true;
        }
        addDebugMessage(QStringLiteral("Pi did not complete the handshake - treating as connection failure"));
        services->clientDisconnect();
        NetworkState::instance().clearNetworkState();
        co_return false;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error connecting to Vantrel server: ") + exceptionText(error));
        co_return false;
    }
}

QCoro::Task<> ConnectScreenState::connectPressed() {
    if (_isConnecting || _isAutoConnecting) co_return;
    AliveGuard alive(this);
    if (selectedUsernameOption() == addNewUserOption()) {
        co_await _navigateToNewUserPage();
        co_return;
    }
    if (_isConnected) {
        // The entry that owns the link is remembered, because _onServerChanged clears
        // _connectedServer if the user moves on during the login.
        const ServerEntryPtr entry = _connectedServer;
        const bool loggedIn = co_await _logInAgain();
        if (!alive) co_return;
        // _logInAgain sets this flag and leaves it set on every outcome, so it is cleared here
        // before the result is handled.
        _isConnecting = false;
        if (selectedEntry() != entry) {
            // Moving on has already dropped the link; the new selection was left waiting.
            if (loggedIn) _services->clientDisconnect();
            Q_EMIT changed();
            _scheduleAutoConnectToSelected();
            co_return;
        }
        if (!loggedIn) {
            _markConnectionFailed();
            co_return;
        }
        _isMaster = _services->isMasterClient();
        _connectionStatus = _roleStatus();
        Q_EMIT changed();
        co_await _navigateToNextScreen(entry);
        co_return;
    }
    const ServerEntryPtr entry = selectedEntry();
    // _attemptConnection returns true only if the entry was still selected at its end, so the
    // entry captured before it is the one now connected.
    if (co_await _attemptConnection() && alive) co_await _navigateToNextScreen(entry);
}

// Brings the existing link in line with the selected login. The same login with a role needs
// nothing, and without a role it connects again. Another account asks for control over the open
// link, while a change to guest makes a new connection.
QCoro::Task<bool> ConnectScreenState::_logInAgain() {
    _isConnecting = true;
    Q_EMIT changed();
    const std::shared_ptr<ConnectScreenServices> services = _services;
    const std::optional<QString> login = loginUsername();
    const int index = _selectedServerIndex;
    try {
        if (services->loginMatches(login)) {
            if (services->hasRole()) co_return true;
            co_return co_await _connectToVantrel(index);
        }
        services->setLoginCredentials(login);
        if (isGuestName(login)) co_return co_await _connectToVantrel(index);
        co_await services->requestControl();
        // The role decides, not the answer to the request: a client that was refused control but
        // is still a viewer counts as logged in.
        co_return services->hasRole();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error connecting to Vantrel server: ") + exceptionText(error));
        co_return false;
    }
}

void ConnectScreenState::_onClientStateChanged() {
    if (!_isConnected) return;
    const bool master = _services->deviceIsMaster();
    const QString status = _roleStatus();
    const bool active = masterActive();
    // changed() is emitted only when something the screen shows is different. masterActive is
    // compared separately because another client can take or release control while this client's
    // own role and status text stay the same.
    if (master == _isMaster && status == _connectionStatus && active == _lastMasterActive) return;
    _isMaster = master;
    _connectionStatus = status;
    _lastMasterActive = active;
    Q_EMIT changed();
}

// Role "Admin" with user "viewer1" gives "Admin Connected (viewer1)"; with an empty user name the
// brackets are left out.
QString ConnectScreenState::_roleStatus() const {
    QString status = _services->roleLabel() + QStringLiteral(" Connected");
    const QString user = _services->deviceUserName();
    if (!user.isEmpty()) status += QStringLiteral(" (") + user + QLatin1Char(')');
    return status;
}

QCoro::Task<> ConnectScreenState::_navigateToNextScreen(ServerEntryPtr entry) {
    AliveGuard alive(this);
    co_await sleepFor(kNavigateDelayMs);
    if (!alive) co_return;
    // The link belongs to the entry that was connected: another one selected meanwhile gets its
    // own connection, and its site, from the automatic path.
    if (!entry || entry != selectedEntry() || entry != _connectedServer) {
        addDebugMessage(QStringLiteral("Not opening the calendar: another server was selected"));
        co_return;
    }
    const std::shared_ptr<ConnectScreenServices> services = _services;
    double latitude = _latitude;
    double longitude = _longitude;
    // The telescope's site is used only when both coordinates are present and neither is 0;
    // otherwise the position given to the constructor stands. The altitude comes from the
    // constructor in both cases.
    if (entry && entry->relay && entry->siteLat && entry->siteLon && *entry->siteLat != 0 && *entry->siteLon != 0) {
        latitude = *entry->siteLat;
        longitude = *entry->siteLon;
        services->setRelaySiteHint(latitude, longitude, _altitude);
    } else {
        // Removes a hint set for a telescope opened earlier, which would otherwise still apply to
        // this one.
        services->clearRelaySiteHint();
    }
    if (_hooks.pushCalendar) co_await _hooks.pushCalendar(latitude, longitude, _altitude);
    // Discovery starts only after the awaited calendar hook has finished, and not at all if this
    // object has ended by then.
    if (alive) co_await services->startDiscovery();
}

// --- Buttons and the update ----------------------------------------------------------------------

ButtonLook ConnectScreenState::statusButton() const {
    // The tests are ranked and the first that holds decides. With the add-user option selected,
    // the button reads "Create User" even after a failed connection.
    if (selectedUsernameOption() == addNewUserOption())
        return {QStringLiteral("Create User"), ButtonIcon::personAdd, ButtonColour::white, true};
    if (_isAutoConnecting) return {QStringLiteral("Auto-connecting..."), ButtonIcon::globe, ButtonColour::white, false};
    if (_isConnecting) return {QStringLiteral("Connecting..."), ButtonIcon::globe, ButtonColour::yellow, false};
    if (_connectionFailed) return {QStringLiteral("Connection error"), ButtonIcon::globe, ButtonColour::red, true};
    if (_isConnected) {
        const std::optional<QString> login = loginUsername();
        // The link was made with another login than the one now selected, so the label names what
        // a press will do through _logInAgain.
        if (!_services->loginMatches(login)) {
            const QString label = login ? QStringLiteral("Log in as ") + *login : QStringLiteral("Connect as Guest");
            return {label, ButtonIcon::globe, ButtonColour::white, true};
        }
        return {QStringLiteral("Connect as ") + _services->roleLabel(), ButtonIcon::globe,
                _isMaster ? ButtonColour::green : ButtonColour::orange, true};
    }
    return {QStringLiteral("Connect"), ButtonIcon::globe, ButtonColour::white, true};
}

ButtonLook ConnectScreenState::updateButton() const {
    if (!_isUpdating) return {QStringLiteral("Update App"), ButtonIcon::systemUpdate, ButtonColour::lightGreen, true};
    return {_updateStatus.value_or(QStringLiteral("Updating...")), ButtonIcon::downloading, ButtonColour::yellow,
            false};
}

QCoro::Task<> ConnectScreenState::_checkAppUpdate() {
    AliveGuard alive(this);
    const std::shared_ptr<ConnectScreenServices> services = _services;
    std::optional<AppUpdateOffer> offer;
    try {
        offer = co_await services->checkAppUpdate();
    } catch (const std::exception&) {
        // The check never fails to its callers; a failure offers nothing.
    }
    if (!alive) co_return;
    // Until an offer is stored here, updatePressed returns without doing anything.
    _appUpdate = std::move(offer);
    Q_EMIT changed();
}

QCoro::Task<> ConnectScreenState::updatePressed() {
    if (!_appUpdate || _isUpdating) co_return;
    _isUpdating = true;
    _updateStatus = QStringLiteral("Downloading...");
    Q_EMIT changed();
    AliveGuard alive(this);
    const std::shared_ptr<ConnectScreenServices> services = _services;
    // The callback carries its own copy of the guard, because progress can still be reported after
    // this object has ended.
    const std::function<void(double)> progress = [this, alive](double fraction) {
        if (!alive) return;
        // Keeps the shown figure between 0 and 100: 0.456 becomes 45.6 and reads "46%", while 1.2
        // is held at 100.
        const double percent = std::clamp(fraction * 100.0, 0.0, 100.0);
        _updateStatus = QStringLiteral("Downloading %1%").arg(roundHalfAwayFromZero(percent));
        Q_EMIT changed();
    };
    std::optional<QString> failure;
    try {
        // The offer is passed as a copy, so it is still there for another press after a failure. A
        // successful installation ends the process, so the code after this handles the case where
        // it did not.
        co_await services->downloadAndInstall(*_appUpdate, progress);
    } catch (const std::exception& error) {
        failure = exceptionText(error);
    }
    if (!alive) co_return;
    if (failure) {
        _updateStatus.reset();
        Q_EMIT changed();
        // _isUpdating is still set while the error is shown, so a press that arrives meanwhile
        // does not start a second download.
        if (_hooks.showUpdateError) _hooks.showUpdateError(*failure);
    }
    _isUpdating = false;
    Q_EMIT changed();
}
