#pragma once

#include <array>
#include <cmath>

// cos and sin of a sum of small integer multiples of a few angles (radians), from each angle's
// multiples by the addition theorem: the periodic series of nutation and of the Moon take every
// row's argument this way, a few library calls for the angles instead of one a row. Pure, holds
// no state beyond its own tables.
template <int kAngles, int kMostMultiple> class AngleMultiples {
public:
    struct Turn {
        double cos, sin;
    };

    explicit AngleMultiples(const std::array<double, kAngles>& angles) {
        for (int a = 0; a < kAngles; ++a) {
            _turns[a][kMostMultiple] = {1.0, 0.0};
            for (int k = 1; k <= kMostMultiple; ++k) {
                const double c = std::cos(k * angles[a]), s = std::sin(k * angles[a]);
                _turns[a][kMostMultiple + k] = {c, s};
                _turns[a][kMostMultiple - k] = {c, -s};
            }
        }
    }

    // Multiples beyond ±kMostMultiple are the caller's fault: the tables are fixed.
    Turn of(const std::array<int, kAngles>& multiples) const {
        Turn sum{1.0, 0.0};
        for (int a = 0; a < kAngles; ++a) {
            if (multiples[a] == 0) continue;
            const Turn& t = _turns[a][kMostMultiple + multiples[a]];
            sum = {sum.cos * t.cos - sum.sin * t.sin, sum.sin * t.cos + sum.cos * t.sin};
        }
        return sum;
    }

private:
    std::array<std::array<Turn, 2 * kMostMultiple + 1>, kAngles> _turns;
};
