/*
 * Turns the access, users, control and lending payloads into bytes and back, and makes and checks
 * the device id sent with every access request. The builders share one length-prefixed field
 * writer and the parsers one length-prefixed text reader, so a name or id is laid out the same way
 * in each message. Parsers answer nothing for a payload they cannot use, except that an access
 * reply cut short still yields its port. Apart from the device id kept in the preferences, no
 * state lasts between calls.
 */
#include "device/vantrel_access.h"

#include "platform/byte_codec.h"
#include "platform/preferences.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {
// A length travels in one byte; a longer field would corrupt the rest of the payload, so it is
// cut to what the byte can say.
QByteArray shortField(QByteArray bytes) {
    if (bytes.size() > 255) bytes.truncate(255);
    return bytes;
}

// The length byte is taken from the cut bytes, not from the original field, so both agree: a
// 300-byte field goes out as 255 followed by its first 255 bytes.
void appendShortField(ByteWriter& writer, const QByteArray& field) {
    const QByteArray bytes = shortField(field);
    writer.u8(quint8(bytes.size())).bytes(bytes);
}

QString readShortText(ByteReader& reader) {
    const quint8 length = reader.u8();
    return decodeUtf8Lenient(reader.bytes(length));
}
} // namespace

QByteArray VantrelAccess::buildMasterPortRequest(const QString& deviceId, bool viewOnly) {
    ByteWriter writer;
    writer.u8(2).u8(viewOnly ? 1 : 0).u8(0);
    appendShortField(writer, encodeAscii(deviceId));
    return writer.take();
}

QByteArray VantrelAccess::buildPassRequest(const QString& deviceId, const QByteArray& pass, bool viewOnly,
                                           bool takeKeyBack, bool takeControl) {
    // The bits are independent and add up: view-only together with taking the key back gives 1 + 2
    // = 3.
    const quint8 flags = (viewOnly ? 1 : 0) | (takeKeyBack ? 2 : 0) | (takeControl ? 4 : 0);
    ByteWriter writer;
    writer.u8(3).u8(flags);
    appendShortField(writer, pass);
    appendShortField(writer, encodeAscii(deviceId));
    return writer.take();
}

std::optional<MasterPortReply> VantrelAccess::parseMasterPortReply(QByteArrayView payload) {
    // One leading byte and the four-byte port are the least that makes a reply; the port is read
    // little-endian.
    if (payload.size() < 5) return std::nullopt;
    ByteReader reader(payload, Endian::Little);
    reader.skip(1);
    MasterPortReply reply;
    reply.port = reader.u32();
    if (payload.size() <= 40) return reply;
    // Offset 39 is the user name's length byte: 1 leading byte, 4 of port, 1 of role, 1 of result
    // and 32 of ticket come before it.
    const int userLength = quint8(payload[39]);
    // The master name's length byte sits at 40 + userLength and must exist, so a 5-character user
    // name needs at least 46 bytes. Otherwise the reply keeps only its port and the role stays
    // empty, which callers take as "no access details".
    if (40 + userLength >= payload.size()) return reply;

    reply.role = clientRoleFromByte(reader.u8());
    reply.accessResult = accessResultFromByte(reader.u8());
    const QByteArrayView ticket = reader.bytes(kTicketBytes);
    if (std::any_of(ticket.begin(), ticket.end(), [](char c) { return c != 0; })) reply.ticket = ticket.toByteArray();
    reply.userName = readShortText(reader);
    const int masterLength = reader.u8();
    // A master name announced longer than the bytes left is shortened to them instead of failing
    // the whole reply: length 10 with 6 bytes left reads 6.
    reply.masterName = decodeUtf8Lenient(reader.rest().first(std::min<qsizetype>(masterLength, reader.remaining())));
    return reply;
}

std::optional<QByteArray> VantrelAccess::challengeNonce(QByteArrayView payload) {
    if (payload.size() <= 32) return std::nullopt;
    return payload.sliced(17, 16).toByteArray();
}

bool VantrelAccess::isGuestName(const std::optional<QString>& name) {
    return !name || name->isEmpty() || *name == QLatin1String("username");
}

bool VantrelAccess::isValidName(const QString& text) {
    if (text.isEmpty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return code >= 33 && code <= 126 && code != 58;
    });
}

QString VantrelAccess::newDeviceId() {
    QByteArray bytes(6, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

QString VantrelAccess::loadOrCreateDeviceId() {
    Preferences& preferences = Preferences::instance();
    const QString key = QLatin1String(kDeviceIdKey);
    const std::optional<QString> stored = preferences.getString(key).value;
    if (stored && isValidName(*stored)) return *stored;
    const QString fresh = newDeviceId();
    preferences.setString(key, fresh);
    return fresh;
}

std::optional<PiUsers> VantrelAccess::parseUsers(QByteArrayView payload) {
    ByteReader reader(payload);
    const QString lender = readShortText(reader);
    const QString borrower = readShortText(reader);
    const int count = reader.u8();
    QList<PiUser> users;
    // The reader's state is tested on every turn, so a count larger than the payload holds ends
    // the loop early, and the check after it drops the whole list.
    for (int i = 0; i < count && reader.ok(); ++i) {
        // The flags come before the name on the wire. They are read in a statement of their own
        // because C++ does not fix the order in which arguments are evaluated.
        const quint8 flags = reader.u8();
        users.append(PiUser(readShortText(reader), flags));
    }
    if (!reader.ok()) return std::nullopt;
    return PiUsers(lender, borrower, std::move(users));
}

std::optional<ControlRequest> VantrelAccess::parseControlRequest(QByteArrayView payload) {
    ByteReader reader(payload);
    const quint8 kind = reader.u8();
    const QString name = readShortText(reader);
    const std::optional<ControlAsk> ask = controlAskFromByte(kind);
    // Both a truncated payload and a kind byte that maps to no ControlAsk reject the request.
    if (!reader.ok() || !ask) return std::nullopt;
    return ControlRequest{*ask, name};
}

QByteArray VantrelAccess::buildControlRequest(ControlAsk kind, const QString& name) {
    ByteWriter writer;
    writer.u8(quint8(kind));
    appendShortField(writer, encodeAscii(name));
    return writer.take();
}

QByteArray VantrelAccess::buildLendRequest(const QString& name) {
    ByteWriter writer;
    appendShortField(writer, encodeAscii(name));
    return writer.take();
}
