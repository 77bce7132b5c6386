/*
 * Drives the account dialogs, the sign-up page, the profile panel, the user list and the chat
 * views as real widgets, with synthetic keys, clicks and wheel turns, and checks what they show.
 * Layout and queued work settle only when the event loop runs, so tests pump it with processEvents
 * or poll with waitUntil before they compare. The account, the chat room, the dialog service and
 * the preferences are shared by the whole process, so the tests that touch them reset them or put
 * temporary stores underneath first. Several tests also save a picture.
 */
#include "accounts/account_dialog_model.h"
#include "accounts/dialog_service.h"
#include "accounts/korvo_account.h"
#include "accounts/new_user_page_model.h"
#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "main/app_main.h"
#include "main/first_page.h"
#include "main/theme.h"
#include "models/chat_record.h"
#include "pages/new_user_page.h"
#include "pane/script_target_picker.h"
#include "support/build_paths.h"
#include "support/widget_shots.h"
#include "widgets/account_dialogs.h"
#include "widgets/chat_views.h"
#include "widgets/gradient_button.h"
#include "widgets/profile_view.h"
#include "widgets/users_sheet_views.h"
#include "widgets/widget_dialog_service.h"

#include "support/event_loop.h"
#include "support/fake_account_server.h"
#include "support/scripted_dialogs.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <QtEndian>
#include <gtest/gtest.h>

using testing_support::processEvents;
using testing_support::waitUntil;

namespace {

// Texts of the labels that show whenever root shows: isVisibleTo ignores whether root itself is
// hidden, leaves out labels on hidden pages and keeps those merely scrolled out of view. Pending
// events run first, so labels just rebuilt are counted.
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
    // Comes after both temporary stores are in place, so the account made on next use finds those.
    KorvoAccount::resetForTests();
    DialogService::install(nullptr);
    EXPECT_FALSE(DialogService::isInstalled());
    // A bare widget takes the place of the first page, so the start does not build the real one.
    // It has to be set before startKorvoApp() runs.
    setFirstPageFactoryForTests([] { return new QWidget; });
    {
        // The inner scope destroys the window and its children before the factory, the dialogs and
        // the account are reset below.
        QWidget window;
        startKorvoApp(&window);
        // The one installed object has to answer to both types. The pointer form of dynamic_cast
        // gives null for a wrong type, so a mismatch fails the check instead of throwing.
        EXPECT_TRUE(dynamic_cast<WidgetDialogService*>(&DialogService::instance()));
        EXPECT_TRUE(dynamic_cast<PaneDialogService*>(&DialogService::instance())) << "the pane's script target picker";
        // The load ends on a later turn of the event loop; waiting for it keeps the reset below
        // from meeting a load still under way.
        ASSERT_TRUE(waitUntil([] { return KorvoAccount::instance().isLoaded(); }));
    }
    setFirstPageFactoryForTests({});
    DialogService::install(nullptr);
    KorvoAccount::resetForTests();
}

TEST(AccountDialogView, ShowsTheModelAndItsErrorAsPlainText) {
    // True starts the model in create mode, hence the visible repeat field and the Create button;
    // the switch button further down turns it to sign-in.
    auto model = std::make_shared<AccountDialogModel>(true);
    AccountDialog dialog(model);
    dialog.show();
    EXPECT_TRUE(dialog.repeatField()->isVisible());
    EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Create"));
    // Markup serves as the name to show that the model receives the characters exactly as typed.
    QTest::keyClicks(dialog.usernameField(), QStringLiteral("<b>ann</b>"));
    QTest::keyClicks(dialog.passwordField(), QStringLiteral("long enough"));
    EXPECT_EQ(model->username, QStringLiteral("<b>ann</b>"));
    EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
    // The repeat field is still empty and so differs from the password, which is what the error
    // reports.
    dialog.mainButton()->click();
    EXPECT_EQ(dialog.errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.errorLabel()->text(), QStringLiteral("Passwords do not match"));
    saveShot(QStringLiteral("account_views"), &dialog, "account_dialog_error");
    // Changing the mode also takes the error away, as a mismatch means nothing in a form without a
    // repeat field.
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
    // The null check comes first, so a missing field fails with its name instead of crashing the
    // test.
    for (const QString& name : all) EXPECT_TRUE(page.field(name) && page.field(name)->isVisible()) << name.toStdString();
    EXPECT_EQ(page.mainButton()->text(), QStringLiteral("Create Account"));
    EXPECT_EQ(page.mainButton()->height(), 42);
    saveShot(QStringLiteral("account_views"), &page, "new_user_create");
    page.switchButton()->click();
    int shown = 0;
    // A visible field adds 1 and a hidden one 0, so the sum is the number of fields shown.
    for (const QString& name : all) shown += page.field(name)->isVisible();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(page.heading()->text(), QStringLiteral("Sign in to your Korvo account"));
    EXPECT_EQ(page.mainButton()->text(), QStringLiteral("Sign In"));
    // A bad form shows its error without a request.
    QTest::keyClicks(page.field("Username"), QStringLiteral("guest"));
    // The password is still empty, so the form cannot be sent; the error is checked straight after
    // the click, with no wait for a server.
    QTest::mouseClick(page.mainButton(), Qt::LeftButton);
    EXPECT_TRUE(page.errorLabel()->isVisible());
}

