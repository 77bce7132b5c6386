#pragma once

#include "models/mount_records.h"
#include "platform/value_notifier.h"

#include <memory>
#include <optional>

// The process-wide mount values. Records are held by pointer and compared by identity, so each
// newly published record notifies while setting the same object (or none over none) does not.
using MountSlewPtr = std::shared_ptr<const MountSlew>;
using ServerTrackingStatePtr = std::shared_ptr<const ServerTrackingState>;

// The latched side of the meridian the mount works on; east at start, none for the meridian.
ValueNotifier<std::optional<MountSide>>& mountSideNotifier();
// The slew announced last; it stays after running out, readers use remainingSeconds.
ValueNotifier<MountSlewPtr>& mountSlewNotifier();
ValueNotifier<ServerTrackingStatePtr>& serverTrackingStateNotifier();
// Only grows: each step tells listeners that a GoTo slew is about to start.
ValueNotifier<qint64>& gotoSlewExpectedNotifier();

void signalGotoSlewExpected();

// The home position follows the latched side: west of the meridian only when west is latched.
double homeHaHours();
bool homeIsWestOfMeridian();
double homeRaFromLst(double lstHours);
double homeAzimuthDegrees();

// Puts every mount value back to its start value, for tests.
void resetMountNotifiersForTests();
