#include "main/app_main.h"

#include "main/debug_channel.h"
#include "main/root_view.h"
#include "pane/script_target_picker.h"
#include "pane/sky_browser_panel.h"
#include "platform/assets.h"
#include "shell/app_services.h"

#include <QVBoxLayout>

QWidget* startKorvoApp(QWidget* window) {
    AssetReader::registerBuiltIn();
    installDebugChannelHandler();
    // The account views and the pane ask their questions through the windowed dialogs.
    DialogService::install(std::make_shared<PaneDialogService>());
    AppServices::start();
    // The ephemeris data card shows the sky browser at home and a portrait beside other objects.
    SkyBrowserPanel::installAsEphemerisViews(appSkyBrowserServices);
    auto* root = new RootView(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->setFocus();
    return root;
}
