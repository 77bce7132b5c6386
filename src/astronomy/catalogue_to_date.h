#pragma once

#include "astronomy/coordinates.h"
#include "platform/date_time.h"

// Catalogue places (mean equator and equinox of J2000.0) carried to the equator and equinox of an
// instant with the IAU 1976 precession: what the site sees of a catalogue object (altitude and
// azimuth, hour angle, rise and set, its place beside the Sun, the Moon and the planets) is of
// date. The rotation is made once, so a caller turning a whole catalogue pays for it once.
class CatalogueToDate {
public:
    explicit CatalogueToDate(const DateTime& time);
    explicit CatalogueToDate(double julianDate);

    RaDec operator()(double raHours, double decDeg) const;

private:
    RotationMatrix _matrix;
};
