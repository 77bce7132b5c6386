// Fits Chebyshev coefficients to the planets' full VSOP87A series over 1900-2100 and writes them as
// src/astronomy/tables/vsop87_chebyshev.bin (the layout of src/astronomy/vsop87_chebyshev_format.h),
// which the application reads instead of summing the series at a date it meets for the first time.
//
//     cmake --build build/default --target gen_vsop87_chebyshev
//     build/default/gen_vsop87_chebyshev src/astronomy/tables/vsop87_chebyshev.bin
//
// Each segment is fitted through the full series at 96 nodes; a body keeps the fewest coefficients
// that hold every one of its segments within kFitTolerance of the series at 16 instants of its own
// (both ends among them), then each coefficient is rounded to 2^-40 AU and stored in as few bits as
// its largest value over the body's segments needs. The records are laid out in blocks of
// kBlockDays, every body's records of a block together. The table is checked once more after
// rounding, at instants of its own: the worst difference from the series is printed, and a body
// over kTableTolerance fails the run. About a minute on four cores.

#include "astronomy/chebyshev.h"
#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/tables/jupiter_vsop87.h"
#include "astronomy/tables/mars_vsop87.h"
#include "astronomy/tables/mercury_vsop87.h"
#include "astronomy/tables/neptune_vsop87.h"
#include "astronomy/tables/saturn_vsop87.h"
#include "astronomy/tables/uranus_vsop87.h"
#include "astronomy/tables/venus_vsop87.h"
#include "astronomy/time_scales.h"
#include "astronomy/vsop87_chebyshev_format.h"
#include "astronomy/vsop87_segments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using Format = VSOP87ChebyshevFormat::Header;
using VSOP87ChebyshevFormat::kMaxCoefficients;

constexpr double kFirstJd = 2415020.5; // 1900 January 0.5
constexpr double kLastJd = 2488069.5;  // 2100 January 1.0
constexpr int kFitNodes = 96;
constexpr int kChecksPerSegment = 16;
constexpr int kQuantumExponent = -40;
// The segments' own fit, and the table after rounding: far inside the 1e-10 AU the fitted
// segments are held to, and the series' own accuracy of about 1e-8 AU.
constexpr double kFitTolerance = 1.5e-11;
constexpr double kTableTolerance = 4e-11;
// Every body's segments divide a block.
constexpr double kBlockDays = 64;

// The bodies in the table's order, and how long each one's segments are: Mercury's 88-day orbit and
// the Moon's pull on the Earth want shorter ones than the others. A segment twice as long takes
// about a fifth fewer bytes a day but half as many coefficients again to sum, and a place is summed
// some four times (the light-time passes): these keep each body within 13 to 23 coefficients.
struct BodyToFit {
    const char* name;
    const VSOP87SeriesTable& (*table)();
    double spanDays;
};
constexpr std::array<BodyToFit, VSOP87ChebyshevFormat::kBodies> kBodiesToFit = {{
    {"Mercury", mercuryCoefficients, 32},
    {"Venus", venusCoefficients, 64},
    {"Earth", earthCoefficients, 32},
    {"Mars", marsCoefficients, 64},
    {"Jupiter", jupiterCoefficients, 64},
    {"Saturn", saturnCoefficients, 64},
    {"Uranus", uranusCoefficients, 64},
    {"Neptune", neptuneCoefficients, 64},
}};

struct Fitted {
    Chebyshev::Coefficients<kMaxCoefficients> c{};
};

// One body's records: the layout's fields but the offset in a block, and each segment's fields.
struct BodyTable {
    VSOP87ChebyshevFormat::Body header{};
    std::vector<std::array<std::array<std::int64_t, kMaxCoefficients>, 3>> fields;
    double worst = 0.0;
    bool ok = true;
};

double segmentMiddle(std::int64_t index, double span) {
    return kJ2000 + (static_cast<double>(index) + 0.5) * span;
}

