/*
 * Runs the SSH connection to the telescope's computer, from finding a login that works to
 * commands, file transfers and the terminal text. connect first probes logins with short-lived
 * clients, then opens a second client, adopts it, opens its shell and asks for the board type.
 * Commands go through _execute on their own exec calls, while typed lines go to the shell, and
 * both write into _terminal, which a timer passes on to listeners. The coroutines share _client,
 * _connected and _connecting, which can change at each co_await, so they are looked at again after
 * waiting. The viewer rule in shellAllowed is asked anew before commands and at several points of
 * connecting.
 */
#include "ssh/ssh_manager.h"

#include "accounts/korvo_account.h"
#include "accounts/korvo_relay.h"
#include "accounts/relay_exception.h"
#include "accounts/relay_tunnel.h"
#include "device/vantrel_client.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/stored_number.h"
#include "platform/timer.h"
#include "ssh/libssh_functions.h"
#include "ssh/relay_ssh_socket.h"
#include "ssh/ssh_commands.h"
#include "ssh/ssh_known_hosts.h"
#include "ssh/ssh_session.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace {

constexpr int kSshPortThroughRelay = 22;
// Added to the socket time-out for the wait around the tunnel and the SSH start, so the inner
// time-out can report first: 20000 ms becomes a wait of 25000 ms.
constexpr int kSocketGraceMs = 5000;
constexpr int kBoardProbeTimeoutMs = 10000;
constexpr int kRelayKeyTimeoutMs = 15000;
constexpr double kAutoScrollSlackPixels = 24;

const QString kNotConnected = QStringLiteral("SSHManager: Not connected to SSH server");
const QString kViewerRefusal = QStringLiteral("SSH is for the master and admins");

// host() does not check its index: callers must keep it within 0 to kCount - 1, and kCount must
// match the length of the list.
struct Presets {
    static QString host(qint64 index) {
        static const char* const hosts[] = {"", "192.168.1.100", "192.168.1.101", "192.168.1.2", "192.168.42.1"};
        return QString::fromLatin1(hosts[index]);
    }
    static constexpr qint64 kCount = 5;
    static constexpr int kPort = 22;
};

std::unique_ptr<SSHManager>& currentManager() {
    static std::unique_ptr<SSHManager> manager;
    return manager;
}

// Managers replaced by tests stay alive: a coroutine suspended in one still refers to it.
std::vector<std::unique_ptr<SSHManager>>& retired() {
    static std::vector<std::unique_ptr<SSHManager>> managers;
    return managers;
}

void logManager(const QString& text) {
    addDebugMessage(QStringLiteral("SSHManager: ") + text);
}

// The task's result, or none when it has not finished within timeoutMs (it then runs on alone).
template <typename T> QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, int timeoutMs) {
    Completion<T> done;
    // The lambda captures nothing and takes the task and a copy of the completion as parameters.
    // Parameters live in the coroutine's own frame, so both outlast this function when the wait
    // ends first; captures would die with the lambda.
    auto run = [](QCoro::Task<T> running, Completion<T> result) -> QCoro::Task<> {
        result.complete(co_await std::move(running));
    };
    // Nobody awaits this runner, so an exception from the task would not reach the caller of
    // awaitWithin. Tasks given to it should report failure in their result, as StartStep and
    // SshOutcome do.
    run(std::move(task), done);
    co_return co_await done.wait(timeoutMs);
}

bool parsesAsPrivateKey(const QString& keyText) {
    // The library's functions may be called only when none is missing, so this test comes before
    // the first call.
    if (!libssh().missing.isEmpty()) {
        logManager(libssh().missing);
        return false;
    }
    ssh_key key = nullptr;
    const QByteArray bytes = keyText.toUtf8();
    // No passphrase and no callback to ask for one are passed, so a key protected by a passphrase
    // does not count as readable.
    const bool ok =
        libssh().ssh_pki_import_privkey_base64(bytes.constData(), nullptr, nullptr, nullptr, &key) == SSH_OK;
    // key is still null when the import failed; ssh_key_free accepts that.
    libssh().ssh_key_free(key);
    return ok;
}

// The two exception types of the connection carry their text as a QString; for others only what()
// is left, read as UTF-8.
QString sshErrorText(const std::exception& error) {
    if (const auto* ssh = dynamic_cast<const SSHException*>(&error)) return ssh->message;
    if (const auto* relay = dynamic_cast<const RelayException*>(&error)) return relay->message;
    return QString::fromUtf8(error.what());
}

} // namespace

// Closes the link at once but leaves the deletion to the event loop: the client may be released
// from inside one of its own signals, as the lost handler in _adopt does.
void SSHManager::ClientCloser::operator()(SshClient* client) const {
    if (!client) return;
    client->close();
    client->deleteLater();
}

SSHManager& SSHManager::instance() {
    if (!currentManager()) currentManager().reset(new SSHManager);
    return *currentManager();
}

void SSHManager::resetForTests() {
    if (!currentManager()) return;
    currentManager()->_forgetClient();
    // Moving the pointer out leaves currentManager() empty, so the next instance() makes a fresh
    // manager.
    retired().push_back(std::move(currentManager()));
}

