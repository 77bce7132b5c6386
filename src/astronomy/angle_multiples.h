#pragma once

#include <array>
#include <cmath>

// cos and sin of a sum of small integer multiples of a few angles (radians), from each angle's
// multiples by the addition theorem: the periodic series of nutation and of the Moon take every
// row's argument this way, one library call an angle instead of one a row. Pure, holds no state
// beyond its own tables.
// The cosine and sine of one angle, and those of sums, differences and multiples of angles from
// them by the addition theorem: exact to a few parts in 1e16, for a multiply or two where the
// library takes a call.
struct AngleTurn {
    double cos, sin;

    static AngleTurn of(double radians) { return {std::cos(radians), std::sin(radians)}; }
    AngleTurn operator+(const AngleTurn& o) const { return {cos * o.cos - sin * o.sin, sin * o.cos + cos * o.sin}; }
    AngleTurn operator-(const AngleTurn& o) const { return {cos * o.cos + sin * o.sin, sin * o.cos - cos * o.sin}; }
    AngleTurn twice() const { return *this + *this; }
};

template <int kAngles, int kMostMultiple> class AngleMultiples {
public:
    using Turn = AngleTurn;

    // Each angle's multiples by the addition theorem from its own cosine and sine: one library
    // call an angle, at a rounding of a few parts in 1e16 by the fourth multiple.
    explicit AngleMultiples(const std::array<double, kAngles>& angles) {
        for (int a = 0; a < kAngles; ++a) {
            _turns[a][kMostMultiple] = {1.0, 0.0};
            const Turn one = Turn::of(angles[a]);
            Turn multiple = one;
            for (int k = 1; k <= kMostMultiple; ++k) {
                _turns[a][kMostMultiple + k] = multiple;
                _turns[a][kMostMultiple - k] = {multiple.cos, -multiple.sin};
                multiple = multiple + one;
            }
        }
    }

    // Multiples beyond ±kMostMultiple are the caller's fault: the tables are fixed. A zero
    // multiple turns by (1, 0), which leaves the sum exactly as it was, so no row branches.
    Turn of(const std::array<int, kAngles>& multiples) const {
        Turn sum = _turns[0][kMostMultiple + multiples[0]];
        for (int a = 1; a < kAngles; ++a)
            sum = sum + _turns[a][kMostMultiple + multiples[a]];
        return sum;
    }

private:
    std::array<std::array<Turn, 2 * kMostMultiple + 1>, kAngles> _turns;
};
