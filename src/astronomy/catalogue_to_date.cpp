/*
 * Builds the precession matrix once from the instant, then answers each call by turning the place
 * into a unit vector, rotating it and reading the angles back.
 */
#include "astronomy/catalogue_to_date.h"

#include "astronomy/time_scales.h"

CatalogueToDate::CatalogueToDate(const DateTime& time)
    : CatalogueToDate(julianDateOfUnixSeconds(double(time.microsecondsSinceEpoch()) / 1e6)) {}

CatalogueToDate::CatalogueToDate(double julianDate)
    : _matrix(precessionMatrixFromJ2000(precessionAnglesIau1976(julianDate))) {}

RaDec CatalogueToDate::operator()(double raHours, double decDeg) const {
    return raDecOfUnitVector(rotated(_matrix, unitVector({raHours, decDeg})));
}
