/*
 * Runs the profile panel, the users sheet, the control requests and the chat through their models,
 * and compares their texts with what the fake telescope server received. A test usually calls
 * signedInAs() and then connectAs(), which scripts through vantrel.decide whether the client gets
 * control or only watches; setReply() scripts the answer to a single message code. Much of the
 * work is asynchronous, so finish() runs a task to its end and drive() keeps events going until a
 * condition holds. The flag, input limit and input clearing tests need no connection at all.
 */
#include "device/chat_room.h"
#include "models/chat_record.h"
#include "shell/chat_view_model.h"
#include "shell/profile_panel_model.h"
#include "shell/users_sheet_model.h"

#include "support/role_link_fixture.h"
#include "support/scripted_dialogs.h"

namespace {
using Server = FakeVantrelAccessServer;

// granted() hands this ticket out and SetUp() tells the server to accept it. The two must stay
// equal, or a client given control could not present a valid ticket.
const QByteArray kTicket(32, '\x7a');

// A decision that gives control: it points the client to the main port and carries the ticket to
// show there. connectAs() recognises it by that port.
Server::Decision granted(const QByteArray& name) {
    Server::Decision decision;
    decision.port = Server::kMain;
    decision.role = 1;
    decision.result = 0;
    decision.ticket = kTicket;
    decision.userName = name;
    return decision;
}

// A decision to watch only. Port, role and ticket keep their defaults, so connectAs() does not
// wait for the client to become master. Tests pass result 4 for guests and 1 together with a
// master's name.
Server::Decision viewer(const QByteArray& name, quint8 result = 5) {
    Server::Decision decision;
    decision.result = result;
    decision.userName = name;
    return decision;
}

} // namespace

// The panel, the users sheet and the chat against the real device client and the fake Vantrel
// server, with the account store against the fake account server.
class PanelTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        dialogs = ScriptedDialogs::install();
        vantrel.acceptedTicket = kTicket;
    }
    void TearDown() override {
        ScriptedDialogs::uninstall();
        RoleLinkFixture::TearDown();
    }

    // Creates the account, signs in and gives the name to the connection. Call it before
    // connectAs(), so that the name is there when the access request is made.
    void signedInAs(const QString& name, bool admin = false) {
        if (admin) accounts.addUser(name, QStringLiteral("correct horse"), QStringLiteral("admin"));
        else accounts.addUser(name, QStringLiteral("correct horse"));
        testing_support::runTask(KorvoAccount::instance().signIn(name, QStringLiteral("correct horse")));
        client->connection().setLoginCredentials(name);
    }
    // Connects and returns once the role is settled, so a test can read the panel straight away.
    // The ASSERT lines leave only this helper on failure, and the test itself goes on.
    void connectAs(Server::Decision decision) {
        // The decision is captured by value because the handler stays installed after this
        // function has returned and serves later requests too.
        vantrel.decide = [decision](const Server::AccessRequest& request) {
            // Even a client that may have control gets a viewer's answer when it asks to watch
            // only, as the request itself rules control out.
            return request.viewOnly && decision.port == Server::kMain ? viewer(decision.userName) : decision;
        };
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        // With control granted there is one more step after the decision: the client must also
        // become master, and the panel's texts depend on it.
        if (decision.port == Server::kMain) {
            ASSERT_TRUE(drive([&] { return client->connection().isMasterClient(); }));
        }
    }
    VantrelState& state() { return *client->state(); }

    std::shared_ptr<ScriptedDialogs> dialogs;
};

TEST_F(PanelTest, WithoutAClientTheTelescopeIsNotConnected) {
    // Neither a client nor a source for one is given, so the panel must fall back to its texts for
    // no telescope without touching a connection.
    ProfilePanelModel panel(nullptr, [] { return nullptr; });
    EXPECT_EQ(panel.accountTitle(), QStringLiteral("Korvo account: Not signed in"));
    EXPECT_TRUE(panel.showsSignInButtons());
    EXPECT_EQ(panel.accessTitle(), QStringLiteral("Not connected"));
    EXPECT_EQ(panel.accessHint(), QStringLiteral("Guest: sign in with a Korvo account to take control of the telescope."));
    EXPECT_EQ(panel.usersPageText(), QStringLiteral("Not connected to a telescope"));
    EXPECT_FALSE(panel.controlButton());
    EXPECT_EQ(ProfilePanelModel::pageText(ProfilePanelModel::Page::setups), QStringLiteral("_PanelPage.setups"));
}

