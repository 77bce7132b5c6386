#include "camera_pane/service_messages.h"

#include "platform/display_snack_bar.h"

ServiceMessages::ServiceMessages(QObject* parent) : QObject(parent) {
    SettingsNotices::listen(this, [](const SettingsNotSavedNotice& notice) { show(notice); });
}

void ServiceMessages::show(const SettingsNotSavedNotice& notice) {
    DisplaySnackBar::show(QStringLiteral("Settings not saved: ") + notice.reason);
}