// Runs the profile panel over temporary stores, with scripted dialogs in place of windows and
// counters the tests can read. The members are constructed before SetUp, so the account is reset
// with the temporary stores already in place.
class ProfileViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        KorvoAccount::resetForTests();
        dialogs = ScriptedDialogs::install();
    }
    // Runs before the members are destroyed, so the account is reset while the temporary stores
    // still stand.
    void TearDown() override {
        ScriptedDialogs::uninstall();
        KorvoAccount::resetForTests();
    }
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    std::shared_ptr<ScriptedDialogs> dialogs;
};

TEST_F(ProfileViewTest, WithoutATelescopeAndSignInGoesThroughTheDialogs) {
    // The second argument yields no telescope, which is what the panel reports as not connected.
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
    // The dialog has been counted by the time click() returns; the busy flag is read after pending
    // events have run, so that the answer has been dealt with.
    EXPECT_EQ(dialogs->accountDialogs, 1);
    processEvents();
    EXPECT_FALSE(view.model().busy());

    // Pages are switched through the model, not by clicks; shownTexts then runs the events that
    // bring the view up to date.
    view.model().showPage(ProfilePanelModel::Page::tokens);
    EXPECT_TRUE(shownTexts(&view).contains(QStringLiteral("Token Management")));
    view.model().showPage(ProfilePanelModel::Page::users);
    EXPECT_TRUE(shownTexts(&view).contains(QStringLiteral("Not connected to a telescope")));
}

TEST_F(ProfileViewTest, TheDarkThemeGivesADarkBodyAndALightTitle) {
    applyKorvoTheme(*qApp);
    QWidget pane; // the pane's dark row around the panel
    pane.setStyleSheet(QStringLiteral("background: #101014;"));
    // Declared after its parent, so it is destroyed first and detaches itself. In the opposite
    // order pane would try to delete an object that lives on the stack.
    ProfileView view(&pane, [] { return nullptr; });
    view.resize(220, 480);
    pane.resize(220, 480);
    pane.show();
    ASSERT_TRUE(waitUntil([&] { return !view.model().isLoading(); }));
    processEvents();
    const QImage shot = view.grab().toImage();
    // Lightness runs from 0 to 255, so below 80 is dark. The probes are image pixels, which match
    // widget coordinates at a device pixel ratio of 1.
    for (const QPoint probe : {QPoint(110, 300), QPoint(200, 460), QPoint(10, 200)})
        EXPECT_LT(QColor(shot.pixel(probe)).lightness(), 80) << probe.x() << "," << probe.y();
    QPushButton* title = nullptr;
    // The title is recognised by how its text begins; should several buttons match, the last one
    // is used.
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->text().startsWith(view.model().accountTitle())) title = b;
    ASSERT_TRUE(title);
    const QImage titleShot = title->grab().toImage();
    int bright = 0;
    // Counts light pixels over the whole button instead of probing one point, because where the
    // strokes of the letters fall depends on the font.
    for (int y = 0; y < titleShot.height(); ++y)
        for (int x = 0; x < titleShot.width(); ++x) bright += QColor(titleShot.pixel(x, y)).lightness() > 150;
    EXPECT_GT(bright, 10);
    saveShot(QStringLiteral("account_views"), &view, "profile_dark");
}

