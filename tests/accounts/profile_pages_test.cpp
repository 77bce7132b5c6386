/*
 * Checks the page models for profile details, server accounts and online setups by loading them,
 * acting on them and reading back what they stored, sent or reported. The details tests need only
 * temporary preferences. The admin tests sign in as an administrator on a fake account server, let
 * scripted dialogs answer for the user, and then compare the server's requests, the status line
 * and the reloaded rows. The setups tests add a fake SSH client whose recorded commands show what
 * would be written to the telescope. Dialog handlers and server replies have to be set before the
 * call that uses them.
 */
#include "accounts/profile_details_model.h"
#include "camera_pane/shell_messages.h"
#include "platform/debug_log.h"
#include "camera_pane/service_messages.h"
#include "accounts/server_accounts_page_model.h"
#include "platform/preferences.h"
#include "shell/online_setups_model.h"
#include "ssh/ssh_known_hosts.h"
#include "ssh/ssh_manager.h"

#include "account_fixture.h"
#include "support/event_loop.h"
#include "support/fake_ssh_client.h"
#include "support/scripted_dialogs.h"
#include "support/status_line_recorder.h"

#include <QJsonArray>
#include <QTemporaryDir>

using testing_support::runTask;
using testing_support::waitUntil;

// GoogleTest builds a new fixture object for each test, so the preferences and the recorded status
// texts start afresh every time.
class ProfileDetailsTest : public ::testing::Test {
protected:
    QString stored(const QString& key) {
        return Preferences::instance().getString(ProfileDetailsModel::preferenceKey(key)).valueOr(QStringLiteral("<none>"));
    }
    TemporaryPreferences prefs;
    StatusLineRecorder statusLine;
    ServiceMessages messages;
};

TEST_F(ProfileDetailsTest, FirstOpeningStoresTheDefaultsOnceAndSaysSo) {
    {
        // The inner scope ends this model's life before the second one is created, so the second
        // opening starts from the preferences and not from a model still in memory.
        ProfileDetailsModel details;
        EXPECT_TRUE(details.isLoading());
        details.load();
        EXPECT_FALSE(details.isLoading());
        EXPECT_EQ(details.value(QStringLiteral("name")), QStringLiteral("Your Name"));
        // The notice may arrive through the event loop after load() has returned, hence the wait.
        EXPECT_TRUE(waitUntil([&] { return !statusLine.shown.isEmpty(); }));
        EXPECT_EQ(statusLine.texts(), QStringList{ServiceMessages::profileDefaultsText()});
        for (const auto& field : ProfileDetailsModel::fields()) EXPECT_EQ(stored(field.key), field.defaultValue);
    }
    statusLine.clear();
    ProfileDetailsModel again;
    again.load();
    // Queued events are run before silence is checked; otherwise a notice still on its way would
    // go unseen and the test would pass wrongly.
    testing_support::processEvents();
    EXPECT_TRUE(statusLine.shown.isEmpty());
}

TEST_F(ProfileDetailsTest, OneStoredFieldKeepsTheOtherDefaultsUnwritten) {
    // One stored field is enough to make this no first opening, whichever field it is. "42" suits
    // both keys, as the tokens field accepts digits.
    for (const QString& key : {QStringLiteral("tokens"), QStringLiteral("city")}) {
        // Fresh preferences for each round keep the "tokens" value of the first round from
        // counting as a stored field in the second.
        TemporaryPreferences fresh;
        Preferences::instance().setString(ProfileDetailsModel::preferenceKey(key), QStringLiteral("42"));
        ProfileDetailsModel details;
        details.load();
        testing_support::processEvents();
        EXPECT_EQ(details.value(key), QStringLiteral("42"));
        EXPECT_EQ(details.value(QStringLiteral("name")), QStringLiteral("Your Name"));
        // The model shows "Your Name" while the preference is still absent: the default is filled
        // in on reading and not saved.
        EXPECT_EQ(stored(QStringLiteral("name")), QStringLiteral("<none>")) << key.toStdString();
        EXPECT_TRUE(statusLine.shown.isEmpty());
    }
}

