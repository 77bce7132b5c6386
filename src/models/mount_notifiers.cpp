/*
 * Holds the shared mount values and derives the home position from the latched side, read afresh
 * on each call.
 */
#include "models/mount_notifiers.h"

#include <cmath>

// Each notifier is created on first use and never destroyed: listeners may still be connected
// when the process ends.
ValueNotifier<std::optional<MountSide>>& mountSideNotifier() {
    static auto* notifier = new ValueNotifier<std::optional<MountSide>>(MountSide::east);
    return *notifier;
}

ValueNotifier<MountSlewPtr>& mountSlewNotifier() {
    static auto* notifier = new ValueNotifier<MountSlewPtr>();
    return *notifier;
}

ValueNotifier<ServerTrackingStatePtr>& serverTrackingStateNotifier() {
    static auto* notifier = new ValueNotifier<ServerTrackingStatePtr>();
    return *notifier;
}

ValueNotifier<qint64>& gotoSlewExpectedNotifier() {
    static auto* notifier = new ValueNotifier<qint64>(0);
    return *notifier;
}

// Adding one makes every call a change of value, even for two GoTos in a row.
void signalGotoSlewExpected() { gotoSlewExpectedNotifier().setValue(gotoSlewExpectedNotifier().value() + 1); }

// An empty side compares unequal to west, so the meridian case gets the east home.
bool homeIsWestOfMeridian() { return mountSideNotifier().value() == MountSide::west; }

double homeHaHours() { return homeIsWestOfMeridian() ? 6.0 : -6.0; }

// Right ascension is sidereal time minus hour angle: at 3 h with west latched, 3 - 6 = -3 wraps to
// 21 h.
double homeRaFromLst(double lstHours) {
    double ra = std::fmod(lstHours - homeHaHours(), 24.0);
    if (ra < 0) ra += 24.0;
    // A tiny negative remainder plus 24 can round to exactly 24.0, which becomes 0 to keep the
    // result below 24.
    return ra >= 24.0 ? 0.0 : ra;
}

double homeAzimuthDegrees() { return homeIsWestOfMeridian() ? 270.0 : 90.0; }

void resetMountNotifiersForTests() {
    mountSideNotifier().setValue(MountSide::east);
    mountSlewNotifier().setValue(nullptr);
    serverTrackingStateNotifier().setValue(nullptr);
    gotoSlewExpectedNotifier().setValue(0);
}
