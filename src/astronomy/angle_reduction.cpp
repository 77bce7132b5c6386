#include "astronomy/angle_reduction.h"

#include "astronomy/place_path.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// fmod is exact, and so is the one step into range below: |r| stays within a turn, so a turn added
// or taken is exact by Sterbenz' lemma except where a tiny negative r is lifted to the top of
// [0, turn), which can round to the turn itself.
KORVO_PLACE_PATH double angleReductionIntoTurn(double value, double turn) {
    if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
    double r = std::fmod(value, turn);
    if (r < 0) r += turn;
    if (r >= turn) r = 0.0;
    return r + 0.0; // -0 reads +0
}

double angleReductionIntoHalfTurns(double value, double turn) {
    if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
    double r = std::fmod(value, turn);
    const double half = turn / 2;
    if (r > half)
        r -= turn;
    else if (r <= -half)
        r += turn;
    return r + 0.0;
}

} // namespace

KORVO_PLACE_PATH double reduceHours(double hours) {
    return angleReductionIntoTurn(hours, 24.0);
}

double reduceSignedHours(double hours) {
    return angleReductionIntoHalfTurns(hours, 24.0);
}

KORVO_PLACE_PATH double reduceDegrees(double degrees) {
    return angleReductionIntoTurn(degrees, 360.0);
}

double reduceSignedDegrees(double degrees) {
    return angleReductionIntoHalfTurns(degrees, 360.0);
}

double reduceRadians(double radians) {
    return angleReductionIntoTurn(radians, 2 * std::numbers::pi);
}

double reduceSignedHoursClosed(double hours) {
    const double h = reduceSignedHours(hours);
    return h == 12.0 && hours < 0 ? -12.0 : h;
}

double reduceSignedDegreesClosed(double degrees) {
    const double d = reduceSignedDegrees(degrees);
    return d == 180.0 && degrees < 0 ? -180.0 : d;
}
