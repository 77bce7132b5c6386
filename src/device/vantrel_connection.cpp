#include "device/vantrel_connection.h"

#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "device/chat_room.h"
#include "platform/io_byte_channel.h"
#include "accounts/korvo_relay.h"
#include "accounts/relay_tunnel.h"
#include "device/role_manager.h"
#include "device/vantrel_access_flow.h"
#include "device/vantrel_client.h"
#include "device/vantrel_control.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_role_switch.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace {

struct ProcessWide {
    QString host;
    std::function<quint16(quint16)> portMap;
    VantrelConnection::ChannelOpener opener;
};

ProcessWide& processWide() {
    static ProcessWide values;
    return values;
}

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A TCP connection with its time limit on the process clock. A socket that arrives after the
// limit is destroyed.
QCoro::Task<ByteChannelPtr> openDirect(QString host, quint16 port, int timeoutMs) {
    struct Race {
        Completion<ByteChannelPtr> channel;
        QString error;
    };
    auto race = std::make_shared<Race>();
    auto run = [](std::shared_ptr<Race> race, QString host, quint16 port, int timeoutMs) -> QCoro::Task<> {
        try {
            // The socket's own limit only backs up the one on the process clock.
            std::shared_ptr<IoByteChannel> channel =
                co_await IoByteChannel::connectTo(host, port, std::chrono::milliseconds(timeoutMs + 60000));
            if (!race->channel.complete(channel)) channel->destroy();
        } catch (const std::exception& error) {
            race->error = QString::fromUtf8(error.what());
            race->channel.completeWithNothing();
        }
    };
    run(race, host, port, timeoutMs);
    std::optional<ByteChannelPtr> channel = co_await race->channel.wait(timeoutMs);
    if (!channel) {
        if (race->channel.completeWithNothing() || race->error.isEmpty())
            throw ByteChannelError(QStringLiteral("Connection timed out"));
        throw ByteChannelError(race->error);
    }
    co_return *channel;
}

} // namespace

struct VantrelConnection::Attempt {
    quint64 generation;
    Completion<bool> result;
};

VantrelConnection::VantrelConnection(VantrelClient& client) : _client(client) {}

QString VantrelConnection::host() { return processWide().host; }

void VantrelConnection::resetForTests() { processWide() = ProcessWide{}; }

void VantrelConnection::setPortMapForTests(std::function<quint16(quint16)> map) { processWide().portMap = std::move(map); }

void VantrelConnection::setChannelOpenerForTests(ChannelOpener opener) { processWide().opener = std::move(opener); }

bool VantrelConnection::isOnRelay() const { return KorvoRelay::setupOf(host()).has_value(); }

bool VantrelConnection::hasRole() const {
    const VantrelLinkBook& book = _client.book();
    return book.isConnected && book.roleDecision && book.roleDecision->isCompleted();
}

bool VantrelConnection::_webGuestOnly() const { return RoleManager(RoleFacts::forLoginName(_login.name)).mustStayViewer(); }

QCoro::Task<bool> VantrelConnection::connect() {
    VantrelLinkBook& book = _client.book();
    if (_webGuestOnly()) _login.viewOnly = true;
    if (book.isConnected) co_return true;
    if (book.isAwaitingRole()) co_return co_await waitForRoleDecision();
    // An attempt that a disconnect or switch has overtaken answers false: join only a current one.
    std::shared_ptr<Attempt> attempt = _attempt;
    if (!attempt || attempt->generation != book.connectionGeneration) {
        attempt = std::make_shared<Attempt>(Attempt{book.connectionGeneration, {}});
        _attempt = attempt;
        _runAttempt(attempt);
    }
    // Bounded by the socket's limit; the margin only guards against a lost wake-up.
    const std::optional<bool> result = co_await attempt->result.wait(3 * 60 * 1000);
    co_return result.value_or(false);
}

QCoro::Task<> VantrelConnection::_runAttempt(std::shared_ptr<Attempt> attempt) {
    AliveGuard alive(&_client);
    const bool result = co_await _connectToBroadcastServer();
    if (alive && _attempt == attempt) _attempt.reset();
    attempt->result.complete(result);
}

