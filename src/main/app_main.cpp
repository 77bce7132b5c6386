#include "main/app_main.h"

#include "main/debug_channel.h"
#include "main/my_app.h"
#include "platform/app_lifecycle.h"

#include <QVBoxLayout>

namespace {
// Seam: the account store's load (and the pass renewal after it) starts here once it exists.
void startSavedAccountsLoad() {}
} // namespace

QWidget* startKorvoApp(QWidget* window) {
    AppLifecycle::instance().followApplicationState();
    installDebugChannelHandler();
    startSavedAccountsLoad();
    auto* root = new MyApp(window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    root->setFocus();
    return root;
}
