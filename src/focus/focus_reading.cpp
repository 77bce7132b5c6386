/*
 * Answers for whichever alternative the reading holds: value, centre and saturation try the star,
 * then the extended target, then fall back to a neutral default, so callers tell a failure by
 * isValid(), not by a 0.
 */
#include "focus/focus_reading.h"

double FocusReading::value() const {
    if (const HfrResult* star = hfr()) return star->hfr;
    if (const SharpnessResult* target = sharpness()) return target->score;
    return 0;
}

QPointF FocusReading::center() const {
    if (const HfrResult* star = hfr()) return star->center;
    if (const SharpnessResult* target = sharpness()) return target->center;
    return {};
}

QString FocusReading::message() const {
    if (const auto* failed = std::get_if<FocusFailure>(&_kind)) return failed->message;
    return {};
}

bool FocusReading::saturated() const {
    if (const HfrResult* star = hfr()) return star->saturated;
    if (const SharpnessResult* target = sharpness()) return target->saturated;
    return false;
}
