#pragma once

#include <cstdint>

// The layout of the planets' Chebyshev table, tables/vsop87_chebyshev.bin, which
// tools/gen_vsop87_chebyshev.cpp writes from the full series: a header, then blocks of a fixed
// number of days, each holding every body's records of those days one body after the other, so
// that the places of all planets at a date lie together in a page or two. A record is the
// Chebyshev coefficients of x, y and z over one of the body's segments, each a signed integer field
// of a few bits, packed least significant bit first. Little-endian, as the machines it is built for.
namespace VSOP87ChebyshevFormat {

inline constexpr char kMagic[8] = {'K', 'V', 'S', 'O', 'P', 'C', 'H', '2'};
// Mercury, Venus, Earth, Mars, Jupiter, Saturn, Uranus, Neptune.
inline constexpr int kBodies = 8;
inline constexpr int kMaxCoefficients = 32;
// A field is read with one unaligned 64-bit load at a byte boundary, so it spans at most 57 bits,
// and the table ends in a word of padding.
inline constexpr int kMaxFieldBits = 57;
inline constexpr int kPaddingBytes = 8;

struct Body {
    // A segment's length: block days divided by the records a block holds of the body. Segment i
    // spans days [i, i + 1) · spanDays from J2000.0.
    double spanDays;
    std::uint32_t recordsPerBlock;
    // Of each coordinate, x, y and z, in this order in a record.
    std::uint32_t coefficients;
    // A coefficient is its field times 2^quantumExponent AU.
    std::int32_t quantumExponent;
    std::uint32_t recordBits;
    // Where the body's first record of a block starts, bits from the block's start.
    std::uint32_t offsetBits;
    std::uint32_t unused;
    // The bits of coefficient k of each coordinate, its sign included.
    std::uint8_t widths[3][kMaxCoefficients];
};

struct Header {
    char magic[8];
    std::uint32_t bodies;
    std::uint32_t totalBytes;
    // Block i spans days [i, i + 1) · blockDays from J2000.0; the table holds blocks firstBlock on.
    std::int64_t firstBlock;
    double blockDays;
    std::uint32_t blocks;
    std::uint32_t blockBits;
    // Bytes from the table's start to the first block.
    std::uint64_t dataOffset;
    Body body[kBodies];
};

} // namespace VSOP87ChebyshevFormat
