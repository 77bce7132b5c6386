#include "astronomy/vsop87_series_sum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

struct CosSin {
    double cos, sin;
};

// cos and sin of the series' arguments (|x| below about 1e9) without library calls: the
// quadrant is found with the 1.5·2^52 rounding constant, π/2 is taken off in three exact parts
// (Cody and Waite), and the remainder in [−π/4, π/4] goes through the fdlibm kernel polynomials.
// It agrees with the library to within 2e-16, far below the rounding of the argument B + C·t
// itself (C·t reaches 1e4 rad, whose last bit is 2e-12), and costs a third less.
inline CosSin seriesCosSin(double x) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kRound = 6755399441055744.0; // 1.5 · 2^52
    constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
    constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
    constexpr double kPiOver2Part3 = 2.02226624871116645580e-21;

    const double n = (x * kTwoOverPi + kRound) - kRound;
    // n modulo 4, as −2, −1, 0, 1 or 2 (−2 and 2 are the same quadrant).
    const double quadrant = n - 4.0 * ((n * 0.25 + kRound) - kRound);
    const double r = ((x - n * kPiOver2Part1) - n * kPiOver2Part2) - n * kPiOver2Part3;
    const double z = r * r;
    const double sinR = r + r * z *
                                (-1.66666666666666324348e-01 +
                                 z * (8.33333333332248946124e-03 +
                                      z * (-1.98412698298579493134e-04 +
                                           z * (2.75573137070700676789e-06 +
                                                z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double cosR = 1.0 - 0.5 * z +
                        z * z *
                            (4.16666666666666019037e-02 +
                             z * (-1.38888888888741095749e-03 +
                                  z * (2.48015872894767294178e-05 +
                                       z * (-2.75573143513906633035e-07 +
                                            z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
    // The quadrant picks signs and roles by exact multiples of 0 and ±1 from a table: a branch
    // here is mispredicted three times in four.
    struct Selection {
        double cosFromCos, cosFromSin, sinFromCos, sinFromSin;
    };
    static constexpr Selection kByQuadrant[4] = {{1, 0, 0, 1}, {0, -1, 1, 0}, {-1, 0, 0, -1}, {0, 1, -1, 0}};
    const Selection& q = kByQuadrant[static_cast<int>(quadrant) & 3];
    return {q.cosFromCos * cosR + q.cosFromSin * sinR, q.sinFromCos * cosR + q.sinFromSin * sinR};
}

using SeriesLanes2 = double __attribute__((vector_size(16)));
using SeriesLaneBits2 = std::uint64_t __attribute__((vector_size(16)));

// Each frequency's cos, sin, −C·sin and C·cos side by side: the four rows transposed in registers.
[[gnu::always_inline]] inline void storeSeriesTurns(double* turns, SeriesLanes2 cosX, SeriesLanes2 sinX,
                                                    SeriesLanes2 rateCos, SeriesLanes2 rateSin) {
    const SeriesLanes2 row0 = __builtin_shufflevector(cosX, sinX, 0, 2);
    const SeriesLanes2 rate0 = __builtin_shufflevector(rateCos, rateSin, 0, 2);
    const SeriesLanes2 row1 = __builtin_shufflevector(cosX, sinX, 1, 3);
    const SeriesLanes2 rate1 = __builtin_shufflevector(rateCos, rateSin, 1, 3);
    std::memcpy(turns, &row0, sizeof row0);
    std::memcpy(turns + 2, &rate0, sizeof rate0);
    std::memcpy(turns + 4, &row1, sizeof row1);
    std::memcpy(turns + 6, &rate1, sizeof rate1);
}

// Not on Windows: GCC there does not align the stack for the 32-byte registers it spills.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define KORVO_SERIES_AVX2 1
using SeriesLanes4 = double __attribute__((vector_size(32)));
using SeriesLaneBits4 = std::uint64_t __attribute__((vector_size(32)));

// By reference: a 32-byte vector passed by value is an ABI the compiler warns about.
[[gnu::always_inline]] inline void storeSeriesTurns(double* turns, const SeriesLanes4& cosX, const SeriesLanes4& sinX,
                                                    const SeriesLanes4& rateCos, const SeriesLanes4& rateSin) {
    const SeriesLanes4 pairs0 = __builtin_shufflevector(cosX, sinX, 0, 4, 1, 5);
    const SeriesLanes4 pairs1 = __builtin_shufflevector(cosX, sinX, 2, 6, 3, 7);
    const SeriesLanes4 ratePairs0 = __builtin_shufflevector(rateCos, rateSin, 0, 4, 1, 5);
    const SeriesLanes4 ratePairs1 = __builtin_shufflevector(rateCos, rateSin, 2, 6, 3, 7);
    const SeriesLanes4 row0 = __builtin_shufflevector(pairs0, ratePairs0, 0, 1, 4, 5);
    const SeriesLanes4 row1 = __builtin_shufflevector(pairs0, ratePairs0, 2, 3, 6, 7);
    const SeriesLanes4 row2 = __builtin_shufflevector(pairs1, ratePairs1, 0, 1, 4, 5);
    const SeriesLanes4 row3 = __builtin_shufflevector(pairs1, ratePairs1, 2, 3, 6, 7);
    std::memcpy(turns, &row0, sizeof row0);
    std::memcpy(turns + 4, &row1, sizeof row1);
    std::memcpy(turns + 8, &row2, sizeof row2);
    std::memcpy(turns + 12, &row3, sizeof row3);
}
#endif

// The same kernel on several arguments at once, in GCC's vector types (SSE2 or AVX2 on x86-64,
// NEON on ARM). The quadrant's roles and signs come from the low bits of the rounded multiple,
// which the 1.5·2^52 constant leaves as an integer in the mantissa: masks and sign flips, no
// table. The operations are the scalar kernel's, in the same order and without contraction, so
// every width gives the same bits.
template <typename Lanes, typename LaneBits>
[[gnu::always_inline]] inline void seriesTurnsIn(const double* frequencies, std::size_t count, double t,
                                                 double* turns) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kRound = 6755399441055744.0; // 1.5 · 2^52
    constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
    constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
    constexpr double kPiOver2Part3 = 2.02226624871116645580e-21;
    constexpr std::size_t kWidth = sizeof(Lanes) / sizeof(double);

    std::size_t i = 0;
    for (; i + kWidth <= count; i += kWidth) {
        Lanes c;
        std::memcpy(&c, frequencies + i, sizeof c);
        const Lanes x = c * t;
        const Lanes rounded = x * kTwoOverPi + kRound;
        const Lanes n = rounded - kRound;
        const LaneBits quadrant = __builtin_bit_cast(LaneBits, rounded) & 3;
        const Lanes r = ((x - n * kPiOver2Part1) - n * kPiOver2Part2) - n * kPiOver2Part3;
        const Lanes z = r * r;
        const Lanes sinR =
            r + r * z *
                    (-1.66666666666666324348e-01 +
                     z * (8.33333333332248946124e-03 +
                          z * (-1.98412698298579493134e-04 +
                               z * (2.75573137070700676789e-06 +
                                    z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
        const Lanes cosR = 1.0 - 0.5 * z +
                           z * z *
                               (4.16666666666666019037e-02 +
                                z * (-1.38888888888741095749e-03 +
                                     z * (2.48015872894767294178e-05 +
                                          z * (-2.75573143513906633035e-07 +
                                               z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));
        // Odd quadrants swap the roles; cos is negative in quadrants 1 and 2, sin in 2 and 3.
        const LaneBits swap = -(quadrant & 1);
        const LaneBits cosBits = __builtin_bit_cast(LaneBits, cosR);
        const LaneBits sinBits = __builtin_bit_cast(LaneBits, sinR);
        const Lanes cosX =
            __builtin_bit_cast(Lanes, ((swap & sinBits) | (~swap & cosBits)) ^ (((quadrant + 1) & 2) << 62));
        const Lanes sinX = __builtin_bit_cast(Lanes, ((swap & cosBits) | (~swap & sinBits)) ^ ((quadrant & 2) << 62));
        storeSeriesTurns(turns + 4 * i, cosX, sinX, -c * sinX, c * cosX);
    }
    for (; i < count; ++i) {
        const CosSin cs = seriesCosSin(frequencies[i] * t);
        double* turn = turns + 4 * i;
        turn[0] = cs.cos;
        turn[1] = cs.sin;
        turn[2] = -frequencies[i] * cs.sin;
        turn[3] = frequencies[i] * cs.cos;
    }
}

void seriesTurnsBy2(const double* frequencies, std::size_t count, double t, double* turns) {
    seriesTurnsIn<SeriesLanes2, SeriesLaneBits2>(frequencies, count, t, turns);
}

#ifdef KORVO_SERIES_AVX2
// Four at a time where the processor has AVX2, chosen when the program runs.
__attribute__((target("avx2"))) void seriesTurnsBy4(const double* frequencies, std::size_t count, double t,
                                                    double* turns) {
    seriesTurnsIn<SeriesLanes4, SeriesLaneBits4>(frequencies, count, t, turns);
}
#endif

} // namespace

void seriesTurnsOf(std::span<const double> frequencies, double t, double* turns, SeriesLanes lanes) {
#ifdef KORVO_SERIES_AVX2
    static const bool kSeriesHaveAvx2 = __builtin_cpu_supports("avx2");
    if (kSeriesHaveAvx2 && lanes == SeriesLanes::widest)
        return seriesTurnsBy4(frequencies.data(), frequencies.size(), t, turns);
#else
    (void)lanes;
#endif
    seriesTurnsBy2(frequencies.data(), frequencies.size(), t, turns);
}

double sumVSOP87Series(VSOP87Series series, double t) {
    double sum = 0.0;
    for (const VSOP87Term& term : series)
        sum += term.amplitude * seriesCosSin(term.phase + term.frequency * t).cos;
    return sum;
}

VSOP87SeriesValue sumVSOP87SeriesWithRate(VSOP87Series series, double t) {
    double sum = 0.0, rate = 0.0;
    for (const VSOP87Term& term : series) {
        const CosSin cs = seriesCosSin(term.phase + term.frequency * t);
        sum += term.amplitude * cs.cos;
        rate -= term.amplitude * term.frequency * cs.sin;
    }
    return {sum, rate};
}

double sumVSOP87SeriesLeading(VSOP87Series series, double t) {
    // The leading terms of each series, picked on the first sum and kept. One map per thread, so
    // that workers summing in parallel neither share nor lock it; it lives as long as its thread.
    // A series is known by where its terms lie and how many, which holds for the term arrays
    // compiled into the program: the map grows to one entry per series of the eight tables (144)
    // and no further. A series whose terms live elsewhere must not be summed here.
    struct Key {
        const VSOP87Term* data;
        std::size_t size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<const void*>()(key.data) ^ (std::hash<std::size_t>()(key.size) << 1);
        }
    };
    thread_local std::unordered_map<Key, std::vector<VSOP87Term>, KeyHash> leadingBySeries;
    const Key key{series.data(), series.size()};
    auto found = leadingBySeries.find(key);
    if (found == leadingBySeries.end()) {
        std::vector<VSOP87Term> leading;
        for (const VSOP87Term& term : series) {
            if (term.amplitude >= 1e-7) leading.push_back(term);
        }
        found = leadingBySeries.emplace(key, std::move(leading)).first;
    }
    return sumVSOP87Series(found->second, t);
}

bool addVSOP87SeriesTaylor(VSOP87Series series, double t0, double h, double tolerance, std::span<double> taylor) {
    constexpr std::size_t kMostTaylorCoefficients = 48;
    const std::size_t size = std::min(taylor.size(), kMostTaylorCoefficients);
    static const std::array<double, kMostTaylorCoefficients + 1> kInverse = [] {
        std::array<double, kMostTaylorCoefficients + 1> inverse{};
        for (std::size_t n = 1; n < inverse.size(); ++n)
            inverse[n] = 1.0 / static_cast<double>(n);
        return inverse;
    }();
    // Even powers take the cosine of the middle's argument, odd ones its sine; the signs of
    // cos(φ + nπ/2) are put on at the end.
    std::array<double, kMostTaylorCoefficients> sums{};
    for (const VSOP87Term& term : series) {
        const CosSin cs = seriesCosSin(term.phase + term.frequency * t0);
        const double byParity[2] = {cs.cos, cs.sin};
        const double step = term.frequency * h;
        const double twiceOmega = 2 * std::abs(step);
        double q = term.amplitude;
        std::size_t n = 0;
        for (;;) {
            sums[n] += q * byParity[n & 1];
            ++n;
            q *= step * kInverse[n];
            // Past n > 2|C·h| each next coefficient is under half the last: the tail is below 2q.
            if (std::abs(q) < tolerance && static_cast<double>(n) > twiceOmega) break;
            if (n == size) return false;
        }
    }
    // cos(φ + nπ/2) is cos φ, −sin φ, −cos φ, sin φ as n goes round modulo 4.
    static constexpr double kSignByQuarter[4] = {1.0, -1.0, -1.0, 1.0};
    for (std::size_t n = 0; n < size; ++n)
        taylor[n] += kSignByQuarter[n & 3] * sums[n];
    return true;
}
