/*
 * Turns one rendered 8-bit frame and the facts of its exposure into the bytes of a complete image
 * file, returned in memory. Both writers widen the pixels through the same helper, so the FITS and
 * the DNG of one frame carry the same 16-bit values. The FITS is built front to back in padded
 * blocks. The DNG must know its offsets before it writes its directory, because the directory
 * points forward to the long texts and the pixels.
 */
#include "capture_files.h"

#include "platform/byte_codec.h"

namespace {

// FITS is read in blocks of this many bytes, so header and data are each padded to a multiple of
// it.
constexpr int kFitsBlock = 2880;

// One 80-character header card; numbers right-aligned to column 30, texts quoted from column 11.
QByteArray fitsCard(const char* key, const QString& value, bool text, const char* comment = "") {
    // Exactly eight characters, so that the "= " after it lands in columns 9 and 10.
    QByteArray card = QByteArray(key).leftJustified(8, ' ', true);
    // A null value, unlike an empty one, gives a bare keyword, as END needs.
    if (value.isNull()) return card.leftJustified(80, ' ', true);
    card += "= ";
    // Quotes inside a text are doubled before padding, so a reader does not take them for its end:
    // it's becomes 'it''s   '.
    QByteArray shown = text ? "'" + value.toLatin1().replace('\'', "''").leftJustified(8, ' ') + "'"
                            : value.toLatin1().rightJustified(20, ' ');
    card += shown;
    if (*comment) card += " / " + QByteArray(comment);
    return card.leftJustified(80, ' ', true);
}

// The 8-bit picture spread over 16 bits, row by row.
QList<quint16> sixteenBit(const SkyRenderer::Frame& frame) {
    QList<quint16> values;
    values.reserve(frame.gray.size());
    // 255 * 257 is 65535 and 0 stays 0, so the full range is used. The step through quint8 keeps
    // bytes above 127 from turning negative where char is signed.
    for (char byte : frame.gray)
        values << quint16(quint8(byte) * 257);
    return values;
}

} // namespace

QByteArray CaptureFiles::fits(const SkyRenderer::Frame& frame, const Facts& facts) {
    QByteArray header;
    header += fitsCard("SIMPLE", QStringLiteral("T"), false);
    header += fitsCard("BITPIX", QStringLiteral("16"), false);
    header += fitsCard("NAXIS", QStringLiteral("2"), false);
    header += fitsCard("NAXIS1", QString::number(frame.width), false);
    header += fitsCard("NAXIS2", QString::number(frame.height), false);
    header += fitsCard("BZERO", QStringLiteral("32768"), false);
    header += fitsCard("BSCALE", QStringLiteral("1"), false);
    header +=
        fitsCard("DATE-OBS", facts.startUtc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), true, "UTC start");
    header += fitsCard("EXPTIME", QString::number(facts.exposureSeconds, 'f', 3), false, "seconds");
    header += fitsCard("INSTRUME", facts.camera, true);
    header += fitsCard("OBSERVER", facts.observer, true);
    header += fitsCard("GAIN", QString::number(facts.gain), false);
    header += fitsCard("FOCALLEN", QString::number(facts.focalLengthMm, 'f', 1), false, "mm");
    header += fitsCard("XPIXSZ", QString::number(facts.pixelMicrons, 'f', 2), false, "microns");
    header += fitsCard("RA", QString::number(facts.raHours * 15, 'f', 5), false, "degrees, J2000");
    header += fitsCard("DEC", QString::number(facts.decDeg, 'f', 5), false, "degrees, J2000");
    header += fitsCard("END", QString(), false);
    // 17 cards of 80 bytes make 1360, rounded up to 2880. The header is filled with blanks, the
    // data below with zeros.
    header = header.leftJustified((header.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, ' ');

    // Black (0) is written as -32768 and white (65535) as 32767; a reader adds BZERO to get them
    // back.
    ByteWriter data(Endian::Big);
    // Unsigned values are stored as signed ones offset by BZERO.
    for (quint16 value : sixteenBit(frame))
        data.i16(qint16(int(value) - 32768));
    QByteArray body = data.take();
    body = body.leftJustified((body.size() + kFitsBlock - 1) / kFitsBlock * kFitsBlock, '\0');
    return header + body;
}

