#pragma once

// Pictures whose headers lie, as a hostile peer would send them, and the honest ones they are
// built from. Each is a few bytes: what matters is what its header claims.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>
#include <QString>

#include <algorithm>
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

// A JPEG written by hand: a frame header of the components' sampling and the scans given, each
// coded as blocks of nothing (or left without data, which the reader fills with zeros to the end of
// the scan). Its bytes are few; what it costs to decode is what its scans cover.
struct JpegComponent {
    int h = 1;
    int v = 1;
};

struct JpegScan {
    std::vector<int> components; // indexes into the frame's
    int ss = 0;
    int se = 63;
    int ah = 0;
    int al = 0;
    bool coded = true;
};

// Bits, first bit highest, with a zero stuffed after each 0xFF byte as in a scan's coded data.
class JpegBits {
public:
    void put(quint32 bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            _byte = (_byte << 1) | ((bits >> i) & 1u);
            if (++_filled == 8) flushByte();
        }
    }
    QByteArray finish() {
        while (_filled != 0)
            put(1, 1);
        return _bytes;
    }

private:
    void flushByte() {
        _bytes += char(_byte);
        if (_byte == 0xFF) _bytes += '\0';
        _byte = 0;
        _filled = 0;
    }
    QByteArray _bytes;
    quint32 _byte = 0;
    int _filled = 0;
};

inline QByteArray jpegSegment(quint8 marker, const QByteArray& data) {
    QByteArray bytes(2, '\xFF');
    bytes[1] = char(marker);
    bytes += char((data.size() + 2) >> 8);
    bytes += char((data.size() + 2) & 0xFF);
    return bytes + data;
}

inline qint64 ceilDiv(qint64 a, qint64 b) {
    return (a + b - 1) / b;
}

