#include "platform/incoming_image_decode.h"

#include "platform/byte_codec.h"
#include "platform/debug_log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <array>
#include <optional>
#include <variant>

namespace {

enum class PictureFormat { png, jpeg, gif };

// What a picture's own header says, read without the image reader: the size the reader will
// allocate, and what decoding it costs besides.
struct PictureHeader {
    PictureFormat format = PictureFormat::png;
    QSize size;
    int bytesPerPixel = 4;     // of the decoded picture
    qint64 workBytes = 0;      // held while decoding besides the picture
    bool decodedWhole = false; // read at full size before any reduction
    int scans = 0;
    bool severalScans = false; // a JPEG read whole into its coefficients first
    qint64 scanBlocks = 0;     // the blocks its scans cover, all told
};

// Why a picture is not decoded, and whether it is a refusal to log.
struct Rejection {
    IncomingImageOutcome outcome;
    QString reason;
};

Rejection undecodablePicture(const QString& reason) {
    return {IncomingImageOutcome::undecodable, reason};
}

Rejection refusedPicture(const QString& reason) {
    return {IncomingImageOutcome::refused, reason};
}

QString pictureSizeText(QSize size) {
    return QStringLiteral("%1 x %2 px").arg(size.width()).arg(size.height());
}

QString pictureMebibytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024));
}

// The PNG signature and its first chunk, which must be IHDR.
std::variant<PictureHeader, Rejection> readPngHeader(QByteArrayView bytes) {
    ByteReader reader(bytes, Endian::Big);
    reader.skip(8);
    reader.skip(4); // the chunk's length
    const QByteArrayView type = reader.bytes(4);
    const quint32 width = reader.u32();
    const quint32 height = reader.u32();
    const quint8 depth = reader.u8();
    if (!reader.ok()) return undecodablePicture(QStringLiteral("its PNG header is cut short"));
    if (type != QByteArrayView("IHDR")) return undecodablePicture(QStringLiteral("its PNG header does not come first"));
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return refusedPicture(QStringLiteral("its PNG header gives %1 x %2 px").arg(width).arg(height));
    PictureHeader header;
    header.format = PictureFormat::png;
    header.size = QSize(int(width), int(height));
    header.bytesPerPixel = depth == 16 ? 8 : 4;
    header.decodedWhole = true;
    return header;
}

// The GIF's logical screen: the reader draws the first image onto a picture of that size.
std::variant<PictureHeader, Rejection> readGifHeader(QByteArrayView bytes) {
    ByteReader reader(bytes, Endian::Little);
    reader.skip(6);
    const quint16 width = reader.u16();
    const quint16 height = reader.u16();
    if (!reader.ok()) return undecodablePicture(QStringLiteral("its GIF header is cut short"));
    PictureHeader header;
    header.format = PictureFormat::gif;
    header.size = QSize(width, height);
    header.decodedWhole = true;
    return header;
}

// A shape's parts left as they are: the whole picture, at its own size.
bool shapeWantsClip(const QRect& clip) {
    return clip != QRect();
}

bool shapeWantsSize(QSize size) {
    return size != QSize();
}

QSize pictureShapeSize(const IncomingImageShape& shape, QSize whole) {
    return shapeWantsSize(shape.size) ? shape.size : shapeWantsClip(shape.clip) ? shape.clip.size() : whole;
}

