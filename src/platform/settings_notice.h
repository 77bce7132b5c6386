#pragma once

#include "platform/notice_channel.h"

#include <QString>

// The stored settings could not be written, for the reason given ("the disk is full").
struct SettingsNotSavedNotice {
    QString reason;

    bool operator==(const SettingsNotSavedNotice&) const = default;
};

using SettingsNotices = NoticeChannel<SettingsNotSavedNotice>;
