/*
 * Pins the exact text and values that the number, percent, base64 and hex helpers give, mostly as
 * tables of input and expected output run through one loop. SCOPED_TRACE names the failing row,
 * since all rows of a table share the same expectation lines. Decoders answer an optional, so
 * refused text shows as no value, which differs from an empty array. The tests share only the two
 * constants below and can run in any order.
 */
#include "platform/formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Formats, ShortestDoubleKeepsPointZeroAndReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {47.37, "47.37"},
        {-0.5, "-0.5"},
        {8.54, "8.54"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789.0, "123456789.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000012, "0.0000012"},
        {1e-7, "1e-7"},
        {-1.25e-7, "-1.25e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {kNaN, "NaN"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = formatShortestDouble(c.value);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // NaN equals nothing, itself included, so reading back is checked for finite values only.
        // Since -0.0 == 0.0, the sign of zero is covered by the text comparison alone.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(text.toDouble(), c.value);
        }
    }
}

// A value is a tie only if the double holds it exactly: 0.125 does and gives 0.13. The minus sign
// survives rounding to zero, as in -0.00 for -0.001. From 1e21 the digit count no longer matters,
// and a count of -1 acts as 0.
TEST(Formats, ToFixedRoundsTheExactBinaryValueHalvesAwayFromZero) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {408.0, 1, "408.0"},
        {1.0, 3, "1.000"},
        {4321.12345678, 5, "4321.12346"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {9.5, 0, "10"},
        {99.995, 2, "100.00"},  // the double lies above 99.995
        {1.005, 2, "1.00"},     // the double lies below 1.005
        {0.5, 0, "1"},
        {1.45, 1, "1.4"},  // the double lies below 1.45
        {-0.001, 2, "-0.00"},
        {-0.0, 2, "-0.00"},
        {0.0, 0, "0"},
        {123456789012345.0, 3, "123456789012345.000"},
        {1e21, 2, "1e+21"},
        {5.0, 25, "5.00000000000000000000"},  // digits clamp to 20
        {5.25, -1, "5"},
        {kNaN, 2, "NaN"},
        {-kInf, 2, "-Infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toFixed(c.value, c.digits), QString::fromLatin1(c.text));
    }
}

TEST(Formats, RoundingHalfAwayFromZero) {
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3);
    EXPECT_EQ(roundHalfAwayFromZero(-2.5), -3);
    // This is the largest double below 0.5. Adding 0.5 and taking the floor would give 1, because
    // the sum itself rounds up to 1.0.
    EXPECT_EQ(roundHalfAwayFromZero(0.49999999999999994), 0);
    EXPECT_EQ(roundHalfAwayFromZero(-0.4), 0);
    EXPECT_EQ(roundHalfAwayFromZero(30 * 255 / 100.0), 77);  // 76.5
    EXPECT_EQ(roundHalfAwayFromZero(kNaN), 0);
    // Converting an out-of-range double to an integer is undefined in C++, so the result must stop
    // at the limits of qint64.
    EXPECT_EQ(roundHalfAwayFromZero(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(roundHalfAwayFromZero(-kInf), std::numeric_limits<qint64>::min());
    // -2^63 is exactly representable as a double and is the lowest qint64, so it is still in
    // range.
    EXPECT_EQ(roundHalfAwayFromZero(-9223372036854775808.0), std::numeric_limits<qint64>::min());

    EXPECT_EQ(roundHalfAwayFromZero(12.345678, 2), 12.35);
    EXPECT_EQ(roundHalfAwayFromZero(-0.125, 2), -0.13);
    EXPECT_EQ(roundHalfAwayFromZero(1.005, 2), 1.0);
    EXPECT_EQ(roundHalfAwayFromZero(2.5, 0), 3.0);
    // Neighbouring doubles near 1e300 lie far more than 0.01 apart, so there is nothing to round
    // and the value must come back unchanged.
    EXPECT_EQ(roundHalfAwayFromZero(1e300, 2), 1e300);
    EXPECT_TRUE(std::isnan(roundHalfAwayFromZero(kNaN, 2)));
}

// Only a count of 1 takes the singular, so zero reads "0 photos". The width of zeroPadded is a
// minimum and counts digits without the sign: -7 at width 3 is -007.
TEST(Formats, PaddedIntegersAndHex) {
    EXPECT_EQ(countOf(1, "photo", "photos"), "1 photo");
    EXPECT_EQ(countOf(0, "photo", "photos"), "0 photos");
    EXPECT_EQ(countOf(12, "photo", "photos"), "12 photos");
    EXPECT_EQ(zeroPadded(7, 2), "07");
    EXPECT_EQ(zeroPadded(123, 2), "123");
    EXPECT_EQ(zeroPadded(-7, 3), "-007");
    // The lowest qint64 has no positive counterpart, so simply negating it to pad its digits would
    // overflow.
    EXPECT_EQ(zeroPadded(std::numeric_limits<qint64>::min(), 1), "-9223372036854775808");
    EXPECT_EQ(formatHex(0x6f, 2), "6f");
    EXPECT_EQ(formatHex(200, 2), "c8");
    EXPECT_EQ(formatHex(0), "0");
    EXPECT_EQ(formatHex(0xff00), "ff00");
}

TEST(Formats, PercentEncodeComponent) {
    struct Case {
        // A QString rather than a char pointer, because one row holds an unpaired surrogate that
        // valid UTF-8 cannot express.
        QString text;
        const char* encoded;
    };
    const Case cases[] = {
        {"AZaz09-_.!~*'()", "AZaz09-_.!~*'()"},
        {"a b/c", "a%20b%2Fc"},
        {"x+y&z=1?#%", "x%2By%26z%3D1%3F%23%25"},
        {QString::fromUtf16(u"Zürich €"), "Z%C3%BCrich%20%E2%82%AC"},
        {QString::fromUtf16(u"🔭"), "%F0%9F%94%AD"},
        {QString(QChar(0xD800)), "%EF%BF%BD"},
        {"", ""},
    };
    // Escapes are the UTF-8 bytes in upper-case hex, so the euro sign becomes three of them and a
    // surrogate pair one four-byte sequence. An unpaired surrogate turns into U+FFFD, which is EF
    // BF BD.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(percentEncodeComponent(c.text), QString::fromLatin1(c.encoded));
    }
}