bool isJpegFrameHeader(quint8 marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

qint64 ceilDivide(qint64 a, qint64 b) {
    return (a + b - 1) / b;
}

// The JPEG reader's limits: past them it gives up at the header.
constexpr int kMaxJpegComponents = 10;
constexpr int kMaxJpegComponentsInScan = 4;
// A coefficient block: 64 coefficients of two bytes.
constexpr qint64 kJpegBlockBytes = 128;

// What the JPEG reader makes of a frame header: each component's blocks, by its sampling.
struct JpegFrame {
    QSize size;
    int components = 0;
    bool progressive = false;
    std::array<quint8, kMaxJpegComponents> ids{};
    std::array<int, kMaxJpegComponents> h{};
    std::array<int, kMaxJpegComponents> v{};
    int hMax = 1;
    int vMax = 1;

    qint64 widthInBlocks(int c) const { return ceilDivide(qint64(size.width()) * h[c], qint64(hMax) * 8); }
    qint64 heightInBlocks(int c) const { return ceilDivide(qint64(size.height()) * v[c], qint64(vMax) * 8); }
    // The reader keeps every coefficient of a frame of several scans, rounded up to whole MCUs.
    qint64 coefficientBytes() const {
        qint64 blocks = 0;
        for (int c = 0; c < components; ++c)
            blocks += ceilDivide(widthInBlocks(c), h[c]) * h[c] * ceilDivide(heightInBlocks(c), v[c]) * v[c];
        return blocks * kJpegBlockBytes;
    }
};

std::variant<JpegFrame, Rejection> readJpegFrame(ByteReader& segment, quint8 marker) {
    JpegFrame frame;
    segment.u8(); // sample precision
    const int height = segment.u16();
    const int width = segment.u16();
    frame.components = segment.u8();
    if (!segment.ok()) return undecodablePicture(QStringLiteral("its JPEG frame header is cut short"));
    if (frame.components < 1 || frame.components > kMaxJpegComponents)
        return undecodablePicture(QStringLiteral("its JPEG frame has %1 components").arg(frame.components));
    for (int c = 0; c < frame.components; ++c) {
        frame.ids[c] = segment.u8();
        const quint8 sampling = segment.u8();
        segment.u8(); // quantisation table
        frame.h[c] = sampling >> 4;
        frame.v[c] = sampling & 0x0F;
        if (frame.h[c] < 1 || frame.h[c] > 4 || frame.v[c] < 1 || frame.v[c] > 4)
            return undecodablePicture(QStringLiteral("its JPEG frame gives a sampling of %1").arg(sampling, 2, 16));
        frame.hMax = std::max(frame.hMax, frame.h[c]);
        frame.vMax = std::max(frame.vMax, frame.v[c]);
    }
    if (!segment.ok()) return undecodablePicture(QStringLiteral("its JPEG frame header is cut short"));
    frame.size = QSize(width, height);
    frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    return frame;
}

// The blocks one scan covers: one component's own, or whole MCUs of several. A scan the reader
// would stop at is undecodable.
std::variant<qint64, Rejection> readJpegScanBlocks(ByteReader& segment, const JpegFrame& frame, int& components) {
    components = segment.u8();
    if (!segment.ok() || components < 1 || components > kMaxJpegComponentsInScan)
        return undecodablePicture(QStringLiteral("its JPEG scan header names %1 components").arg(components));
    qint64 blocksPerMcu = 0;
    int single = 0;
    for (int i = 0; i < components; ++i) {
        const quint8 id = segment.u8();
        segment.u8(); // entropy tables
        const auto found = std::find(frame.ids.begin(), frame.ids.begin() + frame.components, id);
        if (!segment.ok() || found == frame.ids.begin() + frame.components)
            return undecodablePicture(QStringLiteral("its JPEG scan names a component its frame has not"));
        single = int(found - frame.ids.begin());
        blocksPerMcu += frame.h[single] * frame.v[single];
    }
    const quint8 start = segment.u8();
    const quint8 end = segment.u8();
    segment.u8(); // successive approximation
    if (!segment.ok()) return undecodablePicture(QStringLiteral("its JPEG scan header is cut short"));
    // A baseline reader only warns of a spectral range other than the whole.
    if (frame.progressive && (start > end || end > 63))
        return undecodablePicture(QStringLiteral("its JPEG scan's spectral range is out of range"));
    if (components == 1) return frame.widthInBlocks(single) * frame.heightInBlocks(single);
    return ceilDivide(frame.size.width(), qint64(frame.hMax) * 8) *
           ceilDivide(frame.size.height(), qint64(frame.vMax) * 8) * blocksPerMcu;
}

// Where a scan's coded data ends: at the next marker, 0xFF not followed by a stuffed zero or a
// restart.
qsizetype endOfJpegScanData(QByteArrayView bytes, qsizetype at) {
    while (true) {
        at = bytes.indexOf('\xFF', at);
        if (at < 0 || at + 1 >= bytes.size()) return bytes.size();
        const quint8 next = quint8(bytes[at + 1]);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;
            continue;
        }
        if (next == 0xFF) {
            ++at;
            continue;
        }
        return at;
    }
}

