/*
 * Checks the binary reader and writer and the text conversions against bytes written out by hand.
 * Reader and writer each have a byte order set at construction, which a single call can override.
 * A reader moves a cursor over bytes it does not own and remembers its first failure, so a parser
 * can read a run of fields and ask ok() once at the end. Round trips cover both directions
 * together, while the fixed byte lists pin each side to the wire format on its own.
 */
#include "platform/byte_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Takes ints so that values above 0x7F can be written in braces without a narrowing error for
// char; the cast keeps the low eight bits.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

}  // namespace

TEST(ByteReader, ReadsEveryWidthInBothByteOrders) {
    const QByteArray data = bytesOf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    ByteReader big(data);
    EXPECT_EQ(big.u16(), 0x0102);
    // The order given here holds for this read alone: 03 04 becomes 0x0403, and the u32 that
    // follows is big-endian again.
    EXPECT_EQ(big.u16(Endian::Little), 0x0403);
    EXPECT_EQ(big.u32(), 0x05060708u);
    EXPECT_TRUE(big.atEnd());

    ByteReader little(data, Endian::Little);
    EXPECT_EQ(little.u32(), 0x04030201u);
    EXPECT_EQ(little.u32(Endian::Big), 0x05060708u);

    EXPECT_EQ(ByteReader(data).u64(), 0x0102030405060708ull);
    EXPECT_EQ(ByteReader(data, Endian::Little).u64(), 0x0807060504030201ull);
}

TEST(ByteReader, SignedReadsKeepTheSign) {
    const QByteArray data = bytesOf({0xFF, 0xFE, 0x80, 0x00, 0x00, 0x00});
    ByteReader r(data);
    // FF FE is 65,534 unsigned, which is -2 in sixteen-bit two's complement. The next four bytes
    // have only the top bit set, which is the smallest 32-bit value.
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.i32(), std::numeric_limits<qint32>::min());
    const QByteArray littleMinusTwo = bytesOf({0xFE, 0xFF});
    EXPECT_EQ(ByteReader(littleMinusTwo, Endian::Little).i16(), -2);
    const QByteArray allOnes(8, '\xFF');
    EXPECT_EQ(ByteReader(allOnes).i64(), -1);
}

TEST(ByteReader, ReadOfExactlyTheRemainingBytesSucceeds) {
    const QByteArray data = bytesOf({1, 2, 3, 4});
    ByteReader r(data);
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.bytes(3), QByteArrayView(data).sliced(1));
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(r.remaining(), 0);
    // Taking zero bytes at the end is no failure, so a field of length 0 may come last in a
    // payload.
    EXPECT_TRUE(r.bytes(0).isEmpty());
    EXPECT_TRUE(r.ok());
}

TEST(ByteReader, ShortReadFailsStickilyWithoutMoving) {
    struct Case {
        const char* name;
        std::function<void(ByteReader&)> read;
    };
    // The last two rows are about the bounds check itself. A negative count must not pass as small
    // enough, and with the cursor at 1, adding the largest qsizetype to it would overflow.
    const std::vector<Case> cases = {
        {"u32 over 3 bytes", [](ByteReader& r) { r.u32(); }},
        {"u64 over 3 bytes", [](ByteReader& r) { r.u64(); }},
        {"f64 over 3 bytes", [](ByteReader& r) { r.f64(); }},
        {"bytes(4) over 3", [](ByteReader& r) { r.bytes(4); }},
        {"skip(4) over 3", [](ByteReader& r) { r.skip(4); }},
        {"negative count", [](ByteReader& r) { r.bytes(-1); }},
        {"huge count", [](ByteReader& r) { r.skip(std::numeric_limits<qsizetype>::max()); }},
    };
    const QByteArray data = bytesOf({9, 1, 2, 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r(data);
        // Moves the cursor to 1 first, so that a failed read that left it alone can be told from
        // one that set it back to 0.
        EXPECT_EQ(r.u8(), 9);
        c.read(r);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.position(), 1);
        // Later reads fail too, even ones that would fit.
        EXPECT_EQ(r.u8(), 0);
        EXPECT_TRUE(r.bytes(1).isEmpty());
        EXPECT_TRUE(r.rest().isEmpty());
        // Peeking has no value after a failure even though three bytes remain, so a loop that
        // peeks for more input ends.
        EXPECT_FALSE(r.peekU8().has_value());
        EXPECT_FALSE(r.ok());
    }
}

TEST(ByteReader, EmptyPayloadFailsTheFirstRead) {
    ByteReader r(QByteArrayView{});
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.peekU8().has_value());
    // Peeking at the end only reports that there is no byte; unlike u8(), it does not put the
    // reader into its failed state.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_FALSE(r.ok());
}

TEST(ByteReader, BytesAreAViewIntoTheSource) {
    const QByteArray data = bytesOf({0, 1, 2, 3, 4, 5});
    ByteReader r(data);
    r.skip(2);
    const QByteArrayView v = r.bytes(3);
    // Comparing addresses, not contents, shows that nothing is copied. The source array must
    // therefore outlive the views taken from it.
    EXPECT_EQ(v.data(), data.constData() + 2);
    EXPECT_EQ(r.rest().data(), data.constData() + 5);
    EXPECT_EQ(r.peekU8(), 5);
    EXPECT_EQ(r.position(), 5);
}

