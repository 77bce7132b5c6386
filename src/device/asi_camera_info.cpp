/*
 * Turns the fixed-layout camera record from the device into an ASICameraInfo and normalises the
 * camera's name. fromBuffer reads the fields in record order, jumps over the stretches it does not
 * use, and passes the raw name through cleanCameraName, which also works on its own. No state is
 * kept between calls.
 */
#include "device/asi_camera_info.h"

#include "platform/byte_codec.h"
#include "platform/formats.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr qsizetype kNameBytes = 64;
constexpr qsizetype kIdOffset = 64;
constexpr qsizetype kSt4Offset = 196;
constexpr qsizetype kUsb3Offset = 208;

} // namespace

ASICameraInfo ASICameraInfo::fromBuffer(QByteArrayView bytes) {
    // Must come first: first() and sliced() below require their ranges to lie inside the view.
    if (bytes.size() < kRecordSize)
        throw std::runtime_error(
            QStringLiteral("Buffer too small for ASI_CAMERA_INFO (need 240 bytes, got %1)").arg(bytes.size()).toStdString());
    QByteArrayView nameBytes = bytes.first(kNameBytes);
    // A name that fills all 64 bytes has no terminator and is taken whole.
    if (const qsizetype end = nameBytes.indexOf('\0'); end >= 0) nameBytes = nameBytes.first(end);

    ByteReader reader(bytes.sliced(kIdOffset), Endian::Little);
    ASICameraInfo camera;
    camera.name = cleanCameraName(decodeLatin1(nameBytes));
    camera.id = reader.i32();
    camera.maxHeight = reader.i32();
    camera.maxWidth = reader.i32();
    camera.isColor = reader.i32() != 0;
    // Reader positions count from byte 64: after four integers it stands at 16, so 196 - 64 - 16 =
    // 116 bytes are skipped.
    reader.skip(kSt4Offset - kIdOffset - reader.position());
    camera.hasST4Port = reader.i32() != 0;
    camera.isCooled = reader.i32() != 0;
    reader.skip(kUsb3Offset - kIdOffset - reader.position());
    camera.isUSB3 = reader.i32() != 0;
    const float elecPerADU = reader.f32();
    // Truncated toward zero; a figure no int holds would make that conversion undefined.
    if (!std::isfinite(elecPerADU) || std::trunc(elecPerADU) < float(std::numeric_limits<int>::min()) ||
        std::trunc(elecPerADU) >= -float(std::numeric_limits<int>::min()))
        throw std::runtime_error(QStringLiteral("Invalid electrons per ADU value: %1").arg(elecPerADU).toStdString());
    // The upper bound above is the negated minimum, 2147483648, because a float cannot hold int's
    // maximum exactly; 2.9 becomes 2 here.
    camera.elecPerADU = int(elecPerADU);
    camera.bitDepth = 8;
    camera.isTriggerCam = false;
    return camera;
}

QString ASICameraInfo::cleanCameraName(const QString& text) {
    QString name = text;
    name.remove(QChar(0));
    name = name.trimmed();
    name.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7E; });

    if (containsAny(name, {"ASI120MC_Sni", "ASI120MC-Sni"})) return QStringLiteral("ASI120MC-S");
    if (name.startsWith(QLatin1String("ASI120MC")) && containsAny(name, {"_Sni", "-Sni", "_S", "-S"}))
        return QStringLiteral("ASI120MC-S");
    if (name.startsWith(QLatin1String("ASI120MM")) && name.contains(QLatin1String("Mini")))
        return QStringLiteral("ASI120MM Mini");
    if (!name.startsWith(QLatin1String("ASI"))) return name;

    while (name.endsWith(QLatin1Char('_'))) name.chop(1);
    // Spaces, hyphens and inner underscores survive: "ASI294MC Pro(1)" becomes "ASI294MC Pro1".
    name.removeIf([](QChar c) {
        return !(c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSpace() || c == QLatin1Char('-'));
    });
    return name;
}