TEST_F(PanelTest, TitleRoleLabelHintAndControlButtonByState) {
    struct Case {
        const char* name;
        // Run inside the loop and not while the table is built, so each case sets up its state
        // only after the previous one was cleared.
        std::function<void()> arrange;
        QString title;
        QString hintStart;
        std::optional<QString> button;
    };
    const QList<Case> cases{
        {"guest viewer without a name",
         [&] { connectAs(viewer("", 4)); },
         "Guest", "Guest: sign in", std::nullopt},
        {"signed viewer, someone in control",
         [&] {
             signedInAs("ann");
             connectAs(viewer("ann"));
             // Flag 0x01 marks who is in control: bob's 0x21 has it and ann's 0x20 does not, so
             // the button names bob.
             state().updateUsers(PiUsers("", "", {PiUser("bob", 0x21), PiUser("ann", 0x20)}));
         },
         "Viewer: ann", "The master can release it", QStringLiteral("Request control from bob")},
        {"signed viewer, nobody in control",
         [&] {
             signedInAs("ann");
             connectAs(viewer("ann"));
             state().updateUsers(PiUsers("", "", {PiUser("ann", 0x20)}));
         },
         "Viewer: ann", "The master can release it", QStringLiteral("Take control")},
        {"master",
         [&] {
             signedInAs("ann");
             connectAs(granted("ann"));
         },
         "Master: ann", "The master can release it", QStringLiteral("Release control")},
        {"admin viewer, controller known",
         [&] {
             signedInAs("root", true);
             connectAs(viewer("root"));
             // The same list that makes an ordinary viewer request control lets an admin take it,
             // so the label changes from "Request control from bob" to "Take control from bob".
             state().updateUsers(PiUsers("", "", {PiUser("bob", 0x21)}));
         },
         "Viewer: root", "Admin control.", QStringLiteral("Take control from bob")},
        {"admin viewer, nobody known",
         [&] {
             signedInAs("root", true);
             connectAs(viewer("root"));
         },
         "Viewer: root", "Admin control.", QStringLiteral("Take control")},
        {"admin viewer, the master named on connecting has let go",
         [&] {
             signedInAs("root", true);
             Server::Decision watching = viewer("root", 1);
             // The connection answer names bob as master, but the later user list shows him as
             // 0x20, without the control flag. The list is newer and wins, so the button no longer
             // names him.
             watching.masterName = "bob";
             connectAs(watching);
             state().updateUsers(PiUsers("", "", {PiUser("bob", 0x20), PiUser("root", 0x24)}));
         },
         "Viewer: root", "Admin control.", QStringLiteral("Take control")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ProfilePanelModel panel;
        EXPECT_EQ(panel.accessTitle(), c.title);
        EXPECT_TRUE(panel.accessHint().startsWith(c.hintStart)) << panel.accessHint().toStdString();
        const auto button = panel.controlButton();
        // Comparing optionals covers the case without a button as well, where reading the label
        // directly would not be possible.
        EXPECT_EQ(button ? std::optional<QString>(button->label) : std::nullopt, c.button);
        // All cases share one client and one account store, so each has to be undone. The case
        // after "controller known", for example, expects a button without bob's name, which fails
        // if the old user list survives.
        client->connection().disconnect();
        if (KorvoAccount::instance().isSignedIn()) testing_support::runTask(KorvoAccount::instance().signOut());
        vantrel.clearRecords();
    }
}

TEST_F(PanelTest, ForceTakeAsksOnlyWhenTheControllerIsKnown) {
    signedInAs("root", true);
    connectAs(viewer("root"));
    ProfilePanelModel panel;
    ASSERT_EQ(panel.controlButton()->label, QStringLiteral("Take control"));
    // Replaced only after connecting as a viewer, so that the forced request, marked by
    // takeControl, is the one that gets control.
    vantrel.decide = [](const Server::AccessRequest& request) {
        return request.takeControl ? granted("root") : viewer("root");
    };
    EXPECT_TRUE(finish(panel.runGuarded([&] { return panel.pressControlButton(); })));
    // Nobody is known to be in control, so there is no one to take it from and no question is
    // asked.
    EXPECT_TRUE(dialogs->confirms.isEmpty());
    EXPECT_TRUE(vantrel.accessRequests().last().takeControl);

    vantrel.clearRecords();
    // A name makes the model ask first. With no onConfirm handler the answer counts as no, and the
    // task still runs to its end.
    EXPECT_TRUE(finish(panel.forceTakeControl(QStringLiteral("bob"))));
    ASSERT_EQ(dialogs->confirms.size(), 1);
    EXPECT_EQ(dialogs->confirms[0].title, QStringLiteral("Take control from bob?"));
    EXPECT_TRUE(dialogs->confirms[0].destructive);
    // Cancelled: nothing reached the telescope.
    EXPECT_TRUE(vantrel.accessRequests().isEmpty());
}

TEST_F(PanelTest, SigningOutTheLastAccountReconnectsAsAGuestViewer) {
    signedInAs("ann");
    connectAs(granted("ann"));
    ProfilePanelModel panel;
    // Opens the details page so that the return to the home page after signing out can be seen.
    panel.showPage(ProfilePanelModel::Page::details);
    dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    vantrel.clearRecords();
    // Form 2 is the one the client uses once signed out. Any other form would be granted control,
    // so a reconnect that still used the account would show up as a master below.
    vantrel.decide = [](const Server::AccessRequest& request) {
        return request.form == 2 ? viewer("guest_7", 4) : granted("ann");
    };
    EXPECT_TRUE(finish(panel.runGuarded([&] { return panel.confirmSignOut(); })));
    EXPECT_EQ(dialogs->confirms[0].text,
              QStringLiteral("Telescopes will treat this computer as a guest until you sign in again, which needs internet."));
    // The reconnect may go on after confirmSignOut() has finished. The records were cleared
    // before, so a request found here belongs to the new connection and not to the first.
    ASSERT_TRUE(drive([&] { return !vantrel.accessRequests().isEmpty() && client->connection().isConnected(); }));
    const auto request = vantrel.accessRequests().last();
    EXPECT_EQ(request.form, 2);
    EXPECT_TRUE(request.viewOnly);
    EXPECT_FALSE(client->connection().isMasterClient());
    EXPECT_EQ(panel.accountTitle(), QStringLiteral("Korvo account: Not signed in"));
    EXPECT_EQ(panel.page(), ProfilePanelModel::Page::home) << "the details of no account do not stay open";
    EXPECT_TRUE(panel.accessTitle().startsWith(QLatin1String("Guest")));
    EXPECT_FALSE(panel.busy());
}

TEST_F(PanelTest, EveryGuardedButtonWaitsForTheRunningAction) {
    signedInAs("ann");
    ProfilePanelModel panel;
    Completion<bool> release;
    // The first action stays suspended until release is completed, which keeps the panel busy for
    // as long as the test needs.
    auto running = testing_support::startTask(panel.runGuarded([&]() -> QCoro::Task<> { co_await release.wait(-1); }));
    EXPECT_TRUE(panel.busy());
    bool second = false;
    // This call finishes while the first action is still waiting and its body does not run: a
    // second press is dropped, not queued for later.
    finish(panel.runGuarded([&]() -> QCoro::Task<> {
        second = true;
        co_return;
    }));
    EXPECT_FALSE(second);
    release.complete(true);
    EXPECT_TRUE(drive([&] { return running->done; }));
    EXPECT_FALSE(panel.busy());
}

TEST_F(PanelTest, AskingForControlThatNobodyAnswers) {
    signedInAs("ann");
    connectAs(viewer("ann"));
    // Bob is in control, so the request has somebody to go to, but no answer to it is scripted and
    // the wait has to end by itself.
    state().updateUsers(PiUsers("", "", {PiUser("bob", 0x21)}));
    ProfilePanelModel panel;
    EXPECT_TRUE(finish(panel.askForControl()));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("No answer from the telescope - try again"));
}

