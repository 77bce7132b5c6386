#pragma once

#include "astronomy/coordinates.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

// Chebyshev series of x, y and z over a segment, in its own variable x from −1 to 1: the fitted
// segments' and the fitted table's one evaluation and one fit.
namespace Chebyshev {

template <std::size_t N> using Coefficients = std::array<std::array<double, N>, 3>;

// Σ c[i][k] T_k(x) over k < n, for the three coordinates at once (Clenshaw's recurrence). The
// terms are kept in registers and c − b2 is added last, so that each step waits on one multiply
// and one add of the step before.
template <std::size_t N> Rectangular sum(const Coefficients<N>& c, int n, double x) {
    const double twoX = 2 * x;
    double x1 = 0.0, y1 = 0.0, z1 = 0.0, x2 = 0.0, y2 = 0.0, z2 = 0.0;
    for (int k = n - 1; k >= 1; --k) {
        const double x0 = twoX * x1 + (c[0][k] - x2);
        const double y0 = twoX * y1 + (c[1][k] - y2);
        const double z0 = twoX * z1 + (c[2][k] - z2);
        x2 = x1;
        y2 = y1;
        z2 = z1;
        x1 = x0;
        y1 = y0;
        z1 = z0;
    }
    return {x * x1 + (c[0][0] - x2), x * y1 + (c[1][0] - y2), x * z1 + (c[2][0] - z2)};
}

// The same sum's derivative by x: T'_(k+1) = 2 T_k + 2x T'_k − T'_(k−1).
template <std::size_t N> Rectangular derivative(const Coefficients<N>& c, int n, double x) {
    Rectangular result{};
    double t0 = 1.0, t1 = x, d0 = 0.0, d1 = 1.0;
    for (int k = 1; k < n; ++k) {
        for (int i = 0; i < 3; ++i)
            result[i] += c[i][k] * d1;
        const double t2 = 2 * x * t1 - t0, d2 = 2 * t1 + 2 * x * d1 - d0;
        t0 = t1;
        t1 = t2;
        d0 = d1;
        d1 = d2;
    }
    return result;
}

// Node j of n, where the fit below reads its values.
inline double node(int j, int n) {
    return std::cos(std::numbers::pi * (j + 0.5) / n);
}

// The first `count` coefficients of the series through the values at the n = values.size() nodes.
template <std::size_t N> void fitAtNodes(std::span<const Rectangular> values, int count, Coefficients<N>& c) {
    const int n = static_cast<int>(values.size());
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += values[j][i] * std::cos(std::numbers::pi * k * (j + 0.5) / n);
            c[i][k] = sum * (k == 0 ? 1.0 : 2.0) / n;
        }
    }
}

} // namespace Chebyshev