// The bytes from a segment cut short on: what is left, then the end of image marker (0xFF 0xD9) that
// the picture reader feeds the JPEG reader past the end, over and over, as far as any length reads.
QByteArray pastTheEndOfAJpeg(QByteArrayView rest) {
    QByteArray padded = rest.toByteArray();
    padded.reserve(rest.size() + 2 + 0xFFFF);
    for (int i = 0; i < 2 + 0xFFFF; ++i)
        padded += char(i % 2 == 0 ? 0xFF : 0xD9);
    return padded;
}

// Walks the JPEG's markers as the JPEG reader does, never trusting it to say what they hold: its
// one frame header (size, components and their sampling, progressive or not) and each scan (its
// components and the blocks it covers), stepping over each scan's coded data. A frame of more than
// one scan is read whole into its coefficients before the first row comes out, each scan over the
// blocks it covers.
std::variant<PictureHeader, Rejection> readJpegHeader(QByteArrayView bytes) {
    PictureHeader header;
    header.format = PictureFormat::jpeg;
    std::optional<JpegFrame> frame;
    bool severalScans = false;
    qsizetype at = 2;
    while (at < bytes.size()) {
        // Stray bytes before a marker are stepped over, as the JPEG reader does.
        at = bytes.indexOf('\xFF', at);
        if (at < 0) break;
        while (at < bytes.size() && quint8(bytes[at]) == 0xFF)
            ++at; // fill bytes
        if (at >= bytes.size()) break;
        const quint8 marker = quint8(bytes[at++]);
        if (marker == 0xD9) break; // end of image
        // A stuffed zero outside a scan is stray bytes to the reader, no marker of a length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // A segment cut short by the end of the bytes reads on into the end of image the reader is
        // fed past them, and is the last.
        QByteArrayView rest = bytes.sliced(at);
        QByteArray padded;
        const bool cutShort = rest.size() < 2 || ((quint8(rest[0]) << 8) | quint8(rest[1])) > rest.size();
        if (cutShort) {
            padded = pastTheEndOfAJpeg(rest);
            rest = padded;
        }
        const int length = (quint8(rest[0]) << 8) | quint8(rest[1]);
        if (length < 2) {
            at += 2; // the reader steps over a length that cannot hold itself and reads on
            if (cutShort) break;
            continue;
        }
        ByteReader fields(rest.sliced(2, length - 2), Endian::Big);
        at = cutShort ? bytes.size() : at + length;
        if (isJpegFrameHeader(marker)) {
            if (frame) return refusedPicture(QStringLiteral("it holds more than one JPEG frame header"));
            std::variant<JpegFrame, Rejection> read = readJpegFrame(fields, marker);
            if (const Rejection* rejection = std::get_if<Rejection>(&read)) return *rejection;
            frame = std::get<JpegFrame>(read);
            header.size = frame->size;
            continue;
        }
        if (marker != 0xDA) continue;
        if (!frame) return undecodablePicture(QStringLiteral("its JPEG scan comes before its frame header"));
        if (++header.scans > kMaxJpegScans)
            return refusedPicture(QStringLiteral("it holds over %1 JPEG scans").arg(kMaxJpegScans));
        int components = 0;
        const std::variant<qint64, Rejection> blocks = readJpegScanBlocks(fields, *frame, components);
        if (const Rejection* rejection = std::get_if<Rejection>(&blocks)) return *rejection;
        header.scanBlocks += std::get<qint64>(blocks);
        // A first scan of fewer than all components is as good as a promise of more.
        if (header.scans > 1 || components < frame->components) severalScans = true;
        if (at < bytes.size()) at = endOfJpegScanData(bytes, at);
    }
    if (!frame) return undecodablePicture(QStringLiteral("it holds no JPEG frame header"));
    header.severalScans = severalScans || frame->progressive;
    if (header.severalScans) header.workBytes = frame->coefficientBytes();
    return header;
}