TEST_F(ProfileDetailsTest, BlanksAreNotStoredAndTokensKeepOnlyDigits) {
    // The key is spelled out here on purpose of contrast with stored(), which builds it with
    // preferenceKey(); the two agree only while "name" maps to "profile_name".
    Preferences::instance().setString(QStringLiteral("profile_name"), QStringLiteral("Ann"));
    ProfileDetailsModel details;
    details.load();
    details.edit(QStringLiteral("name"), QStringLiteral("   "));
    EXPECT_EQ(stored(QStringLiteral("name")), QStringLiteral("Ann"));
    // Only the blank check ignores spaces. Text with something in it is stored exactly as typed,
    // outer spaces included.
    details.edit(QStringLiteral("name"), QStringLiteral(" Ann B "));
    EXPECT_EQ(stored(QStringLiteral("name")), QStringLiteral(" Ann B "));
    // edit() returns the text that was kept, so the caller can show it: "1a-2.3" loses the letter,
    // the dash and the dot and becomes "123".
    EXPECT_EQ(details.edit(QStringLiteral("tokens"), QStringLiteral("1a-2.3")), QStringLiteral("123"));
    EXPECT_EQ(stored(QStringLiteral("tokens")), QStringLiteral("123"));
}

class AdminPagesTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        // The account has to exist with the admin role and this same password before signIn() asks
        // the server for it.
        server.addUser(QStringLiteral("root"), QStringLiteral("correct horse"), QStringLiteral("admin"));
        runTask(account().signIn(QStringLiteral("root"), QStringLiteral("correct horse")));
        dialogs = ScriptedDialogs::install();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp(): the dialogs go first, while the account fixture
        // they were installed on top of is still up.
        ScriptedDialogs::uninstall();
        AccountFixture::TearDown();
    }
    // load() only starts the request, so rows may be read once isLoading() has dropped. A failed
    // ASSERT leaves just this helper, not the calling test, which then carries on with whatever
    // the model holds.
    template <typename Model>
    void loaded(Model& model) {
        model.load();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    }
    std::shared_ptr<ScriptedDialogs> dialogs;
    StatusLineRecorder statusLine;
    // The setups page's notices in words, as the application shows them.
    ShellMessages shellMessages;
    ServiceMessages messages;
};

TEST_F(AdminPagesTest, AccountRowsAndTheirTexts) {
    // The times are Unix seconds at noon UTC, so the local date is the same in nearly every time
    // zone; 1772712000 is 5 March 2026. Bob has no "last_seen" at all, which must read as "never
    // active".
    QJsonArray users{
        QJsonObject{{"username", "ann"}, {"role", "user"}, {"disabled", true}, {"created_at", 1772712000},
                    {"devices", 1}, {"last_seen", 1795176000}},
        QJsonObject{{"username", "bob"}, {"role", "user"}, {"disabled", false}, {"created_at", 1791547200},
                    {"devices", 0}}};
    server.setAdminUsersReply(QJsonObject{{"users", users}});
    ServerAccountsPageModel page;
    loaded(page);
    EXPECT_EQ(page.headerText(), QStringLiteral("2 users registered - click one to manage it"));
    const auto rows = page.rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].disabled);
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("disabled · 1 phone · joined 5/3/2026 · last active 20/11/2026"));
    EXPECT_EQ(rows[1].subtitle, QStringLiteral("0 phones · joined 9/10/2026 · never active"));

    // The same page is loaded again with one user, which checks both the singular wording and that
    // a reload replaces the old count.
    server.setAdminUsersReply(QJsonObject{{"users", QJsonArray{users[1]}}});
    loaded(page);
    EXPECT_EQ(page.headerText(), QStringLiteral("1 user registered - click one to manage it"));
}

