#pragma once

#include "accounts/server_account.h"
#include "platform/notice_channel.h"

#include <QString>

#include <optional>
#include <variant>

// The profile had nothing stored: its fields show the defaults, now saved.
struct ProfileDefaultsNotice {
    bool operator==(const ProfileDefaultsNotice&) const = default;
};

// An administrator's action on a server account done, or refused by the server with its reason.
struct ServerAccountNotice {
    QString name;
    ServerAccountAction action = ServerAccountAction::disable;
    std::optional<QString> failure;

    bool operator==(const ServerAccountNotice&) const = default;
};

using AccountNotice = std::variant<ProfileDefaultsNotice, ServerAccountNotice>;
using AccountNotices = NoticeChannel<AccountNotice>;
