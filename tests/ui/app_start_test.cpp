// The start of the application as its entry point makes it, over a preferences file that cannot
// be read: what was lost is said on the first screen, once.

#include "accounts/korvo_account.h"
#include "main/app_main.h"
#include "main/first_page.h"
#include "main/root_view.h"
#include "support/event_loop.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"
#include "widgets/snack_bar.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        KorvoAccount::resetForTests();
        // The first page alone: the welcome screen would look for a location on the network.
        setFirstPageFactoryForTests([] { return new QWidget; });
    }
    void TearDown() override {
        // The start loads the saved accounts: to its end, so none of it runs on into the next test.
        testing_support::waitUntil([] { return KorvoAccount::instance().isLoaded(); });
        windows.clear();
        testing_support::processEvents();
        setFirstPageFactoryForTests({});
        KorvoAccount::resetForTests();
    }
    RootView* start() {
        windows.push_back(std::make_unique<QWidget>());
        QWidget& window = *windows.back();
        window.resize(800, 600);
        auto* root = qobject_cast<RootView*>(startKorvoApp(&window));
        window.show();
        return root;
    }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    std::vector<std::unique_ptr<QWidget>> windows;
};

} // namespace

TEST_F(AppStartTest, ADamagedPreferencesFileIsSaidOnTheFirstScreenOnceNamingItsCopy) {
    const QString path = QDir(prefs.folder()).filePath(QStringLiteral("preferences.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"version\": 1, \"values\": {\"korvo_account_server_url\": {\"type\": \"str");
    }
    RootView* root = start();
    ASSERT_TRUE(root);
    ASSERT_TRUE(testing_support::waitUntil([] { return SnackBar::instance() && SnackBar::instance()->isShowing(); }));
    EXPECT_EQ(SnackBar::instance()->parentWidget(), root) << "on the screen the user is on";
    EXPECT_EQ(SnackBar::instance()->text(),
              "Your settings could not be read and were reset; the damaged file is kept as " +
                  QDir::toNativeSeparators(path + ".corrupt"));
    EXPECT_TRUE(QFile::exists(path + ".corrupt"));

    // A second window in the same run says nothing again.
    SnackBar::hideCurrent();
    RootView* again = start();
    // Its first frame, and the turn after it on which the start's notice would come.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(windows.back().get()));
    testing_support::processEvents();
    testing_support::processEvents();
    EXPECT_EQ(SnackBar::instance()->parentWidget(), again);
    EXPECT_FALSE(SnackBar::instance()->isShowing());
}