TEST_F(AdminPagesTest, DeleteNeedsConfirmationAndEveryActionReloads) {
    server.addUser(QStringLiteral("ann"), QStringLiteral("correct horse"));
    ServerAccountsPageModel page;
    loaded(page);
    // Loads are counted from here, so the one made by loaded() above does not blur the later
    // checks.
    const int loadsBefore = server.count(QStringLiteral("GET"), QStringLiteral("/v1/admin/users"));
    ServerAccount ann;
    // manage() works on the account it is handed, so a record with nothing but the name filled in
    // will do.
    ann.username = QStringLiteral("ann");

    // No onConfirm handler is set yet, and the scripted dialog then counts as refused. The
    // question is recorded, but the user stays, no status text appears and the list is not fetched
    // again.
    dialogs->onChoose = [](const ChoiceRequest&) { return QStringLiteral("delete"); };
    runTask(page.manage(ann));
    ASSERT_EQ(dialogs->confirms.size(), 1);
    EXPECT_EQ(dialogs->confirms[0].title, QStringLiteral("Delete ann?"));
    EXPECT_TRUE(dialogs->confirms[0].destructive);
    EXPECT_TRUE(server.hasUser(QStringLiteral("ann")));
    EXPECT_TRUE(statusLine.shown.isEmpty());
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/v1/admin/users")), loadsBefore);

    dialogs->onConfirm = [](const ConfirmRequest&) { return true; };
    runTask(page.manage(ann));
    EXPECT_FALSE(server.hasUser(QStringLiteral("ann")));
    EXPECT_EQ(statusLine.texts().last(),
              QStringLiteral("ann deleted. Telescope hotspots accept its current login until that expires."));
    // The reload can outlast manage(), so the requests are counted after loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/v1/admin/users")), loadsBefore + 1);

    // A refused action reports the server's words and still reloads.
    dialogs->onChoose = [](const ChoiceRequest& choice) { return choice.options[0].value; };
    // ann was deleted above, so the first action offered for her fails on the server with "No such
    // user".
    runTask(page.manage(ann));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("ann: No such user"));
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/v1/admin/users")), loadsBefore + 2);
}

TEST_F(AdminPagesTest, ADisabledAccountOffersEnable) {
    server.addUser(QStringLiteral("ann"), QStringLiteral("correct horse"));
    server.setDisabled(QStringLiteral("ann"), true);
    ServerAccountsPageModel page;
    ServerAccount ann;
    ann.username = QStringLiteral("ann");
    // The flag is needed on both sides: the server's copy is what gets enabled, while the menu is
    // built from this record, since the page was not loaded in this test.
    ann.disabled = true;
    dialogs->onChoose = [](const ChoiceRequest& choice) { return choice.options[0].value; };
    runTask(page.manage(ann));
    EXPECT_EQ(dialogs->choices[0].options[0].title, QStringLiteral("Enable account"));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("ann enabled"));
}

// Adds a telescope reachable over a fake SSH client and three setups on the server. It inherits
// the admin sign-in and the dialogs, so the base SetUp() has to run first.
class SetupsPageTest : public AdminPagesTest {
protected:
    void SetUp() override {
        AdminPagesTest::SetUp();
        resetDebugLogForTests();
        // Host keys go to a file in the temporary directory, which keeps the tests away from the
        // user's own list.
        SshKnownHosts::useFileForTests(_dir.path() + QStringLiteral("/known_hosts.json"));
        SSHManager::resetForTests();
        Preferences& p = Preferences::instance();
        p.setInt(QString::fromLatin1(SSHManager::kSelectedServerIndexKey), 9);
        p.setString(QString::fromLatin1(SSHManager::kHostKey), QStringLiteral("telescope.test"));
        p.setInt(QString::fromLatin1(SSHManager::kPortKey), 22);
        ssh = std::make_shared<FakeSshRecord>();
        // The record is shared with the clients the factory makes, so commands run by a client
        // created later can still be read through ssh.
        SSHManager::instance().setClientFactoryForTests(FakeSshClient::factory(ssh));
        // The three cover different cases: private without a master or seats, suspended with an
        // empty access mode, and "semi" with a master.
        server.setSetups(QJsonArray{
            QJsonObject{{"id", "s1"}, {"name", "North"}, {"online", true}, {"access_mode", "private"}, {"master", ""},
                        {"max_viewers", 0}},
            QJsonObject{{"id", "s2"}, {"name", "South"}, {"online", false}, {"suspended", true}, {"access_mode", ""},
                        {"max_viewers", 40}},
            QJsonObject{{"id", "s3"}, {"name", "East"}, {"online", true}, {"access_mode", "semi"}, {"master", "ann"},
                        {"max_viewers", 3}}});
    }
    void TearDown() override {
        SSHManager::resetForTests();
        SshKnownHosts::useFileForTests(QString());
        AdminPagesTest::TearDown();
    }
    // Connecting is left to the test. Those that skip it exercise the server change alone, with no
    // file written to the telescope.
    void connectSsh() { ASSERT_TRUE(runTask(SSHManager::instance().connect(), 60000)); }
    // Picks out the commands that name the access file, so anything else run over the connection
    // does not disturb the count.
    QList<QString> writes() const {
        QList<QString> found;
        for (const QString& command : ssh->commands)
            if (command.contains(QLatin1String("setup_access.conf"))) found << command;
        return found;
    }

