#pragma once

#include "astronomy/coordinates.h"
#include "astronomy/vsop87_series_sum.h"
#include "astronomy/vsop87_series_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One table's terms regrouped by frequency. The X, Y and Z series and their powers of t share most
// of their frequencies (Saturn's 7,530 terms have 1,870), so the cosine and sine of each distinct
// C·t are taken once per date, and every term is then A·cos B·cos Ct − A·sin B·sin Ct: two
// multiply-adds from products worked out once, where a term on its own takes an argument
// reduction and two kernel polynomials. The sums agree with the term-by-term ones to the rounding
// of the arguments themselves (C·t reaches 1e4 rad over 1900-2100: about 1e-13 AU).
//
// Read-only once built, so one instance serves every thread.
class VSOP87GroupedSeries {
public:
    // Every term of the table.
    explicit VSOP87GroupedSeries(const VSOP87SeriesTable& table);
    // Only the terms whose A·t^k reaches minimumAmplitude (AU) somewhere within reach (Julian
    // millennia) of J2000.0.
    VSOP87GroupedSeries(const VSOP87SeriesTable& table, double minimumAmplitude, double reach);

    Rectangular at(double t) const;
    // x, y and z with their rates, AU per Julian millennium.
    std::array<VSOP87SeriesValue, 3> withRates(double t) const;

    std::size_t frequencyCount() const { return _frequencies.size(); }
    std::size_t termCount() const { return _terms.size(); }

private:
    // The terms of one coordinate's series at one power of t, in _terms.
    struct Block {
        int coordinate;
        int power;
        std::size_t begin;
        std::size_t end;
    };
    template <bool withRate> void sumBlocks(double t, std::array<VSOP87SeriesValue, 3>& result) const;

    std::vector<double> _frequencies;
    // Each term's A·cos B and −A·sin B, side by side as the sums read them.
    std::vector<std::array<double, 2>> _terms;
    // The distinct frequency each term turns at.
    std::vector<std::uint32_t> _termFrequencies;
    std::vector<Block> _blocks;
};