QCoro::Task<bool> VantrelConnection::_connectToBroadcastServer() {
    AliveGuard alive(&_client);
    VantrelLinkBook& book = _client.book();
    Completion<bool> decision;
    book.roleDecision = decision;
    VantrelClientHooks::run(_client.hooks().clearGuiderFrameBookkeeping);
    const quint64 generation = book.connectionGeneration;
    // Only this attempt's decision: a newer attempt may hold the book's by now.
    auto completeOwnDecision = [&book, decision](bool value) mutable {
        if (book.roleDecision == decision) decision.complete(value);
    };

    try {
        _stopListeningToServer();
        _resetConnectionState();
        _bindChatToHost();
        const QByteArray request = co_await _client.accessFlow()._buildMasterPortRequest();
        if (!alive || _client.isDisposed()) co_return false;
        if (generation != book.connectionGeneration) {
            completeOwnDecision(false);
            co_return false;
        }

        addDebugMessage(QStringLiteral("Connecting to broadcast server on port 5556..."));
        ByteChannelPtr channel = co_await _openSocket(kBroadcastPort, kSocketTimeoutMs);
        if (!alive || _client.isDisposed() || generation != book.connectionGeneration) {
            if (channel) channel->destroy();
            if (alive) completeOwnDecision(false);
            co_return false;
        }
        book.channel = channel;
        if (!book.channel) throw VantrelClientError(QStringLiteral("Failed to create socket connection to broadcast server"));
        book.channel->add(VantrelFrame::prepareCommand(VantrelCommands::GET_MASTER_PORT, request));
        book.isConnected = true;
        _client.state()->updateServerConnection(true);
        _startListeningToServer();
        addDebugMessage(QStringLiteral("✓ Connected to broadcast server - waiting for role"));
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (!alive || _client.isDisposed()) co_return false;
        addDebugMessage(QStringLiteral("Connection failed: ") + error);
        completeOwnDecision(false);
        _stopListeningToServer();
        if (book.channel) {
            book.channel->close();
            book.channel.reset();
        }
        _resetConnectionState();
        co_return false;
    }
}

QCoro::Task<bool> VantrelConnection::waitForRoleDecision() {
    VantrelLinkBook& book = _client.book();
    if (!book.roleDecision) co_return book.isConnected;
    AliveGuard alive(&_client);
    Completion<bool> decision = *book.roleDecision;
    const std::optional<bool> value = co_await decision.wait(isOnRelay() ? 30000 : 10000);
    if (!alive) co_return false;
    if (value) co_return *value;
    if (!decision.isCompleted()) decision.complete(book.isConnected);
    co_return decision.value().value_or(book.isConnected);
}

void VantrelConnection::_completeRoleDecision(bool value) {
    std::optional<Completion<bool>>& decision = _client.book().roleDecision;
    if (decision && !decision->isCompleted()) {
        Completion<bool> current = *decision;
        current.complete(value);
    }
}

QCoro::Task<ByteChannelPtr> VantrelConnection::_openSocket(quint16 port, int timeoutMs) {
    if (const std::optional<QString> setup = KorvoRelay::setupOf(host()))
        co_return co_await connectRelayChannel(*setup, port, timeoutMs + 10000);
    const ProcessWide& values = processWide();
    const quint16 tcpPort = values.portMap ? values.portMap(port) : port;
    if (values.opener) co_return co_await values.opener(host(), tcpPort, timeoutMs);
    co_return co_await openDirect(host(), tcpPort, timeoutMs);
}