// Starts each test with a reset room, since ChatRoom is one instance for the process. The displays
// are locals of the tests, so they are gone before state is destroyed.
class ChatViewTest : public ::testing::Test {
protected:
    void SetUp() override { ChatRoom::resetForTests(); }
    // Serialized bytes as addMessage() takes them. The constants are the same in each record, so
    // lines differ only in id, name and text.
    static QByteArray record(quint32 id, const QByteArray& name, const QByteArray& text) {
        return ChatRecord{id, 1765800000, 0, name, text}.write();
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
    // U+20AC takes three bytes in UTF-8, so 80 of them make exactly 240 bytes, the limit, though
    // the field counts only 80 characters.
    input.field()->setText(QString(80, QChar(0x20AC)));
    EXPECT_EQ(input.field()->text().size(), 80);
    // One more byte would make 241, so the insertion is refused as a whole and the text before it
    // stays untouched.
    input.field()->insert(QStringLiteral("x"));
    EXPECT_EQ(input.field()->text(), QString(80, QChar(0x20AC)));
    QTest::keyClick(input.field(), Qt::Key_Return);
    // Text exactly at the limit can still be sent, and the field is emptied once the callback has
    // returned true.
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(input.field()->text().isEmpty());
}

TEST_F(ChatViewTest, TheLimitIsSaidAsItIsReached) {
    ChatsOverlay input([](const QString&) { return true; });
    input.show();
    QTest::keyClicks(input.field(), QStringLiteral("hello"));
    EXPECT_FALSE(input.limitNote()->isVisible());
    // 79 times 3 bytes is 237, and two ASCII letters bring it to one below the limit.
    input.field()->setText(QString(79, QChar(0x20AC)) + QStringLiteral("ab")); // 239 bytes
    EXPECT_FALSE(input.limitNote()->isVisible());
    QTest::keyClicks(input.field(), QStringLiteral("c")); // 240: reached
    EXPECT_TRUE(input.limitNote()->isVisible());
    EXPECT_EQ(input.limitNote()->text(), QStringLiteral("240-byte limit reached"));
    QTest::keyClicks(input.field(), QStringLiteral("d")); // refused, still said
    EXPECT_EQ(ChatRoom::textBytes(input.field()->text()), 240);
    EXPECT_TRUE(input.limitNote()->isVisible());
    // Removes the c, since the d never got in: 239 bytes again, and the note goes at once.
    QTest::keyClick(input.field(), Qt::Key_Backspace);
    EXPECT_FALSE(input.limitNote()->isVisible());
}

TEST_F(ChatViewTest, ARefusedTextComesBackToAnEmptyFieldOnly) {
    ChatRoom& room = ChatRoom::instance();
    // Given the room, the input also hears of its refusals. The callback accepts the text first,
    // and the refusal follows separately, after the field has been cleared.
    ChatsOverlay input([](const QString&) { return true; }, &room);
    input.show();
    QTest::keyClicks(input.field(), QStringLiteral("first"));
    QTest::keyClick(input.field(), Qt::Key_Return);
    EXPECT_TRUE(input.field()->text().isEmpty());
    room.refuse(QStringLiteral("first"));
    EXPECT_EQ(input.field()->text(), QStringLiteral("first")) << "back to send again";
    // Sends the restored text, which empties the field again, so the new words are already there
    // when the second refusal comes.
    QTest::keyClick(input.field(), Qt::Key_Return);
    QTest::keyClicks(input.field(), QStringLiteral("new words"));
    room.refuse(QStringLiteral("first"));
    EXPECT_EQ(input.field()->text(), QStringLiteral("new words")) << "what the user typed since stays";
}

TEST_F(ChatViewTest, MessagesShowAsPlainTextAndTheRoomIsRead) {
    auto* scroll = new QScrollArea;
    ChatsDisplayOverlay display(ChatRoom::instance(), state, scroll);
    display.resize(640, 480);
    display.show();
    EXPECT_TRUE(shownTexts(&display).join('\n').contains(QLatin1String("Welcome to Chats!")));
    // Both name and text carry tags, which must appear literally; the name label adds a colon and
    // a space.
    ChatRoom::instance().addMessage(record(1, "<b>bob</b>", "<i>hi</i>"));
    processEvents();
    const QStringList texts = shownTexts(&display);
    EXPECT_TRUE(texts.contains(QStringLiteral("<b>bob</b>: ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<i>hi</i>")));
    for (QLabel* label : display.lineLabels()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // The message arrived while the display was showing, so it does not count as unread.
    EXPECT_FALSE(ChatRoom::instance().unread().value());
    // The text is selected with the mouse once the pointer is over it.
    QLabel* text = display.lineLabels().last();
    // The pointer does not really move here, so the enter event is built by hand; sendEvent
    // delivers it before returning, and the flags can be checked at once.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), text->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(text, &enter);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(text->text(), QStringLiteral("<i>hi</i>"));
    saveShot(QStringLiteral("account_views"), &display, "chat_display");
}

TEST_F(ChatViewTest, AWrappedLineShowsItsTimeAndNameOnItsFirstLine) {
    auto* scroll = new QScrollArea;
    ChatsDisplayOverlay display(ChatRoom::instance(), state, scroll);
    display.resize(300, 400);
    display.show();
    // Six times 31 characters gives 186, far more than one line holds in a display 300 wide.
    ChatRoom::instance().addMessage(record(1, "bob", QByteArray("the guider lost its star twice ").repeated(6)));
    processEvents();
    QLabel* text = display.lineLabels().last();
    // The name sits beside the text under the same parent and is found there by its object name.
    QLabel* name = text->parentWidget()->findChild<QLabel*>(QStringLiteral("name"));
    ASSERT_TRUE(name);
    // Without this the checks below would prove little: in a row of one line, labels centred and
    // labels aligned to the top look much the same.
    ASSERT_GT(text->height(), 2 * name->height()) << "the text wraps";
    EXPECT_EQ(name->geometry().top(), text->geometry().top());
    // No label in the row may begin lower than the text, so a time centred against the tall text
    // fails here.
    for (QLabel* label : text->parentWidget()->findChildren<QLabel*>())
        EXPECT_LE(label->geometry().top(), text->geometry().top()) << label->text().toStdString();
}

// The panel lies over the display's session label (its top right corner) and keeps its own
// connection icon in its bottom right corner: the lines start below the one and the scroll bar
// ends above the other.
TEST_F(ChatViewTest, TheLinesStartBelowTheHeaderAndTheScrollBarLeavesTheIconFree) {
    // The display has to become an ancestor of the scroll area, as mapTo() below requires, and so
    // deletes it with its other children. The pointer is kept to reach the scroll bar.
    auto* scroll = new QScrollArea;
    ChatsDisplayOverlay display(ChatRoom::instance(), state, scroll);
    display.resize(400, 300);
    display.show();
    for (quint32 id = 1; id <= 30; ++id) ChatRoom::instance().addMessage(record(id, "bob", "line"));
    processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "more lines than fit";
    bar->setValue(0);
    processEvents();
    const QLabel* first = display.lineLabels().first();
    // The terms add up to 68, measured from the top of the display. The bar stands at 0, so the
    // line is where the content begins and not scrolled up under the header.
    EXPECT_GE(first->mapTo(&display, QPoint(0, 0)).y(), 12 + 16 + 16 + 4 + 20) << "below the label and the keys";
    // Searches direct children only, which leaves out the labels inside the scroll area. value(0)
    // gives null for an empty list, and the next check catches that.
    const auto* corner = display.findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(0);
    ASSERT_TRUE(corner);
    const QRect barBox(bar->mapTo(&display, QPoint(0, 0)), bar->size());
    EXPECT_FALSE(barBox.intersects(corner->geometry())) << "bar " << barBox.bottom() << " icon " << corner->geometry().top();
}

TEST_F(ChatViewTest, TheNewestLineScrollsIntoViewAtTheEndAndAfterASend) {
    auto* scroll = new QScrollArea;
    ChatsDisplayOverlay display(ChatRoom::instance(), state, scroll);
    display.resize(400, 150);
    display.show();
    processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    // True when the bar stands at its end and the whole newest label lies in the viewport. Both
    // are needed: until the layout has run, the bar's range does not yet include a new line, so
    // the bar alone could seem to be at the end.
    const auto newestInView = [&] {
        processEvents();
        const QList<QLabel*> labels = display.lineLabels();
        if (labels.isEmpty()) return false;
        QLabel* newest = labels.last();
        const QRect inViewport(newest->mapTo(scroll->viewport(), QPoint(0, 0)), newest->size());
        return bar->value() == bar->maximum() && scroll->viewport()->rect().contains(inViewport);
    };
    // Shared by the whole test so that ids keep rising: the loop leaves it at 21, and the two
    // later messages take 21 and 22.
    quint32 id = 1;
    // Lines that arrive while the view is at the end keep it there.
    for (; id <= 20; ++id) ChatRoom::instance().addMessage(record(id, "bob", "line " + QByteArray::number(id)));
    EXPECT_TRUE(waitUntil(newestInView));
    // With a maximum of 0 all lines would fit, and there would be nothing to scroll.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(display.lineLabels().last()->text(), QStringLiteral("line 20"));

    // Scrolled back by the user, a new line leaves the view where it is.
    QWheelEvent wheel(QPointF(50, 50), scroll->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle of 240 is two notches of 120, and a positive one turns away from the user, so the
    // view moves up.
    QApplication::sendEvent(scroll->viewport(), &wheel);
    processEvents();
    const int readingAt = bar->value();
    // The view must be well off the end, or the next message would not test a user who is reading
    // older lines.
    ASSERT_LT(readingAt, bar->maximum() - 24);
    ChatRoom::instance().addMessage(record(id++, "bob", "while reading"));
    processEvents();
    // The new line makes the maximum grow while the value has to stay, so the same lines remain in
    // sight.
    EXPECT_EQ(bar->value(), readingAt);

    // Our own line, once sent, comes into view when the room has it.
    display.scrollToEnd(true);
    // scrollToEnd() was called before this line existed, so the request has to last until the line
    // arrives, even though the view was scrolled back.
    ChatRoom::instance().addMessage(record(id++, "me", "sent by me"));
    EXPECT_TRUE(waitUntil(newestInView));
    EXPECT_EQ(display.lineLabels().last()->text(), QStringLiteral("sent by me"));
    saveShot(QStringLiteral("account_views"), &display, "chat_after_send");
}

// With the chat open, the device's stream of updates (guider frames above all) leaves its lines as
// they are; only the link or this client's name, which the lines show, rebuilds them.
TEST_F(ChatViewTest, OnlyTheLinkAndTheNameRebuildTheLines) {
    auto* scroll = new QScrollArea;
    ChatsDisplayOverlay display(ChatRoom::instance(), state, scroll);
    display.resize(400, 300);
    display.show();
    for (quint32 id = 1; id <= 5; ++id)
        ChatRoom::instance().addMessage(record(id, "ann", "clear skies"));
    processEvents();
    // A QPointer turns null when its label is deleted, so a rebuild is noticed even if a new label
    // happens to get the address of an old one.
    const auto labels = [&] {
        QList<QPointer<QLabel>> kept;
        for (QLabel* label : display.lineLabels())
            kept << label;
        return kept;
    };
    const QList<QPointer<QLabel>> before = labels();
    ASSERT_GE(before.size(), 5);

    // Several of the values change with frame, so those updates cannot pass as repeats of the same
    // state.
    for (int frame = 0; frame < 20; ++frame) {
        state.updateImageData(QByteArray(16, char(frame)), 4, 4);
        state.updateGuiderDetail(std::nullopt);
        state.updateDriftData(frame, -frame, 10, 10);
        state.updateGuidingStatus(true);
        state.updateMountStatus(5.0, 20.0 + frame, 1);
        state.updateCaptureStatus(frame, 10, 5, QStringLiteral("00:00:10"));
        state.updateccdLiveView(QByteArray("\xFF\xD8jpeg\xFF\xD9", 8));
        state.updatePiStatus(5.1, 100, 100, 4096, 1024, 40.0, 12.0, 0);
    }
    state.updateUsers(PiUsers());
    // Lets a rebuild that was put off to a later turn happen before the comparison.
    processEvents();
    EXPECT_EQ(labels(), before) << "the same labels, none made again";

    // Signed in as ann: her lines take the own colour, so they are made again.
    state.updateAccessInfo(QStringLiteral("ann"), QStringLiteral("ann"), AccessResult::granted, ClientRole::master);
    processEvents();
    const QList<QPointer<QLabel>> after = labels();
    ASSERT_EQ(after.size(), before.size());
    // Null means the old label was destroyed; one merely given another colour would still be
    // there.
    EXPECT_TRUE(before.first().isNull()) << "rebuilt for the new name";
    EXPECT_NE(after, before);
}

// A long history opens on its newest lines; the older ones come above them on the next turns, in
// order and once each, also when a message arrives meanwhile, and the view stays at the end.
TEST_F(ChatViewTest, ALongHistoryOpensOnItsNewestLinesAndFillsInAbove) {
    ChatRoom& room = ChatRoom::instance();
    for (quint32 id = 1; id <= 90; ++id) room.addMessage(record(id, "bob", "line " + QByteArray::number(id)));
    // Takes only the message texts, by object name. Unlike shownTexts it runs no events, so the
    // opening turn can be looked at before older lines are filled in.
    const auto texts = [](ChatsDisplayOverlay& display) {
        QStringList shown;
        for (QLabel* label : display.lineLabels())
            if (label->objectName() == QLatin1String("chatText")) shown << label->text();
        return shown;
    };
    // Both rounds use the same room, each with a new display. The quiet round has to come first,
    // because message 91 stays in the room once it is added.
    for (const bool arrivesMeanwhile : {false, true}) {
        SCOPED_TRACE(arrivesMeanwhile ? "a message arrives meanwhile" : "the history alone");
        auto* scroll = new QScrollArea;
        ChatsDisplayOverlay display(room, state, scroll);
        display.resize(400, 300);
        display.show();
        const QStringList first = texts(display);
        ASSERT_FALSE(first.isEmpty());
        EXPECT_LT(first.size(), 90) << "not all in the opening turn";
        EXPECT_EQ(first.last(), QStringLiteral("line 90"));
        // Added before the test lets the event loop run again, so it arrives below while lines are
        // still missing above.
        if (arrivesMeanwhile) room.addMessage(record(91, "bob", "line 91"));
        QStringList expected;
        for (int id = 1; id <= (arrivesMeanwhile ? 91 : 90); ++id) expected << QStringLiteral("line %1").arg(id);
        // Waits for at least the expected number, so a line shown twice ends the wait and fails
        // the exact comparison below instead of running into a timeout.
        EXPECT_TRUE(waitUntil([&] { return texts(display).size() >= expected.size(); }));
        processEvents();
        EXPECT_EQ(texts(display), expected);
        QScrollBar* bar = scroll->verticalScrollBar();
        // Before the layout has run, value and maximum can both be 0; asking for a maximum above 0
        // keeps that from passing as the end.
        EXPECT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    }
}

// The panel's glyphs are drawn ahead, one a turn, then the next preparation follows; an owner gone
// meanwhile ends the chain.
TEST_F(ChatViewTest, TheGlyphsArePreparedAheadUntilTheOwnerGoes) {
    QObject owner;
    int followed = 0;
    prepareChatGlyphs(&owner, [&] { ++followed; });
    EXPECT_EQ(followed, 0) << "on later turns, not now";
    EXPECT_TRUE(waitUntil([&] { return followed > 0; }));
    // One more round of events would bring a second call to light.
    processEvents();
    EXPECT_EQ(followed, 1);

    auto* gone = new QObject;
    bool goneFollowed = false;
    prepareChatGlyphs(gone, [&] { goneFollowed = true; });
    // Gives the chain a chance to begin, so that the owner goes in the middle of it and not before
    // it.
    QCoreApplication::sendPostedEvents();
    delete gone;
    processEvents();
    EXPECT_FALSE(goneFollowed);
}

TEST_F(ChatViewTest, PastedControlCharactersNeverReachTheMessage) {
    QStringList sent;
    ChatsOverlay input([&](const QString& text) {
        sent << text;
        return true;
    });
    input.show();
    // Newline, bell, tab and delete are dropped, not turned into spaces: "clear" and "skies" join,
    // while the real space before "tonight" stays.
    input.field()->insert(QStringLiteral("clear\nskies\a\t tonight\x7f"));
    EXPECT_EQ(input.field()->text(), QStringLiteral("clearskies tonight"));
    input.send();
    EXPECT_EQ(sent, QStringList{"clearskies tonight"});
}

TEST(NewUserPageView, FieldsTakeOneLineWithinTheServersLimits) {
    TemporaryPreferences prefs;
    NewUserPage page;
    page.show();
    struct Case {
        const char* field;
        int limit;
    };
    for (const Case& c : {Case{"Username", 64}, Case{"Password", 128}, Case{"Repeat", 128}, Case{"Name", 40},
                          Case{"Email", 254}, Case{"Phone", 32}, Case{"City", 100}}) {
        SCOPED_TRACE(c.field);
        QLineEdit* field = page.field(QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        // 5000 is beyond the largest limit, 254. These fields cut the text to what fits, where the
        // chat input refuses the whole insertion.
        field->insert(QString(5000, QLatin1Char('x')));
        EXPECT_EQ(field->text().size(), c.limit);
        field->clear();
        // Nine characters are within the smallest limit, 32, so the three missing afterwards are
        // the control characters and not a cut at the end.
        field->insert(QStringLiteral("Ann\a\r\nLee"));
        EXPECT_EQ(field->text(), QStringLiteral("AnnLee"));
    }
}

TEST(UsersSheetView, ANotConnectedClientShowsTheWaitingLine) {
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    KorvoAccount::resetForTests();
    VantrelState state;
    // Holds a pointer to state, so it is declared after it and destroyed first. Nothing here asks
    // it to connect.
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

namespace {

// The dialog of the given type that is open, if any.
template <typename D>
D* openDialog() {
    // A closed dialog can stay in this list until it is deleted, so only a visible one counts. The
    // first match wins, so a test should have just one dialog of the wanted type open.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<D*>(top); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

} // namespace

TEST(AccountDialogView, EnterSubmitsTheShownFormAndKeepsItsModeAndError) {
    // False starts the model in sign-in mode.
    auto model = std::make_shared<AccountDialogModel>(false);
    AccountDialog dialog(model);
    dialog.show();
    QTest::keyClicks(dialog.usernameField(), QStringLiteral("ann"));
    // An invalid form: Enter shows its error, again and again, in the same mode.
    for (QLineEdit* field : {dialog.usernameField(), dialog.passwordField(), dialog.usernameField()}) {
        // The user name field comes up twice, so Enter is also pressed there with the error
        // already showing.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        processEvents();
        EXPECT_FALSE(model->create());
        EXPECT_EQ(dialog.mainButton()->text(), QStringLiteral("Sign in"));
        EXPECT_TRUE(dialog.errorLabel()->isVisible());
    }
    const QString error = dialog.errorLabel()->text();
    EXPECT_FALSE(error.isEmpty());
    // Enter after the switch button was clicked still submits, it does not switch back.
    dialog.switchButton()->setFocus();
    // click() does not move the keyboard focus, which is why it is set first, as a click with the
    // mouse would do.
    dialog.switchButton()->click();
    ASSERT_TRUE(model->create());
    QTest::keyClicks(dialog.passwordField(), QStringLiteral("long enough"));
    // Key_Enter is the key on the number pad, Key_Return above is the main one; both have to
    // submit.
    QTest::keyClick(dialog.passwordField(), Qt::Key_Enter);
    processEvents();
    // Had Enter pressed the switch button, this would be false again. The mismatch error shows
    // that the create form itself was submitted, with its repeat field empty.
    EXPECT_TRUE(model->create());
    EXPECT_EQ(dialog.errorLabel()->text(), QStringLiteral("Passwords do not match"));
}

// The sign-in dialog as the profile panel opens it: the keyboard is in the user name field from
// the start, and Enter right after typing signs in with what was typed.
TEST(AccountDialogView, EnterRightAfterTypingSignsInWithWhatWasTyped) {
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    FakeAccountServer accounts;
    ASSERT_TRUE(accounts.listen());
    accounts.addUser(QStringLiteral("observer"), QStringLiteral("long enough"));
    // Stored before the reset, so the account made afterwards talks to the fake server.
    prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), accounts.baseUrl());
    KorvoAccount::resetForTests();
    QWidget window;
    window.resize(400, 300);
    window.show();
    DialogService::install(std::make_shared<WidgetDialogService>());
    // Started without waiting for its end: the task finishes only when the dialog is answered,
    // which the keys below do.
    auto signedIn = testing_support::startTask(showAccountDialog());
    processEvents();
    auto* dialog = openDialog<AccountDialog>();
    ASSERT_TRUE(dialog);
    // From here on the keys go to whichever widget has the focus, so a wrong first field or tab
    // order fails the test.
    ASSERT_EQ(QApplication::focusWidget(), dialog->usernameField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("observer"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->passwordField());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("long enough"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return signedIn->done; }));
    EXPECT_TRUE(signedIn->result());
    EXPECT_FALSE(openDialog<AccountDialog>());
    EXPECT_EQ(KorvoAccount::instance().username(), QStringLiteral("observer"));
    // Enter handled by both the field and the button would send a second request.
    EXPECT_EQ(accounts.count(QStringLiteral("POST"), QStringLiteral("/v1/login")), 1);
    DialogService::install(nullptr);
    KorvoAccount::resetForTests();
}

TEST(AccountDialogView, EscapeAndClosingCancelEveryDialogAndAnswerItsCaller) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    WidgetDialogService service;
    // A failed ASSERT returns from the lambda only, so a missing dialog is recorded here and the
    // test goes on to its own wait.
    const auto escapeFrom = [](QWidget* dialog) {
        ASSERT_TRUE(dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
        processEvents();
    };
    {
        auto model = std::make_shared<AccountDialogModel>(false);
        bool cancelled = false;
        // The signal carries false for a cancelled dialog; the flag starts as false, so it also
        // shows that the signal was sent at all.
        QObject::connect(model.get(), &AccountDialogModel::finished, [&](bool ok) { cancelled = !ok; });
        auto outcome = testing_support::startTask(service.accountDialog(model));
        processEvents();
        escapeFrom(openDialog<AccountDialog>());
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->result());
        EXPECT_TRUE(cancelled);
    }
    {
        auto model = std::make_shared<ChangePasswordDialogModel>();
        auto outcome = testing_support::startTask(service.changePasswordDialog(model));
        processEvents();
        ChangePasswordDialog* dialog = openDialog<ChangePasswordDialog>();
        ASSERT_TRUE(dialog);
        dialog->close(); // the window's close button
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->result());
    }
    {
        ConfirmRequest request;
        request.title = QStringLiteral("Sign out");
        auto outcome = testing_support::startTask(service.confirm(request));
        processEvents();
        // The type of the confirmation is not named here, so the active modal widget is taken, or
        // any open dialog if there is none.
        escapeFrom(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : openDialog<QDialog>());
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->result());
    }
}

