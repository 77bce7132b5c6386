/*
 * Turns settings, account and moon-alarm notices into snack bar text. The constructor subscribes
 * to the three sources, and each callback forwards to the show overload for its notice type. Those
 * overloads are static and keep no state, so they can also be called without an instance.
 */
#include "camera_pane/service_messages.h"

#include "platform/display_snack_bar.h"

namespace {

constexpr int kMoonAlarmMessageMs = 5000;

QString serverAccountText(const ServerAccountNotice& notice) {
    // A failure takes precedence over the action: name "Ann" with failure "timeout" reads "Ann:
    // timeout", whichever action was tried.
    if (notice.failure) return notice.name + QStringLiteral(": ") + *notice.failure;
    // Added to disable, sign-out and delete, but not to enable, which takes no access away.
    const QString stillAccepted = QStringLiteral("Telescope hotspots accept its current login until that expires.");
    switch (notice.action) {
    case ServerAccountAction::enable:
        return notice.name + QStringLiteral(" enabled");
    case ServerAccountAction::disable:
        return notice.name + QStringLiteral(" disabled. ") + stillAccepted;
    case ServerAccountAction::signOut:
        return notice.name + QStringLiteral(" signed out on every phone. ") + stillAccepted;
    case ServerAccountAction::delete_:
        return notice.name + QStringLiteral(" deleted. ") + stillAccepted;
    }
    return {};
}

} // namespace

ServiceMessages::ServiceMessages(QObject* parent) : QObject(parent) {
    SettingsNotices::listen(this, [](const SettingsNotSavedNotice& notice) { show(notice); });
    AccountNotices::listen(this, [](const AccountNotice& notice) { show(notice); });
    MoonAlarmNotices::listen(this, [](MoonAlarmRefusal refusal) { show(refusal); });
}

void ServiceMessages::show(const SettingsNotSavedNotice& notice) {
    DisplaySnackBar::show(QStringLiteral("Settings not saved: ") + notice.reason);
}

void ServiceMessages::show(const AccountNotice& notice) {
    // A variant holds one alternative at a time, so at most one of these two tests succeeds, and
    // any other alternative shows nothing.
    if (std::holds_alternative<ProfileDefaultsNotice>(notice)) DisplaySnackBar::show(profileDefaultsText());
    if (const auto* account = std::get_if<ServerAccountNotice>(&notice))
        DisplaySnackBar::show(serverAccountText(*account));
}

void ServiceMessages::show(MoonAlarmRefusal refusal) {
    switch (refusal) {
    case MoonAlarmRefusal::unavailable:
        DisplaySnackBar::show(QStringLiteral("Moon alarms are not available on this computer"), kMoonAlarmMessageMs);
        break;
    case MoonAlarmRefusal::permissionDenied:
        DisplaySnackBar::show(QStringLiteral("Please grant exact alarm permissions in settings"), kMoonAlarmMessageMs);
        break;
    }
}
