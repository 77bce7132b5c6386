/*
 * Frames commands and writes them to the link's current channel one at a time. sendCommand refuses
 * a command while the link is down or the role undecided; otherwise it joins the tail of a chain
 * of completions before it first suspends, waits for the write ahead of it, then writes and
 * flushes. It completes its own link whether or not that worked, so the next write can go.
 */
#include "device/vantrel_wire.h"

#include "platform/debug_log.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link_status.h"

#include <exception>

VantrelWire::VantrelWire(const QObject* lifetime, const VantrelLinkStatus& link) : _lifetime(lifetime), _link(link) {
    _lastWrite.complete(std::monostate{});
}

bool VantrelWire::validateConnectionState(const QString& action) const {
    if (!_link.isConnected()) {
        addDebugMessage(QStringLiteral("Connection validation failed for %1: Not connected").arg(action));
        return false;
    }
    if (!_link.channel()) {
        addDebugMessage(QStringLiteral("Connection validation failed for %1: Socket is null").arg(action));
        return false;
    }
    return true;
}

QCoro::Task<bool> VantrelWire::sendCommand(VantrelCommands command, QByteArray payload) {
    const QString name = vantrelCommandName(command);
    const int code = vantrelCode(command);
    if (!validateConnectionState(QStringLiteral("send command \x1b[1m%1\x1b[0m").arg(name))) co_return false;
    // Refused, not queued: the caller gets false and has to send again once the role is known.
    if (_link.isAwaitingRole() && command != VantrelCommands::AUTH_RESPONSE &&
        command != VantrelCommands::MASTER_HANDSHAKE) {
        addDebugMessage(QStringLiteral("Not sending %1 before the Pi has decided our role").arg(name));
        co_return false;
    }

    AliveGuard alive(_lifetime);
    // This local pointer keeps the channel object alive across the awaits below, and from the
    // first of them on only locals are used, since this object may be gone by then.
    const ByteChannelPtr channel = _link.channel();
    const qsizetype payloadSize = payload.size();
    const QByteArray frame = VantrelFrame::prepareCommand(command, payload);
    payload = QByteArray(); // the frame holds the bytes now
    for (const WriteObserver& observer : _writeObservers) observer(command);

    // Start after the last write on the same channel; a new channel starts at once.
    Completion<std::monostate> previous;
    if (_lastChannel.lock() == channel) {
        previous = _lastWrite;
    } else {
        previous.complete(std::monostate{});
    }
    Completion<std::monostate> mine;
    // Must happen before the first co_await: with sends A, B and C, B waits for A's completion and
    // C for B's, because each finds the one before it here.
    _lastWrite = mine;
    _lastChannel = channel;

    std::optional<QString> failure;
    try {
        co_await previous.wait(-1);
        channel->add(frame);
        co_await channel->flush();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A failed write does not hold up the writes chained behind it.
    mine.complete(std::monostate{});
    if (failure) {
        addDebugMessage(QStringLiteral("Error sending command %1 (ID: %2): %3").arg(name).arg(code).arg(*failure));
        co_return false;
    }
    // The bytes are already out, so the result is true even when the owner is gone.
    if (!alive) co_return true;
    if (!isQuietVantrelCode(code)) {
        addDebugMessage(QStringLiteral("Sending command ID: %1 with payload size: %2").arg(code).arg(payloadSize));
    }
    co_return true;
}