QByteArray CaptureFiles::dng(const SkyRenderer::Frame& frame, const Facts& facts) {
    // One IFD of a little-endian TIFF: a monochrome linear-raw image in one strip.
    struct Entry {
        quint16 tag;
        quint16 type; // 1 byte, 2 ASCII, 3 short, 4 long
        QByteArray value;
        quint32 count;
    };
    // A short sits in the first two bytes of the four-byte value field, with zeros after it.
    const auto shortValue = [](quint16 v) { return ByteWriter(Endian::Little).u16(v).u16(0).take(); };
    const auto longValue = [](quint32 v) { return ByteWriter(Endian::Little).u32(v).take(); };
    // The closing NUL belongs to a TIFF text and is included in its count.
    const QByteArray model = facts.camera.toLatin1() + '\0';
    const QByteArray make = facts.camera.section(QLatin1Char(' '), 0, 0).toLatin1() + '\0';
    const QByteArray stamp = facts.startUtc.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1() + '\0';
    const quint32 pixelBytes = quint32(frame.width) * quint32(frame.height) * 2;

    // TIFF wants the entries in ascending tag order, so a new one goes in at its place.
    QList<Entry> entries = {
        {254, 4, longValue(0), 1},
        {256, 4, longValue(quint32(frame.width)), 1},
        {257, 4, longValue(quint32(frame.height)), 1},
        {258, 3, shortValue(16), 1},
        {259, 3, shortValue(1), 1},
        {262, 3, shortValue(34892), 1}, // linear raw
        {271, 2, make, quint32(make.size())},
        {272, 2, model, quint32(model.size())},
        {273, 4, {}, 1}, // the strip's offset, filled in below
        {277, 3, shortValue(1), 1},
        {278, 4, longValue(quint32(frame.height)), 1},
        {279, 4, longValue(pixelBytes), 1},
        {284, 3, shortValue(1), 1},
        {306, 2, stamp, quint32(stamp.size())},
        {50706, 1, QByteArray("\x01\x04\x00\x00", 4), 4},
        {50708, 2, model, quint32(model.size())},
    };
    const quint32 ifdStart = 8;
    // Entry count, 12 bytes for each entry and the link to the next IFD: 2 + 16 * 12 + 4 = 198, so
    // the long values start at byte 206.
    const quint32 ifdSize = 2 + quint32(entries.size()) * 12 + 4;
    // Values longer than four bytes follow the IFD, then the pixels.
    quint32 extra = ifdStart + ifdSize;
    QByteArray extras;
    // An odd length gets one more byte to keep the next offset even. Tag 273 is still empty here
    // and adds nothing; its final four bytes fit inside the entry.
    for (const Entry& entry : entries)
        if (entry.value.size() > 4)
            extras += entry.value + (entry.value.size() % 2 ? QByteArray(1, '\0') : QByteArray());
    const quint32 stripOffset = extra + quint32(extras.size());

    ByteWriter out(Endian::Little);
    out.bytes("II").u16(42).u32(ifdStart);
    out.u16(quint16(entries.size()));
    for (Entry& entry : entries) {
        if (entry.tag == 273) entry.value = longValue(stripOffset);
        out.u16(entry.tag).u16(entry.type).u32(entry.count);
        // This must keep the order and the rounding of the loop above, or the offsets miss their
        // texts: a 7-byte value at 206 puts the next one at 214.
        if (entry.value.size() > 4) {
            out.u32(extra);
            extra += quint32(entry.value.size() + entry.value.size() % 2);
        } else {
            out.bytes(entry.value.leftJustified(4, '\0'));
        }
    }
    // No further IFD follows. These are the last four bytes counted in ifdSize.
    out.u32(0);
    out.bytes(extras);
    for (quint16 value : sixteenBit(frame))
        out.u16(value);
    return out.take();
}
