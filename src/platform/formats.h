#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <exception>
#include <initializer_list>
#include <optional>

// The fixed number and byte-text formats of the system's texts: log lines, queries, signed paths,
// stored records. One module so every text prints a number the same way.

// The shortest decimal that reads back as the same double, with a whole number keeping ".0"
// ("1.0", "47.37", "-0.5", "-0.0", "100000000000000000000.0"). Like the usual script-language
// number text, exponent form is used when the decimal exponent is 21 or more or -7 or less
// ("1e+21", "1.5e-7", "1e-7"; no ".0" there). Not-a-number and infinities give "NaN", "Infinity"
// and "-Infinity".
QString formatShortestDouble(double value);

// Fixed decimals: the exact binary value rounded to `fractionDigits` (clamped to 0..20) places,
// an exact half going away from zero (2.5 -> "3", 0.125 -> "0.13", but 1.005 -> "1.00" because
// the double lies below 1.005). The sign follows the sign bit, so a negative value that rounds to
// zero keeps it: -0.001 -> "-0.00", -0.0 -> "-0.00". Magnitudes of 1e21 and above are written as
// formatShortestDouble writes them; NaN and infinities as there.
QString toFixed(double value, int fractionDigits);

// The nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3). NaN gives 0; values beyond
// the 64-bit range give its nearest end.
qint64 roundHalfAwayFromZero(double value);

// round(value x 10^decimals) / 10^decimals with halves away from zero, computed on the scaled
// double as it is (1.005 scales to 100.49999999999999 and gives 1.0). `decimals` is clamped to
// 0..15; values too large to carry a fraction, NaN and infinities come back unchanged.
double roundHalfAwayFromZero(double value, int decimals);

// A value split into whole units, whole minutes and seconds rounded halves away from zero, 60
// seconds carried into the minutes and 60 minutes into the units: 1.99999 -> 2 0 0. With
// `unitsPerTurn` above 0 a carry into the units wraps them there (hours: 23.99999 -> 0 0 0).
// For a non-negative finite value.
struct SexagesimalParts {
    qint64 units = 0; // hours or degrees
    qint64 minutes = 0;
    qint64 seconds = 0;
};
SexagesimalParts sexagesimalParts(double value, qint64 unitsPerTurn = 0);

// Decimal digits padded on the left with "0" to `width` digits, the sign in front: (7, 2) -> "07",
// (-7, 3) -> "-007", (123, 2) -> "123".
QString zeroPadded(qint64 value, int width);

// A duration as whole hours of at least two digits, minutes and seconds: 3725 -> "01:02:05",
// 360000 -> "100:00:00"; a negative one counts as 0.
QString formatHoursMinutesSeconds(qint64 seconds);

// A count with its noun in the number it takes: (1, "photo", "photos") -> "1 photo", (0, ...) ->
// "0 photos", (3, ...) -> "3 photos".
QString countOf(qint64 count, const char* one, const char* many);

// Lower-case hexadecimal without a prefix, padded with "0" to `minWidth` digits: (0x6f, 2) -> "6f",
// (0, 1) -> "0", (0xff00, 1) -> "ff00".
QString formatHex(quint64 value, int minWidth = 1);

// A URI component as the usual encodeURIComponent writes it: ASCII letters, digits and
// - _ . ! ~ * ' ( ) stay, every other character is written as %XX (upper-case) of its UTF-8 bytes
// (a space as %20, "/" as %2F, "+" as %2B, "&" as %26). A lone surrogate is encoded as U+FFFD.
QString percentEncodeComponent(QStringView text);

// Base64 of RFC 4648 with the standard alphabet and "=" padding.
QString base64Encode(QByteArrayView bytes);
// Base64 of RFC 4648 with the URL-safe alphabet ("-", "_") and no padding.
QString base64UrlEncode(QByteArrayView bytes);
// Strict decoders of the alphabet named: no white space or characters of the other alphabet;
// padding may be left out, but where present it must be complete and only at the end; a length
// that no encoding has (one character past a group of four) fails. Unused low bits of the last
// character are ignored.
std::optional<QByteArray> base64Decode(QStringView text);
std::optional<QByteArray> base64UrlDecode(QStringView text);
// base64UrlDecode after every trailing "=" is dropped: stored and served passes may carry padding,
// whole or not.
std::optional<QByteArray> base64UrlDecodeAnyPadding(QStringView text);

// Two lower-case hexadecimal digits per byte, first byte first.
QString hexEncode(QByteArrayView bytes);
// Either letter case; fails on an odd length or any character that is not a hexadecimal digit.
std::optional<QByteArray> hexDecode(QStringView text);

// Whether the text holds any of the parts, letter case as given.
bool containsAny(const QString& text, std::initializer_list<const char*> parts);

// Division rounded towards minus infinity.
qint64 floorDiv(qint64 a, qint64 b);

// A caught exception's message as the logs and status lines show it.
QString exceptionText(const std::exception& error);
// "true" or "false", as the device logs spell a flag.
QString trueFalse(bool value);
