#pragma once

// Pictures whose headers lie, as a hostile peer would send them, and the honest ones they are
// built from. Each is a few bytes: what matters is what its header claims.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QString>

#include <vector>

namespace lying_pictures {

inline QByteArray littleEndian16(int value) {
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}

inline QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// A GIF whose logical screen and first image descriptor are given apart; the image is a 2 x 2
// block of one colour whatever the descriptor says. The image reader reports the descriptor's
// size and allocates the screen.
inline QByteArray gif(QSize screen, QRect image = QRect(0, 0, 2, 2)) {
    QByteArray bytes("GIF89a");
    bytes += littleEndian16(screen.width()) + littleEndian16(screen.height());
    bytes += QByteArray("\x80\x00\x00", 3);             // a global table of two colours
    bytes += QByteArray("\x00\x00\x00\xff\xff\xff", 6); // black, white
    bytes += ',';
    bytes += littleEndian16(image.x()) + littleEndian16(image.y());
    bytes += littleEndian16(image.width()) + littleEndian16(image.height());
    bytes += QByteArray("\x00\x02\x02\x4c\x01\x00;", 7); // no local table, LZW data, trailer
    return bytes;
}

// CRC-32 of PNG chunks (ISO 3309).
inline quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(crc32(typed));
}

// A PNG whose IHDR claims the size and bit depth given (gray, or RGBA at 16 bits), with a valid
// CRC and an empty image stream: the claim alone is what a decoder that trusts it would allocate.
inline QByteArray pngHeader(quint32 width, quint32 height, int depth = 8) {
    QByteArray header = bigEndian32(width) + bigEndian32(height);
    header += char(depth);
    header += char(depth == 16 ? 6 : 0);
    header += QByteArray(3, '\0');
    const QByteArray emptyStream("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", emptyStream) +
           pngChunk("IEND", QByteArray());
}

// A real picture, encoded: gray with a gradient, so scaling shows.
inline QByteArray encoded(QSize size, const char* format, bool progressive = false) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// The offset of a JPEG's frame header (the byte after its marker), or -1.
inline qsizetype jpegFrameHeader(const QByteArray& jpeg) {
    for (qsizetype at = 2; at + 4 < jpeg.size();) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xC0 || marker == 0xC2) return at + 2;
        at += 2 + ((quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]));
    }
    return -1;
}

// The JPEG with the size in its frame header replaced.
inline QByteArray jpegClaiming(QByteArray jpeg, int width, int height) {
    const qsizetype at = jpegFrameHeader(jpeg);
    if (at < 0) return jpeg;
    jpeg[at + 3] = char(height >> 8);
    jpeg[at + 4] = char(height & 0xFF);
    jpeg[at + 5] = char(width >> 8);
    jpeg[at + 6] = char(width & 0xFF);
    return jpeg;
}

// A progressive JPEG frame header followed by that many empty scans.
inline QByteArray jpegOfScans(int scans, QSize size = QSize(64, 64)) {
    QByteArray bytes("\xFF\xD8", 2);
    bytes += QByteArray("\xFF\xC2\x00\x0B\x08", 5);
    bytes += char(size.height() >> 8);
    bytes += char(size.height() & 0xFF);
    bytes += char(size.width() >> 8);
    bytes += char(size.width() & 0xFF);
    bytes += QByteArray("\x01\x01\x11\x00", 4);
    for (int i = 0; i < scans; ++i)
        bytes += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);
    return bytes + QByteArray("\xFF\xD9", 2);
}

// A JPEG with a second frame header, larger than its first.
inline QByteArray jpegWithTwoFrames() {
    QByteArray jpeg = encoded(QSize(16, 16), "JPEG");
    const qsizetype at = jpegFrameHeader(jpeg);
    const qsizetype end = at + ((quint8(jpeg[at]) << 8) | quint8(jpeg[at + 1]));
    const QByteArray second = jpegClaiming(jpeg, 8000, 8000).mid(at - 2, end - at + 2);
    return jpeg.left(end) + second + jpeg.mid(end);
}

// One lying picture, named for the failure message, with what every use's refusal says of it.
struct Lie {
    const char* name;
    QByteArray bytes;
    const char* why;
};

// The pictures every use must refuse (with its log line) without decoding what they claim.
inline std::vector<Lie> lies() {
    return {
        {"a 35-byte GIF whose 2 x 2 image sits on a 65535 x 512 screen", gif(QSize(65535, 512)),
         "65535 x 512 px is over"},
        {"a GIF whose image is 0 x 512 on a 65535 x 512 screen", gif(QSize(65535, 512), QRect(0, 0, 0, 512)),
         "65535 x 512 px is over"},
        {"a GIF whose screen has no width", gif(QSize(0, 512), QRect(60000, 0, 2, 2)), "a side of 0 px"},
        {"a PNG of 0 x 512", pngHeader(0, 512), "a side of 0 px"},
        {"a PNG of 100000 x 100000", pngHeader(100000, 100000), "100000 x 100000 px is over"},
        {"a PNG bomb of 6000 x 6000 at 16 bits", pngHeader(6000, 6000, 16), "6000 x 6000 px"},
        {"a JPEG of 0 px height (a DNL marker)", jpegClaiming(encoded(QSize(64, 48), "JPEG"), 64, 0), "a side of 0 px"},
        {"a progressive JPEG claiming 60000 x 60000", jpegClaiming(encoded(QSize(64, 48), "JPEG", true), 60000, 60000),
         "60000 x 60000 px is over"},
        {"a progressive JPEG of 1000 scans", jpegOfScans(1000), "over 100 JPEG scans"},
        {"a JPEG with a second, larger frame header", jpegWithTwoFrames(), "more than one JPEG frame header"},
    };
}

} // namespace lying_pictures
