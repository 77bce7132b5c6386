#pragma once

#include "astronomy/coordinates.h"

#include <cstddef>
#include <optional>

// The planets' heliocentric places from Chebyshev coefficients fitted ahead of time to the full
// VSOP87A series (tables/vsop87_chebyshev.bin, written by tools/gen_vsop87_chebyshev.cpp), as
// precomputed ephemerides are read: a place at any date from 1900 to 2100 is one record's few
// dozen coefficients, never the series, so a date met for the first time costs what a known one
// does. The table agrees with the series to 4e-11 AU (the series itself is good to about 1e-8 AU).
// It is read-only data in the program: only the pages of the records read are mapped. Each thread
// keeps the last record it decoded of each body, where the light-time passes and a search's next
// instant nearly always fall.
namespace VSOP87Chebyshev {

// The bodies in the table's order.
enum Body : std::size_t { mercury, venus, earth, mars, jupiter, saturn, uranus, neptune };

struct PlaceWithRate {
    Rectangular place;
    Rectangular ratePerDay;
};

// Heliocentric x, y, z (AU, ecliptic and equinox of J2000.0) at a Julian date of dynamical time;
// none outside the table's dates (or for a date that is not a number).
std::optional<Rectangular> place(std::size_t body, double jd);
// The same with its velocity, AU a day.
std::optional<PlaceWithRate> placeWithRate(std::size_t body, double jd);

// The Julian dates every body's records cover, [first, last); none when the table is missing or
// does not read as the format says.
struct Span {
    double firstJd;
    double lastJd;
};
std::optional<Span> coveredDates();

} // namespace VSOP87Chebyshev
