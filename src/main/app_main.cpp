#include "main/app_main.h"

#include "camera_pane/device_messages.h"
#include "camera_pane/pointing_messages.h"
#include "camera_pane/service_messages.h"
#include "camera_pane/shell_messages.h"
#include "main/debug_channel.h"
#include "main/root_view.h"
#include "pane/maintenance_messages.h"
#include "pane/script_target_picker.h"
#include "pane/sky_browser_panel.h"
#include "platform/assets.h"
#include "platform/preferences.h"
#include "platform/timer.h"
#include "platform/turn_log.h"
#include "shell/app_services.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace {

// At the latest this long after the start the services start even when no frame was painted (a
// window that starts hidden).
constexpr int kAppServicesLatestStartMs = 1000;

// Runs start once: on the turn after the first paint of view, or after the latest start.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* view, std::function<void()> start) : QObject(view), _start(std::move(start)) {
        view->installEventFilter(this);
        Timer::singleShot(kAppServicesLatestStartMs, this, [this] { run(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After this turn's paint and flush.
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return false;
    }

private:
    void run() {
        if (!_start) return;
        const std::function<void()> start = std::move(_start);
        _start = nullptr;
        deleteLater();
        start();
    }

    std::function<void()> _start;
};

// Long enough to read a path.
constexpr int kPreferencesNoticeMs = 12000;

// After the first frame: once the stored preferences are read (on a worker since the start), what
// was lost of them is said on the screen the user is on, and the services start.
QCoro::Task<> startAfterFirstFrame() {
    co_await Preferences::ready();
    if (const std::optional<QString> notice = Preferences::instance().takeDamageNotice())
        SnackBar::show(*notice, QColor(0x8b, 0x00, 0x00), kPreferencesNoticeMs);
    AppServices::start();
}

} // namespace

QWidget* startKorvoApp(QWidget* window) {
    // The store's file is read on a worker while the first screen is built and painted.
    Preferences::startLoading();
    TurnLog::installFromEnvironment();
    AssetReader::registerBuiltIn();
    installDebugChannelHandler();
    // The account views and the pane ask their questions through the windowed dialogs.
    DialogService::install(std::make_shared<PaneDialogService>());
    // The ephemeris data card shows the sky browser at home and a portrait beside other objects; its
    // GoTos take the camera pane's road.
    SkyBrowserPanel::installAsEphemerisViews(AppServices::skyBrowserServices);
    auto* root = new RootView(window);
    // The notices of the device client, the maintenance flows, the shell, the GoTos and the services go to
    // the status line for the whole run, with or without the pane.
    new DeviceMessages(root);
    new MaintenanceMessages(root);
    new ShellMessages(root);
    new PointingMessages(root);
    new ServiceMessages(root);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->setFocus();
    // The services start once the first frame is painted: the first screen shows nothing of
    // them, and the saved accounts' read alone opens the secure store (the Secret Service's
    // libraries, a D-Bus connection and its worker thread).
    new AfterFirstFrame(root, [] { startAfterFirstFrame(); });
    return root;
}