std::variant<PictureHeader, Rejection> readPictureHeader(QByteArrayView bytes) {
    if (bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n"))) return readPngHeader(bytes);
    if (bytes.startsWith(QByteArrayView("\xFF\xD8\xFF"))) return readJpegHeader(bytes);
    if (bytes.startsWith(QByteArrayView("GIF87a")) || bytes.startsWith(QByteArrayView("GIF89a")))
        return readGifHeader(bytes);
    return undecodablePicture(QStringLiteral("it is not a PNG, JPEG or GIF picture"));
}

std::optional<Rejection> checkPictureHeader(const PictureHeader& header, const IncomingImageUse& use) {
    const QSize size = header.size;
    if (size.width() <= 0 || size.height() <= 0)
        return refusedPicture(QStringLiteral("its header gives a side of 0 px (%1)").arg(pictureSizeText(size)));
    if (size.width() > use.maxSide || size.height() > use.maxSide)
        return refusedPicture(QStringLiteral("%1 is over %2 px a side").arg(pictureSizeText(size)).arg(use.maxSide));
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > use.maxPixels)
        return refusedPicture(QStringLiteral("%1 is over %2 pixels").arg(pictureSizeText(size)).arg(use.maxPixels));
    if (header.severalScans && header.workBytes > kMaxJpegCoefficientBytes)
        return refusedPicture(QStringLiteral("decoding %1 would take over %2 MiB")
                                  .arg(pictureSizeText(size), pictureMebibytes(kMaxJpegCoefficientBytes)));
    const qint64 whole = header.decodedWhole ? pixels * header.bytesPerPixel : 0;
    if (whole + header.workBytes > kMaxImageDecodeBytes)
        return refusedPicture(QStringLiteral("decoding %1 would take over %2 MiB")
                                  .arg(pictureSizeText(size), pictureMebibytes(kMaxImageDecodeBytes)));
    if (header.severalScans && header.scanBlocks > kMaxJpegScanBlocks)
        return refusedPicture(QStringLiteral("its %1 JPEG scans of %2 are too much decoding work")
                                  .arg(header.scans)
                                  .arg(pictureSizeText(size)));
    if (use.jpegOnly && header.format != PictureFormat::jpeg)
        return refusedPicture(QStringLiteral("it is a %1 picture where a JPEG is expected")
                                  .arg(QLatin1String(header.format == PictureFormat::png ? "PNG" : "GIF")));
    return std::nullopt;
}

std::optional<Rejection> checkPictureShape(const IncomingImageShape& shape, const PictureHeader& header) {
    const QRect whole(QPoint(0, 0), header.size);
    if (shapeWantsClip(shape.clip) && (shape.clip.isEmpty() || !whole.contains(shape.clip)))
        return refusedPicture(
            QStringLiteral("the part asked for lies outside its %1").arg(pictureSizeText(header.size)));
    if (shapeWantsSize(shape.size) && shape.size.isEmpty())
        return refusedPicture(QStringLiteral("the size asked for, %1, is empty").arg(pictureSizeText(shape.size)));
    const QSize out = pictureShapeSize(shape, header.size);
    if (qint64(out.width()) * out.height() * header.bytesPerPixel > kMaxImageDecodeBytes)
        return refusedPicture(QStringLiteral("a decoded picture of %1 would take over %2 MiB")
                                  .arg(pictureSizeText(out), pictureMebibytes(kMaxImageDecodeBytes)));
    return std::nullopt;
}