void SSHManager::shutdown() {
    if (!currentManager()) return;
    currentManager()->disconnect();
    // disconnect() does nothing before _connected is set, so a client adopted by an attempt still
    // under way is dropped here.
    currentManager()->_forgetClient();
}

SSHManager::SSHManager() {
    _outputTimer = new Timer(this);
    QObject::connect(_outputTimer, &Timer::timeout, this, &SSHManager::_emitTerminalOutput);
    // The roles are asked at each call and not stored, so shellAllowed follows a change of role
    // during a connection. Before the device client exists the answer is no viewer, which allows
    // the shell.
    _isViewerMode = [] {
        return VantrelClient::isInitialized() && VantrelClient::instance().connection().isViewerMode();
    };
    _isAdmin = [] { return KorvoAccount::instance().isAdmin(); };
    _openRelay = [](QString setupId, int port, int timeoutMs) { return connectRelaySocket(setupId, port, timeoutMs); };
    _clientFactory = [] { return std::make_unique<SshSession>(); };
}

SSHManager::~SSHManager() = default;

// ---- derived values and settings ----

bool SSHManager::shellAllowed() const {
    // The admin role is asked only for a viewer; anyone else passes without it.
    return _isViewerMode() ? _isAdmin() : true;
}

QString SSHManager::onlineServerHost() {
    return Preferences::instance()
        .getString(QString::fromLatin1(kOnlineHostKey))
        .valueOr(QString::fromLatin1(kDefaultOnlineHost));
}

bool SSHManager::_isOnline() const {
    // Two kinds of host text count as online: the online server's own name and a relay address
    // that carries a setup id. Only the second needs a tunnel.
    return _host == onlineServerHost() || _relaySetup().has_value();
}

std::optional<QString> SSHManager::_relaySetup() const {
    return KorvoRelay::setupOf(_host);
}

QString SSHManager::onlineKeyName(const std::optional<QString>& setupId) {
    // With a setup id each telescope gets a key entry of its own: the base name, a colon and the
    // id. Without one the bare base name is used.
    return setupId ? QString::fromLatin1(kOnlineKeyKey) + u':' + *setupId : QString::fromLatin1(kOnlineKeyKey);
}

int SSHManager::_port() const {
    const QString key = QString::fromLatin1(kPortKey);
    // A port for which the check gives no value falls back to 22.
    return int(checkedPreference(Preferences::instance().getInt(key), kStoredPort, key).value_or(22));
}

QCoro::Task<QString> SSHManager::_defaultPassword(bool bananaPi) {
    // The images' factory passwords are settings, seeded once; nothing else in the program names them.
    const QString key = QString::fromLatin1(bananaPi ? kBananaPiPasswordKey : kRaspberryPiPasswordKey);
    SecureStore& store = SecureStore::instance();
    // A stored value wins, so the seed answers only while the store has none.
    if (std::optional<QString> stored = co_await store.read(key)) co_return *stored;
    const QString seed = bananaPi ? QStringLiteral("dormvile") : QStringLiteral("quillmoth");
    co_await store.write(key, seed);
    co_return seed;
}

QCoro::Task<> SSHManager::_ensureInitialized() {
    if (_settingsLoaded) co_return;
    try {
        // The default comes first, so _password holds something even when the settings name a
        // custom server without a stored password.
        _password = co_await _defaultPassword(false);
        co_await loadSSHSettings();
        // loadSSHSettings catches its own errors, so the flag is set after a failed load too. Only
        // a failure to get the default password leaves it false, and the next connect then tries
        // again.
        _settingsLoaded = true;
    } catch (const std::exception& error) {
        logManager(QStringLiteral("Initialization failed: ") + sshErrorText(error));
    }
}

QCoro::Task<> SSHManager::loadSSHSettings() {
    try {
        Preferences& preferences = Preferences::instance();
        const qint64 index = preferences.getInt(QString::fromLatin1(kSelectedServerIndexKey))
                                 .checked(kSelectedServerIndexKey)
                                 .value_or(1);
        const std::optional<QString> host = preferences.getString(QString::fromLatin1(kHostKey)).checked(kHostKey);
        // An index outside 0 to 4 stands for a custom server, whose host, username and password
        // come from storage. Within the range the preset applies, but a stored host still wins
        // over the preset's: with nothing stored the index is 1 and the host is the list's second
        // entry.
        if (index < 0 || index >= Presets::kCount) {
            if (host) _host = *host;
            if (auto username = preferences.getString(QString::fromLatin1(kUsernameKey)).checked(kUsernameKey)) {
                _username = *username;
            }
            const QString passwordKey = QString::fromLatin1(kPasswordKey);
            if (auto password = co_await SecureStore::instance().read(passwordKey)) {
                _password = *password;
                // Remembers what the store already holds, so that saveSSHSettings does not write
                // the same password again.
                _storedPassword = *password;
            }
        } else {
            _host = host.value_or(Presets::host(index));
            _username = QString::fromLatin1(kUsername);
            _password = co_await _defaultPassword(false);
            // Choosing a preset also resets the stored port to 22, which _port() reads later, so a
            // port left from a custom server does not carry over.
            preferences.setInt(QString::fromLatin1(kPortKey), Presets::kPort);
        }
    } catch (const std::exception& error) {
        logManager(QStringLiteral("Error loading SSH settings: ") + sshErrorText(error));
    }
}

