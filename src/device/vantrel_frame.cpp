/*
 * Builds outgoing frames in one buffer, header fields first in big-endian order and then the
 * payload, so a 4-byte payload gives 12 bytes whose length field reads 00 00 00 04.
 */
#include "device/vantrel_frame.h"

#include "platform/byte_codec.h"

namespace VantrelFrame {

QByteArray createHeader(int code, quint32 length) {
    ByteWriter writer(Endian::Big);
    writer.reserve(kHeaderSize);
    writer.u8(kMagic0).u8(kMagic1).u8(0).u8(static_cast<quint8>(code)).u32(length);
    return writer.take();
}

QByteArray prepareCommand(VantrelCommands command, QByteArrayView payload) {
    ByteWriter writer(Endian::Big);
    writer.reserve(kHeaderSize + payload.size());
    writer.u8(kMagic0).u8(kMagic1).u8(0).u8(vantrelCode(command)).u32(static_cast<quint32>(payload.size()));
    writer.bytes(payload);
    return writer.take();
}

} // namespace VantrelFrame
