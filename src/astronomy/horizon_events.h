#pragma once

#include <QList>

#include <functional>

// Rises, sets and upper transits of a moving body, each found at its own instant from the body's
// place then, and the chain of the next rise, transit and set. Julian dates of UT. Nothing here
// keeps state, logs or throws.

enum class HorizonEventType { rise, transit, set };

struct HorizonEvent {
    HorizonEventType type = HorizonEventType::rise;
    double jd = 0.0;
};

// A body seen from a site at an instant: how far it stands above the altitude at which it rises
// and sets (degrees, positive while up) and its hour angle (degrees, (−180, 180]).
struct HorizonSample {
    double height = 0.0;
    double hourAngleDeg = 0.0;
};

namespace HorizonEvents {

using Sampler = std::function<HorizonSample(double jd)>;

// Every rise, set and upper transit in [jdStart, jdEnd), oldest first, each to a fraction of a
// second. The body is sampled every three hours; rises and sets are where the height changes sign,
// found from the samples around them by interpolation, and each extremum that comes near the
// event altitude is looked at closely, so a body that only skims above the horizon for minutes
// rises and sets; a span without a rise or a set has none. Transits are where the hour angle
// passes 0, the body's place taken at each estimate in turn; hourAngleDegPerDay is about how fast
// its hour angle grows (a little under 361° for the Sun and the planets, some 348° for the Moon).
// A sample that is not a number gives no events at all.
QList<HorizonEvent> between(const Sampler& sampleAt, double jdStart, double jdEnd, double hourAngleDegPerDay);

// The next rise, transit and set from now on from events sorted by time, as positions in that list
// (−1 where there is none). sideOfNow(i) is negative for an event before now, positive for one
// after it and 0 for one at now, which is still to come: a refresh in the second of an event shows
// that event and the pass it belongs to. Whether the body is up comes from the
// last rise or set before now (or the first after it): a body that is down rises, transits after
// that rise and sets after it; one that is up sets, and transits before that set when it has not
// yet culminated, else after the rise that follows. Transits say nothing of whether the body is
// up: the Moon far south culminates below the horizon.
struct Chain {
    qsizetype rise = -1, transit = -1, set = -1;
};
Chain nextChain(const QList<HorizonEventType>& sortedTypes, const std::function<int(qsizetype)>& sideOfNow);

} // namespace HorizonEvents