const char* pictureReaderFormat(PictureFormat format) {
    switch (format) {
    case PictureFormat::png:
        return "png";
    case PictureFormat::jpeg:
        return "jpeg";
    case PictureFormat::gif:
        return "gif";
    }
    return "png";
}

// A refusal's one line; from a worker it is posted to the event loop, which alone writes the log.
void logPictureRefusal(const IncomingImageUse& use, const QString& reason) {
    const QString line = QString::fromLatin1(use.name) + QStringLiteral(": picture refused: ") + reason;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return; // no event loop, no log to keep it
    if (QThread::currentThread() == app->thread()) {
        addDebugMessage(line);
        return;
    }
    QMetaObject::invokeMethod(
        app, [line] { addDebugMessage(line); }, Qt::QueuedConnection);
}

IncomingImage rejectedPicture(const IncomingImageUse& use, QSize whole, const Rejection& rejection) {
    if (rejection.outcome == IncomingImageOutcome::refused) logPictureRefusal(use, rejection.reason);
    return {rejection.outcome, QImage(), whole, rejection.reason};
}

} // namespace

namespace IncomingImageDecode {

IncomingImage decode(const QByteArray& bytes, const IncomingImageUse& use, const IncomingImagePlan& plan) {
    const std::variant<PictureHeader, Rejection> read = readPictureHeader(bytes);
    if (const Rejection* rejection = std::get_if<Rejection>(&read)) return rejectedPicture(use, QSize(), *rejection);
    const PictureHeader& header = std::get<PictureHeader>(read);
    if (const std::optional<Rejection> rejection = checkPictureHeader(header, use))
        return rejectedPicture(use, header.size, *rejection);

    IncomingImageShape shape;
    if (plan) {
        const std::optional<IncomingImageShape> planned = plan(header.size);
        if (!planned) return {IncomingImageOutcome::unwanted, QImage(), header.size, QString()};
        shape = *planned;
    }
    if (const std::optional<Rejection> rejection = checkPictureShape(shape, header))
        return rejectedPicture(use, header.size, *rejection);

    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return rejectedPicture(use, header.size, undecodablePicture(QStringLiteral("unreadable")));
    QImageReader reader(&buffer, pictureReaderFormat(header.format));
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    // At or above this quality the JPEG reader scales by averaging, not by dropping pixels.
    reader.setQuality(75);
    if (shapeWantsClip(shape.clip)) reader.setClipRect(shape.clip);
    if (shapeWantsSize(shape.size)) reader.setScaledSize(shape.size);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return rejectedPicture(use, header.size,
                               undecodablePicture(QStringLiteral("it does not decode: ") + reader.errorString()));

    const QSize expected = pictureShapeSize(shape, header.size);
    if (image.size() != expected)
        return rejectedPicture(use, header.size,
                               refusedPicture(QStringLiteral("it decoded to %1 where its header gave %2")
                                                  .arg(pictureSizeText(image.size()), pictureSizeText(expected))));
    return {IncomingImageOutcome::decoded, std::move(image), header.size, QString()};
}

IncomingImagePlan covering(QSize box) {
    return [box](QSize whole) -> std::optional<IncomingImageShape> {
        if (box.isEmpty() || whole.width() <= box.width() || whole.height() <= box.height())
            return IncomingImageShape{};
        const QSize size = whole.scaled(box, Qt::KeepAspectRatioByExpanding);
        return IncomingImageShape{QRect(), size.boundedTo(whole).expandedTo(QSize(1, 1))};
    };
}

IncomingImagePlan within(QSize box) {
    return [box](QSize whole) -> std::optional<IncomingImageShape> {
        if (box.isEmpty() || (whole.width() <= box.width() && whole.height() <= box.height()))
            return IncomingImageShape{};
        return IncomingImageShape{QRect(), whole.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))};
    };
}

} // namespace IncomingImageDecode
