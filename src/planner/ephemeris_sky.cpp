/*
 * Gives the core sky a separate Moon source for each requested span.
 */
#include "planner/ephemeris_sky.h"

#include "planner/moon_span_sky.h"

std::shared_ptr<const EphemerisSky> CoreEphemerisSky::forSpan(double jdBegin, double jdEnd) const {
    return std::make_shared<const MoonSpanSky>(jdBegin, jdEnd);
}
