#pragma once

#include "models/mount_records.h"

#include <QString>

#include <optional>

// Taking over a GoTo slew that was already under way when an ephemeris page was built, so the
// geocentric view's cone starts where the mount is instead of jumping to the target. Hours
// throughout, hour angles in (-12, 12]. Nothing here keeps state, logs or throws.

// What the server's GoTo status text says: "from RA=<hours>h" and "wait <seconds>s".
struct GotoStatusOrigin {
    double originRaHours = 0.0;
    int waitSeconds = 0;
    bool operator==(const GotoStatusOrigin&) const = default;
};

// The two groups parsed with checked conversions. A group that does not convert, a value that is
// not finite, a wait of 0 or one longer than any slew of the mount gives none.
std::optional<GotoStatusOrigin> parseGotoStatusOrigin(const QString& text);

// The start the cone takes over: `remainingSeconds` of the slew still to run from `startHA`, over
// `totalSeconds` in all when the status text told it.
struct ConeSeed {
    int remainingSeconds = 0;
    double startHA = 0.0;
    std::optional<int> totalSeconds;
    bool operator==(const ConeSeed&) const = default;
};

struct ConeSeedInputs {
    int remainingSeconds = 0; // of the announced slew; 0 without one
    const ServerTrackingState* server = nullptr;
    bool hasTicked = false;
    double lst = 0.0;
    std::optional<double> targetHA;
};

// When the server already points at the target (or reports no pointing), the pointing says nothing
// of where the slew began: the status text's origin does. Otherwise the slew runs from the
// pointing. A server coordinate that is not finite counts as absent.
std::optional<ConeSeed> coneSeedFromLiveSlew(const ConeSeedInputs& in);

// `hours` brought into [-12, 12]: 12 and -12 stay as they are.
double coneSeedClosedHours(double hours);