TEST(UsersSheet, TagsAndIconPerFlagByte) {
    using Icon = UsersListModel::Icon;
    // The flags combine bit by bit: 0x01 in control, 0x02 lent the key, 0x04 admin, 0x08 has the
    // key, 0x10 guest. So 0x26 is 0x20 + 0x04 + 0x02 and gives "admin" and "lent the key", while
    // 0x20 adds no tag of its own.
    struct Case {
        quint8 flags;
        QStringList tags;
        Icon icon;
    };
    // Several tags can apply but there is one icon. Control comes first, as 0x1f shows with every
    // other tag set; 0x28 gives the key, 0x10 the person, and the admin in 0x26 keeps the plain
    // eye.
    const QList<Case> cases{
        {0x00, {"not signed in"}, Icon::eye},
        {0x21, {"in control"}, Icon::controller},
        {0x10, {"guest"}, Icon::person},
        {0x28, {"has the key"}, Icon::key},
        {0x26, {"admin", "lent the key"}, Icon::eye},
        {0x1f, {"in control", "admin", "lent the key", "has the key", "guest"}, Icon::controller},
    };
    for (const Case& c : cases) {
        // Converted to int because a quint8 would be printed as a character in the failure text.
        EXPECT_EQ(UsersListModel::tagsOf(c.flags), c.tags) << int(c.flags);
        EXPECT_EQ(UsersListModel::iconOf(c.flags), c.icon) << int(c.flags);
    }
}

