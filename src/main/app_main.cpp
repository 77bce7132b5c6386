#include "main/app_main.h"

#include "main/debug_channel.h"
#include "main/root_view.h"
#include "platform/app_lifecycle.h"
#include "platform/assets.h"
#include "accounts/korvo_account.h"
#include "accounts/korvo_app_update.h"
#include "catalogues/local_pgc_source.h"

#include <QVBoxLayout>

namespace {
// Neither is awaited: the saved accounts load, then a renewal runs if one is due.
QCoro::Task<> loadAccountsThenRenew() {
    co_await KorvoAccount::instance().load();
    co_await KorvoAccount::instance().renewIfDue();
}

void startSavedAccountsLoad() {
    KorvoAppUpdate::confirmPendingInstall();
    loadAccountsThenRenew();
}
} // namespace

QWidget* startKorvoApp(QWidget* window) {
    AssetReader::registerBuiltIn();
    AppLifecycle::instance().followApplicationState();
    installDebugChannelHandler();
    installLocalPgcSource();
    startSavedAccountsLoad();
    auto* root = new RootView(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->setFocus();
    return root;
}
