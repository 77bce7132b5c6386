/*
 * Finds the hour angle at which a slew already in progress is taken over. coneSeedFromLiveSlew
 * uses the reported pointing while it still differs from the target, and otherwise the origin that
 * parseGotoStatusOrigin reads from the status text. Input that fails a check gives an empty
 * result.
 */
#include "planner/ephemeris_cone_seed.h"

#include "astronomy/angle_reduction.h"
#include "platform/incoming_number.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// No slew of the mount takes an hour; a longer wait is a garbled text.
constexpr qint64 kConeSeedLongestWaitSeconds = 3600;
constexpr double kConeSeedSamePlaceHours = 0.05;

} // namespace

double coneSeedClosedHours(double hours) { return reduceSignedHoursClosed(hours); }

std::optional<GotoStatusOrigin> parseGotoStatusOrigin(const QString& text) {
    // The character class also matches text such as "1-2", so the conversion flag has to decide as
    // well.
    static const QRegularExpression kOrigin(QStringLiteral("from RA=([-\\d.]+)h"));
    static const QRegularExpression kWait(QStringLiteral("wait (\\d+)s"));
    const QRegularExpressionMatch origin = kOrigin.match(text);
    const QRegularExpressionMatch wait = kWait.match(text);
    if (!origin.hasMatch() || !wait.hasMatch()) return std::nullopt;
    bool raOk = false;
    const double ra = origin.captured(1).toDouble(&raOk);
    bool waitOk = false;
    const qint64 seconds = wait.captured(1).toLongLong(&waitOk);
    if (!raOk || !waitOk || seconds <= 0 || seconds > kConeSeedLongestWaitSeconds) return std::nullopt;
    // The server writes the origin signed as well as counted round.
    if (!acceptIncomingNumber(u"GoTo status", u"origin RA", ra, {-24, 24})) return std::nullopt;
    return GotoStatusOrigin{ra, int(seconds)};
}

std::optional<ConeSeed> coneSeedFromLiveSlew(const ConeSeedInputs& in) {
    if (!in.server || !in.hasTicked || !std::isfinite(in.lst)) return std::nullopt;
    if (in.remainingSeconds <= 0) return std::nullopt;
    // The target's hour angle is only a gate: it must be finite but does not enter the seed.
    if (!in.targetHA || !std::isfinite(*in.targetHA)) return std::nullopt;
    const ServerTrackingState& s = *in.server;
    const bool pointingFinite = std::isfinite(s.pointingRa) && std::isfinite(s.pointingDec);
    // A pointing of exactly RA 0, Dec 0 counts as not reported.
    const bool noPointing = !pointingFinite || (s.pointingRa == 0.0 && s.pointingDec == 0.0);
    bool atTarget = false;
    if (pointingFinite && std::isfinite(s.targetRa)) {
        // Folding keeps the test right across 0 h: 23.98 - 0.01 = 23.97 folds to -0.03, within
        // 0.05.
        atTarget = std::abs(reduceSignedHours(s.pointingRa - s.targetRa)) < kConeSeedSamePlaceHours;
    }
    if (atTarget || noPointing) {
        const std::optional<GotoStatusOrigin> origin = parseGotoStatusOrigin(s.message);
        if (!origin) return std::nullopt;
        // With a sidereal time of 2 h and an origin of 23 h, 2 - 23 = -21 folds to 3 h.
        return ConeSeed{in.remainingSeconds, signedHourAngle(in.lst, origin->originRaHours), origin->waitSeconds};
    }
    return ConeSeed{in.remainingSeconds, signedHourAngle(in.lst, s.pointingRa), std::nullopt};
}