inline QByteArray handWrittenJpeg(QSize size, const std::vector<JpegComponent>& components,
                                  const std::vector<JpegScan>& scans, bool progressive) {
    int hMax = 1;
    int vMax = 1;
    for (const JpegComponent& c : components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    QByteArray bytes("\xFF\xD8", 2);
    bytes += jpegSegment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray frame;
    frame += '\x08';
    frame += char(size.height() >> 8);
    frame += char(size.height() & 0xFF);
    frame += char(size.width() >> 8);
    frame += char(size.width() & 0xFF);
    frame += char(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        frame += char(i + 1);
        frame += char((components[i].h << 4) | components[i].v);
        frame += '\0';
    }
    bytes += jpegSegment(progressive ? 0xC2 : 0xC0, frame);
    // DC: category 0 is "0". AC: end of block is "0", a run of 16384 + 14 bits of blocks "10".
    QByteArray dc("\x00\x01", 2);
    dc += QByteArray(15, '\0') + QByteArray(1, '\0');
    QByteArray ac("\x10\x01\x01", 3);
    ac += QByteArray(14, '\0') + QByteArray("\x00\xE0", 2);
    bytes += jpegSegment(0xC4, dc + ac);
    for (const JpegScan& scan : scans) {
        QByteArray header;
        header += char(scan.components.size());
        for (const int c : scan.components)
            header += char(c + 1), header += '\0';
        header += char(scan.ss);
        header += char(scan.se);
        header += char((scan.ah << 4) | scan.al);
        bytes += jpegSegment(0xDA, header);
        if (!scan.coded) continue;
        // The blocks the scan covers: one component's own, or whole MCUs of several.
        qint64 blocks = 0;
        if (scan.components.size() == 1) {
            const JpegComponent& c = components[std::size_t(scan.components.front())];
            blocks = ceilDiv(ceilDiv(qint64(size.width()) * c.h, hMax), 8) *
                     ceilDiv(ceilDiv(qint64(size.height()) * c.v, vMax), 8);
        } else {
            qint64 perMcu = 0;
            for (const int c : scan.components)
                perMcu += components[std::size_t(c)].h * components[std::size_t(c)].v;
            blocks = ceilDiv(size.width(), 8 * hMax) * ceilDiv(size.height(), 8 * vMax) * perMcu;
        }
        JpegBits bits;
        if (scan.ss == 0 && scan.se == 0) {
            for (qint64 i = 0; i < blocks; ++i)
                bits.put(0, 1); // a DC difference of 0, or a refining bit of 0
        } else if (!progressive) {
            for (qint64 i = 0; i < blocks; ++i)
                bits.put(0, 2); // DC difference 0, end of block
        } else {
            for (qint64 left = blocks; left > 0; left -= 32767)
                bits.put(0x2, 2), bits.put(0x3FFF, 14); // a run of 32767 empty blocks
        }
        bytes += bits.finish();
    }
    return bytes + QByteArray("\xFF\xD9", 2);
}

// A baseline 4:2:0 frame in three scans of one component each, with no data: the reader keeps the
// whole frame's coefficients between the scans.
inline QByteArray jpegOfThreeComponentScans(QSize size) {
    return handWrittenJpeg(size, {{2, 2}, {1, 1}, {1, 1}},
                           {{{0}, 0, 63, 0, 0, false}, {{1}, 0, 63, 0, 0, false}, {{2}, 0, 63, 0, 0, false}}, false);
}

// A progressive gray picture: its DC, one AC scan, and refinements to make the scans given.
inline QByteArray jpegOfRefinements(QSize size, int scans) {
    std::vector<JpegScan> script{{{0}, 0, 0, 0, 1}, {{0}, 1, 63, 0, 1}};
    while (int(script.size()) < scans)
        script.push_back({{0}, 1, 63, 1, 0});
    return handWrittenJpeg(size, {{1, 1}}, script, true);
}

// A baseline colour picture read one component a scan, round and round, without data.
inline QByteArray jpegOfSequentialScans(QSize size, int scans) {
    std::vector<JpegScan> script;
    for (int i = 0; i < scans; ++i)
        script.push_back({{i % 3}, 0, 63, 0, 0, false});
    return handWrittenJpeg(size, {{1, 1}, {1, 1}, {1, 1}}, script, false);
}

// The JPEG with bytes put after its frame header that the reader steps over, where a walk that
// stopped at them would lose the scans after them.
inline QByteArray jpegWithAfterItsFrame(QByteArray jpeg, const QByteArray& inserted) {
    const qsizetype at = jpegFrameHeader(jpeg);
    const qsizetype end = at + ((quint8(jpeg[at]) << 8) | quint8(jpeg[at + 1]));
    return jpeg.insert(end, inserted);
}

// The JPEG cut after its first scan header's component: the reader is fed end-of-image markers past
// the end and reads the rest of the header from them.
inline QByteArray jpegCutInItsFirstScanHeader(const QByteArray& jpeg) {
    return jpeg.left(jpeg.indexOf("\xFF\xDA") + 7);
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
        // Read whole into their coefficients, 400 MB for a few hundred bytes, or scan after scan over
        // them, seconds of a worker.
        {"a baseline 16384 x 8192 JPEG of three one-component scans", jpegOfThreeComponentScans(QSize(16384, 8192)),
         "16384 x 8192 px"},
        {"the same behind a stuffed zero whose bytes read as a length past the end",
         jpegWithAfterItsFrame(jpegOfThreeComponentScans(QSize(16384, 8192)), QByteArray("\xFF\x00\x7F\xFF", 4)),
         "16384 x 8192 px"},
        {"the same cut short in its first scan header, which reads on into the end",
         jpegCutInItsFirstScanHeader(jpegOfThreeComponentScans(QSize(16384, 8192))), "16384 x 8192 px"},
        {"the same behind a segment whose length cannot hold itself",
         jpegWithAfterItsFrame(jpegOfThreeComponentScans(QSize(16384, 8192)), QByteArray("\xFF\xE1\x00\x01\x7F", 5)),
         "16384 x 8192 px"},
        {"a progressive 8192 x 8192 JPEG of 100 scans", jpegOfRefinements(QSize(8192, 8192), 100), "8192 x 8192 px"},
        {"a progressive 4096 x 4096 JPEG of 100 scans", jpegOfRefinements(QSize(4096, 4096), 100),
         "its 100 JPEG scans of 4096 x 4096 px are too much decoding work"},
        {"a baseline 4096 x 2048 JPEG of 100 scans", jpegOfSequentialScans(QSize(4096, 2048), 100),
         "its 100 JPEG scans of 4096 x 2048 px are too much decoding work"},
    };
}

} // namespace lying_pictures