TEST(AccountDialogView, ADialogDeletedWithItsWindowStillAnswers) {
    // Held by a pointer so that the window can be destroyed in the middle of the test.
    auto window = std::make_unique<QWidget>();
    window->show();
    WidgetDialogService service;
    ChoiceRequest request;
    request.title = QStringLiteral("Switch account");
    ChoiceOption ann;
    ann.value = ann.title = QStringLiteral("ann");
    request.options = {ann};
    auto outcome = testing_support::startTask(service.choose(request));
    processEvents();
    // Destroys the window while the choice is open, with nothing accepted or rejected. The task
    // still has to end, without a value, or its caller would wait for ever.
    window.reset();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->result().has_value());
}

TEST(AccountDialogView, ChangePasswordGrowsToShowAWrappedError) {
    auto model = std::make_shared<ChangePasswordDialogModel>();
    ChangePasswordDialog dialog(model);
    dialog.show();
    // 160 is narrow enough to make the error wrap, and the height is taken before there is an
    // error, so the dialog has to grow to show it.
    dialog.resize(160, dialog.minimumSizeHint().height());
    processEvents();
    QTest::keyClicks(dialog.currentField(), QStringLiteral("old password"));
    QTest::keyClicks(dialog.newField(), QStringLiteral("short"));
    dialog.changeButton()->click();
    processEvents();
    QLabel* error = dialog.errorLabel();
    ASSERT_TRUE(error->isVisible());
    const QFontMetrics metrics(error->font());
    ASSERT_GT(metrics.horizontalAdvance(error->text()), error->width()); // it wraps
    // heightForWidth() is the height the wrapped text needs at this width; anything less would cut
    // lines off. The next two checks keep the error above the button and the button inside the
    // dialog.
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    EXPECT_LE(error->geometry().bottom(), dialog.changeButton()->geometry().top());
    EXPECT_LE(dialog.changeButton()->geometry().bottom(), dialog.height());
    saveShot(QStringLiteral("account_views"), &dialog, "change_password_error");
}

TEST(AccountDialogView, TypedDigitsSetTheTimePickersTime) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    WidgetDialogService service;
    TimePickRequest request;
    request.hour = 21;
    request.minute = 30;
    auto outcome = testing_support::startTask(service.pickTime(request));
    processEvents();
    auto* dialog = openDialog<QDialog>();
    ASSERT_TRUE(dialog);
    auto* edit = dialog->findChild<QWidget*>(QStringLiteral("timePicker"));
    ASSERT_TRUE(edit);
    // Four digits without a separator fill the hour and then the minute, so 21:30 becomes 07:45.
    // Return then closes the dialog with that time.
    QTest::keyClicks(edit, QStringLiteral("0745"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->result(), QTime(7, 45));
}
