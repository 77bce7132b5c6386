// The text parsers that read what servers, devices and users type: sky coordinates, setup ids and
// relay addresses, base64 and hex, percent-encoding, DateTime texts, the fixed number formats and
// the device's capture status.
// The first byte picks the parser, the rest is its text (UTF-8) or its number's bytes. Where a
// parser has an inverse, the round trip must hold.

#include "fuzz_support.h"

#include "accounts/korvo_relay.h"
#include "accounts/online_setup.h"
#include "astronomy/sky_coord_parse.h"
#include "device/vantrel_capture_status.h"
#include "models/small_body.h"
#include "platform/byte_codec.h"
#include "platform/date_time.h"
#include "platform/formats.h"

#include <QUrl>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

double doubleOf(const QByteArray& bytes) {
    quint64 bits = 0;
    std::memcpy(&bits, bytes.constData(), std::min<size_t>(sizeof bits, size_t(bytes.size())));
    return std::bit_cast<double>(bits);
}

qint64 integerOf(const QByteArray& bytes) {
    quint64 bits = 0;
    std::memcpy(&bits, bytes.constData(), std::min<size_t>(sizeof bits, size_t(bytes.size())));
    return qint64(bits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const QByteArray bytes = input.rest();
    const QString text = QString::fromUtf8(bytes);

    switch (which % 13) {
    case 0: {
        if (const auto ra = SkyCoordParse::raHours(text)) fuzz::check(std::isfinite(*ra));
        if (const auto dec = SkyCoordParse::decDegrees(text)) fuzz::check(std::isfinite(*dec));
        break;
    }
    case 1: {
        (void)isValidSetupId(text);
        if (const auto setup = KorvoRelay::setupOf(text)) (void)isValidSetupId(*setup);
        break;
    }
    case 2: {
        if (const auto decoded = base64Decode(text)) fuzz::check(base64Decode(base64Encode(*decoded)) == decoded);
        if (const auto decoded = base64UrlDecode(text)) fuzz::check(base64UrlDecode(base64UrlEncode(*decoded)) == decoded);
        fuzz::check(base64Decode(base64Encode(bytes)) == bytes);
        fuzz::check(base64UrlDecode(base64UrlEncode(bytes)) == bytes);
        break;
    }
    case 3: {
        if (const auto decoded = hexDecode(text)) fuzz::check(hexDecode(hexEncode(*decoded)) == decoded);
        fuzz::check(hexDecode(hexEncode(bytes)) == bytes);
        break;
    }
    case 4: {
        const QString encoded = percentEncodeComponent(text);
        for (const QChar c : encoded) fuzz::check(c.unicode() < 0x80);
        // Text without lone surrogates comes back whole.
        if (QString::fromUtf8(text.toUtf8()) == text)
            fuzz::check(QUrl::fromPercentEncoding(encoded.toLatin1()) == text);
        break;
    }
    case 5: {
        if (const auto parsed = DateTime::tryParse(text)) {
            fuzz::check(parsed->isInRange());
            const auto again = DateTime::tryParse(parsed->toUtc().toIso8601String());
            fuzz::check(again.has_value() && *again == *parsed);
        }
        break;
    }
    case 6: {
        const double value = doubleOf(bytes);
        const QString shortest = formatShortestDouble(value);
        if (std::isfinite(value)) {
            bool ok = false;
            const double back = shortest.toDouble(&ok);
            fuzz::check(ok && (back == value || (value == 0 && back == 0)));
        }
        (void)toFixed(value, int(bytes.size() > 8 ? quint8(bytes[8]) : 2) - 4);
        break;
    }
    case 7: {
        const double value = doubleOf(bytes);
        (void)roundHalfAwayFromZero(value);
        (void)roundHalfAwayFromZero(value, int(bytes.size() > 8 ? qint8(bytes[8]) : 2));
        break;
    }
    case 8: {
        const qint64 value = integerOf(bytes);
        const int width = bytes.size() > 8 ? quint8(bytes[8]) % 40 : 1;
        fuzz::check(zeroPadded(value, width).toLongLong() == value || value == std::numeric_limits<qint64>::min());
        fuzz::check(formatHex(quint64(value), width).toULongLong(nullptr, 16) == quint64(value));
        break;
    }
    case 9: {
        (void)SmallBody::parsePgcQuery(text);
        (void)SmallBody::isPgcPrefix(text);
        break;
    }
    case 10: {
        const std::optional<QString> strict = decodeUtf8Strict(bytes);
        const QString lenient = decodeUtf8Lenient(bytes);
        if (strict) fuzz::check(*strict == lenient && encodeUtf8(*strict) == bytes);
        break;
    }
    case 12: {
        // The device's capture status: a report has its four figures, and a figure that is no
        // integer fails cleanly.
        qsizetype fields = 0;
        if (const auto report = CaptureStatusReport::parse(text, &fields)) {
            fuzz::check(report->fields.size() >= 4 && report->clock == report->fields.front());
            fuzz::check(report->dslrPreviewNumber.has_value() == report->ccdPreviewNumber.has_value());
            try {
                (void)report->shutterSeconds();
                (void)report->frameCount();
                (void)report->intervalSeconds();
            } catch (const std::exception&) {
            }
        } else {
            fuzz::check(fields < 4);
        }
        break;
    }
    default: {
        // Local-time text: every device zone rule path is reached through the fields.
        if (const auto parsed = DateTime::tryParse(text)) (void)parsed->toLocal().fields();
        break;
    }
    }
    return 0;
}