    QTemporaryDir _dir;
    std::shared_ptr<FakeSshRecord> ssh;
};

TEST_F(SetupsPageTest, RowsSubtitlesAndLending) {
    OnlineSetupsModel page;
    loaded(page);
    EXPECT_EQ(page.headerText(), QStringLiteral("3 telescopes - click one for access or suspend"));
    const auto rows = page.rows();
    ASSERT_EQ(rows.size(), 3);
    // Seats are shown for private access only: s1 without a master gives 0/0 and s3 with master
    // ann gives 1/3, "semi" being worded as private. s2 has an empty mode, reads as public and
    // hides its 40.
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("private 0/0 · online · s1"));
    EXPECT_EQ(rows[0].cloud, OnlineSetupsModel::Cloud::online);
    EXPECT_EQ(rows[1].subtitle, QStringLiteral("public · offline · s2 · suspended"));
    // Suspended takes precedence over offline for the cloud state, though the subtitle names both.
    EXPECT_EQ(rows[1].cloud, OnlineSetupsModel::Cloud::suspended);
    EXPECT_TRUE(rows[1].dimmed);
    EXPECT_EQ(rows[2].subtitle, QStringLiteral("private 1/3 · online · s3"));
    EXPECT_FALSE(page.allowsLend(QStringLiteral("s1")));
    EXPECT_TRUE(page.allowsLend(QStringLiteral("s2")));
    // An id that is not in the list does not block lending; among the ids tried, only the private
    // s1 does.
    EXPECT_TRUE(page.allowsLend(QStringLiteral("unknown")));

    server.setSetups(QJsonArray{});
    loaded(page);
    EXPECT_EQ(page.headerText(), QStringLiteral("No online telescopes yet"));
}

TEST_F(SetupsPageTest, EditorStartsClampedAndSendsTheAccessBody) {
    OnlineSetupsModel page;
    loaded(page);
    // This is a copy, so the odd viewer numbers below do not reach the page's own list.
    OnlineSetup south = page.setups()[1];
    south.maxViewers = 40;
    const SetupAccessEditor clamped(south);
    // Seats are held within 0 to 16 from the start: 40 becomes 16 and -3 becomes 0.
    EXPECT_EQ(clamped.seats(), 16);
    EXPECT_EQ(clamped.mode(), QStringLiteral("public"));
    south.maxViewers = -3;
    EXPECT_EQ(SetupAccessEditor(south).seats(), 0);

    dialogs->onChoose = [](const ChoiceRequest&) { return QStringLiteral("access"); };
    dialogs->onEditor = [](SetupAccessEditor& editor) {
        editor.setMode(QStringLiteral("private"));
        editor.master = QStringLiteral("  bob ");
        // The setter limits too, so 20.4 is sent as 16. The master's outer spaces are dropped as
        // well, "  bob " arriving as "bob".
        editor.setSeats(20.4);
        return true;
    };
    runTask(page.manage(page.setups()[0]));
    const auto posts = server.requests();
    QJsonObject body;
    // The loop does not stop at the first match, so body ends up as the latest access request. The
    // second pass below relies on this, as the earlier request may still be listed.
    for (const auto& request : posts)
        if (request.path == QLatin1String("/v1/setups/s1/access")) body = request.body;
    EXPECT_EQ(body.value("mode").toString(), QStringLiteral("private"));
    EXPECT_EQ(body.value("master").toString(), QStringLiteral("bob"));
    EXPECT_EQ(body.value("max_viewers").toInt(), 16);
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("North: private · master bob · 16 viewers"));

    // Public: the mode alone, no seats.
    dialogs->onEditor = [](SetupAccessEditor& editor) {
        editor.setMode(QStringLiteral("public"));
        editor.setMode(QString()); // ignored: something stays selected
        editor.master.clear();
        return true;
    };
    runTask(page.manage(page.setups()[0]));
    for (const auto& request : server.requests())
        if (request.path == QLatin1String("/v1/setups/s1/access")) body = request.body;
    EXPECT_EQ(body.value("mode").toString(), QStringLiteral("public"));
    EXPECT_FALSE(body.contains("max_viewers"));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("North: public"));
    // Without an SSH connection nothing mentions the telescope's file.
    for (const QString& text : statusLine.texts()) EXPECT_FALSE(text.contains(QLatin1String("Pi file")));
}

