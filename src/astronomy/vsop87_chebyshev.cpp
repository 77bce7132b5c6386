#include "astronomy/vsop87_chebyshev.h"

#include "astronomy/chebyshev.h"
#include "astronomy/place_path.h"
#include "astronomy/time_scales.h"
#include "astronomy/vsop87_chebyshev_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The table's bytes, linked in as they stand (cmake/KorvoBlobs.cmake).
extern "C" __attribute__((visibility("hidden"))) const unsigned char korvo_vsop87_chebyshev[];
extern "C" __attribute__((visibility("hidden"))) const unsigned char korvo_vsop87_chebyshev_end[];

namespace {

using VSOP87ChebyshevFormat::kMaxCoefficients;
using ChebyshevHeader = VSOP87ChebyshevFormat::Header;

KORVO_PLACE_PATH std::size_t chebyshevTableBytes() {
    return static_cast<std::size_t>(korvo_vsop87_chebyshev_end - korvo_vsop87_chebyshev);
}

KORVO_PLACE_PATH bool chebyshevBodyReads(const VSOP87ChebyshevFormat::Body& body, const ChebyshevHeader& header) {
    if (!(body.spanDays > 0) || body.recordsPerBlock == 0 || body.spanDays * body.recordsPerBlock != header.blockDays ||
        body.coefficients == 0 || body.coefficients > kMaxCoefficients || body.quantumExponent > 0 ||
        body.quantumExponent < -60)
        return false;
    std::uint64_t bits = 0;
    for (int i = 0; i < 3; ++i) {
        for (std::uint32_t k = 0; k < body.coefficients; ++k) {
            const int width = body.widths[i][k];
            if (width < 1 || width > VSOP87ChebyshevFormat::kMaxFieldBits) return false;
            bits += static_cast<std::uint64_t>(width);
        }
    }
    return bits == body.recordBits &&
           body.offsetBits + std::uint64_t(body.recordsPerBlock) * body.recordBits <= header.blockBits;
}

// The header, checked against the table's size; none when it does not read.
KORVO_PLACE_PATH std::optional<ChebyshevHeader> readChebyshevHeader() {
    const std::size_t total = chebyshevTableBytes();
    ChebyshevHeader read;
    if (total < sizeof read) return std::nullopt;
    std::memcpy(&read, korvo_vsop87_chebyshev, sizeof read);
    if (std::memcmp(read.magic, VSOP87ChebyshevFormat::kMagic, sizeof read.magic) != 0 ||
        read.bodies != VSOP87ChebyshevFormat::kBodies || read.totalBytes != total || !(read.blockDays > 0) ||
        read.blocks == 0)
        return std::nullopt;
    std::uint64_t blockBits = 0;
    for (const VSOP87ChebyshevFormat::Body& body : read.body) {
        if (!chebyshevBodyReads(body, read)) return std::nullopt;
        blockBits += std::uint64_t(body.recordsPerBlock) * body.recordBits;
    }
    const std::uint64_t bytes = (std::uint64_t(read.blocks) * read.blockBits + 7) / 8;
    if (blockBits != read.blockBits || read.dataOffset < sizeof read ||
        read.dataOffset + bytes + VSOP87ChebyshevFormat::kPaddingBytes > total)
        return std::nullopt;
    return read;
}

// The header, read once.
KORVO_PLACE_PATH const ChebyshevHeader* chebyshevHeader() {
    static const std::optional<ChebyshevHeader> header = readChebyshevHeader();
    return header ? &*header : nullptr;
}

// Read as the program starts (a page and a few hundred checks), so that a first place maps only its
// record's page, not the header's as well; the reading, on the place path, maps in its code too.
[[maybe_unused]] const bool kChebyshevHeaderReadAtStart = chebyshevHeader() != nullptr;

// A signed field of width bits at a bit offset from data.
KORVO_PLACE_PATH std::int64_t chebyshevField(const unsigned char* data, std::uint64_t bit, int width) {
    std::uint64_t word;
    std::memcpy(&word, data + (bit >> 3), sizeof word);
    word >>= (bit & 7);
    const int unused = 64 - width;
    return static_cast<std::int64_t>(word << unused) >> unused;
}

struct DecodedRecord {
    std::int64_t index = std::numeric_limits<std::int64_t>::min();
    double middle = 0.0;
    double halfSpan = 0.0;
    int coefficients = 0;
    Chebyshev::Coefficients<kMaxCoefficients> c{};
};

// The record of the segment a date falls in, decoded into the calling thread's slot for the body.
KORVO_PLACE_PATH const DecodedRecord* chebyshevRecord(std::size_t body, double jd) {
    if (body >= VSOP87ChebyshevFormat::kBodies) return nullptr;
    thread_local std::array<DecodedRecord, VSOP87ChebyshevFormat::kBodies> records;
    DecodedRecord& record = records[body];
    // The last record read nearly always holds the date (none has a span before its first read).
    const double fromMiddle = jd - record.middle;
    if (fromMiddle >= -record.halfSpan && fromMiddle < record.halfSpan) return &record;
    const ChebyshevHeader* header = chebyshevHeader();
    if (!header) return nullptr;
    const VSOP87ChebyshevFormat::Body& layout = header->body[body];
    const double segment = std::floor((jd - kJ2000) / layout.spanDays);
    const double block = std::floor(segment / layout.recordsPerBlock);
    const double blockIndex = block - static_cast<double>(header->firstBlock);
    // False for not-a-number too.
    if (!(blockIndex >= 0 && blockIndex < header->blocks)) return nullptr;
    const auto index = static_cast<std::int64_t>(segment);
    if (record.index == index) return &record;
    const auto within = static_cast<std::uint64_t>(segment - block * layout.recordsPerBlock);
    const unsigned char* data = korvo_vsop87_chebyshev + header->dataOffset;
    std::uint64_t bit =
        static_cast<std::uint64_t>(blockIndex) * header->blockBits + layout.offsetBits + within * layout.recordBits;
    const int n = static_cast<int>(layout.coefficients);
    // 2^quantumExponent, built from its bits: exact, like ldexp, without a call into the C library.
    const double quantum = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + layout.quantumExponent) << 52);
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < n; ++k) {
            const int width = layout.widths[i][k];
            record.c[i][k] = static_cast<double>(chebyshevField(data, bit, width)) * quantum;
            bit += static_cast<std::uint64_t>(width);
        }
    }
    record.coefficients = n;
    record.halfSpan = layout.spanDays / 2;
    record.middle = kJ2000 + (segment + 0.5) * layout.spanDays;
    record.index = index;
    return &record;
}

} // namespace

