#include "astronomy/vsop87_grouped_series.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <typename Lanes> [[gnu::always_inline]] inline void loadGroupedLanes(Lanes& lanes, const double* from) {
    std::memcpy(&lanes, from, sizeof lanes);
}

using GroupedLanes2 = double __attribute__((vector_size(16)));

// The two doubles of a term's turn (part 0: cos Ct, sin Ct; part 2: −C·sin Ct, C·cos Ct), for the
// terms that fill one Lanes: two halves joined in registers, not through memory.
[[gnu::always_inline]] inline void loadGroupedTurns(GroupedLanes2& lanes, const double* turns,
                                                    const std::uint32_t* frequencyOfTerm, std::size_t part) {
    loadGroupedLanes(lanes, turns + 4 * std::size_t{frequencyOfTerm[0]} + part);
}

// Not on Windows: GCC there does not align the stack for the 32-byte registers it spills.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define KORVO_GROUPED_AVX2 1
using GroupedLanes4 = double __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void loadGroupedTurns(GroupedLanes4& lanes, const double* turns,
                                                    const std::uint32_t* frequencyOfTerm, std::size_t part) {
    GroupedLanes2 low, high;
    loadGroupedLanes(low, turns + 4 * std::size_t{frequencyOfTerm[0]} + part);
    loadGroupedLanes(high, turns + 4 * std::size_t{frequencyOfTerm[1]} + part);
    lanes = __builtin_shufflevector(low, high, 0, 1, 2, 3);
}
#endif

// One block's sums Σ A·cos(B + Ct) = Σ A·cos B·cos Ct − A·sin B·sin Ct and, for the rate,
// Σ −A·C·sin(B + Ct) = Σ A·cos B·(−C·sin Ct) − A·sin B·(C·cos Ct): lane by lane, summed across at
// the end; two sums each, alternating, so that one addition need not wait for the last.
template <typename Lanes, bool withRate>
[[gnu::always_inline]] inline void sumGroupedBlockIn(const double* terms, const std::uint32_t* frequencyOfTerm,
                                                     std::size_t count, const double* turns, double& value,
                                                     double& rate) {
    constexpr std::size_t kWidth = sizeof(Lanes) / sizeof(double);
    constexpr std::size_t kTermsPerLanes = kWidth / 2;
    Lanes value0 = {}, value1 = {}, rate0 = {}, rate1 = {};
    std::size_t j = 0;
    for (; j + 2 * kTermsPerLanes <= count; j += 2 * kTermsPerLanes) {
        Lanes term0, term1, turn0, turn1;
        loadGroupedLanes(term0, terms + 2 * j);
        loadGroupedLanes(term1, terms + 2 * (j + kTermsPerLanes));
        loadGroupedTurns(turn0, turns, frequencyOfTerm + j, 0);
        loadGroupedTurns(turn1, turns, frequencyOfTerm + j + kTermsPerLanes, 0);
        value0 += term0 * turn0;
        value1 += term1 * turn1;
        if constexpr (withRate) {
            loadGroupedTurns(turn0, turns, frequencyOfTerm + j, 2);
            loadGroupedTurns(turn1, turns, frequencyOfTerm + j + kTermsPerLanes, 2);
            rate0 += term0 * turn0;
            rate1 += term1 * turn1;
        }
    }
    const Lanes valueLanes = value0 + value1;
    const Lanes rateLanes = rate0 + rate1;
    double valueSum = 0.0, rateSum = 0.0;
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
        valueSum += valueLanes[lane];
        rateSum += rateLanes[lane];
    }
    for (; j < count; ++j) {
        const double* term = terms + 2 * j;
        const double* turn = turns + 4 * std::size_t{frequencyOfTerm[j]};
        valueSum += term[0] * turn[0] + term[1] * turn[1];
        if constexpr (withRate) rateSum += term[0] * turn[2] + term[1] * turn[3];
    }
    value = valueSum;
    rate = rateSum;
}

template <bool withRate>
void sumGroupedBlockBy2(const double* terms, const std::uint32_t* frequencyOfTerm, std::size_t count,
                        const double* turns, double& value, double& rate) {
    sumGroupedBlockIn<GroupedLanes2, withRate>(terms, frequencyOfTerm, count, turns, value, rate);
}

#ifdef KORVO_GROUPED_AVX2
// Two terms at a time where the processor has AVX2, chosen when the program runs.
template <bool withRate>
__attribute__((target("avx2"))) void sumGroupedBlockBy4(const double* terms, const std::uint32_t* frequencyOfTerm,
                                                        std::size_t count, const double* turns, double& value,
                                                        double& rate) {
    sumGroupedBlockIn<GroupedLanes4, withRate>(terms, frequencyOfTerm, count, turns, value, rate);
}
#endif

template <bool withRate>
void sumGroupedBlock(const double* terms, const std::uint32_t* frequencyOfTerm, std::size_t count, const double* turns,
                     double& value, double& rate) {
#ifdef KORVO_GROUPED_AVX2
    static const bool kGroupedHaveAvx2 = __builtin_cpu_supports("avx2");
    if (kGroupedHaveAvx2) return sumGroupedBlockBy4<withRate>(terms, frequencyOfTerm, count, turns, value, rate);
#endif
    sumGroupedBlockBy2<withRate>(terms, frequencyOfTerm, count, turns, value, rate);
}

} // namespace