// Starts with ann as master and four users, one of each kind that matters for lending: in control,
// signed in, guest, and not signed in.
class UsersSheetTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        signedInAs("ann");
        connectAs(granted("ann"));
        state().updateUsers(PiUsers("", "", {PiUser("ann", 0x21), PiUser("bob", 0x20), PiUser("guest_2", 0x10),
                                             PiUser("cat", 0x00)}));
    }
};

TEST_F(UsersSheetTest, OnlySignedInViewersOtherThanMeMayBorrow) {
    UsersListModel users(*client);
    const auto rows = users.rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].title, QStringLiteral("ann (you)"));
    EXPECT_FALSE(rows[0].canLend);
    // bob's 0x20 is the only row that qualifies: ann is the user herself, guest_2 is a guest and
    // cat's flags are 0x00.
    EXPECT_TRUE(rows[1].canLend);
    EXPECT_FALSE(rows[2].canLend);
    EXPECT_FALSE(rows[3].canLend);
    EXPECT_TRUE(users.lendHint());
    EXPECT_FALSE(users.nobodyInControl());
}

TEST_F(UsersSheetTest, EachLendAnswerHasItsMessage) {
    // Answer 9 has no text of its own and falls back to the same one as 3. Answer 0 must stay
    // last, since it turns ann into a viewer and each round requires her to be master.
    const QList<std::pair<quint8, QString>> cases{
        {1, "Only the master in control can lend it, not an admin or a borrower"},
        {2, "bob is no longer connected with a signed-in account"},
        {3, "Cannot lend control to bob"},
        {9, "Cannot lend control to bob"},
        {0, "Control lent to bob - you are now a viewer"},
    };
    dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    for (const auto& [byte, message] : cases) {
        const quint8 answer = byte;
        // Code 125 is the lend request, and its answer is a single byte.
        vantrel.setReply(125, [answer](const QByteArray&) { return QByteArray(1, char(answer)); });
        ASSERT_TRUE(client->connection().isMasterClient());
        EXPECT_TRUE(finish(confirmAndLend(QStringLiteral("bob"))));
        EXPECT_EQ(statusLine.texts().last(), message);
    }
    EXPECT_EQ(dialogs->confirms[0].title, QStringLiteral("Lend control to bob?"));
}

