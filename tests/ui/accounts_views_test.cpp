#include "accounts/account_dialog_model.h"
#include "accounts/korvo_account.h"
#include "accounts/new_user_page_model.h"
#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "main/app_main.h"
#include "main/first_page.h"
#include "pages/new_user_page.h"
#include "support/build_paths.h"
#include "support/widget_shots.h"
#include "widgets/account_dialogs.h"
#include "widgets/chat_views.h"
#include "widgets/gradient_button.h"
#include "widgets/profile_view.h"
#include "widgets/users_sheet_views.h"
#include "widgets/widget_dialog_service.h"

#include "support/event_loop.h"
#include "support/scripted_dialogs.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using testing_support::processEvents;
using testing_support::waitUntil;

namespace {

QStringList shownTexts(QWidget* root) {
    processEvents();
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out << label->text();
    return out;
}

} // namespace

// The application's start installs the windowed dialogs, so no account view is left with the
// silent stand-in.
TEST(AccountsAssembly, TheStartInstallsTheWindowedDialogs) {
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    KorvoAccount::resetForTests();
    DialogService::install(nullptr);
    EXPECT_FALSE(DialogService::isInstalled());
    setFirstPageFactoryForTests([] { return new QWidget; });
    {
        QWidget window;
        startKorvoApp(&window);
        EXPECT_TRUE(dynamic_cast<WidgetDialogService*>(&DialogService::instance()));
        ASSERT_TRUE(waitUntil([] { return KorvoAccount::instance().isLoaded(); }));
    }
    setFirstPageFactoryForTests({});
    DialogService::install(nullptr);
    KorvoAccount::resetForTests();
}

TEST(AccountDialogView, ShowsTheModelAndItsErrorAsPlainText) {
    auto model = std::make_shared<AccountDialogModel>(true);
    AccountDialog dialog(model);
    dialog.show();
    EXPECT_TRUE(dialog.repeatField()->isVisible());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Create"));
    QTest::keyClicks(dialog.usernameField(), QStringLiteral("<b>ann</b>"));
    QTest::keyClicks(dialog.passwordField(), QStringLiteral("long enough"));
    EXPECT_EQ(model->username, QStringLiteral("<b>ann</b>"));
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    dialog.mainButton()->click();
    EXPECT_EQ(dialog.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.errorLabel()->text(), QStringLiteral("Passwords do not match"));
    saveShot(QStringLiteral("account_views"), &dialog, "account_dialog_error");
    dialog.switchButton()->click();
    EXPECT_FALSE(dialog.repeatField()->isVisible());
    EXPECT_FALSE(dialog.errorLabel()->isVisible());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Sign in"));
}

TEST(NewUserPageView, CreateModeHasSevenFieldsAndSignInTwo) {
    TemporaryPreferences prefs;
    NewUserPage page;
    page.resize(900, 700);
    page.show();
    const QStringList all{"Username", "Password", "Repeat", "Name", "Email", "Phone", "City"};
    for (const QString& name : all) EXPECT_TRUE(page.field(name) && page.field(name)->isVisible()) << name.toStdString();
    EXPECT_EQ(page.mainButton()->text(), QStringLiteral("Create Account"));
    EXPECT_EQ(page.mainButton()->height(), 42);
    saveShot(QStringLiteral("account_views"), &page, "new_user_create");
    page.switchButton()->click();
    int shown = 0;
    for (const QString& name : all) shown += page.field(name)->isVisible();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(page.heading()->text(), QStringLiteral("Sign in to your Korvo account"));
    EXPECT_EQ(page.mainButton()->text(), QStringLiteral("Sign In"));
    // A bad form shows its error without a request.
    QTest::keyClicks(page.field("Username"), QStringLiteral("guest"));
    QTest::mouseClick(page.mainButton(), Qt::LeftButton);
    EXPECT_TRUE(page.errorLabel()->isVisible());
}

class ProfileViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        KorvoAccount::resetForTests();
        dialogs = ScriptedDialogs::install();
    }
    void TearDown() override {
        ScriptedDialogs::uninstall();
        KorvoAccount::resetForTests();
    }
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    std::shared_ptr<ScriptedDialogs> dialogs;
};

TEST_F(ProfileViewTest, WithoutATelescopeAndSignInGoesThroughTheDialogs) {
    ProfileView view(nullptr, [] { return nullptr; });
    view.resize(220, 480);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    processEvents();
    const QStringList texts = shownTexts(&view);
    EXPECT_TRUE(texts.contains(QStringLiteral("User Profile")));
    EXPECT_TRUE(texts.contains(QStringLiteral("⛓ Not connected")));
    saveShot(QStringLiteral("account_views"), &view, "profile_home_guest");
    QPushButton* signIn = view.buttonNamed(QStringLiteral("Sign in"));
    ASSERT_TRUE(signIn);
    signIn->click();
    EXPECT_EQ(dialogs->accountDialogs, 1);
    processEvents();
    EXPECT_FALSE(view.model().busy());

    view.model().showPage(ProfilePanelModel::Page::tokens);
    EXPECT_TRUE(shownTexts(&view).contains(QStringLiteral("Token Management")));
    view.model().showPage(ProfilePanelModel::Page::users);
    EXPECT_TRUE(shownTexts(&view).contains(QStringLiteral("Not connected to a telescope")));
}

class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override { ChatRoom::resetForTests(); }
    static QByteArray record(quint32 id, const QByteArray& name, const QByteArray& text) {
        QByteArray bytes(10, '\0');
        qToLittleEndian<quint32>(id, bytes.data());
        qToLittleEndian<quint32>(1765800000, bytes.data() + 4);
        bytes[9] = char(name.size());
        return bytes + name + text;
    }
    VantrelState state;
};

TEST_F(ChatViewTest, AnOverlongPasteInsertsNothing) {
    QStringList sent;
    ChatsOverlay input([&](const QString& text) {
        sent << text;
        return true;
    });
    input.show();
    input.field()->setText(QString(80, QChar(0x20AC)));
    EXPECT_EQ(input.field()->text().size(), 80);
    input.field()->insert(QStringLiteral("x"));
    EXPECT_EQ(input.field()->text(), QString(80, QChar(0x20AC)));
    QTest::keyClick(input.field(), Qt::Key_Return);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(input.field()->text().isEmpty());
}

TEST_F(ChatViewTest, MessagesShowAsPlainTextAndTheRoomIsRead) {
    auto* scroll = new QScrollArea;
    ChatsDisplayOverlay display(ChatRoom::instance(), state, scroll);
    display.resize(640, 480);
    display.show();
    EXPECT_TRUE(shownTexts(&display).join('\n').contains(QLatin1String("Welcome to Chats!")));
    ChatRoom::instance().addMessage(record(1, "<b>bob</b>", "<i>hi</i>"));
    processEvents();
    const QStringList texts = shownTexts(&display);
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>bob</b>: ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<i>hi</i>")));
    for (QLabel* label : display.lineLabels()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(ChatRoom::instance().unread().value());
    saveShot(QStringLiteral("account_views"), &display, "chat_display");
}

TEST(UsersSheetView, ANotConnectedClientShowsTheWaitingLine) {
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    KorvoAccount::resetForTests();
    VantrelState state;
    VantrelClient client(&state);
    UsersList users(client);
    users.resize(220, 300);
    users.show();
    const QStringList texts = shownTexts(&users);
    EXPECT_TRUE(texts.contains(QStringLiteral("Waiting for the telescope...")));
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Nobody has control - the first signed-in user to take it becomes the master")));
    KorvoAccount::resetForTests();
}
