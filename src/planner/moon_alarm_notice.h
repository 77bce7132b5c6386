#pragma once

#include "platform/notice_channel.h"

// Why the moon alarms could not be turned on.
enum class MoonAlarmRefusal {
    unavailable,      // the platform has no alarms of its own
    permissionDenied, // the user did not grant exact alarms
};

using MoonAlarmNotices = NoticeChannel<MoonAlarmRefusal>;
