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

QByteArray createHeader(int code, quint32 length);
QByteArray prepareCommand(VantrelCommands command, QByteArrayView payload);

inline int codeOf(QByteArrayView header) { return static_cast<quint8>(header[3]); }

} // namespace VantrelFrame