QCoro::Task<> SSHManager::saveSSHSettings(QString host) {
    _host = host;
    try {
        Preferences& preferences = Preferences::instance();
        preferences.setString(QString::fromLatin1(kHostKey), _host);
        preferences.setString(QString::fromLatin1(kUsernameKey), _username);
    } catch (const std::exception& error) {
        logManager(QStringLiteral("Error saving SSH settings: ") + sshErrorText(error));
    }
    // The secure store may ask the user to unlock a keyring: it is written only when the password
    // is new to it, and nobody waits for it. A refused write is not asked again for this password.
    if (_settingsLoaded && _storedPassword != _password) {
        _storedPassword = _password;
        _storePassword(_password); // not awaited
    }
    co_return;
}

// Takes the password by value because it runs on after saveSSHSettings has returned. Its errors
// end in the log, since no caller awaits them.
QCoro::Task<> SSHManager::_storePassword(QString password) {
    try {
        const QString passwordKey = QString::fromLatin1(kPasswordKey);
        if (!co_await SecureStore::instance().write(passwordKey, password)) {
            throw SSHException(QStringLiteral("the password could not be stored"));
        }
    } catch (const std::exception& error) {
        logManager(QStringLiteral("Error saving SSH settings: ") + sshErrorText(error));
    }
}

// ---- connecting ----

QCoro::Task<SSHManager::ClientPtr> SSHManager::_startClient(QString username, SshCredentials credentials, int port,
                                                            int socketTimeoutMs, int authTimeoutMs,
                                                            QString socketTimeoutText, QString authTimeoutText) {
    // A copy, because _host may be changed by saveSSHSettings during the waits below: the key
    // check and the messages must name the host that was really contacted.
    const QString host = _host;
    SshEndpoint endpoint{host, port, username, nullptr};
    // From here on an exception closes the client through ClientCloser, so no failure path needs
    // to do it.
    ClientPtr client(_clientFactory().release());
    // The relay tunnel and the SSH start share one bound: a relay that never answers is a socket
    // that never opens.
    auto abandoned = std::make_shared<bool>(false);
    QCoro::Task<StartStep> opening =
        _openAndStart(client.get(), std::move(endpoint), _relaySetup(), _openRelay, socketTimeoutMs, abandoned);
    const std::optional<StartStep> started = co_await awaitWithin(std::move(opening), socketTimeoutMs + kSocketGraceMs);
    // The opening coroutine runs on after the time-out. The shared flag tells it to drop a tunnel
    // that arrives late instead of starting SSH on it.
    if (!started) {
        *abandoned = true;
        throw SSHException(socketTimeoutText);
    }
    // An exception caught while opening comes first, since the outcome was then not filled in.
    // Rethrowing keeps its type, so a RelayException still reaches the handlers that tell it
    // apart.
    if (started->error) std::rethrow_exception(started->error);
    if (started->outcome.error) throw SSHException(*started->outcome.error);
    const SshHostKey& hostKey = started->outcome.hostKey;

    SshKnownHosts& knownHosts = SshKnownHosts::instance();
    // The verdict comes after the server has shown its key and before authenticate, so a refused
    // server gets neither password nor private key. Only Known and New go on.
    switch (knownHosts.check(host, hostKey)) {
    case SshKnownHosts::Verdict::Known:
        break;
    case SshKnownHosts::Verdict::New:
        if (knownHosts.remember(host, hostKey)) {
            logManager(QStringLiteral("host key of %1 saved on first use (%2)").arg(host, hostKey.type));
        } else {
            // Trusted for this run only: the next start asks the file again.
            const QString line = QStringLiteral("✗ The SSH host key of %1 was not saved: %2. It is trusted for this "
                                                "session only.")
                                     .arg(host, knownHosts.saveFailure());
            _writeLine(line);
            logManager(line);
        }
        break;
    case SshKnownHosts::Verdict::Unreadable: {
        const QString copy = knownHosts.damagedCopy();
        const QString line = QStringLiteral("✗ The SSH known-hosts file %1 cannot be read: not connecting, no password "
                                            "or key was sent. %2Repair or remove that file to connect again.")
                                 .arg(QDir::toNativeSeparators(knownHosts.filePath()),
                                      copy.isEmpty() ? QString() : QStringLiteral("A copy was kept as %1. ").arg(copy));
        _writeLine(line);
        logManager(line);
        // The true flag marks this as a host key failure: _tryConnectionWithCredentials passes it
        // on instead of answering false, so the next password is not tried against this server.
        throw SSHException(QStringLiteral("SSH known-hosts file %1 cannot be read").arg(knownHosts.filePath()), true);
    }
    case SshKnownHosts::Verdict::Changed: {
        const QString line =
            QStringLiteral("✗ The SSH host key of %1 has changed: not connecting, no password or "
                           "key was sent. If the telescope's computer was set up again, remove "
                           "the entry \"%2\" from the SSH known-hosts file %3 and connect again.")
                .arg(host, SshKnownHosts::entryFor(host), QDir::toNativeSeparators(knownHosts.filePath()));
        _writeLine(line);
        logManager(line);
        throw SSHException(QStringLiteral("SSH host key of %1 changed").arg(host), true);
    }
    }

    // The time allowed for the login is counted apart from that for the socket: a direct probe has
    // 5000 + 5000 ms to open and then 3000 ms to log in.
    QCoro::Task<SshOutcome> authenticating = client->authenticate(std::move(credentials));
    const std::optional<SshOutcome> authenticated = co_await awaitWithin(std::move(authenticating), authTimeoutMs);
    if (!authenticated) throw SSHException(authTimeoutText);
    if (authenticated->error) throw SSHException(*authenticated->error);
    co_return client;
}

