/*
 * Converts between QString's UTF-16 and UTF-8, Latin-1 or ASCII bytes, and builds fixed-width text
 * fields. One decoder serves both the lenient and the strict form, which differ in whether a
 * malformed sequence becomes U+FFFD or ends the decoding. The field functions stack on
 * encodeUtf8(): the prefix function cuts its output at a character boundary, and the field
 * function pads that with zeros. A leading byte order mark is decoded like any other character,
 * not removed.
 */
#include "platform/byte_codec.h"

#include <algorithm>

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes UTF-8 into UTF-16; returns false at the first malformed sequence when strict.
bool decodeUtf8(QByteArrayView bytes, QString& out, bool strict) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // UTF-16 never needs more units than UTF-8 has bytes.
    out.resize(n);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    qsizetype o = 0;
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            dst[o++] = b;
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t cp = 0;
        // Bytes that cannot start a sequence (0x80 to 0xC1 and 0xF5 upward) match no branch, keep
        // length 0 and count as malformed by themselves.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            cp = b & 0x0F;
            if (b == 0xE0) low = 0xA0;   // overlong
            if (b == 0xED) high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            cp = b & 0x07;
            if (b == 0xF0) low = 0x90;   // overlong
            if (b == 0xF4) high = 0x8F;  // above U+10FFFF
        }
        // Counts the lead byte and the continuation bytes accepted so far. On an error just these
        // are skipped, and the offending byte is looked at again as a start: E2 82 41 gives one
        // U+FFFD and then "A".
        int taken = 1;
        bool complete = length > 0;
        for (; complete && taken < length; ++taken) {
            if (i + taken >= n) {
                complete = false;
                break;
            }
            const unsigned char c = p[i + taken];
            // Only the first continuation byte has a narrowed range; the later ones may be
            // anything from 0x80 to 0xBF.
            const unsigned char lo = taken == 1 ? low : 0x80;
            const unsigned char hi = taken == 1 ? high : 0xBF;
            if (c < lo || c > hi) {
                complete = false;
                break;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!complete) {
            if (strict) return false;
            dst[o++] = kReplacement;
            i += taken;
            continue;
        }
        i += length;
        // Two units for four bytes, so the output still fits the size set at the start.
        if (cp >= 0x10000) {
            dst[o++] = QChar::highSurrogate(cp);
            dst[o++] = QChar::lowSurrogate(cp);
        } else {
            dst[o++] = static_cast<char16_t>(cp);
        }
    }
    out.truncate(o);
    return true;
}

// Writes one byte per code point, `fallback` for those above `max`.
QByteArray encodeNarrow(QStringView text, char32_t max) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A surrogate pair is one code point, so its second half is skipped and the pair yields a
        // single '?'. The first half is already above any max used here.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) ++i;
        out.append(c <= max ? static_cast<char>(c) : '?');
    }
    return out;
}

}  // namespace

QString decodeUtf8Lenient(QByteArrayView bytes) {
    QString out;
    decodeUtf8(bytes, out, false);
    return out;
}

// Without a zero byte the whole input is the text; with one at the start the result is empty.
QString textUpToZero(QByteArrayView bytes) {
    const qsizetype end = bytes.indexOf('\0');
    return decodeUtf8Lenient(end < 0 ? bytes : bytes.first(end));
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    QString out;
    if (!decodeUtf8(bytes, out, true)) return std::nullopt;
    return out;
}

QByteArray encodeUtf8(QStringView text) {
    QByteArray out;
    // Three bytes per unit is enough: a single unit needs at most three, and a pair of units needs
    // four.
    out.reserve(text.size() * 3);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        if (QChar::isHighSurrogate(cp) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(char16_t(cp), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            // A surrogate without its partner has no valid UTF-8 form, so it is written as U+FFFD,
            // the bytes EF BF BD.
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.append(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.append(static_cast<char>(0xC0 | (cp >> 6)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(static_cast<char>(0xE0 | (cp >> 12)));
            out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.append(static_cast<char>(0xF0 | (cp >> 18)));
            out.append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.append(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

QString decodeLatin1(QByteArrayView bytes) { return QString::fromLatin1(bytes); }

QByteArray encodeAscii(QStringView text) { return encodeNarrow(text, 0x7F); }

QByteArray encodeUtf8Prefix(QStringView text, qsizetype maxBytes) {
    QByteArray bytes = encodeUtf8(text);
    if (bytes.size() <= maxBytes) return bytes;
    // A negative limit counts as 0. With "aé" (61 C3 A9) and a limit of 2, the byte at the cut is
    // A9, a continuation, so the cut moves back to 1 and only "a" remains. Reading bytes[cut] is
    // in range because the text is longer than the limit here.
    qsizetype cut = std::max<qsizetype>(maxBytes, 0);
    // A continuation byte just past the cut means its character straddles it: drop that character.
    while (cut > 0 && (quint8(bytes[cut]) & 0xC0) == 0x80) --cut;
    bytes.truncate(cut);
    return bytes;
}

// The width is in bytes, not characters: "aé" in a width of 2 gives 61 00. Text that fills the
// width exactly has no zero after it, which textUpToZero() accepts when reading it back.
QByteArray utf8Field(QStringView text, qsizetype width) {
    QByteArray field = encodeUtf8Prefix(text, width);
    field.append(QByteArray(width - field.size(), '\0'));
    return field;
}
