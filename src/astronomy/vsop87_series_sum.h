#pragma once

#include "astronomy/vsop87_series_table.h"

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