TEST_F(UsersSheetTest, ALendNobodyAnswersAndALendCancelled) {
    UsersListModel users(*client);
    // Without an onConfirm handler the lend is cancelled: the task ends quietly and no 125 reaches
    // the server.
    EXPECT_TRUE(finish(users.lend(QStringLiteral("bob"))));
    EXPECT_TRUE(statusLine.shown.isEmpty());
    EXPECT_FALSE(vantrel.codes(Server::kMain).contains(125));

    dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    // Started without waiting, so busy() can be checked while the lend is under way.
    auto lending = testing_support::startTask(users.lend(QStringLiteral("bob")));
    EXPECT_TRUE(users.busy());
    EXPECT_TRUE(drive([&] { return lending->done; }));
    // Code 125 has no scripted reply in this test. The lend must report that and also clear the
    // busy state, or the sheet would stay blocked.
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("No answer from the telescope"));
    EXPECT_FALSE(users.busy());
}

TEST_F(UsersSheetTest, RequestsShowForTheControllerAndDismissDropsThem) {
    state().addControlRequest(QStringLiteral("bob"));
    ControlRequestListModel requests(*client);
    ASSERT_TRUE(requests.isShown());
    EXPECT_EQ(requests.rows()[0].text, QStringLiteral("bob is asking for control"));
    EXPECT_TRUE(requests.rows()[0].canLend);
    // Seeing a request and dropping it are separate steps: markSeen() clears the unseen mark, and
    // dismiss() removes the entry, after which the empty list is no longer shown.
    requests.markSeen();
    EXPECT_FALSE(state().hasUnseenControlRequests());
    requests.dismiss(QStringLiteral("bob"));
    EXPECT_FALSE(requests.isShown());
}

TEST(ChatInput, TheLimiterRefusesAnOverlongEditWhole) {
    const QString full(80, QChar(0x20AC)); // three bytes each: exactly 240
    EXPECT_EQ(ChatInputModel::formatEditUpdate(QString(), full), full);
    // The limit counts UTF-8 bytes, not characters. One more letter makes 241, and the earlier
    // text comes back unchanged.
    EXPECT_EQ(ChatInputModel::formatEditUpdate(full, full + QLatin1Char('a')), full);
    // 2 + 239 is again 241 bytes. The result is the old "hi" and not the first 240 bytes, so a
    // long paste is not cut in the middle.
    EXPECT_EQ(ChatInputModel::formatEditUpdate(QStringLiteral("hi"), QStringLiteral("hi") + QString(239, QLatin1Char('x'))),
              QStringLiteral("hi"));
}

TEST(ChatInput, SendClearsOnlyWhatWasAccepted) {
    QStringList sent;
    bool accept = false;
    // The callback's answer decides what stays in the input: send() returns the text to leave
    // there, which is empty only after a true.
    ChatInputModel input([&](const QString& text) {
        sent << text;
        return accept;
    });
    // Blank text is not passed to the callback and remains as it is.
    EXPECT_EQ(input.send(QStringLiteral("   ")), QStringLiteral("   "));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(input.send(QStringLiteral(" hello ")), QStringLiteral(" hello "));
    accept = true;
    EXPECT_EQ(input.send(QStringLiteral(" hello ")), QString());
    // The callback gets the text with its spaces, both on the refused and on the accepted attempt;
    // trimming is not done here.
    EXPECT_EQ(sent, (QStringList{" hello ", " hello "}));
}

class ChatTest : public PanelTest {
protected:
    // Builds the bytes of a chat record as the telescope would send them. The time is fixed, so
    // records differ only in id, name, text and flags.
    static QByteArray record(quint32 id, const QByteArray& name, const QByteArray& text, quint8 flags = 0) {
        return ChatRecord{id, 1765800000, flags, name, text}.write();
    }
};

