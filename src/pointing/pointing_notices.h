#pragma once

#include "platform/notice_channel.h"

#include <QString>

#include <variant>

// What GoTos and the home panel have to tell the observer on the status line; the pane words it
// (camera_pane/pointing_messages.h).

// A GoTo not sent, or refused by the telescope.
struct GotoNotice {
    enum class Kind {
        blocked,           // by the limits; reason holds why
        needsSiderealTime, // the target's sidereal time is not known yet
        notConnected,
        refused,           // by the telescope, which gave no reason of its own
        refusedHome,       // the GoTo home, likewise
        refusedWithReason, // by the telescope, for the reason given
    };
    Kind kind = Kind::blocked;
    QString reason;

    bool operator==(const GotoNotice&) const = default;
};

// What came of a sync from the home panel.
struct HomeSyncNotice {
    enum class Kind {
        plateSolveIsForTheMaster,
        synced,
        plateSolveFailed, // reason: the telescope's, if it gave one
        positionNotReady, // the body's coordinates have not come yet
    };
    Kind kind = Kind::synced;
    QString reason;

    bool operator==(const HomeSyncNotice&) const = default;
};

using PointingNotice = std::variant<GotoNotice, HomeSyncNotice>;
using PointingNotices = NoticeChannel<PointingNotice>;
