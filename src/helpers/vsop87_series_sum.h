#pragma once

#include "helpers/vsop87_series_table.h"

// Σ A·cos(B + C·t) over one series, in table order.
double sumVSOP87Series(VSOP87Series series, double t);