int signedBits(std::int64_t v) {
    std::uint64_t magnitude = v < 0 ? ~static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    int bits = 1;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// Fits the body's segments from index first on, as many as segments.
BodyTable fitBody(const VSOP87SeriesTable& table, double span, std::int64_t first, std::size_t segments,
                  std::uint32_t seed) {
    BodyTable out;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> inSegment(-1.0, 1.0);
    std::vector<Fitted> fitted(segments);
    int coefficients = 1;
    const double h = span / 2;
    for (std::size_t s = 0; s < segments; ++s) {
        const double middle = segmentMiddle(first + static_cast<std::int64_t>(s), span);
        std::array<Rectangular, kFitNodes> values;
        for (int j = 0; j < kFitNodes; ++j)
            values[j] = VSOP87::heliocentricRectangularFromSeries(table, middle + h * Chebyshev::node(j, kFitNodes));
        Chebyshev::fitAtNodes(std::span<const Rectangular>(values), kMaxCoefficients, fitted[s].c);
        // The fewest coefficients that keep this segment within the tolerance at its checks.
        std::array<std::pair<double, Rectangular>, kChecksPerSegment> checks;
        for (int i = 0; i < kChecksPerSegment; ++i) {
            const double x = i == 0 ? -1.0 : i == 1 ? 1.0 : inSegment(random);
            checks[i] = {x, VSOP87::heliocentricRectangularFromSeries(table, middle + h * x)};
        }
        int n = coefficients;
        for (;; ++n) {
            double worst = 0.0;
            for (const auto& [x, reference] : checks) {
                const Rectangular r = Chebyshev::sum(fitted[s].c, n, x);
                for (int i = 0; i < 3; ++i)
                    worst = std::max(worst, std::abs(r[i] - reference[i]));
            }
            if (worst < kFitTolerance || n == kMaxCoefficients) break;
        }
        coefficients = std::max(coefficients, n);
    }
    // Rounded, and the bits each coefficient needs over all segments.
    const double quantum = std::ldexp(1.0, kQuantumExponent);
    out.fields.resize(segments);
    std::array<std::array<int, kMaxCoefficients>, 3> widths{};
    for (std::size_t s = 0; s < segments; ++s) {
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < coefficients; ++k) {
                const std::int64_t v = std::llround(fitted[s].c[i][k] / quantum);
                out.fields[s][i][k] = v;
                widths[i][k] = std::max(widths[i][k], signedBits(v));
                fitted[s].c[i][k] = static_cast<double>(v) * quantum;
            }
            for (int k = coefficients; k < kMaxCoefficients; ++k)
                fitted[s].c[i][k] = 0.0;
        }
    }
    out.header.spanDays = span;
    out.header.recordsPerBlock = static_cast<std::uint32_t>(kBlockDays / span);
    out.header.coefficients = static_cast<std::uint32_t>(coefficients);
    out.header.quantumExponent = kQuantumExponent;
    std::uint32_t recordBits = 0;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < coefficients; ++k) {
            if (widths[i][k] > VSOP87ChebyshevFormat::kMaxFieldBits) out.ok = false;
            out.header.widths[i][k] = static_cast<std::uint8_t>(widths[i][k]);
            recordBits += static_cast<std::uint32_t>(widths[i][k]);
        }
    }
    out.header.recordBits = recordBits;
    // The rounded table against the series at instants the fit never saw.
    for (std::size_t s = 0; s < segments; ++s) {
        const double middle = segmentMiddle(first + static_cast<std::int64_t>(s), span);
        for (int check = 0; check < 4; ++check) {
            const double x = inSegment(random);
            const Rectangular reference = VSOP87::heliocentricRectangularFromSeries(table, middle + h * x);
            const Rectangular r = Chebyshev::sum(fitted[s].c, coefficients, x);
            for (int i = 0; i < 3; ++i)
                out.worst = std::max(out.worst, std::abs(r[i] - reference[i]));
        }
    }
    if (out.worst > kTableTolerance) out.ok = false;
    return out;
}

// Appends a field's low width bits to the packed bits at bit.
void appendField(std::vector<std::uint8_t>& data, std::uint64_t& bit, std::int64_t value, int width) {
    const auto v = static_cast<std::uint64_t>(value);
    for (int b = 0; b < width; ++b, ++bit) {
        if (bit / 8 >= data.size()) data.resize(bit / 8 + 1, 0);
        data[bit / 8] |= static_cast<std::uint8_t>(((v >> b) & 1) << (bit % 8));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_vsop87_chebyshev OUTPUT\n");
        return 2;
    }
    const auto firstBlock = static_cast<std::int64_t>(std::floor((kFirstJd - kJ2000) / kBlockDays));
    const auto lastBlock = static_cast<std::int64_t>(std::floor((kLastJd - kJ2000) / kBlockDays));
    const auto blocks = static_cast<std::size_t>(lastBlock - firstBlock + 1);
    std::array<BodyTable, VSOP87ChebyshevFormat::kBodies> bodies;
    std::vector<std::thread> workers;
    for (int b = 0; b < VSOP87ChebyshevFormat::kBodies; ++b) {
        workers.emplace_back([&bodies, b, firstBlock, blocks] {
            const BodyToFit& body = kBodiesToFit[b];
            const auto perBlock = static_cast<std::int64_t>(kBlockDays / body.spanDays);
            bodies[b] = fitBody(body.table(), body.spanDays, firstBlock * perBlock, blocks * std::size_t(perBlock),
                                20261217u + static_cast<std::uint32_t>(b));
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    Format header{};
    std::memcpy(header.magic, VSOP87ChebyshevFormat::kMagic, sizeof header.magic);
    header.bodies = VSOP87ChebyshevFormat::kBodies;
    header.firstBlock = firstBlock;
    header.blockDays = kBlockDays;
    header.blocks = static_cast<std::uint32_t>(blocks);
    header.dataOffset = sizeof(Format);
    bool ok = true;
    for (int b = 0; b < VSOP87ChebyshevFormat::kBodies; ++b) {
        BodyTable& body = bodies[b];
        body.header.offsetBits = header.blockBits;
        header.blockBits += body.header.recordsPerBlock * body.header.recordBits;
        header.body[b] = body.header;
        ok &= body.ok;
        std::printf("%-8s %3.0f days, %2u coefficients, %5u bits a record, worst %.2g AU%s\n", kBodiesToFit[b].name,
                    body.header.spanDays, body.header.coefficients, body.header.recordBits, body.worst,
                    body.ok ? "" : "  FAILED");
    }
    std::vector<std::uint8_t> data;
    std::uint64_t bit = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        for (const BodyTable& body : bodies) {
            for (std::size_t r = 0; r < body.header.recordsPerBlock; ++r) {
                const auto& fields = body.fields[block * body.header.recordsPerBlock + r];
                for (int i = 0; i < 3; ++i)
                    for (std::uint32_t k = 0; k < body.header.coefficients; ++k)
                        appendField(data, bit, fields[i][k], body.header.widths[i][k]);
            }
        }
    }
    data.resize((bit + 7) / 8 + VSOP87ChebyshevFormat::kPaddingBytes, 0);
    header.totalBytes = static_cast<std::uint32_t>(sizeof(Format) + data.size());
    std::printf("%zu blocks of %u bits, %u bytes\n", blocks, header.blockBits, header.totalBytes);
    if (!ok) return 1;
    std::FILE* file = std::fopen(argv[1], "wb");
    if (!file) return 1;
    const bool written = std::fwrite(&header, sizeof header, 1, file) == 1 &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
