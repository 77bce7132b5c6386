/*
 * Checks the account forms in a fixed order and returns the first broken rule as the text to show,
 * so a form has one problem to display at a time. It also words account-server refusals for the
 * password change.
 */
#include "accounts/account_form.h"

#include "accounts/korvo_account.h"

namespace {
// Both ends are included: 8 and 128 pass, 7 and 129 fail. QString::size() counts UTF-16 units.
bool passwordLengthOk(const QString& password) { return password.size() >= 8 && password.size() <= 128; }
} // namespace

std::optional<QString> accountFormError(const QString& username, const QString& password,
                                        const std::optional<QString>& repeat) {
    if (!KorvoAccount::isValidUsername(username))
        return QStringLiteral("Username: 1-32 characters, no spaces or \":\", not starting with \"guest\"");
    if (!passwordLengthOk(password)) return QStringLiteral("Password: 8-128 characters");
    // No repeat means the form has no such field; an empty one is still compared and fails here.
    if (repeat && *repeat != password) return QStringLiteral("Passwords do not match");
    return std::nullopt;
}

std::optional<QString> changePasswordFormError(const QString& current, const QString& newPassword,
                                               const QString& repeat) {
    if (current.isEmpty()) return QStringLiteral("Enter your current password");
    if (!passwordLengthOk(newPassword)) return QStringLiteral("New password: 8-128 characters");
    if (newPassword != repeat) return QStringLiteral("New passwords do not match");
    if (newPassword == current) return QStringLiteral("The new password is the same as the current one");
    return std::nullopt;
}

QString changePasswordFailureText(const AccountException& error) {
    const QString& code = error.code;
    if (code == QLatin1String("wrong_login")) return QStringLiteral("Current password is wrong");
    if (code == QLatin1String("offline")) return QStringLiteral("Changing the password needs internet");
    // These three share one text because the user's next step is the same. Codes not listed keep
    // the exception's own message.
    if (code == QLatin1String("unauthorized") || code == QLatin1String("pass_expired") || code == QLatin1String("disabled"))
        return QStringLiteral("Sign in again, then change the password");
    return error.message;
}