void VantrelConnection::_startListeningToServer() {
    VantrelLinkBook& book = _client.book();
    if (!book.channel) {
        addDebugMessage(QStringLiteral("Cannot start listening: socket is null"));
        return;
    }
    if (book.listening) {
        addDebugMessage(QStringLiteral("Already listening to server - stopping previous listener first"));
        _stopListeningToServer();
        // Stopping destroys the channel it listened on; there is nothing left to listen to.
        if (!book.channel) return;
    }
    addDebugMessage(QStringLiteral("Setting up listener on socket..."));
    const std::weak_ptr<ByteChannel> mine = book.channel;
    QPointer<VantrelClient> client(&_client);
    // Events of a channel the client has moved away from are stale.
    auto isStale = [client, mine] {
        if (!client || client->isDisposed()) return true;
        const ByteChannelPtr current = client->book().channel;
        return current && current != mine.lock();
    };
    try {
        book.channel->listen(
            [this, client](const QByteArray& chunk) {
                if (!client || client->isDisposed()) return;
                const VantrelLinkBook& book = client->book();
                if (!book.isConnected || !book.channel) {
                    addDebugMessage(QStringLiteral("Ignoring data during state transition: connected=%1, listening=%2, connecting=%3")
                                        .arg(flagText(book.isConnected), flagText(book.listening), flagText(book.connecting)));
                    return;
                }
                client->receiver().onData(chunk);
            },
            [this, isStale](const QString& error) {
                if (isStale()) return;
                addDebugMessage(QStringLiteral("Error while listening to server: ") + error);
                _onConnectionLost();
            },
            [this, isStale] {
                if (isStale()) return;
                addDebugMessage(QStringLiteral("Server connection closed"));
                _onConnectionLost();
            });
        book.listening = true;
        addDebugMessage(QStringLiteral("Listener set up successfully"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Failed to set up listener: ") + QString::fromUtf8(error.what()));
        book.listening = false;
        book.isConnected = false;
        _client.state()->updateServerConnection(false);
    }
}

void VantrelConnection::_onConnectionLost() {
    VantrelLinkBook& book = _client.book();
    _stopListeningToServer();
    book.isConnected = false;
    _client.state()->updateServerConnection(false);
    _failPendingReplies();
    _client._resetComponents(VantrelReset::connectionLost);
}

void VantrelConnection::_stopListeningToServer() {
    VantrelLinkBook& book = _client.book();
    if (!book.listening || !book.channel) return;
    try {
        book.channel->destroy();
        addDebugMessage(QStringLiteral("Previous listener stopped and socket destroyed"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error stopping previous listener: ") + QString::fromUtf8(error.what()));
    }
    book.listening = false;
}

void VantrelConnection::_failPendingReplies() {
    _client.roleSwitch().failHandshake();
    _client.control().failPendingReplies();
}

void VantrelConnection::_resetConnectionState() {
    VantrelLinkBook& book = _client.book();
    addDebugMessage(QStringLiteral("Resetting connection state - cleaning up buffers and state"));
    book.isConnected = false;
    book.listening = false;
    book.connecting = false;
    _client._resetComponents(VantrelReset::connectionReset);
    _client.state()->updateServerConnection(false);
    book.scriptTakenOver = false;
    VantrelClientHooks::run(_client.hooks().clearScriptTakeover);
    addDebugMessage(QStringLiteral("Connection state reset complete - buffer cleared, state reset"));
}

void VantrelConnection::_cleanupSocket() {
    VantrelLinkBook& book = _client.book();
    try {
        if (book.channel) {
            addDebugMessage(QStringLiteral("Cleaning up existing socket connection..."));
            book.isConnected = false;
            book.connecting = false;
            try {
                book.channel->close();
            } catch (const std::exception& error) {
                addDebugMessage(QStringLiteral("Error closing socket: ") + QString::fromUtf8(error.what()));
            }
            try {
                book.channel->destroy();
            } catch (const std::exception& error) {
                addDebugMessage(QStringLiteral("Error destroying socket: ") + QString::fromUtf8(error.what()));
            }
            book.channel.reset();
        }
        book.isConnected = false;
        book.connecting = false;
        book.listening = false;
        _client._resetComponents(VantrelReset::socketCleanup);
        addDebugMessage(QStringLiteral("Socket cleanup completed"));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error during socket cleanup: ") + QString::fromUtf8(error.what()));
    }
}

void VantrelConnection::_bindChatToHost() { _client.chatRoom().bindTo(host()); }

void VantrelConnection::_stopSessionActivity() {
    _client.state()->updateServerConnection(false);
    _client.state()->clearCurrentAPConnection();
    const VantrelClientHooks& hooks = _client.hooks();
    VantrelClientHooks::run(hooks.stopCaptureStatusPolling);
    VantrelClientHooks::run(hooks.stopGuiderFrameRequests);
    VantrelClientHooks::run(hooks.stopCcdLiveView);
    VantrelClientHooks::run(hooks.cancelDslrLiveViewTimers);
}

void VantrelConnection::disconnect() {
    VantrelLinkBook& book = _client.book();
    ++book.connectionGeneration;
    _completeRoleDecision(false);
    if (book.channel) book.channel->close();
    book.isConnected = false;
    _stopSessionActivity();
    VantrelClientHooks::run(_client.hooks().clearCaptureBookkeeping);
    _client.state()->updateCaptureActive(false);
    _client._resetComponents(VantrelReset::disconnect);
    addDebugMessage(QStringLiteral("Command queue cleared on disconnect"));
    addDebugMessage(QStringLiteral("All timers stopped on disconnect"));
    addDebugMessage(QStringLiteral("Disconnected from server"));
}

QCoro::Task<> VantrelConnection::disconnectFromServer() {
    VantrelLinkBook& book = _client.book();
    if (!book.isConnected) {
        addDebugMessage(QStringLiteral("Already disconnected from server"));
        co_return;
    }
    addDebugMessage(QStringLiteral("Disconnecting from server..."));
    _cleanupSocket();
    _stopSessionActivity();
    book.dslrCaptureRunning = false;
    book.ccdCaptureRunning = false;
    book.dslrPreviewWait = false;
    _client.state()->updateCaptureActive(false);
    _client._resetComponents(VantrelReset::disconnectFromServer);
    book.isViewerMode = false;
    addDebugMessage(QStringLiteral("Command queue cleared on connection loss"));
    addDebugMessage(QStringLiteral("All timers stopped on connection loss"));
    addDebugMessage(QStringLiteral("Disconnected from server"));
}

void VantrelConnection::saveConnectionSettings(const QString& newHost) {
    processWide().host = newHost;
    _bindChatToHost();
    if (!KorvoRelay::setupOf(newHost)) clearRelaySiteHint();
    addDebugMessage(QStringLiteral("Vantrel host updated to: ") + newHost);
}

void VantrelConnection::setLoginCredentials(const std::optional<QString>& name) {
    _login.name = name;
    _login.setExplicitly = true;
    _login.viewOnly = RoleManager(RoleFacts::forLoginName(name)).mustStayViewer();
}

bool VantrelConnection::loginMatches(const QString& name) const { return _login.setExplicitly && _login.name == name; }

void VantrelConnection::setRelaySiteHint(double latitude, double longitude, double elevation) {
    const bool usable = latitude != 0 && longitude != 0 && latitude >= -90 && latitude <= 90 && longitude >= -180 &&
                        longitude <= 180;
    if (!usable) {
        clearRelaySiteHint();
        return;
    }
    const double offset = std::clamp(double(roundHalfAwayFromZero(longitude / 15 * 2)) / 2, -12.0, 14.0);
    _relaySite = RelaySite{latitude, longitude, elevation, offset};
    if (_client.hooks().setSiteClockOffset) _client.hooks().setSiteClockOffset(offset);
}

void VantrelConnection::clearRelaySiteHint() {
    _relaySite.reset();
    if (_client.hooks().setSiteClockOffset) _client.hooks().setSiteClockOffset(std::nullopt);
}

void VantrelConnection::dispose() {
    disconnect();
    if (ByteChannelPtr channel = std::exchange(_client.book().channel, nullptr)) channel->destroy();
    _client.book().listening = false;
    _failPendingReplies();
    if (std::shared_ptr<Attempt> attempt = std::exchange(_attempt, nullptr)) attempt->result.complete(false);
}

// Guider-service restart.

QCoro::Task<bool> VantrelConnection::restartLinGuider() {
    if (!_client.book().isMasterClient) co_return false;
    co_return co_await _client._sendCommand(VantrelCommands::SEND_SHUTDOWN, QByteArray(1, '\x01'));
}

QCoro::Task<> VantrelConnection::resetForLinGuiderRestart() {
    AliveGuard alive(&_client);
    VantrelLinkBook& book = _client.book();
    VantrelState& state = *_client.state();
    addDebugMessage(QStringLiteral("Starting comprehensive reset for Lin Guider restart..."));
    if (state.connectionType() != QLatin1String("offline")) {
        _rememberedKind = state.connectionType();
        _rememberedName = state.connectionName();
        _rememberedAddress = state.connectionAddress();
    }
    co_await disconnectFromServer();
    if (!alive) co_return;
    book.connecting = false;
    book.dslrCaptureRunning = false;
    book.ccdCaptureRunning = false;
    book.dslrLiveViewRunning = false;
    const VantrelClientHooks& hooks = _client.hooks();
    VantrelClientHooks::run(hooks.stopCaptureStatusPolling);
    VantrelClientHooks::run(hooks.stopGuiderFrameRequests);
    VantrelClientHooks::run(hooks.stopCcdLiveView);
    _client._resetComponents(VantrelReset::linGuiderRestart);
    state.resetForLinGuiderRestart();
    book.isMasterClient = false;
    addDebugMessage(QStringLiteral("Master client status reset - server will decide on reconnection"));
    addDebugMessage(QStringLiteral("Comprehensive reset completed for Lin Guider restart"));
}

QCoro::Task<> VantrelConnection::reconnectAfterLinGuiderRestart() {
    AliveGuard alive(&_client);
    auto gone = [&] { return !alive || _client.isDisposed(); };
    VantrelLinkBook& book = _client.book();
    const qint64 deadline = Clock::instance().monotonicMs() + 60000;
    int attempt = 0;
    bool connected = false;
    while (true) {
        co_await sleepFor(attempt == 0 ? 3000 : 2000);
        if (gone()) co_return;
        if (Clock::instance().monotonicMs() > deadline) break;
        ++attempt;
        bool ok = false;
        if (co_await connect()) {
            if (gone()) co_return;
            if (co_await waitForRoleDecision()) {
                if (gone()) co_return;
                co_await sleepFor(book.isMasterClient ? 1000 : 5000);
                if (gone()) co_return;
                ok = book.isConnected;
            }
        }
        if (gone()) co_return;
        if (ok) {
            connected = true;
            break;
        }
        addDebugMessage(QStringLiteral("Reconnect attempt %1 after the Lin Guider restart failed, retrying...").arg(attempt));
        co_await disconnectFromServer();
        if (gone()) co_return;
    }
    if (!connected) throw VantrelClientError(QStringLiteral("Lin Guider did not come back within 60 s"));

    addDebugMessage(QStringLiteral("Reconnected after the Lin Guider restart (attempt %1)").arg(attempt));
    VantrelState& state = *_client.state();
    state.restoreConnection(_rememberedKind, _rememberedName, _rememberedAddress);
    co_await sleepFor(2000);
    if (gone()) co_return;

    const VantrelClientHooks& hooks = _client.hooks();
    std::optional<QString> scanError;
    bool imagerFound = false;
    if (hooks.scanAndInitializeCameras) {
        scanError = co_await hooks.scanAndInitializeCameras();
        if (gone()) co_return;
        imagerFound = state.activeImagerType() != QLatin1String("none");
    }
    if (scanError) {
        addDebugMessage(QStringLiteral("Camera initialization warning: ") + *scanError);
        co_return;
    }
    if (!imagerFound) {
        addDebugMessage(QStringLiteral("⚠ No imager camera was detected or initialized"));
        co_return;
    }
    if (!book.isMasterClient) {
        addDebugMessage(QStringLiteral("Viewer mode detected"));
        co_return;
    }
    if (hooks.askActiveImagerType) {
        co_await hooks.askActiveImagerType();
        if (gone()) co_return;
    }
    co_await sleepFor(500);
    if (gone()) co_return;
    const QString type = state.activeImagerType();
    if (type == QLatin1String("none") || state.captureActive()) {
        addDebugMessage(QStringLiteral("No active imager type or capture in progress - skipping live view start"));
    } else if (type.compare(QLatin1String("dslr"), Qt::CaseInsensitive) == 0) {
        if (hooks.startDslrLiveView && !state.dslrLiveViewActive()) hooks.startDslrLiveView();
        else addDebugMessage(QStringLiteral("DSLR live view already active or not initialized"));
    } else if (type == QLatin1String("ccd")) {
        if (hooks.startCcdLiveView && !state.ccdLiveViewActive()) hooks.startCcdLiveView();
        else addDebugMessage(QStringLiteral("CCD live view already active or not initialized"));
    } else {
        addDebugMessage(QStringLiteral("Unknown imager type: ") + type + QStringLiteral(" - no live view started"));
    }
}