// The refusal names no text: each text sent is answered in order, by its own record or by a
// refusal, and a refused one goes back to the input.
TEST_F(ChatTest, ATextRefusedAsTooFastGoesBackAndOneAcceptedDoesNot) {
    signedInAs("ann");
    connectAs(viewer("ann"));
    QStringList refused;
    QObject::connect(&ChatRoom::instance(), &ChatRoom::refused, &ChatRoom::instance(),
                     [&](const QString& text) { refused << text; });
    quint32 id = 0;
    // Code 122 carries a chat text. Texts beginning with "fast" get the one-byte refusal and the
    // rest come back as a record with the next id. " fast one " matches only because it is sent
    // without its outer spaces.
    vantrel.setReply(122, [&](const QByteArray& text) -> std::optional<QByteArray> {
        if (text.startsWith("fast")) return QByteArray(1, '\x02');
        return record(++id, "ann", text);
    });
    EXPECT_TRUE(sendChatFromPane(QStringLiteral("kept"), {}));
    // True means that the text went out, not that the telescope took it; the refusal arrives later
    // through the refused signal.
    EXPECT_TRUE(sendChatFromPane(QStringLiteral(" fast one "), {}));
    EXPECT_TRUE(sendChatFromPane(QStringLiteral("fast two"), {}));
    ASSERT_TRUE(drive([&] { return refused.size() == 2; }));
    EXPECT_EQ(refused, (QStringList{"fast one", "fast two"}));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("Sending too fast - wait a few seconds"));
    EXPECT_TRUE(sendChatFromPane(QStringLiteral("later"), {}));
    // "kept" and "later" make two messages. Sending once more after the refusals shows that
    // answers are still matched to the right texts.
    ASSERT_TRUE(drive([&] { return ChatRoom::instance().messages().size() == 2; }));
    EXPECT_EQ(refused.size(), 2);
}

TEST_F(ChatTest, GuestsMayNotSend) {
    connectAs(viewer("guest_3", 4));
    EXPECT_FALSE(sendChatFromPane(QStringLiteral("hello"), {}));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("Chat is for signed-in clients only"));
    // The guest is turned away before anything is sent, so no 122 appears on the broadcast
    // connection.
    EXPECT_FALSE(vantrel.codes(Server::kBroadcast).contains(122));
}

TEST_F(ChatTest, WelcomeColoursAndReadMarking) {
    ChatRoom& room = ChatRoom::instance();
    // Created before connecting, so the welcome text has to follow the connection state and not
    // the state at construction.
    ChatDisplayModel display(room, state());
    EXPECT_EQ(display.welcomeText(),
              QStringLiteral("Welcome to Chats!\nConnect to the telescope to chat with everyone on it."));
    signedInAs("ann");
    connectAs(viewer("ann"));
    EXPECT_EQ(display.welcomeText(), QStringLiteral("Welcome to Korvo Chats ann!\nAsk questions and share what you see "
                                                    "with everyone on this telescope."));

    int animated = 0;
    // Adding the bool counts just the animated scrolls; a jump without animation would leave the
    // number unchanged.
    QObject::connect(&display, &ChatDisplayModel::scrollToEndRequested, &display, [&](bool animate) { animated += animate; });
    // ann's record carries the same flag 1 as bob's, yet hers takes the own colour: being one's
    // own message goes before the badge. Flag 2 mutes the name and 0 leaves it normal.
    room.addMessage(record(1, "ann", "mine", 1));
    room.addMessage(record(2, "bob", "badge", 1));
    room.addMessage(record(3, "cat", "muted", 2));
    room.addMessage(record(4, "dan", "plain", 0));
    // isAtEnd has not been set yet, and the display then counts as being at the end, so arriving
    // messages are read at once.
    EXPECT_FALSE(room.unread().value());
    EXPECT_EQ(animated, 4);
    const auto lines = display.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].colour, ChatDisplayModel::NameColour::own);
    EXPECT_EQ(lines[1].colour, ChatDisplayModel::NameColour::badge);
    EXPECT_TRUE(lines[1].badge);
    EXPECT_EQ(lines[2].colour, ChatDisplayModel::NameColour::muted);
    EXPECT_EQ(lines[3].colour, ChatDisplayModel::NameColour::normal);
    EXPECT_EQ(lines[3].name, QStringLiteral("dan: "));
    EXPECT_EQ(lines[3].clock.size(), 6);
    // The welcome is there for an empty chat only and gives way once there are messages.
    EXPECT_FALSE(display.welcomeText());

    // Scrolled up: a new message moves nothing and still leaves the room read.
    display.isAtEnd = [] { return false; };
    room.addMessage(record(5, "dan", "again"));
    EXPECT_EQ(animated, 4);
    EXPECT_FALSE(room.unread().value());
}
