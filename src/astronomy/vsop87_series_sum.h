#pragma once

#include "astronomy/vsop87_series_table.h"

#include <span>

// For every C of frequencies, cos C·t, sin C·t, −C·sin C·t and C·cos C·t, four doubles a frequency
// in turns, from the kernel the term sums take their arguments' cosines with (several at a time,
// to the same bits): the grouped sums of vsop87_grouped_series.h read a term's value from the
// first two and its rate from the last two.
// The widest lanes the processor has, or two at a time, as every x86-64 processor has them.
enum class SeriesLanes { widest, two };
void seriesTurnsOf(std::span<const double> frequencies, double t, double* turns,
                   SeriesLanes lanes = SeriesLanes::widest);

// Σ A·cos(B + C·t) over one series, in table order.
double sumVSOP87Series(VSOP87Series series, double t);

// The sum and its rate d/dt = Σ −A·C·sin(B + C·t), from one argument reduction per term.
struct VSOP87SeriesValue {
    double value;
    double rate;
};
VSOP87SeriesValue sumVSOP87SeriesWithRate(VSOP87Series series, double t);

// The sum over the terms of at least 1e-7 AU only: a first estimate where 1e-5 AU will do.
double sumVSOP87SeriesLeading(VSOP87Series series, double t);

// Adds the Taylor coefficients in x of Σ A·cos(B + C·(t0 + h·x)) about x = 0 to taylor:
// taylor[n] += Σ A·(C·h)^n / n! · cos(B + C·t0 + n·π/2), from one argument reduction per term.
// Each term's coefficients stop once the next falls below tolerance and the rest of its tail is
// smaller still. False when a term needs more coefficients than taylor holds (nothing is added).
bool addVSOP87SeriesTaylor(VSOP87Series series, double t0, double h, double tolerance, std::span<double> taylor);