TEST(Formats, Base64RoundTripsAndRejectsMalformedText) {
    struct Case {
        QByteArray bytes;
        const char* standard;
        const char* url;
    };
    // The bytes fb ff bf split into the six-bit values 62, 63, 62, 63, the only two whose
    // characters differ between the alphabets.
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {QByteArray("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.standard);
        EXPECT_EQ(base64Encode(c.bytes), QString::fromLatin1(c.standard));
        EXPECT_EQ(base64UrlEncode(c.bytes), QString::fromLatin1(c.url));
        EXPECT_EQ(base64Decode(QString::fromLatin1(c.standard)), c.bytes);
        EXPECT_EQ(base64UrlDecode(QString::fromLatin1(c.url)), c.bytes);
        // Padding is optional on input, for either alphabet.
        EXPECT_EQ(base64UrlDecode(QString::fromLatin1(c.standard).replace('+', '-').replace('/', '_')), c.bytes);
    }
    EXPECT_EQ(base64Decode(u"Zg"), QByteArray("f"));

    // "Z" and "Zm9vY" leave one character over, whose six bits cannot fill a byte. Padding must be
    // complete or absent, and whitespace is not skipped.
    const char* const malformed[] = {"Z", "Zm9vY", "Zg=", "Zg===", "Zm9v=", "=", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zé=="};
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64Decode(QString::fromUtf8(text)).has_value());
        EXPECT_FALSE(base64UrlDecode(QString::fromUtf8(text)).has_value());
    }
    // Each alphabet refuses the other's two characters.
    EXPECT_FALSE(base64Decode(u"-_-_").has_value());
    EXPECT_FALSE(base64UrlDecode(u"+/+/").has_value());
}

// Unlike base64UrlDecode, this decoder accepts any number of trailing "=", even the "Zg===" and
// "Zm9v=" refused above. What remains must still be valid: "Z" is too short, and the standard
// alphabet stays refused.
TEST(Formats, PassTextsDecodeWithAnyTrailingPadding) {
    EXPECT_EQ(base64UrlDecodeAnyPadding(u"AQI="), QByteArray("\x01\x02"));
    EXPECT_EQ(base64UrlDecodeAnyPadding(u"AQI"), QByteArray("\x01\x02"));
    EXPECT_EQ(base64UrlDecodeAnyPadding(u"Zg==="), QByteArray("f"));
    EXPECT_EQ(base64UrlDecodeAnyPadding(u"Zm9v="), QByteArray("foo"));
    EXPECT_FALSE(base64UrlDecodeAnyPadding(u"Z=").has_value());
    EXPECT_FALSE(base64UrlDecodeAnyPadding(u"+/+/").has_value());
}

TEST(Formats, HexRoundTripsAndRejectsMalformedText) {
    // The length is given because the first byte is zero, where a C string would end. The array
    // points at the literal without copying it, which is fine as a literal lives as long as the
    // program.
    const QByteArray seed = QByteArray::fromRawData("\x00\x01\xab\xff", 4);
    EXPECT_EQ(hexEncode(seed), "0001abff");
    EXPECT_EQ(hexDecode(u"0001abff"), seed);
    EXPECT_EQ(hexDecode(u"0001ABFF"), seed);
    EXPECT_EQ(hexDecode(u""), QByteArray());
    // An odd length and a non-hex letter, then the sign, space and prefix that number parsers
    // often let through.
    for (const char16_t* bad : {u"abc", u"0g", u"+f", u"-1", u" 1", u"0x"}) {
        EXPECT_FALSE(hexDecode(bad).has_value()) << QString::fromUtf16(bad).toStdString();
    }
}
