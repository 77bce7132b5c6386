#pragma once

#include "device/vantrel_commands.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// The 8-byte frame header used in both directions: magic 0xF5 0x5F, a zero byte, the command code,
// then the payload length as unsigned 32-bit big-endian. No sequence number, no checksum.
namespace VantrelFrame {

inline constexpr int kHeaderSize = 8;
inline constexpr quint8 kMagic0 = 0xF5;
inline constexpr quint8 kMagic1 = 0x5F;
// A length at or above this is not a plausible header: the search moves on past it.
inline constexpr quint32 kMaxPlausibleLength = 0x400000;
// Payloads above this hold the sending side until they have arrived.
inline constexpr quint32 kLargePayloadLength = 0x100000;

// The device's two servers: every client first contacts the broadcast server, where viewers stay;
// only the controlling client moves on to the main server.
inline constexpr quint16 kBroadcastPort = 5556;
inline constexpr quint16 kMainPort = 5555;

QByteArray createHeader(int code, quint32 length);
QByteArray prepareCommand(VantrelCommands command, QByteArrayView payload);

inline int codeOf(QByteArrayView header) { return static_cast<quint8>(header[3]); }
// The payload length a header announces; header holds at least kHeaderSize bytes.
inline quint32 lengthOf(QByteArrayView header) {
    return (quint32(quint8(header[4])) << 24) | (quint32(quint8(header[5])) << 16) |
           (quint32(quint8(header[6])) << 8) | quint32(quint8(header[7]));
}

} // namespace VantrelFrame
