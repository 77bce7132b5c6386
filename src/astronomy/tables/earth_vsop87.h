#pragma once

#include "astronomy/vsop87_series_table.h"

// Earth's heliocentric rectangular coordinates (VSOP87 version A, ecliptic and
// equinox of J2000.0, AU). Built on first read; every read returns the same table.
const VSOP87SeriesTable& earthCoefficients();
