/*
 * Turns numbers and bytes into text, and encoded text back into bytes, without depending on the
 * locale. The floating-point formatters take digits from std::to_chars and place the point, zeros
 * and exponent themselves, so the layout is fixed here. Both Base64 variants share one encoder and
 * one decoder that differ only by the alphabet passed in. Decoders answer nullopt for malformed
 * text, while an empty text decodes to an empty array. The functions share no changeable state.
 */
#include "platform/formats.h"

#include "platform/byte_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// Called for non-finite values only. NaN is tested first because it compares false with 0 and
// would come out as "Infinity".
QString specialText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

// Appends `count` copies of `c`.
void pad(std::string& s, qsizetype count, char c) {
    if (count > 0) s.append(std::size_t(count), c);
}

// True when the exact decimal expansion of the finite, non-negative `a` has exactly
// `fractionDigits` + 1 fractional digits, which makes it an exact half at `fractionDigits` places:
// a double with k fractional binary digits has exactly k fractional decimal digits, the last a 5.
bool isExactHalf(double a, int fractionDigits) {
    if (a == 0) return false;
    int exponent = 0;
    // The mantissa lies in [0.5, 1), so scaling it by 2^53 gives an integer holding every
    // significant bit of the double, with nothing rounded.
    const double mantissa = std::frexp(a, &exponent);
    auto bits = static_cast<quint64>(std::ldexp(mantissa, 53));
    int binaryExponent = exponent - 53;
    // Dropping trailing zero bits leaves the fewest fractional binary digits. For 0.125 the bits
    // start as 2^52 with exponent -55; 52 shifts leave 1 with exponent -3, so three digits, a tie
    // at two places.
    while ((bits & 1) == 0 && binaryExponent < 0) {
        bits >>= 1;
        ++binaryExponent;
    }
    return binaryExponent < 0 && -binaryExponent == fractionDigits + 1;
}

// Adds one unit in the last place of a non-negative fixed-point text.
void incrementLastDigit(std::string& s) {
    // Carries from the right and steps over the point: "1.29" becomes "1.30". When every digit was
    // a 9 the loop runs out and a leading 1 is added, so "9.9" becomes "10.0".
    for (auto i = qsizetype(s.size()) - 1; i >= 0; --i) {
        if (s[i] == '.') continue;
        if (s[i] != '9') {
            ++s[i];
            return;
        }
        s[i] = '0';
    }
    s.insert(s.begin(), '1');
}

constexpr std::string_view kUnreservedPunctuation = "-_.!~*'()";

bool isUnreservedInComponent(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           kUnreservedPunctuation.find(c) != std::string_view::npos;
}

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

int hexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kBase64Standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

QString base64EncodeWith(QByteArrayView bytes, const char* alphabet, bool padded) {
    QString out;
    // Four characters for every started group of three bytes; without padding this is an upper
    // bound.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes from the top: 4D 61 6E gives
        // "TWFu".
        const quint32 group = (quint32(p[i]) << 16) | (quint32(p[i + 1]) << 8) | p[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out.append(QLatin1Char(alphabet[(group >> shift) & 0x3F]));
    }
    const qsizetype left = n - i;
    if (left > 0) {
        // One leftover byte needs two characters and two need three; the missing low bits are
        // zero.
        quint32 group = quint32(p[i]) << 16;
        if (left == 2) group |= quint32(p[i + 1]) << 8;
        out.append(QLatin1Char(alphabet[(group >> 18) & 0x3F]));
        out.append(QLatin1Char(alphabet[(group >> 12) & 0x3F]));
        if (left == 2) out.append(QLatin1Char(alphabet[(group >> 6) & 0x3F]));
        if (padded) out.append(left == 2 ? QStringLiteral("=") : QStringLiteral("=="));
    }
    return out;
}

