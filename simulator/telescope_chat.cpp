/*
 * Sets up the access server's replies for the two chat commands. A sent text goes to receive,
 * which finds the sender through the sharing sessions, checks the text, stores it and sends the
 * record to each session. Only a refusal comes back as a direct answer; an accepted sender sees
 * the message through the same broadcast as the others. The broadcast and the history build their
 * records with the same function.
 */
#include "telescope_chat.h"

#include "device/vantrel_commands.h"
#include "models/chat_record.h"
#include "platform/clock.h"

#include <QStringDecoder>

namespace {

// The one-byte refusals.
constexpr quint8 kInvalid = 1;
constexpr quint8 kTooFast = 2;
constexpr quint8 kNotSignedIn = 3;

} // namespace

TelescopeChat::TelescopeChat(FakeVantrelAccessServer& server, TelescopeSharing& sharing)
    : _server(server), _sharing(sharing) {
    _server.setReply(vantrelCode(VantrelCommands::CHAT_MESSAGE),
                     [this](const QByteArray& text) -> std::optional<QByteArray> {
                         QByteArray refusal = receive(text);
                         if (refusal.isEmpty()) return std::nullopt;
                         return refusal;
                     });
    _server.setReply(vantrelCode(VantrelCommands::CHAT_HISTORY),
                     [this](const QByteArray&) -> std::optional<QByteArray> { return history(); });
}

// Empty when the message went out to everyone; else the refusal for the sender.
QByteArray TelescopeChat::receive(const QByteArray& text) {
    const std::optional<FakeVantrelAccessServer::Peer> from = _server.sender();
    const std::optional<TelescopeSharing::Session> who = from ? _sharing.session(*from) : std::nullopt;
    if (!who || !who->account) return QByteArray(1, char(kNotSignedIn));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    // The limit counts the bytes as sent, not characters, so 240 bytes pass and 241 do not.
    if (text.isEmpty() || text.size() > kMaxBytes || utf8.hasError() || decoded.trimmed().isEmpty())
        return QByteArray(1, char(kInvalid));
    const qint64 now = Clock::instance().monotonicMs();
    const QString key = who->name.toLower();
    // With a message accepted at 5000 ms, one at 5999 ms is refused and one at 6000 ms goes
    // through. The time is kept by name, so two windows of one user share it, and a refused
    // message does not restart the wait.
    if (_lastSentMs.contains(key) && now - _lastSentMs.value(key) < kMinIntervalMs) return QByteArray(1, char(kTooFast));
    _lastSentMs.insert(key, now);

    Message message;
    message.id = _nextId++;
    message.unixSeconds = quint32(Clock::instance().nowUtcMicros() / 1'000'000);
    message.name = who->name;
    message.text = decoded;
    message.badge = who->inControl;
    _messages.append(message);
    // The 101st message pushes out the oldest, but numbers keep counting up from where they were.
    if (_messages.size() > kKept) _messages.removeFirst();
    _sharing.sendToSessions(vantrelCode(VantrelCommands::CHAT_MESSAGE), record(message));
    return {};
}

QByteArray TelescopeChat::record(const Message& message) {
    const quint8 flags = message.badge ? ChatRecord::kBadge : 0;
    return ChatRecord{message.id, message.unixSeconds, flags, message.name.toUtf8(), message.text.toUtf8()}.write();
}

QByteArray TelescopeChat::history() const {
    QList<QByteArray> records;
    for (const Message& message : _messages) records << record(message);
    return writeChatHistory(records);
}