TEST_F(SetupsPageTest, ResumePushesTheAccessFileAsBase64OverSsh) {
    connectSsh();
    OnlineSetupsModel page;
    loaded(page);
    // The second option switches between suspend and resume according to the setup it is opened
    // for; s2 is suspended, so here it resumes.
    dialogs->onChoose = [](const ChoiceRequest& choice) { return choice.options[1].value; };
    runTask(page.manage(page.setups()[1]));
    EXPECT_EQ(dialogs->choices[0].options[1].title, QStringLiteral("Resume telescope"));
    ASSERT_EQ(writes().size(), 1);
    OnlineSetup expected = page.setups()[1];
    // Set by hand so that the expected file does not depend on whether the reload after manage()
    // has already arrived.
    expected.suspended = false;
    const QString config = *expected.setupAccessConfig();
    // The subshell's umask 077 makes a newly created file accessible to its owner alone without
    // changing the mask outside. Base64 has no quote characters, so the config text cannot break
    // the quoting.
    EXPECT_EQ(writes()[0], QStringLiteral("mkdir -p /home/pi/korvo && (umask 077; echo '") +
                               QString::fromLatin1(config.toUtf8().toBase64()) +
                               QStringLiteral("' | base64 -d > /home/pi/korvo/setup_access.conf)"));
    EXPECT_EQ(statusLine.texts().last(), QStringLiteral("South resumed"));
    EXPECT_FALSE(server.requests().isEmpty());
}

TEST_F(SetupsPageTest, AFailedPiWriteReachesTheStatusLineAndTheChangeStands) {
    connectSsh();
    // Only the command on the telescope fails; the fake server still accepts the change.
    ssh->execFailure = QStringLiteral("Permission denied");
    OnlineSetupsModel page;
    loaded(page);
    dialogs->onChoose = [](const ChoiceRequest& choice) { return choice.options[1].value; };
    runTask(page.manage(page.setups()[0]));
    const QStringList texts = statusLine.texts();
    ASSERT_GE(texts.size(), 2);
    // The file warning comes before the result, so it is the last text but one, and "North
    // suspended" still closes the action.
    EXPECT_TRUE(texts[texts.size() - 2].startsWith(QLatin1String("Access saved on server; Pi file not written: ")))
        << texts[texts.size() - 2].toStdString();
    EXPECT_EQ(texts.last(), QStringLiteral("North suspended"));
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    // Read after the reload, so this is the server's state: a failed file write does not roll the
    // suspension back.
    EXPECT_TRUE(page.setups()[0].suspended);
}

TEST(SetupsPage, TheCommandTurnsCrLfIntoLf) {
    // Line ends are converted before encoding, so the 22 bytes given here shrink to 20 and the
    // base64 text differs from that of the input.
    const QString command = OnlineSetupsModel::accessFileCommand(QStringLiteral("mode=public\r\nmaster=\r\n"));
    EXPECT_TRUE(command.contains(QString::fromLatin1(QByteArray("mode=public\nmaster=\n").toBase64())));
    EXPECT_FALSE(command.contains(QLatin1Char('"')));
}