TEST(ByteCodec, FloatsRoundTripInBothOrders) {
    const double doubles[] = {0.0, -0.0, 1.5, -123.456, std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max()};
    for (Endian order : {Endian::Big, Endian::Little}) {
        ByteWriter w(order);
        for (double d : doubles) {
            w.f64(d);
            w.f32(static_cast<float>(d));
        }
        // NaN is kept out of the table and checked with isnan, which accepts any NaN pattern
        // instead of one exact set of bits.
        w.f64(std::numeric_limits<double>::quiet_NaN()).f32(std::numeric_limits<float>::quiet_NaN());
        ByteReader r(w.data(), order);
        for (double d : doubles) {
            const double back = r.f64();
            // Bits are compared because 0.0 == -0.0 is true, so a lost sign would go unnoticed.
            // The float is held against the same narrowed value, as -123.456 has no exact float
            // form.
            EXPECT_EQ(std::bit_cast<quint64>(back), std::bit_cast<quint64>(d));
            EXPECT_EQ(std::bit_cast<quint32>(r.f32()), std::bit_cast<quint32>(static_cast<float>(d)));
        }
        EXPECT_TRUE(std::isnan(r.f64()));
        EXPECT_TRUE(std::isnan(r.f32()));
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.atEnd());
    }
}

TEST(ByteWriter, WritesEachOrderAsTheWireHasIt) {
    ByteWriter w;
    w.u8(0xAB).u16(0x0102).u16(0x0102, Endian::Little).i32(-2).i32(-2, Endian::Little).u64(0x0102030405060708ull);
    w.f32(1.0f).f64(1.0, Endian::Little).bytes("xy");
    // The -2 shows both orders side by side: FF FF FF FE, then FE FF FF FF. The text adds just its
    // two characters, with no length and no closing NUL.
    EXPECT_EQ(w.data(), bytesOf({0xAB, 0x01, 0x02, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE, 0xFF, 0xFF, 0xFF,
                                 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x3F, 0x80, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 'x', 'y'}));
    const QByteArray taken = w.take();
    // 1 + 2 + 2 + 4 + 4 + 8 + 4 + 8 + 2 = 35 bytes. Taking them leaves the writer empty.
    EXPECT_EQ(taken.size(), 35);
    EXPECT_EQ(w.size(), 0);
}

TEST(Utf8, LenientDecodeReplacesEachMaximalSubpart) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    const QString fffd(QChar(0xFFFD));
    // The number of replacements depends on how far a sequence was valid. E2 82 is a proper start
    // of a three-byte character, so cutting it off gives one U+FFFD; C0 can start nothing, so C0
    // AF gives two, and 80 may not follow E0, so E0 80 AF gives three.
    const std::vector<Case> cases = {
        {"ascii with NUL", QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
        {"two-, three-, four-byte", bytesOf({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x94, 0xAD}),
         QString::fromUtf16(u"é€🔭")},
        {"bom kept", bytesOf({0xEF, 0xBB, 0xBF, 'x'}), QString(QChar(0xFEFF)) + "x"},
        {"lone continuation", bytesOf({'a', 0x80, 'b'}), "a" + fffd + "b"},
        {"two continuations", bytesOf({0x80, 0xBF}), fffd + fffd},
        {"truncated three-byte then ascii", bytesOf({0xE2, 0x82, 'A'}), fffd + "A"},
        {"truncated at end", bytesOf({'A', 0xF0, 0x9F, 0x94}), "A" + fffd},
        {"overlong two-byte", bytesOf({0xC0, 0xAF}), fffd + fffd},
        {"overlong three-byte", bytesOf({0xE0, 0x80, 0xAF}), fffd + fffd + fffd},
        {"encoded surrogate", bytesOf({0xED, 0xA0, 0x80}), fffd + fffd + fffd},
        {"above U+10FFFF", bytesOf({0xF4, 0x90, 0x80, 0x80}), fffd + fffd + fffd + fffd},
        {"invalid lead bytes", bytesOf({0xF5, 0xFF, 0xFE}), fffd + fffd + fffd},
        {"lead then lead", bytesOf({0xC3, 0xC3, 0xA9}), fffd + QString::fromUtf16(u"é")},
        {"highest code point", bytesOf({0xF4, 0x8F, 0xBF, 0xBF}), QString::fromUcs4(U"\U0010FFFF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeUtf8Lenient(c.bytes), c.expected);
        // Derived from the expected text, which works as long as no row contains a correctly
        // encoded U+FFFD; such a row would be taken for malformed.
        const bool wellFormed = !c.expected.contains(fffd);
        EXPECT_EQ(decodeUtf8Strict(c.bytes).has_value(), wellFormed);
        if (wellFormed) {
            EXPECT_EQ(*decodeUtf8Strict(c.bytes), c.expected);
            EXPECT_EQ(encodeUtf8(c.expected), c.bytes);
        }
    }
}

TEST(Utf8, EncodeWritesLoneSurrogatesAsReplacement) {
    // A high surrogate followed by a letter and a low one at the very end: neither has its
    // partner, so each becomes EF BF BD, the encoding of U+FFFD.
    const char16_t lone[] = {u'a', 0xD83D, u'b', 0xDC00};
    EXPECT_EQ(encodeUtf8(QStringView(lone, 4)), bytesOf({'a', 0xEF, 0xBF, 0xBD, 'b', 0xEF, 0xBF, 0xBD}));
}

TEST(NarrowText, Latin1ReadsEveryByteAndAsciiReplacesWhatItCannotHold) {
    const QByteArray allBytes = [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i) b.append(static_cast<char>(i));
        return b;
    }();
    const QString latin = decodeLatin1(allBytes);
    ASSERT_EQ(latin.size(), 256);
    EXPECT_EQ(latin[0xE9], QChar(0xE9));

    const QString mixed = QString::fromUtf16(u"aé€🔭z");
    // One question mark per character, not per UTF-16 unit: the telescope takes two units but adds
    // a single mark, so three characters give three marks.
    EXPECT_EQ(encodeAscii(mixed), QByteArray("a???z"));
}
