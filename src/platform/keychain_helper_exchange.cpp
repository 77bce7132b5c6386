/*
 * Turns the messages between the application and its keychain helper into bytes and back. Each
 * message is a tag, one byte for an enum, then its strings. The bytes carry no field names, so an
 * encoder and its decoder must list the same types in the same order. A decoder yields a message
 * only when tag, length and enum value all fit.
 */
#include "platform/keychain_helper_exchange.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Marks each message, so that anything else on the pipe (a stray print) is refused, not misread.
constexpr quint32 kKeychainRequestTag = 0x4b4b5251;
constexpr quint32 kKeychainReplyTag = 0x4b4b5250;
// Fixed, so that both programs use one layout whatever their Qt defaults to.
constexpr QDataStream::Version kKeychainStreamVersion = QDataStream::Qt_6_4;

template <typename... Fields> QByteArray encodeFields(quint32 tag, const Fields&... fields) {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kKeychainStreamVersion);
    stream << tag;
    (stream << ... << fields);
    return bytes;
}

// True when bytes are exactly the tag and the fields, read without an error.
template <typename... Fields> bool decodeFields(const QByteArray& bytes, quint32 tag, Fields&... fields) {
    QDataStream stream(bytes);
    stream.setVersion(kKeychainStreamVersion);
    quint32 readTag = 0;
    stream >> readTag;
    (stream >> ... >> fields);
    // The status catches bytes that end too early, atEnd() bytes left over after the last field.
    return stream.status() == QDataStream::Ok && stream.atEnd() && readTag == tag;
}

// Fits only enums without gaps: for read = 1 to remove = 3, 2 passes while 0 and 4 are refused.
template <typename Enum> bool isBetween(quint8 value, Enum first, Enum last) {
    return value >= quint8(first) && value <= quint8(last);
}

} // namespace

QByteArray encodeKeychainRequest(const KeychainRequest& request) {
    return encodeFields(kKeychainRequestTag, quint8(request.operation), request.service, request.key, request.value);
}

std::optional<KeychainRequest> decodeKeychainRequest(const QByteArray& bytes) {
    quint8 operation = 0;
    KeychainRequest request;
    if (!decodeFields(bytes, kKeychainRequestTag, operation, request.service, request.key, request.value) ||
        !isBetween(operation, KeychainRequest::Operation::read, KeychainRequest::Operation::remove))
        return std::nullopt;
    // Cast only after the range check: newKeychainJob would turn an unknown operation into a
    // delete.
    request.operation = KeychainRequest::Operation(operation);
    return request;
}

QByteArray encodeKeychainReply(const KeychainReply& reply) {
    return encodeFields(kKeychainReplyTag, quint8(reply.outcome), reply.text, reply.failure);
}

std::optional<KeychainReply> decodeKeychainReply(const QByteArray& bytes) {
    quint8 outcome = 0;
    KeychainReply reply;
    if (!decodeFields(bytes, kKeychainReplyTag, outcome, reply.text, reply.failure) ||
        !isBetween(outcome, KeychainReply::Outcome::done, KeychainReply::Outcome::failed))
        return std::nullopt;
    reply.outcome = KeychainReply::Outcome(outcome);
    return reply;
}