QCoro::Task<SSHManager::StartStep> SSHManager::_openAndStart(QPointer<SshClient> client, SshEndpoint endpoint,
                                                             std::optional<QString> setup, RelayOpener openRelay,
                                                             int socketTimeoutMs, std::shared_ptr<bool> abandoned) {
    // All that this coroutine uses came in as parameters, since it can outlive the wait of its
    // caller. client turns null by itself when the client is deleted.
    StartStep step;
    try {
        if (setup) {
            // The telescope's own sshd, whatever port the settings name for the online server.
            std::unique_ptr<QSslSocket> tunnel = co_await openRelay(*setup, kSshPortThroughRelay, socketTimeoutMs);
            if (*abandoned || !client) co_return step; // the caller has given up: the tunnel closes here
            endpoint.relay = std::make_shared<RelaySSHSocket>(std::move(tunnel));
            if (!endpoint.relay->isValid()) throw SSHException(QStringLiteral("The relay socket could not be made"));
        }
        // Without a setup id endpoint.relay is still null here and the client connects to the host
        // and port directly.
        step.outcome = co_await client->start(std::move(endpoint));
    } catch (...) {
        // The runner in awaitWithin is not awaited, so the exception is carried in the result and
        // rethrown by _startClient.
        step.error = std::current_exception();
    }
    co_return step;
}

QCoro::Task<bool> SSHManager::_tryConnectionWithCredentials(SshCredentials credentials, int port) {
    const bool online = _isOnline();
    // Copied now because credentials is moved from below; it is empty for a login with a key.
    const std::optional<QString> password = credentials.password;
    try {
        const QString username = QString::fromLatin1(kUsername);
        const int socketTimeoutMs = online ? 20000 : 5000;
        const int authTimeoutMs = online ? 15000 : 3000;
        const QString socketTimeoutText = QStringLiteral("Connection timeout");
        const QString authTimeoutText = QStringLiteral("Authentication timeout");
        // A full login as a test: the probe closes when this block ends, and connect opens the
        // client that is kept. Online links get longer limits, 20000 and 15000 ms against 5000 and
        // 3000.
        ClientPtr probe = co_await _startClient(username, std::move(credentials), port, socketTimeoutMs, authTimeoutMs,
                                                socketTimeoutText, authTimeoutText);
        // Probes log in under the fixed username, so a success replaces a custom one, and connect
        // then uses the pair that was proven to work.
        _username = QString::fromLatin1(kUsername);
        if (password) _password = *password;
        co_return true;
    } catch (const SSHException& error) {
        // Other SSH failures, such as a wrong password or a time-out, only mean false, so the
        // caller can try its next login.
        if (error.hostKeyChanged()) throw;
    } catch (const RelayException& error) {
        // The user sees why the online link failed.
        _writeLine(error.message);
    }
    co_return false;
}