VSOP87GroupedSeries::VSOP87GroupedSeries(const VSOP87SeriesTable& table) : VSOP87GroupedSeries(table, 0.0, 1.0) {}

VSOP87GroupedSeries::VSOP87GroupedSeries(const VSOP87SeriesTable& table, double minimumAmplitude, double reach) {
    // Built on the event loop the first time a body is asked for, so with no map, no library call
    // per term and nothing allocated twice: the kept terms are counted, their distinct frequencies
    // sorted and looked up, and their phases turned by the batched kernel.
    const auto keeps = [&](const VSOP87Term& term, double reachOfPower) {
        // The closing all-zero terms add nothing.
        return term.amplitude != 0.0 && std::abs(term.amplitude) * reachOfPower >= minimumAmplitude;
    };
    std::size_t count = 0;
    for (int coordinate = 0; coordinate < 3; ++coordinate) {
        const VSOP87Coordinate& series = table[coordinate];
        for (std::size_t power = 0; power < series.size(); ++power) {
            const double reachOfPower = std::pow(reach, static_cast<double>(power));
            for (const VSOP87Term& term : series[power]) {
                if (!keeps(term, reachOfPower)) continue;
                ++count;
                _frequencies.push_back(term.frequency);
            }
        }
    }
    std::sort(_frequencies.begin(), _frequencies.end());
    _frequencies.erase(std::unique(_frequencies.begin(), _frequencies.end()), _frequencies.end());
    _frequencies.shrink_to_fit();

    _terms.reserve(count);
    _termFrequencies.reserve(count);
    constexpr std::size_t kPhasesAtATime = 128;
    std::array<double, kPhasesAtATime> phases, amplitudes;
    std::array<double, 4 * kPhasesAtATime> turns;
    std::size_t pending = 0;
    const auto turnPending = [&] {
        seriesTurnsOf(std::span<const double>(phases.data(), pending), 1.0, turns.data());
        for (std::size_t j = 0; j < pending; ++j)
            _terms.push_back({amplitudes[j] * turns[4 * j], -amplitudes[j] * turns[4 * j + 1]});
        pending = 0;
    };
    for (int coordinate = 0; coordinate < 3; ++coordinate) {
        const VSOP87Coordinate& series = table[coordinate];
        for (std::size_t power = 0; power < series.size(); ++power) {
            Block block{coordinate, static_cast<int>(power), _termFrequencies.size(), _termFrequencies.size()};
            const double reachOfPower = std::pow(reach, static_cast<double>(power));
            for (const VSOP87Term& term : series[power]) {
                if (!keeps(term, reachOfPower)) continue;
                const auto found = std::lower_bound(_frequencies.begin(), _frequencies.end(), term.frequency);
                _termFrequencies.push_back(static_cast<std::uint32_t>(found - _frequencies.begin()));
                phases[pending] = term.phase;
                amplitudes[pending] = term.amplitude;
                if (++pending == kPhasesAtATime) turnPending();
            }
            block.end = _termFrequencies.size();
            if (block.end > block.begin) _blocks.push_back(block);
        }
    }
    turnPending();
}

template <bool withRate> void VSOP87GroupedSeries::sumBlocks(double t, std::array<VSOP87SeriesValue, 3>& result) const {
    // The turns of this date, per distinct frequency (seriesTurnsOf). Per thread, so that workers
    // summing in parallel neither share nor lock them.
    thread_local std::vector<std::array<double, 4>> turns;
    if (turns.size() < _frequencies.size()) turns.resize(_frequencies.size());
    seriesTurnsOf(_frequencies, t, turns.data()->data());

    double powers[8] = {1.0};
    for (std::size_t k = 1; k < std::size(powers); ++k)
        powers[k] = powers[k - 1] * t;

    result = {};
    for (const Block& block : _blocks) {
        double sum = 0.0, rate = 0.0;
        sumGroupedBlock<withRate>(_terms[block.begin].data(), _termFrequencies.data() + block.begin,
                                  block.end - block.begin, turns.data()->data(), sum, rate);
        VSOP87SeriesValue& out = result[block.coordinate];
        const int k = block.power;
        out.value += sum * powers[k];
        if constexpr (withRate) {
            out.rate += rate * powers[k];
            if (k > 0) out.rate += sum * k * powers[k - 1];
        }
    }
}

Rectangular VSOP87GroupedSeries::at(double t) const {
    std::array<VSOP87SeriesValue, 3> sums;
    sumBlocks<false>(t, sums);
    return {sums[0].value, sums[1].value, sums[2].value};
}

std::array<VSOP87SeriesValue, 3> VSOP87GroupedSeries::withRates(double t) const {
    std::array<VSOP87SeriesValue, 3> sums;
    sumBlocks<true>(t, sums);
    return sums;
}
