#pragma once

#include "accounts/account_exception.h"

#include <QString>

#include <optional>

// The checks the account forms make before any request is sent.

// The first problem of a user name and password pair (and the repeated password when the form
// asks for one), or none when the form is acceptable.
std::optional<QString> accountFormError(const QString& username, const QString& password,
                                        const std::optional<QString>& repeat);

// The first problem of a password change, nothing trimmed, or none.
std::optional<QString> changePasswordFormError(const QString& current, const QString& newPassword,
                                               const QString& repeat);

// What the change-password form shows for a refusal of the account server.
QString changePasswordFailureText(const AccountException& error);