QCoro::Task<bool> SSHManager::detectSBCTypeAndConnect() {
    const int port = _port();
    // A key left from an earlier online connection would otherwise be used in connect in place of
    // the password found here.
    _identities.reset();
    if (_isOnline()) {
        const std::optional<QString> setup = _relaySetup();
        const QString keyName = onlineKeyName(setup);
        // An online login uses only the stored key, never a password. saveRelayKey stores the key
        // for a setup id during a direct connection, so one such connection has to come first.
        const std::optional<QString> key = co_await SecureStore::instance().read(keyName);
        if (!key) {
            _writeLine(setup ? QStringLiteral("This computer has no SSH key for this Korvo yet. Connect to it once on "
                                              "the home network or its own Wi-Fi with SSH; the key is saved then.")
                             : QStringLiteral("This computer has no online key yet. Connect to Korvo on the home network "
                                              "and click Go Online once."));
            co_return false;
        }
        if (!parsesAsPrivateKey(*key))
            throw SSHException(QStringLiteral("The stored online SSH key could not be read"));
        SshCredentials withKey{std::nullopt, *key};
        if (!co_await _tryConnectionWithCredentials(std::move(withKey), port)) co_return false;
        _identities = *key;
        // A first assumption, as a key login says nothing of the board; _detectBoard corrects it
        // when the probe shows a Banana Pi.
        _boardType = BoardType::raspberryPi;
        logManager(QStringLiteral("✓ Connected online"));
        co_return true;
    }
    // The two board images in turn; the password that works names the board.
    for (const bool bananaPi : {false, true}) {
        const QString password = co_await _defaultPassword(bananaPi);
        SshCredentials login{password, std::nullopt};
        // A failed login moves on to the second image's password. A host key failure leaves the
        // loop as an exception instead.
        if (!co_await _tryConnectionWithCredentials(std::move(login), port)) continue;
        _boardType = bananaPi ? BoardType::bananaPi : BoardType::raspberryPi;
        logManager(bananaPi ? QStringLiteral("✓ Connected as Banana Pi")
                            : QStringLiteral("✓ Connected as Raspberry Pi"));
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> SSHManager::connect() {
    if (_connected) co_return true;
    // A second caller does not start another attempt but shares the result of the one that is
    // running.
    if (_connecting) co_return co_await _waitForConnectResult();
    if (!shellAllowed()) {
        _terminal.clear();
        _writeLine(kViewerRefusal);
        logManager(QStringLiteral("Viewer mode - not connecting"));
        co_return false;
    }
    // Set before the first co_await, so a call that arrives during the waits takes the branch
    // above. Each way out from here on has to clear it again.
    _connecting = true;
    // Settings first, so the line names the host that is really tried.
    co_await _ensureInitialized();
    _terminal.clear();
    _writeLine(QStringLiteral("Connecting to %1...").arg(_host));
    try {
        // A false answer ends the attempt: the exception leads to the common handling at the end,
        // which reports the failure and wakes waiting callers.
        if (!co_await detectSBCTypeAndConnect()) {
            const QString line = QStringLiteral("✗ Auto-detection failed, trying manual connection...");
            _writeLine(line);
            logManager(line);
            throw SSHException(QStringLiteral("Failed to detect SBC type and connect"));
        }
        const QString detected = QStringLiteral("✓ SBC detected: ") + boardTypeName(_boardType);
        const QString credentials = QStringLiteral("✓ Using credentials: ") + _username;
        _writeLine(detected);
        _writeLine(credentials);
        logManager(detected);
        logManager(credentials);

        // _identities is filled only by an online login, so its presence decides between key and
        // password.
        SshCredentials login =
            _identities ? SshCredentials{std::nullopt, _identities} : SshCredentials{_password, std::nullopt};
        const QString socketTimeoutText = QStringLiteral("SSH connection timeout");
        const QString authTimeoutText = QStringLiteral("SSH authentication timeout");
        ClientPtr client = co_await _startClient(_username, std::move(login), _port(), _connectTimeout(),
                                                 _authTimeout(), socketTimeoutText, authTimeoutText);
        // The role may have changed during the waits. The client is not adopted yet, so closing
        // the local pointer is enough here; after the board probe _forgetClient has to do it.
        if (!shellAllowed()) {
            client.reset();
            _handleDisconnect(kViewerRefusal);
            _connecting = false;
            co_return false;
        }
        // Adopted before the shell opens, so that shell output and a lost link during the opening
        // are already heard.
        _adopt(std::move(client));
        co_await _openShell();
        // The link may have broken while the shell opened.
        if (!_client) throw SSHException(QStringLiteral("Connection lost"));
        // Must be set before the board probe, because _execute refuses commands while it is false.
        // Listeners hear of the connection only after the probe, from _updateConnectionState.
        _connected = true;
        co_await _detectBoard();
        // A disconnect, a lost link or a viewer decision during the probe has already said so.
        if (!_connected || !_client) {
            _connecting = false;
            co_return false;
        }
        if (!shellAllowed()) {
            _forgetClient();
            _handleDisconnect(kViewerRefusal);
            _connecting = false;
            co_return false;
        }
        _writeLine(QStringLiteral("Connected successfully!"));
        _writeLine(QStringLiteral("✓ SBC type: ") + boardTypeName(_boardType));
        logManager(QStringLiteral("Connected successfully!"));
        _updateConnectionState();
        // Runs beside the finished connection, so a slow or failed key read does not delay or undo
        // the result.
        saveRelayKey(); // not awaited
        _connecting = false;
        co_return true;
    } catch (const SSHException& error) {
        // The client goes first, then _handleDisconnect sends false through connectionState, which
        // also answers callers in _waitForConnectResult. The special types stand before
        // std::exception, which would otherwise catch them.
        _forgetClient();
        _handleDisconnect(QStringLiteral("Connection failed: ") + error.displayText());
    } catch (const RelayException& error) {
        _forgetClient();
        _handleDisconnect(QStringLiteral("Connection failed: ") + error.message);
    } catch (const std::exception& error) {
        _forgetClient();
        _handleDisconnect(QStringLiteral("Connection failed: ") + sshErrorText(error));
    }
    _connecting = false;
    co_return false;
}

QCoro::Task<bool> SSHManager::_waitForConnectResult() {
    const int timeoutMs = _isOnline() ? 30000 : 20000;
    // The next connectionState signal is the result. When none comes within the limit, the present
    // state is the answer.
    const std::optional<bool> next = co_await awaitSignal(this, &SSHManager::connectionState, timeoutMs);
    co_return next.value_or(_connected);
}

void SSHManager::_adopt(ClientPtr client) {
    _client = std::move(client);
    SshClient* adopted = _client.get();
    // Shell output that arrives before _openShell has made the decoder is dropped.
    QObject::connect(adopted, &SshClient::shellOutput, this, [this](const QByteArray& chunk) {
        if (_shellDecoder) _writeShellOutput(_shellDecoder->decode(chunk));
    });
    QObject::connect(adopted, &SshClient::shellError, this, [this](const QString& error) {
        _startNewLine();
        _writeLine(QStringLiteral("Error: ") + error);
    });
    // The captured pointer is only compared, to ignore a report from a client that is no longer
    // the current one.
    QObject::connect(adopted, &SshClient::lost, this, [this, adopted](const QString& reason) {
        // A broken link must not pass for a connected one.
        if (_client.get() != adopted) return;
        logManager(QStringLiteral("link ended: ") + reason);
        _forgetClient();
        // While connect is still at work _connected may be false; it then finds _client empty and
        // reports the loss itself, so the loss is not announced twice.
        if (_connected) _handleDisconnect(QStringLiteral("Connection lost"));
    });
}

void SSHManager::_forgetClient() {
    if (!_client) return;
    // Signals are cut before the client closes, so closing cannot call back into the handlers of
    // _adopt.
    QObject::disconnect(_client.get(), nullptr, this, nullptr);
    _client.reset();
}

QCoro::Task<> SSHManager::_openShell() {
    if (!_client) throw SSHException(kNotConnected);
    _terminal.resetShellState();
    // One decoder for the whole stream: a character split between two chunks stays whole.
    _shellDecoder.emplace(QStringConverter::Utf8);
    // The client can be dropped during this wait, so connect and _sendToShell test _client again
    // after calling here.
    const SshOutcome opened = co_await _client->openShell();
    if (opened.error) throw SSHException(*opened.error);
}

void SSHManager::disconnect() {
    // Works only on a finished connection; an attempt that has not yet set _connected is not
    // stopped by it.
    if (!_connected) return;
    _writeLine(QStringLiteral("Disconnecting..."));
    logManager(QStringLiteral("Disconnecting..."));
    _forgetClient();
    _handleDisconnect(QStringLiteral("Disconnected"));
}

QCoro::Task<bool> SSHManager::reconnect() {
    // A running attempt is waited for first, so that its connection is closed here and not taken
    // by connect() for the new one.
    if (_connecting) co_await _waitForConnectResult();
    if (_connected) disconnect();
    co_return co_await connect();
}

void SSHManager::_handleDisconnect(const QString& reason) {
    // The flag changes before the signal goes out, so listeners see the new state. Callers drop
    // the client before they call this.
    _connected = false;
    _writeLine(reason);
    logManager(reason);
    _updateConnectionState();
}

void SSHManager::_updateConnectionState() {
    emit connectionState(_connected);
}

// ---- commands ----

QCoro::Task<QString> SSHManager::executeCommand(QString command, CommandDisplay display, TextHandler onOutput,
                                                bool showOutput) {
    // A negative time-out means no limit: the wait lasts until the command ends or fails.
    const ExecOutput output =
        co_await _execute(std::move(command), std::move(display), std::move(onOutput), showOutput, -1);
    co_return output.text;
}

QCoro::Task<QByteArray> SSHManager::executeCommandBytes(QString command, CommandDisplay display) {
    const TextHandler noOutput;
    const ExecOutput output = co_await _execute(std::move(command), std::move(display), noOutput, false, -1);
    // The bytes as received, for output that is not text and would be altered by decoding.
    co_return output.bytes;
}

bool SSHManager::_dropIfShellNotAllowed() {
    if (shellAllowed()) return false;
    // Losing the permission also ends an open connection, so a viewer does not keep a link made
    // under an earlier role.
    if (_connected) {
        _forgetClient();
        _handleDisconnect(kViewerRefusal);
    }
    return true;
}

QCoro::Task<SSHManager::ExecOutput> SSHManager::_execute(QString command, CommandDisplay display, TextHandler onOutput,
                                                         bool showOutput, int timeoutMs) {
    if (_dropIfShellNotAllowed()) throw SSHException(kViewerRefusal);
    if (!_connected || !_client) throw SSHException(kNotConnected);
    // Terminal and log get only this display form, which lets a caller put a description in place
    // of the command text.
    const QString shown = display.shownFor(command);
    _startNewLine();
    _writeLine(QStringLiteral("> ") + shown);
    logManager(QStringLiteral("> ") + shown);

    // Shared with the output handler, which may still be called after a time-out gave up on it.
    struct Collected {
        // One decoder for each stream: chunks of both may alternate, and a character split between
        // two stdout chunks must not be completed with bytes from stderr.
        QStringDecoder out{QStringConverter::Utf8};
        QStringDecoder err{QStringConverter::Utf8};
        QString stdoutText;
        QString stderrText;
        QByteArray stdoutBytes;
        QByteArray stderrBytes;
        bool abandoned = false;
        // The terminal sees the output without the application's own status line.
        std::optional<StatusLineFilter> shownOut;
    };
    auto collected = std::make_shared<Collected>();
    if (display.statusKey()) collected->shownOut.emplace(*display.statusKey());
    // The handler may be called after the manager is gone; the pointer is then null and only the
    // terminal part is skipped.
    QPointer<SSHManager> self(this);
    SshOutputHandler handler = [collected, self, onOutput, showOutput](const QByteArray& chunk, bool isStderr) {
        if (collected->abandoned) return;
        (isStderr ? collected->stderrBytes : collected->stdoutBytes).append(chunk);
        const QString text = isStderr ? QString(collected->err.decode(chunk)) : QString(collected->out.decode(chunk));
        (isStderr ? collected->stderrText : collected->stdoutText).append(text);
        // onOutput gets the text before the filter, so an application status line reaches it
        // although the terminal does not show it.
        if (onOutput) onOutput(text);
        if (showOutput && self) {
            // Only stdout passes through the status filter; stderr text is shown as it comes.
            self->_terminal.append(!isStderr && collected->shownOut ? collected->shownOut->feed(text) : text);
            self->_updateTerminalOutput();
        }
    };
    std::optional<SshOutcome> outcome;
    if (timeoutMs < 0) {
        outcome = co_await _client->exec(command, std::move(handler));
    } else {
        QCoro::Task<SshOutcome> running = _client->exec(command, std::move(handler));
        outcome = co_await awaitWithin(std::move(running), timeoutMs);
    }
    // No outcome at all means the time-out ended the wait. The command may still run, and the flag
    // set here makes its later output go nowhere.
    if (!outcome || outcome->error) {
        collected->abandoned = true;
        const QString error = outcome ? *outcome->error : QStringLiteral("Command timed out");
        logManager(QStringLiteral("Command execution failed: ") + error);
        _writeLine(QStringLiteral("Error: ") + error);
        throw SSHException(QStringLiteral("SSHManager: Command execution failed: ") + error);
    }
    // Text that the filter returns only at the end is added here, or the tail of the output would
    // be missing in the terminal.
    if (showOutput && collected->shownOut) {
        const QString rest = collected->shownOut->finish();
        if (!rest.isEmpty()) {
            _terminal.append(rest);
            _updateTerminalOutput();
        }
    }
    // All of stdout comes first and then all of stderr, not the order in which the chunks arrived.
    co_return ExecOutput{collected->stdoutText + collected->stderrText,
                         collected->stdoutBytes + collected->stderrBytes};
}

void SSHManager::sendCommand(const QString& text) {
    // Typed input has no caller that handles exceptions, so refusals are written to the terminal
    // here, where executeCommand throws instead.
    if (_dropIfShellNotAllowed()) {
        _startNewLine();
        _writeLine(kViewerRefusal);
        return;
    }
    if (!_connected || !_client) {
        _startNewLine();
        _writeLine(QStringLiteral("Not connected. Connect SSH first."));
        return;
    }
    _sendToShell(text); // not awaited
}

QCoro::Task<> SSHManager::_sendToShell(QString text) {
    try {
        if (!_client) throw SSHException(kNotConnected);
        // The shell may have ended while the link stayed up, so it is opened again when needed.
        // That waits, which is why _client is tested a second time.
        if (!_client->hasShell()) co_await _openShell();
        if (!_client) throw SSHException(kNotConnected);
        if (_terminal.reprintPromptIfBuried()) _updateTerminalOutput();
        // The two typed characters "^C", with or without spaces around them, are sent as the
        // single byte 3, the terminal's interrupt, without a line feed. Other text is sent with
        // one: "ls" goes out as three bytes.
        _client->writeShell(text.trimmed() == u"^C" ? QByteArray(1, '\x03') : (text + u'\n').toUtf8());
    } catch (const std::exception& error) {
        _startNewLine();
        _writeLine(QStringLiteral("Error: ") + sshErrorText(error));
    }
}

QCoro::Task<> SSHManager::transferFile(QString localPath, QString remotePath) {
    if (_dropIfShellNotAllowed()) throw SSHException(kViewerRefusal);
    if (!_connected || !_client) throw SSHException(kNotConnected);
    logManager(QStringLiteral("Transferring file from %1 to %2").arg(localPath, remotePath));
    // Starts as the failure for a missing file and is replaced when the file exists, so both cases
    // share the error handling below.
    SshOutcome written = SshOutcome::failure(QStringLiteral("Local file not found: ") + localPath);
    if (QFileInfo::exists(localPath)) written = co_await _client->writeFile(localPath, remotePath);
    if (written.error) {
        logManager(QStringLiteral("File transfer failed: ") + *written.error);
        throw SSHException(QStringLiteral("File transfer failed: ") + *written.error);
    }
    logManager(QStringLiteral("File transfer completed successfully"));
}

QCoro::Task<> SSHManager::downloadFile(QString remotePath, QString localPath) {
    if (_dropIfShellNotAllowed()) throw SSHException(kViewerRefusal);
    if (!_connected || !_client) throw SSHException(kNotConnected);
    logManager(QStringLiteral("Downloading file from %1 to %2").arg(remotePath, localPath));
    const SshOutcome read = co_await _client->readFile(remotePath, localPath);
    if (read.error) {
        logManager(QStringLiteral("File download failed: ") + *read.error);
        throw SSHException(QStringLiteral("File download failed: ") + *read.error);
    }
    logManager(QStringLiteral("File download completed successfully"));
}

QCoro::Task<QString> SSHManager::runBeforeConnectionDrops(QString command) {
    const QString delayed = SshCommands::delayedRootCommand(command);
    const CommandDisplay display = CommandDisplay::asTyped();
    // The command starts a second later in the background with its output discarded, so this
    // returns early, and the text says nothing of whether the command succeeded.
    co_return co_await executeCommand(delayed, display);
}

QCoro::Task<> SSHManager::notifyMountPiOff() {
    if (!_connected) co_return;
    try {
        // The serial device depends on the board, so this relies on the type that login and probe
        // have left in _boardType.
        const QString command = SshCommands::mountPiOffCommand(_boardType);
        const CommandDisplay display = CommandDisplay::as(QStringLiteral("tell the mount the Pi is powering off"));
        co_await executeCommand(command, display);
    } catch (const std::exception& error) {
        // A failure ends in the log, so the caller can go on whether or not the mount was told.
        logManager(QStringLiteral("could not tell the mount the Pi is off: ") + sshErrorText(error));
    }
}

QCoro::Task<> SSHManager::_detectBoard() {
    try {
        const QString command = SshCommands::boardProbeCommand();
        const CommandDisplay display = CommandDisplay::as(QStringLiteral("read the board model"));
        const TextHandler noOutput;
        const ExecOutput output = co_await _execute(command, display, noOutput, false, kBoardProbeTimeoutMs);
        // Output that names neither board, like a failed probe, leaves the type from the login in
        // place.
        _boardType = SshCommands::classifyBoard(output.text, _boardType);
    } catch (const std::exception& error) {
        logManager(QStringLiteral("board model not read: ") + sshErrorText(error));
    }
}

// ---- the online key ----

QCoro::Task<> SSHManager::saveRelayKey() {
    // The key is read only over a direct connection; an online one already needed a stored key to
    // log in.
    if (_isOnline() || !_connected) co_return;
    try {
        // The output holds the private key: it is neither shown nor logged.
        const QString command = SshCommands::relayKeyCommand();
        const CommandDisplay display = CommandDisplay::as(QStringLiteral("read the online SSH key"));
        const TextHandler noOutput;
        const ExecOutput output = co_await _execute(command, display, noOutput, false, kRelayKeyTimeoutMs);
        const std::optional<RelayKeyReport> report = SshCommands::parseRelayKeyOutput(output.text);
        // A computer without a setup id or a key is no error, so this ends without a message.
        if (!report) co_return;
        const std::optional<QString> setupId = report->setupId;
        // Stored under the name made from the setup id, the same one detectSBCTypeAndConnect reads
        // for a relay address with that id.
        co_await saveOnlineKey(report->keyText, setupId);
        logManager(QStringLiteral("saved the online SSH key for ") + report->setupId);
    } catch (const std::exception& error) {
        logManager(QStringLiteral("online SSH key not saved: ") + sshErrorText(error));
    }
}

QCoro::Task<> SSHManager::saveOnlineKey(QString keyText, std::optional<QString> setupId) {
    // Checked before the write, so text that is no key cannot replace a good key in the store.
    if (!parsesAsPrivateKey(keyText)) throw SSHException(QStringLiteral("The online SSH key could not be read"));
    const QString keyName = onlineKeyName(setupId);
    if (!co_await SecureStore::instance().write(keyName, keyText)) {
        throw SSHException(QStringLiteral("The online SSH key could not be stored"));
    }
}

// ---- terminal ----

void SSHManager::_writeLine(const QString& line) {
    _terminal.appendLine(line);
    _updateTerminalOutput();
}

void SSHManager::_writeShellOutput(const QString& text) {
    // The terminal is passed on only when writeShellOutput answers true.
    if (_terminal.writeShellOutput(text)) _updateTerminalOutput();
}

void SSHManager::_updateTerminalOutput() {
    _terminal.trim();
    // A running timer is left alone, so many chunks share one signal; restarting it for each chunk
    // would keep putting the signal off during a steady stream.
    if (!_outputTimer->isActive()) _outputTimer->start(kOutputIntervalMs);
}

void SSHManager::_emitTerminalOutput() {
    emit terminalOutput(_terminal.text());
    if (_autoScroll) _scrollTerminalToEnd();
}

void SSHManager::_scrollTerminalToEnd() {
    // After the view has laid out the new text.
    Timer::singleShot(0, this, [this] {
        // Tested again when the delayed call runs: by then the view may be detached or the user
        // may have scrolled away.
        if (_autoScroll && _scrollView && !_scrollView->isAtEnd()) _scrollView->jumpToEnd();
    });
}

void SSHManager::onTerminalScrolled(TerminalScrollMetrics metrics) {
    // Scrolling up stops the following of new text, and coming back near the end resumes it: with
    // an extent of 1000, position 980 leaves 20 and follows, position 970 leaves 30 and does not.
    _autoScroll = metrics.maxScrollExtent - metrics.position < kAutoScrollSlackPixels;
}

void SSHManager::detachTerminalView(TerminalScrollView* view) {
    // Only the current view is cleared, so a view that goes away late does not detach the one that
    // has replaced it.
    if (_scrollView == view) _scrollView = nullptr;
}