namespace VSOP87Chebyshev {

// The sum is a template other sources share, which the section of the place path would not hold:
// it is inlined here.
KORVO_PLACE_PATH __attribute__((flatten)) std::optional<Rectangular> place(std::size_t body, double jd) {
    const DecodedRecord* record = chebyshevRecord(body, jd);
    if (!record) return std::nullopt;
    return Chebyshev::sum(record->c, record->coefficients, (jd - record->middle) / record->halfSpan);
}

KORVO_PLACE_PATH std::optional<PlaceWithRate> placeWithRate(std::size_t body, double jd) {
    const DecodedRecord* record = chebyshevRecord(body, jd);
    if (!record) return std::nullopt;
    const double x = (jd - record->middle) / record->halfSpan;
    Rectangular rate = Chebyshev::derivative(record->c, record->coefficients, x);
    for (double& r : rate)
        r /= record->halfSpan;
    return PlaceWithRate{Chebyshev::sum(record->c, record->coefficients, x), rate};
}

std::optional<Span> coveredDates() {
    const ChebyshevHeader* header = chebyshevHeader();
    if (!header) return std::nullopt;
    Span span{kJ2000 + static_cast<double>(header->firstBlock) * header->blockDays,
              kJ2000 + static_cast<double>(header->firstBlock + header->blocks) * header->blockDays};
    return span;
}

} // namespace VSOP87Chebyshev
