/*
 * Scripts the guider commands of the shared fake server and builds the payloads they return. Each
 * method here that takes a script hands the server a reply function, which runs later, once per
 * request. Those functions capture values or shared pointers and not the FakeGuider, so they keep
 * working after it is gone. A reply of nullopt leaves the request unanswered.
 */
#include "support/fake_guider.h"

#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"

#include <QBuffer>
#include <QImage>

#include <memory>

std::shared_ptr<FakeGuider::Frames> FakeGuider::serveFrames() {
    auto frames = std::make_shared<Frames>();
    _server.setReply(vantrelCode(VantrelCommands::GET_IMAGE), [frames](const QByteArray& request) -> std::optional<QByteArray> {
        // Read at request time, so a changed value shows in the next frame. Only the low eight
        // bits count: 257 paints the same picture as 1.
        const char pixel = char(frames->value);
        if (request == QByteArray(1, '\x01')) return fullFrame(pixel);
        if (request == QByteArray(1, '\x02')) return quarterFrame(pixel);
        // Nine bytes are the selector plus four 16-bit fields, so the reads below stay inside the
        // request.
        if (request.size() == 9 && request[0] == '\x03' && frames->answerPickBox) {
            ByteReader reader(request);
            reader.skip(1);
            const int x = reader.u16();
            const int y = reader.u16();
            const int width = reader.u16();
            const int height = reader.u16();
            return pickBox(x, y, width, height, pixel);
        }
        return std::nullopt;
    });
    return frames;
}

void FakeGuider::statusSequence(int code, QList<quint16> statuses, QByteArray suffix) {
    // The counter is shared, so copies of the reply function advance one sequence.
    auto next = std::make_shared<int>(0);
    _server.setReply(code, [statuses, suffix, next](const QByteArray&) -> std::optional<QByteArray> {
        // Must come first: with an empty list the index below would be -1.
        if (statuses.isEmpty()) return std::nullopt;
        // With three statuses, the fifth request has *next at 4 and is clamped to index 2.
        const quint16 status = statuses[std::min<qsizetype>(*next, statuses.size() - 1)];
        ++*next;
        ByteWriter writer;
        writer.u16(status).bytes(suffix);
        return writer.take();
    });
}

void FakeGuider::guideStatus(bool guiding) {
    _server.setReply(vantrelCode(VantrelCommands::GET_GUIDE_STATUS), [guiding](const QByteArray&) {
        return std::optional<QByteArray>(QByteArray(2, guiding ? '\xFF' : '\0'));
    });
}

void FakeGuider::otaReply(std::optional<quint8> code) {
    _server.setReply(vantrelCode(VantrelCommands::MOUNT_OTA), [code](const QByteArray&) -> std::optional<QByteArray> {
        if (!code) return std::nullopt;
        return QByteArray(1, char(*code));
    });
}

// An 8-byte header, then one byte per pixel: a 32 x 32 box makes 8 + 1024 = 1032 bytes.
QByteArray FakeGuider::pickBox(int x, int y, int width, int height, char value) {
    ByteWriter writer;
    writer.u16(quint16(x)).u16(quint16(y)).u16(quint16(width)).u16(quint16(height));
    writer.bytes(QByteArray(qsizetype(width) * height, value));
    return writer.take();
}

// The payload grows with its optional parts: 8 bytes alone, 12 with a star, 14 with a dither state
// as well. secondsLeft is written only together with a star.
QByteArray FakeGuider::drift(quint16 ra, quint16 dec, quint16 raMs, quint16 decMs, std::optional<GuideStarState> star,
                             quint16 secondsLeft, std::optional<quint16> ditherState) {
    ByteWriter writer;
    writer.u16(ra).u16(dec).u16(raMs).u16(decMs);
    if (star) writer.u16(guideStarStateToWire(*star)).u16(secondsLeft);
    if (ditherState) writer.u16(*ditherState);
    return writer.take();
}

QByteArray FakeGuider::colourJpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes;
}
