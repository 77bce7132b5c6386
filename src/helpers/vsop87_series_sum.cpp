/*
 * Adds up cosine terms, with angles in radians; an empty series gives 0.
 */
#include "helpers/vsop87_series_sum.h"

#include <cmath>

double sumVSOP87Series(VSOP87Series series, double t) {
    double sum = 0.0;
    for (const VSOP87Term& term : series) sum += term.amplitude * std::cos(term.phase + term.frequency * t);
    return sum;
}