std::optional<QByteArray> base64DecodeWith(QStringView text, const char* alphabet) {
    qsizetype length = text.size();
    qsizetype padding = 0;
    // At most two "=" are taken off. A third stays in the text and fails the lookup, as neither
    // alphabet contains it.
    while (length > 0 && text[length - 1] == u'=' && padding < 2) {
        --length;
        ++padding;
    }
    const qsizetype tail = length % 4;
    // A single character past a group carries 6 bits, too few for a byte.
    if (tail == 1) return std::nullopt;
    // Padding must complete the group: "TQ==" passes, "TQ=" fails with 2 + 1 characters, and so
    // does "TWFu=" with 4 + 1.
    if (padding > 0 && (length + padding) % 4 != 0) return std::nullopt;

    // Reverse table from character to 6-bit value, -1 for characters outside the alphabet. It
    // covers ASCII only, so the loop checks the range before indexing.
    signed char lookup[128];
    std::fill(std::begin(lookup), std::end(lookup), -1);
    for (int v = 0; v < 64; ++v) lookup[int(alphabet[v])] = static_cast<signed char>(v);

    QByteArray out;
    out.reserve(length / 4 * 3 + 2);
    quint32 accumulator = 0;
    int bits = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        const int v = c < 128 ? lookup[c] : -1;
        if (v < 0) return std::nullopt;
        // Old bits shifted out at the top were already written, since fewer than 8 are pending
        // between rounds.
        accumulator = (accumulator << 6) | quint32(v);
        bits += 6;
        // "TQ" gives 19 and 16, so the accumulator is 1232 with 12 bits; shifted right by 4 it
        // yields 77, the byte "M", and the last 4 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((accumulator >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

QString formatShortestDouble(double value) {
    if (!std::isfinite(value)) return specialText(value);
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]XX.
    char buf[40];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, result.ptr - buf);
    const auto ePos = sci.find('e');
    const bool negative = sci.front() == '-';
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0)))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars does not accept a leading "+", so it is skipped; a "-" is left for it to read.
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

    // `point` is where the decimal point falls counted from the first digit.
    const auto k = qsizetype(digits.size());
    // For 47.37 the digits are "4737" and the exponent 1, so the point falls after two digits.
    const qsizetype point = exponent + 1;
    std::string out = negative ? "-" : "";
    // No digits remain behind the point: 100 has the digit "1" and point 3, so two zeros and ".0"
    // follow. Zero also lands here, its sign already written.
    if (point >= k && point <= 21) {
        out += digits;
        pad(out, point - k, '0');
        out += ".0";
    } else if (point > 0 && point <= 21) {
        out += digits.substr(0, point);
        out += '.';
        out += digits.substr(point);
    } else if (point > -6 && point <= 0) {
        // 0.0000015 has point -5: five zeros go between "0." and "15". At 1.5e-7 the point is -6
        // and the exponent form takes over.
        out += "0.";
        pad(out, -point, '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        // Written anew from the number because to_chars pads the exponent to two digits: "e-07"
        // becomes "e-7".
        out += std::to_string(std::abs(exponent));
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString toFixed(double value, int fractionDigits) {
    if (!std::isfinite(value)) return specialText(value);
    if (std::fabs(value) >= 1e21) return formatShortestDouble(value);
    fractionDigits = std::clamp(fractionDigits, 0, 20);
    // Rounding works on the magnitude and the sign is put back last, which makes ties go away from
    // zero on both sides.
    const bool negative = std::signbit(value);
    const double a = std::fabs(value);
    // Below 1e21 at most 21 integer digits, a point and 21 fraction digits.
    char buf[64];
    std::string text;
    if (isExactHalf(a, fractionDigits)) {
        // The expansion with one more digit is exact and ends in 5; round that half up.
        const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fractionDigits + 1);
        // 0.125 at two places prints "0.125", loses its 5 and is raised from "0.12" to "0.13". At
        // zero places 2.5 leaves "2.", so the bare point must go before the increment.
        text.assign(buf, r.ptr - 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
        incrementLastDigit(text);
    } else {
        // Not a tie, so the library's correctly rounded text is the answer.
        const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, fractionDigits);
        text.assign(buf, r.ptr);
    }
    if (negative) text.insert(text.begin(), '-');
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

qint64 roundHalfAwayFromZero(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (r >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    // Converting an out-of-range double to an integer is undefined, so this cast relies on the NaN
    // and range checks before it.
    return static_cast<qint64>(r);
}

double roundHalfAwayFromZero(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 15);
    const double scale = std::pow(10.0, decimals);
    // May overflow to infinity for huge values; the check below then returns the original value,
    // not the scaled one.
    const double scaled = value * scale;
    // At 2^52 and beyond a double has no fraction left to round.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return value;
    return std::round(scaled) / scale;
}

SexagesimalParts sexagesimalParts(double value, qint64 unitsPerTurn) {
    SexagesimalParts parts;
    const double whole = std::floor(value);
    parts.units = static_cast<qint64>(whole);
    const double minutes = (value - whole) * 60;
    parts.minutes = static_cast<qint64>(std::floor(minutes));
    parts.seconds = roundHalfAwayFromZero((minutes - parts.minutes) * 60);
    // Only the seconds are rounded, so carries start here and must run before the minutes check.
    // For 1.99999 the minutes are 59.9994 and the seconds round from 59.964 to 60, which carries
    // twice and gives 2 0 0.
    if (parts.seconds >= 60) {
        parts.seconds -= 60;
        ++parts.minutes;
    }
    if (parts.minutes >= 60) {
        parts.minutes -= 60;
        // The wrap applies on a carry only; units already past a full turn are otherwise left as
        // they are.
        parts.units = unitsPerTurn > 0 ? (parts.units + 1) % unitsPerTurn : parts.units + 1;
    }
    return parts;
}

QString zeroPadded(qint64 value, int width) {
    // Through the unsigned magnitude so the lowest value has digits too.
    const quint64 magnitude = value < 0 ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
    QString digits = QString::number(magnitude);
    // The width counts digits without the sign, and longer numbers are not cut.
    if (digits.size() < width) digits.prepend(QString(width - digits.size(), u'0'));
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

QString formatHoursMinutesSeconds(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    // Hours are not wrapped at 24. For 3725: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5.
    return zeroPadded(seconds / 3600, 2) + QLatin1Char(':') + zeroPadded(seconds / 60 % 60, 2) + QLatin1Char(':') +
           zeroPadded(seconds % 60, 2);
}

QString countOf(qint64 count, const char* one, const char* many) {
    // Only exactly 1 takes the singular; 0 and negative counts take the plural.
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? one : many);
}

QString formatHex(quint64 value, int minWidth) {
    QString digits = QString::number(value, 16);
    if (digits.size() < minWidth) digits.prepend(QString(minWidth - digits.size(), u'0'));
    return digits;
}

QString percentEncodeComponent(QStringView text) {
    const QByteArray utf8 = encodeUtf8(text);
    QString out;
    out.reserve(utf8.size());
    // Works byte by byte, so a character outside ASCII becomes several escapes: "é" is C3 A9 and
    // gives "%C3%A9".
    for (char c : utf8) {
        if (isUnreservedInComponent(c)) {
            out.append(QLatin1Char(c));
        } else {
            // char may be signed; without this cast a byte above 7F could give a negative table
            // index.
            const auto b = static_cast<unsigned char>(c);
            out.append(u'%');
            out.append(QLatin1Char(kHexUpper[b >> 4]));
            out.append(QLatin1Char(kHexUpper[b & 0xF]));
        }
    }
    return out;
}

QString base64Encode(QByteArrayView bytes) { return base64EncodeWith(bytes, kBase64Standard, true); }

QString base64UrlEncode(QByteArrayView bytes) { return base64EncodeWith(bytes, kBase64Url, false); }

std::optional<QByteArray> base64Decode(QStringView text) { return base64DecodeWith(text, kBase64Standard); }

std::optional<QByteArray> base64UrlDecode(QStringView text) { return base64DecodeWith(text, kBase64Url); }

std::optional<QByteArray> base64UrlDecodeAnyPadding(QStringView text) {
    while (text.endsWith(u'=')) text.chop(1);
    // The strict decoder now sees no padding, so "TQ=" decodes here although base64UrlDecode
    // refuses it.
    return base64UrlDecode(text);
}

QString hexEncode(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(QLatin1Char(kHexLower[b >> 4]));
        out.append(QLatin1Char(kHexLower[b & 0xF]));
    }
    return out;
}

std::optional<QByteArray> hexDecode(QStringView text) {
    if (text.size() % 2 != 0) return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i].unicode());
        const int low = hexValue(text[i + 1].unicode());
        // Both digits are checked before they are combined, since -1 marks a character that is not
        // hexadecimal.
        if (high < 0 || low < 0) return std::nullopt;
        out.append(static_cast<char>((high << 4) | low));
    }
    return out;
}

QString exceptionText(const std::exception& error) { return QString::fromUtf8(error.what()); }

QString trueFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// C++ division truncates towards zero, so 1 is taken off when there is a remainder and the signs
// differ: -1 by 1000 gives 0 - 1 = -1, while -2000 by 1000 stays -2. The divisor must not be 0.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    // Stops at the first match; an empty list gives false. The parts are read as Latin-1, so they
    // should be plain ASCII.
    for (const char* part : parts)
        if (text.contains(QLatin1String(part))) return true;
    return false;
}
