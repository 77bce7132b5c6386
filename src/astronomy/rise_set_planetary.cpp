#include "astronomy/rise_set_planetary.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/horizon_events.h"
#include "astronomy/vsop87.h"
#include "platform/debug_log.h"

#include <cmath>

namespace {

constexpr double kPlanetStandardAltitude = -0.5667;
// The Earth turns 360.986° a day; a planet moves by at most a degree or two meanwhile.
constexpr double kPlanetHourAngleDegreesPerDay = 360.5;
// Around the instant: the last rise or set before it says whether the planet is up, and the
// coming chain of three lies within two and a half days.
constexpr double kPlanetDaysBefore = 1.0;
constexpr double kPlanetDaysAfter = 2.5;

} // namespace

QList<HorizonEvent> RiseSetPlanetary::planetEventsBetween(const VSOP87SeriesTable& coefficients, double jdStart,
                                                          double jdEnd, double latitude, double longitude,
                                                          double height) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90.0) return {};
    // The position routine applies the light time itself: the place at an instant is the one to
    // take for that instant.
    const auto sampleAt = [&](double jd) {
        const VSOP87::ApparentPlace place = VSOP87::calculatePosition(coefficients, jd, latitude, longitude, height);
        const double hourAngle = localMeanSiderealDegrees(jd, longitude) - 15.0 * place.raHours;
        return HorizonSample{altitudeDeg(hourAngle, place.decDeg, latitude) - kPlanetStandardAltitude,
                             reduceSignedDegrees(hourAngle)};
    };
    return HorizonEvents::between(sampleAt, jdStart, jdEnd, kPlanetHourAngleDegreesPerDay);
}

PlanetEvents RiseSetPlanetary::calculatePlanetEvents(const VSOP87SeriesTable& coefficients, const DateTime& when,
                                                     double latitude, double longitude, double height) {
    try {
        const double jd = julianDateCountingMilliseconds(when.toUtc().fields());
        // Each event to the whole second, as the site's clock shows it; an event in the same second
        // as the instant is still coming.
        QList<HorizonEventType> types;
        QList<DateTime> times;
        for (const HorizonEvent& event : planetEventsBetween(coefficients, jd - kPlanetDaysBefore,
                                                             jd + kPlanetDaysAfter, latitude, longitude, height)) {
            if (const std::optional<DateTime> time = RiseSetDSO::_julianDateToDateTime(event.jd)) {
                types.append(event.type);
                times.append(*time);
            }
        }
        const HorizonEvents::Chain chain = HorizonEvents::nextChain(
            types, [&](qsizetype i) { return times[i] < when ? -1 : (times[i] > when ? 1 : 0); });
        const auto at = [&](qsizetype i) { return i < 0 ? std::nullopt : std::optional<DateTime>(times[i]); };
        return {at(chain.rise), at(chain.transit), at(chain.set)};
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error calculating planet events: ") + QString::fromUtf8(error.what()));
        return {};
    }
}
