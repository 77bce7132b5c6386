#pragma once

#include <array>
#include <span>
#include <vector>

// One term A·cos(B + C·t): amplitude in AU, phase in radians, frequency in radians per Julian
// millennium.
struct VSOP87Term {
    double amplitude;
    double phase;
    double frequency;
};

// A series views constant term arrays compiled into the program; nothing is copied.
using VSOP87Series = std::span<const VSOP87Term>;

// The series of one coordinate; the series at index k is multiplied by t^k.
using VSOP87Coordinate = std::vector<VSOP87Series>;

// The series of X, Y and Z in this order: heliocentric rectangular coordinates, ecliptic and
// equinox of J2000.0.
using VSOP87SeriesTable = std::array<VSOP87Coordinate, 3>;
