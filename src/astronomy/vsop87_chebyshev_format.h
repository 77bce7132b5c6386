#pragma once

#include <cstdint>

// The layout of the planets' Chebyshev table, tables/vsop87_chebyshev.bin, which
// tools/gen_vsop87_chebyshev.cpp writes from the full series: a header, then each body's segments as
// records of one size, the coefficients as signed integer fields of a few bits each, packed least
// significant bit first. Little-endian, as the machines it is built for.
namespace VSOP87ChebyshevFormat {

inline constexpr char kMagic[8] = {'K', 'V', 'S', 'O', 'P', 'C', 'H', '1'};
// Mercury, Venus, Earth, Mars, Jupiter, Saturn, Uranus, Neptune.
inline constexpr int kBodies = 8;
inline constexpr int kMaxCoefficients = 64;
// A field is read with one unaligned 64-bit load at a byte boundary, so it spans at most 57 bits,
// and the table ends in a word of padding.
inline constexpr int kMaxFieldBits = 57;
inline constexpr int kPaddingBytes = 8;

struct Body {
    // The first record's segment: segment i spans days [i, i + 1) · spanDays from J2000.0.
    std::int64_t firstIndex;
    double spanDays;
    std::uint32_t segments;
    // Of each coordinate, x, y and z, in this order in a record.
    std::uint32_t coefficients;
    // A coefficient is its field times 2^quantumExponent AU.
    std::int32_t quantumExponent;
    std::uint32_t recordBits;
    // Bytes from the table's start to the first record.
    std::uint64_t dataOffset;
    // The bits of coefficient k of each coordinate, its sign included.
    std::uint8_t widths[3][kMaxCoefficients];
};

struct Header {
    char magic[8];
    std::uint32_t bodies;
    std::uint32_t totalBytes;
    Body body[kBodies];
};

} // namespace VSOP87ChebyshevFormat
