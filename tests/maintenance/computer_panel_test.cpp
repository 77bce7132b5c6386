// The computer panel's flows over fake SSH, device and account services.

#include "fake_maintenance_services.h"
#include "maintenance/computer_panel_model.h"
#include "maintenance/download_list_model.h"
#include "pane/maintenance_messages.h"
#include "support/log_lines.h"
#include "support/scripted_dialogs.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace {

using testing_support::runTask;

// Each test sets up the fake shell, device and account services, opens a panel model over them,
// and then compares what the fakes recorded with the status texts and log lines. The fakes answer
// commands from a list of rules, which a test can extend while the panel is open.
class ComputerPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests count exact log lines, so lines left by an earlier test would spoil the
        // counts.
        resetDebugLogForTests();
        _dialogs = ScriptedDialogs::install();
        // The handler reads _answer at the moment of each question, so a test can say no to one
        // run and yes to the next.
        _dialogs->onConfirm = [this](const ConfirmRequest&) { return _answer; };
        _state.updateLocalNetworkConnection(QStringLiteral("Backyard"), QStringLiteral("192.168.1.20"));
        _state.updateServerConnection(true);
        // The fake device and the tests share one state object, so a change made through _state is
        // also what the device's side sees.
        _fake.device->deviceState = &_state;
        // Every script verb succeeds unless a test says otherwise.
        _fake.shell->reply(QStringLiteral("echo \"exit=$?\""), QStringLiteral("done\nexit=0\n"));
    }
    // The confirm handler holds a pointer to this fixture, so it must be gone before the fixture
    // is.
    void TearDown() override { ScriptedDialogs::uninstall(); }

    // Replaces the panel of an earlier call, so a reference returned before is dead afterwards.
    // The new model is built before the old one is destroyed, which means both exist for a moment.
    ComputerPanelModel& open() {
        _model = std::make_unique<ComputerPanelModel>(_fake.services());
        _model->open();
        return *_model;
    }
    // The shown form of a run may differ from the command really executed. Tests use it to check
    // what a user can read, apart from what the shell receives.
    QStringList shownCommands() const {
        QStringList out;
        for (const FakeMaintenanceShell::Run& run : _fake.shell->runs)
            out << run.shown;
        return out;
    }

    FakeMaintenance _fake;
    VantrelState _state;
    std::shared_ptr<ScriptedDialogs> _dialogs;
    bool _answer = true;
    // Collects the status line texts in order; tests look at the last one or at the whole list.
    StatusLineRecorder _status;
    MaintenanceMessages _messages;
    // Declared last, so it is destroyed first, while the services, state and recorders it works
    // with still exist.
    std::unique_ptr<ComputerPanelModel> _model;
};

TEST_F(ComputerPanelTest, CardEnablementFollowsSshAndTheDeviceLink) {
    struct Case {
        bool ssh;
        bool link;
        QList<bool> enabled; // cards 0..15
    };
    // SSH alone enables all 16 cards, whatever the device link does. The link alone leaves the
    // cards at index 0 and 15, and with neither up only index 0 stays enabled.
    const QList<bool> all(16, true);
    QList<bool> linkOnly(16, false);
    linkOnly[0] = linkOnly[15] = true;
    QList<bool> none(16, false);
    none[0] = true;
    const QList<Case> cases = {{true, true, all}, {true, false, all}, {false, true, linkOnly}, {false, false, none}};
    for (const Case& c : cases) {
        // The flags are set directly, without a change notice, so each case opens a new panel that
        // reads them from the start.
        _fake.shell->connected = c.ssh;
        _fake.device->connected = c.link;
        ComputerPanelModel& model = open();
        QList<bool> enabled;
        for (const ComputerCard& card : model.cards())
            enabled << card.enabled;
        EXPECT_EQ(enabled, c.enabled) << "ssh " << c.ssh << " link " << c.link;
    }
    // A disabled card's tap does nothing.
    _fake.shell->runs.clear();
    // The last case left both SSH and the link down, so this card is disabled now.
    _model->tapCard(ComputerPanelModel::checkUsb);
    EXPECT_TRUE(_fake.shell->runs.isEmpty());
}

TEST_F(ComputerPanelTest, OpeningConnectsOnlyWhenIdleAndShowsTheStatus) {
    // The first opening finds SSH up and the second finds a connection attempt under way. Neither
    // may start another, so the count is still 0 before the third, idle opening raises it to 1.
    _fake.shell->connected = true;
    open();
    _fake.shell->connected = false;
    _fake.shell->connecting = true;
    open();
    EXPECT_EQ(_fake.shell->connectCalls, 0);
    _fake.shell->connecting = false;
    _fake.shell->board = BoardType::unknown;
    ComputerPanelModel& model = open();
    EXPECT_EQ(_fake.shell->connectCalls, 1);
    EXPECT_EQ(loggedLines("ComputerView: Auto-connecting SSH...").size(), 1);
    EXPECT_EQ(model.connectionName(), QStringLiteral("Backyard"));
    EXPECT_EQ(model.host(), QStringLiteral("192.168.4.1"));
    EXPECT_EQ(model.boardTypeText(), QStringLiteral("unknown"));

    // Without a board type the board flows refuse with their own words.
    _fake.shell->setConnected(true);
    // Each of the three flows must add exactly one text, because the whole list is compared, not
    // only its last entry.
    runTask(model.setDesktop(true));
    model.handleHomeWifiButtonPress();
    runTask(model.goOnline());
    EXPECT_EQ(_status.texts(), (QStringList{"Desktop settings are only supported on Raspberry Pi and Banana Pi.",
                                            "Home Wi-Fi is only supported on Raspberry Pi and Banana Pi.",
                                            "Going online is only supported on Raspberry Pi and Banana Pi."}));
    // Changing the board alone tells the panel nothing; the repeated connection notice makes it
    // read the type again. The panel shows the readable name, while the log uses the short form.
    _fake.shell->board = BoardType::bananaPi;
    _fake.shell->setConnected(true);
    EXPECT_EQ(model.boardTypeText(), QStringLiteral("Banana Pi"));
    EXPECT_EQ(loggedLines("SBC type display updated: unknown -> banana_pi").size(), 1);
}

TEST_F(ComputerPanelTest, LinGuiderStartsOnceAndReportsAServiceThatDidNotStart) {
    ComputerPanelModel& model = open();
    // An open gate holds the shell's commands back, which keeps the first start unfinished while
    // the card is tapped a second time.
    _fake.shell->gate = Completion<std::monostate>();
    _fake.shell->reply(QStringLiteral("is-active"), QStringLiteral("active\n"));
    auto first = testing_support::startTask(model.startLinGuider());
    model.tapCard(ComputerPanelModel::startLinGuiderCard);
    EXPECT_TRUE(model.linGuiderBusy());
    _fake.shell->gate->complete({});
    // Without this the gate object would stay in place for the later runs; removing it lets their
    // commands go straight through.
    _fake.shell->gate.reset();
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }, 5000));
    // Two starts were asked for and one command ran, so the tap during the busy time was dropped,
    // not queued.
    EXPECT_EQ(_fake.shell->commands().count("sudo systemctl start linguider.service"), 1);
    // The device link is reset for the restart first and taken up again afterwards, so the order
    // in this list matters.
    EXPECT_EQ(_fake.device->calls, (QStringList{"resetForLinGuiderRestart", "reconnectAfterLinGuiderRestart"}));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Lin Guider started"));
    EXPECT_FALSE(model.linGuiderBusy());

    // The rule goes to the front so that it answers before the earlier "active" reply. Returning
    // nullopt passes a command on to the rules behind it.
    _fake.shell->rules.prepend([](const QString& command) -> std::optional<QString> {
        if (command.contains("is-active")) return QStringLiteral("failed\n");
        if (command.contains("status linguider")) return QStringLiteral("linguider.service: exited 1");
        return std::nullopt;
    });
    runTask(model.startLinGuider());
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Lin Guider start failed: Lin Guider service failed to start"));
    // The start command itself succeeded here; the failure is found by asking for the service's
    // state, and the status output is fetched for the log only then.
    EXPECT_EQ(loggedLines("Service status: linguider.service: exited 1").size(), 1);
    EXPECT_FALSE(model.linGuiderBusy());

    // A viewer without the shell: the device's control gate decides.
    _fake.shell->allowed = false;
    // With the shell not allowed, the flow asks the device for control. The refusal must end it
    // before any command is run.
    _fake.device->controlAnswer = false;
    _fake.shell->runs.clear();
    runTask(model.startLinGuider());
    EXPECT_TRUE(_fake.shell->runs.isEmpty());
    EXPECT_EQ(_fake.device->calls.last(), QStringLiteral("requireControl Starting Lin Guider"));
}

TEST_F(ComputerPanelTest, DesktopModeAsksThenRunsTheMemoryScript) {
    ComputerPanelModel& model = open();
    // Answering no must leave the computer untouched: one question was asked, and not even the
    // script upload took place.
    _answer = false;
    runTask(model.setDesktop(true));
    ASSERT_EQ(_dialogs->confirms.size(), 1);
    EXPECT_EQ(_dialogs->confirms[0].title, QStringLiteral("Disable desktop?"));
    EXPECT_TRUE(_dialogs->confirms[0].text.contains(QStringLiteral(", with the minimum GPU memory (16 MB) and")));
    EXPECT_TRUE(_fake.shell->runs.isEmpty());

    _answer = true;
    runTask(model.setDesktop(true));
    // The script is uploaded anew before it is run, so a confirmed change makes two runs in this
    // order.
    ASSERT_EQ(_fake.shell->runs.size(), 2);
    EXPECT_EQ(_fake.shell->runs[0].shown, QStringLiteral("upload /home/pi/AP/korvo_memory.sh"));
    // The exit status is printed as the last line because the flow reads success or failure out of
    // the text. Folding the error stream into the output makes the script's own error message part
    // of that text.
    EXPECT_EQ(_fake.shell->runs[1].command,
              QStringLiteral("sudo bash '/home/pi/AP/korvo_memory.sh' lean 2>&1; echo \"exit=$?\""));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Desktop disabled, SBC is rebooting"));

    // Exit status 1 marks the run as failed. The message is the output line without its
    // "korvo-memory: " prefix, so "error: no space left" reaches both the status line and the log.
    _fake.shell->rules.prepend([](const QString& command) -> std::optional<QString> {
        if (command.contains("korvo_memory.sh' desktop"))
            return QStringLiteral("korvo-memory: error: no space left\nexit=1\n");
        return std::nullopt;
    });
    runTask(model.setDesktop(false));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Error enabling desktop: error: no space left"));
    EXPECT_EQ(loggedLines("Desktop setting error: error: no space left").size(), 1);
}

TEST_F(ComputerPanelTest, ShutdownTellsTheDeviceAndCountsADroppedConnectionAsStarted) {
    ComputerPanelModel& model = open();
    _fake.shell->failOn(QStringLiteral("never"), QString());
    // A computer that is shutting down closes the socket before the command can return. This rule
    // imitates that with an exception, which the flow must take as a shutdown under way, not as an
    // error.
    _fake.shell->rules.prepend([](const QString& command) -> std::optional<QString> {
        if (command == "drops: shutdown -h now")
            throw SSHException("SSHManager: Command execution failed: Socket closed");
        return std::nullopt;
    });
    runTask(model.shutdownRaspberryPi());
    EXPECT_EQ(_dialogs->confirms.last().confirmLabel, QStringLiteral("Shut down"));
    EXPECT_EQ(_fake.device->calls, QStringList{"powerOffPi"});
    EXPECT_EQ(_fake.shell->droppedCommands, QStringList{"shutdown -h now"}) << "the device was told: no serial notice";
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Shutdown started — mount keeps power ~30s"));

    // SSH down, link up: only the device is told.
    _fake.shell->setConnected(false);
    // Cleared so that the check below sees only what the second shutdown sends.
    _fake.shell->droppedCommands.clear();
    runTask(model.shutdownRaspberryPi());
    EXPECT_TRUE(_fake.shell->droppedCommands.isEmpty());
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Shutdown started — mount keeps power ~30s"));

    // Link down, SSH up: the mount hears it over the serial line first.
    _fake.shell->setConnected(true);
    // The fake's flag and the shared state are two separate records of the link, so both have to
    // say it is down.
    _fake.device->connected = false;
    _state.updateServerConnection(false);
    runTask(model.shutdownRaspberryPi());
    // The notice has to go out before the shutdown command, since afterwards the computer can no
    // longer send it.
    EXPECT_EQ(_fake.shell->droppedCommands, (QStringList{"notifyMountPiOff", "shutdown -h now"}));
}

TEST_F(ComputerPanelTest, AccessPointCardStepsAndTheChangeCarriesNoSecretInTheClear) {
    ComputerPanelModel& model = open();
    model.handleApConfigButtonPress();
    ASSERT_EQ(model.apStep(), ApConfigStep::enteringSsid);
    // Three blanks are trimmed to an empty name, so the card refuses them and asks again.
    model.setApField(QStringLiteral("   "));
    model.handleApConfigButtonPress();
    EXPECT_EQ(_status.texts().last(), QStringLiteral("SSID cannot be empty."));
    // Only the outer blanks are dropped; the quotes and the ampersand inside the name must
    // survive.
    model.setApField(QStringLiteral(" Korvo 'Star' & co "));
    model.handleApConfigButtonPress();
    ASSERT_EQ(model.apStep(), ApConfigStep::enteringPassword);
    EXPECT_EQ(model.apSsid(), QStringLiteral("Korvo 'Star' & co"));
    // Typed as 11 characters, but 7 once the outer blanks are left out, which is one short of the
    // minimum of 8.
    model.setApField(QStringLiteral("  1234567  "));
    model.handleApConfigButtonPress();
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Password must be at least 8 characters long."));
    EXPECT_EQ(model.apStep(), ApConfigStep::enteringPassword);
    EXPECT_EQ(model.apField(), QStringLiteral("  1234567  ")) << "a refused entry stays as typed";

    // The quotes and the ampersand would break a shell command if the password were pasted into it
    // unescaped.
    const QString secret = QStringLiteral("s3cr3t'\"&pass");
    model.setApField(secret);
    model.handleApConfigButtonPress();
    EXPECT_EQ(model.apStep(), ApConfigStep::idle);
    EXPECT_EQ(model.cards()[ComputerPanelModel::accessPointCredentials].title,
              QStringLiteral("Change AP WiFi Credentials"));
    // The button press returns before the change is done, so the test waits for the reboot
    // command, the last step of the flow.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !_fake.shell->droppedCommands.isEmpty(); }, 5000));
    EXPECT_EQ(_fake.shell->droppedCommands, QStringList{"systemctl reboot"});
    const QString applied = _fake.shell->runs.last().command;
    EXPECT_FALSE(applied.contains(secret));
    // The name and the password travel as one base64 text, each followed by a line break. That
    // keeps shell characters in either of them from being read by the shell.
    EXPECT_TRUE(applied.contains(
        QString::fromLatin1(QStringLiteral("Korvo 'Star' & co\n%1\n").arg(secret).toUtf8().toBase64())));
    // Base64 is easily turned back into the password, so the command that decodes it must not
    // appear in the shown texts either.
    for (const QString& shown : shownCommands())
        EXPECT_FALSE(shown.contains(QStringLiteral("base64 -d"))) << shown.toStdString();
    for (const QString& line : *debugMessages().value())
        EXPECT_FALSE(line.contains(secret));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Access Point credentials changed, SBC is rebooting"));
    // The subtitle of the next entry shows the last password as stars.
    model.handleApConfigButtonPress();
    // Only the name is entered this time. The stars therefore stand for the password of the
    // previous change: 13 characters, 13 stars.
    model.setApField(QStringLiteral("Next"));
    model.handleApConfigButtonPress();
    EXPECT_EQ(model.cards()[ComputerPanelModel::accessPointCredentials].subtitle,
              QStringLiteral("SSID: Next, Password: ") + QString(secret.size(), u'*'));
}

TEST_F(ComputerPanelTest, OneStepCardAtATimeAndBackArrows) {
    ComputerPanelModel& model = open();
    model.handleApConfigButtonPress();
    model.setApField(QStringLiteral("KorvoAP"));
    model.handleApConfigButtonPress();
    ASSERT_EQ(model.apStep(), ApConfigStep::enteringPassword);
    // Going back keeps the name typed before, so it can be corrected without typing it again.
    model.handleApConfigBackPress();
    EXPECT_EQ(model.apStep(), ApConfigStep::enteringSsid);
    EXPECT_EQ(model.apField(), QStringLiteral("KorvoAP"));
    model.handleApConfigButtonPress();

    _fake.scan = {{"Cafe", "00:11:22:33:44:55", -50}};
    // The access point card stands at its password step when the home card is pressed. Opening one
    // card closes the other and drops the name it had collected.
    model.handleHomeWifiButtonPress();
    EXPECT_EQ(model.homeStep(), HomeWifiStep::enteringSsid);
    EXPECT_EQ(model.apStep(), ApConfigStep::idle);
    EXPECT_TRUE(model.apSsid().isEmpty());
    EXPECT_EQ(model.nearbySsids(), QStringList{"Cafe"});

    // 17 letters would pass a count of characters, but each takes 2 bytes in UTF-8, which makes 34
    // against a limit of 32.
    model.setHomeField(QString(17, QChar(0x00e9)));
    model.handleHomeWifiButtonPress();
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Wi-Fi name must fit in 32 bytes; this one takes 34 (accented "
                                                     "and non-Latin letters take 2 to 4 bytes each)."));
    model.setHomeField(QStringLiteral("Cafe\nBar"));
    model.handleHomeWifiButtonPress();
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Wi-Fi name cannot contain a line break."));
    model.setHomeField(QStringLiteral("Cafe"));
    model.handleHomeWifiButtonPress();
    EXPECT_EQ(model.homeStep(), HomeWifiStep::enteringPassword);
    EXPECT_EQ(model.cards()[ComputerPanelModel::homeWifi].subtitle, QStringLiteral("Wi-Fi: Cafe"));
    // The first step back goes from the password to the name, still filled in. The second closes
    // the card and empties the list of nearby networks.
    model.handleHomeWifiBackPress();
    EXPECT_EQ(model.homeField(), QStringLiteral("Cafe"));
    model.handleHomeWifiBackPress();
    EXPECT_EQ(model.homeStep(), HomeWifiStep::idle);
    EXPECT_TRUE(model.nearbySsids().isEmpty());

    // With SSH down, Enter in an open field only says so.
    model.handleApConfigButtonPress();
    // SSH goes down while the name field is already open. Both Enter and the back arrow must then
    // leave the step as it is.
    _fake.shell->setConnected(false);
    model.handleApConfigButtonPress();
    EXPECT_EQ(_status.texts().last(), QStringLiteral("SSH not connected. Please refresh SSH settings first."));
    model.handleApConfigBackPress();
    EXPECT_EQ(model.apStep(), ApConfigStep::enteringSsid) << "the back arrow does nothing without SSH";
}

TEST_F(ComputerPanelTest, HomeWifiJoinsThroughTheNetworkScriptWithTheCredentialsInBase64) {
    ComputerPanelModel& model = open();
    model.handleHomeWifiButtonPress();
    // The outer blanks go, while the inner quotes stay part of the name and have to come through
    // the shell unharmed.
    model.setHomeField(QStringLiteral(" Home \"5G\" "));
    model.handleHomeWifiButtonPress();
    // Five characters, below the lower limit of 8.
    model.setHomeField(QStringLiteral("short"));
    model.handleHomeWifiButtonPress();
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Wi-Fi password must be 8-63 characters."));
    // Blanks at either end belong to this password. They are expected unchanged in the encoded
    // text below, unlike those around the network name.
    const QString password = QStringLiteral(" blanks count ");
    model.setHomeField(password);
    model.handleHomeWifiButtonPress();
    EXPECT_EQ(model.homeStep(), HomeWifiStep::idle);
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return _status.texts().last().startsWith("Korvo is rebooting"); }, 5000))
        << _status.texts().join('\n').toStdString();
    // The network script is uploaded, installed, and then told to join. The shown form of the last
    // command names only the credentials file, not the text written to it.
    EXPECT_EQ(shownCommands(), (QStringList{
                                   "upload /home/pi/AP/korvo_network.sh",
                                   "sudo bash '/home/pi/AP/korvo_network.sh' install 2>&1",
                                   "sudo bash '/home/pi/AP/korvo_network.sh' home '/home/pi/AP/.home_wifi' 2>&1",
                               }));
    // The umask is set before the file is created, so the file is never readable by other users,
    // and the brackets keep the setting inside that subshell. The name and the password follow in
    // base64, one to a line.
    EXPECT_TRUE(_fake.shell->runs.last().command.startsWith(
        "(umask 077; echo '" + QString::fromLatin1(("Home \"5G\"\n" + password + "\n").toUtf8().toBase64()) + "'"));
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("Korvo is rebooting to join \"Home \"5G\"\". Put your phone on \"Home \"5G\"\" too; Korvo "
                             "appears on the connect screen in about a minute. If it cannot join, its own Wi-Fi comes "
                             "back after about 2 minutes."));
    EXPECT_EQ(loggedLines("Home Wi-Fi set to \"Home \"5G\"\", Pi rebooting").size(), 1);
    for (const QString& line : *debugMessages().value())
        EXPECT_FALSE(line.contains(password));
}

TEST_F(ComputerPanelTest, GoingOnlineNameRules) {
    ComputerPanelModel& model = open();
    // No setup exists on the account yet, so the flow goes to the naming step and not to the
    // relink question.
    runTask(model.goOnline());
    ASSERT_EQ(model.onlineStep(), GoOnlineStep::naming) << _status.texts().join('\n').toStdString();
    EXPECT_EQ(model.nameField(), QStringLiteral("Backyard")) << "the connection's name is proposed";
    struct Case {
        QString typed;
        std::optional<QString> created;
    };
    // Blanks alone are empty after trimming, and a tab or line break inside a name is refused.
    // Outer blanks are only removed, so "  Orion Deck  " is created as "Orion Deck".
    const QList<Case> cases = {
        {"   ", std::nullopt},
        {"Two\tWords", std::nullopt},
        {"Line\nBreak", std::nullopt},
        {"  Orion Deck  ", QStringLiteral("Orion Deck")},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a refused name can be told by an empty list of calls.
        _fake.accounts->calls.clear();
        model.setNameField(c.typed);
        model.handleGoOnlineButtonPress();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !model.onlineBusy(); }, 5000));
        if (c.created) {
            EXPECT_EQ(_fake.accounts->calls, QStringList{"createSetup " + *c.created});
        } else {
            EXPECT_TRUE(_fake.accounts->calls.isEmpty()) << c.typed.toStdString();
            EXPECT_EQ(model.nameError(), QStringLiteral("Name: 1-40 characters"));
        }
    }
    // Text beyond the limit is cut as it is entered: 45 letters leave 40.
    model.setNameField(QString(45, u'n'));
    EXPECT_EQ(model.nameField().size(), 40);
}

TEST_F(ComputerPanelTest, GoingOnlineRelinksTheFoundSetupAndReportsTheResult) {
    // The account holds the setup scope-7, and the status script below reports the same id from
    // the computer. That match leads to the question about linking again, under the account's name
    // for it.
    _fake.accounts->setups = {onlineSetup(QStringLiteral("scope-7"), QStringLiteral("Dome"))};
    _fake.shell->rules.prepend([](const QString& command) -> std::optional<QString> {
        if (command.contains("korvo_link.sh' status"))
            return QStringLiteral("setup=scope-7\nonline=no\ncopied=no\nexit=0\n");
        return std::nullopt;
    });
    ComputerPanelModel& model = open();
    runTask(model.goOnline());
    ASSERT_EQ(model.onlineStep(), GoOnlineStep::relinkConfirm);
    EXPECT_EQ(model.existingSetup()->name, QStringLiteral("Dome"));
    EXPECT_EQ(model.cards()[ComputerPanelModel::goOnlineCard].title, QStringLiteral("Link again"));

    struct Case {
        const char* label;
        QString output;
        QString message;
    };
    // "online=yes" wins over a problem line. A problem is shown with its blanks trimmed, and with
    // neither the text says it keeps trying. A nonzero exit status is an error whatever else was
    // printed.
    const QList<Case> cases = {
        {"online", "online=yes\nexit=0\n", "\"Dome\" is online. Pick it on the connect screen from anywhere."},
        {"online with a problem line", "problem=slow\nonline=yes\nexit=0\n",
         "\"Dome\" is online. Pick it on the connect screen from anywhere."},
        {"problem", "online=no\nproblem=  relay refused  \nexit=0\n",
         "\"Dome\" is set up but not online: relay refused"},
        {"neither", "online=no\nexit=0\n", "\"Dome\" is set up but not online yet; it keeps trying on its own."},
        {"script failed", "korvo-link: error: the link file has no token\nexit=1\n",
         "Error going online: error: the link file has no token"},
    };
    for (const Case& c : cases) {
        // The rules of earlier cases stay in the list; the newest is in front and therefore
        // answers. Each rule keeps its own copy of the output.
        _fake.shell->rules.prepend([output = c.output](const QString& command) -> std::optional<QString> {
            if (command.contains("korvo_link.sh' install")) return output;
            return std::nullopt;
        });
        _fake.accounts->calls.clear();
        model.handleGoOnlineButtonPress();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !model.onlineBusy(); }, 5000));
        EXPECT_EQ(_status.texts().last().toStdString(), c.message.toStdString()) << c.label;
        // Linking again asks for a new token for the existing setup and must not create a second
        // one.
        EXPECT_EQ(_fake.accounts->calls, QStringList{"newToken scope-7"}) << c.label;
        const QString install = _fake.shell->runs.last().command;
        // Neither the command sent nor its shown form may give the token away: the first must not
        // hold it in plain text, the second must not hold the encoded text.
        EXPECT_FALSE(install.contains(QStringLiteral("secret-token-again")));
        EXPECT_FALSE(_fake.shell->runs.last().shown.contains(QStringLiteral("base64")));
        // A completed run returns the card to idle; a failed one stays for another try.
        const bool failed = c.message.startsWith("Error");
        EXPECT_EQ(model.onlineStep(), failed ? GoOnlineStep::relinkConfirm : GoOnlineStep::idle) << c.label;
        // After success the card is idle, so the flow is run again to reach the confirm step for
        // the next case. The last case fails and stays there, which is where the steps after the
        // loop begin.
        if (!failed) {
            runTask(model.goOnline());
            ASSERT_EQ(model.onlineStep(), GoOnlineStep::relinkConfirm) << _status.texts().join('\n').toStdString();
        }
    }
    for (const QString& line : *debugMessages().value())
        EXPECT_FALSE(line.contains(QStringLiteral("secret-token")));

    // Make it a new one instead, back to the relink step.
    model.handleGoOnlineMakeNew();
    // Choosing a new telescope keeps the found setup in mind: the note warns that "Dome" goes
    // offline, and the back arrow returns to the relink question.
    EXPECT_EQ(model.onlineStep(), GoOnlineStep::naming);
    EXPECT_EQ(model.goOnlineLinkedNote(), QStringLiteral("A new telescope leaves \"Dome\" offline."));
    model.handleGoOnlineBackPress();
    EXPECT_EQ(model.onlineStep(), GoOnlineStep::relinkConfirm);

    // An account-server refusal.
    _fake.accounts->failure = AccountException(QStringLiteral("forbidden"), QStringLiteral("Not your setup"));
    // The install rule of the last case would still answer with exit status 1. The account's
    // refusal is reported instead, so the token is requested before the script is installed.
    model.handleGoOnlineButtonPress();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !model.onlineBusy(); }, 5000));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Could not go online: Not your setup"));
    EXPECT_EQ(loggedLines("Go online error: forbidden Not your setup").size(), 1);
}

TEST_F(ComputerPanelTest, GoingOnlineRefusesRelayNonAdminsAndCancelledSignIn) {
    ComputerPanelModel& model = open();
    // The conditions are broken one at a time and put right again before the next, so each refusal
    // has a single cause.
    _fake.device->onRelay = true;
    runTask(model.goOnline());
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("This Korvo is online already. Go Online works on the home network or its own Wi-Fi."));
    _fake.device->onRelay = false;
    _fake.accounts->signedIn = false;
    runTask(model.goOnline());
    // The dialog was offered once and the user is still signed out, so the flow ends at idle.
    EXPECT_EQ(_fake.accounts->signInDialogs, 1);
    EXPECT_EQ(model.onlineStep(), GoOnlineStep::idle);
    _fake.accounts->signedIn = true;
    _fake.accounts->admin = false;
    runTask(model.goOnline());
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("Only Korvo admins can put a telescope online - ask one to link this Korvo."));
    // Checked once at the end for all three refusals: none of them reached the computer.
    EXPECT_TRUE(_fake.shell->runs.isEmpty());
}

TEST_F(ComputerPanelTest, GoingOnlineTwoQuickTapsStartOneRun) {
    ComputerPanelModel& model = open();
    runTask(model.goOnline());
    model.setNameField(QStringLiteral("Orion"));
    // The gate keeps the first run busy while the button and the card are pressed again.
    _fake.shell->gate = Completion<std::monostate>();
    model.handleGoOnlineButtonPress();
    model.handleGoOnlineButtonPress();
    model.tapCard(ComputerPanelModel::goOnlineCard);
    _fake.shell->gate->complete({});
    ASSERT_TRUE(testing_support::waitUntil([&] { return !model.onlineBusy(); }, 5000));
    // A second run would have made a second setup on the account, so the calls are counted, not
    // merely looked for.
    EXPECT_EQ(_fake.accounts->calls.count("createSetup Orion"), 1);
}

TEST_F(ComputerPanelTest, PowerScheduleEdges) {
    // A disabled schedule with all times at 0 would read as off and on at 00:00. The panel keeps
    // its defaults of 07:00 and 17:00 instead.
    _fake.device->scheduleReply = PiPowerSchedule{false, 0, 0, 0, 0};
    _fake.device->canWrite = false;
    ComputerPanelModel& model = open();
    ASSERT_TRUE(model.scheduleLoaded());
    EXPECT_EQ(formatHm(model.offTime()), QStringLiteral("07:00")) << "an empty reply to a reader is not taken over";
    EXPECT_EQ(formatHm(model.onTime()), QStringLiteral("17:00"));
    EXPECT_EQ(_fake.device->scheduleQueries, 1);
    // Further connection and network notices reach the open panel here, but they must not make it
    // ask for the schedule again.
    _state.updateServerConnection(true);
    _state.updateLocalNetworkConnection(QStringLiteral("Other"), QStringLiteral("x"));
    EXPECT_EQ(_fake.device->scheduleQueries, 1) << "loaded once while open";

    // Through the relay the write is refused.
    model.toggleSchedule();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !_status.texts().isEmpty(); }, 5000));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Set the schedule on Home or AP Wi-Fi, not through the VPS"));
    EXPECT_TRUE(_fake.device->sentSchedules.isEmpty());

    // The refused switch must have left the schedule off; otherwise the time picked next would be
    // sent at once.
    _fake.device->canWrite = true;
    // True picks the off time and false the on time, as the 6 and 30 in the sent schedule's off
    // fields show.
    model.pickedScheduleTime(true, {6, 30});
    EXPECT_TRUE(_fake.device->sentSchedules.isEmpty()) << "disabled: kept until the next write";
    model.toggleSchedule();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !model.scheduleSaving(); }, 5000));
    ASSERT_EQ(_fake.device->sentSchedules.size(), 1);
    EXPECT_EQ(_fake.device->sentSchedules[0].offHour, 6);
    EXPECT_EQ(_fake.device->sentSchedules[0].offMinute, 30);
    EXPECT_TRUE(_fake.device->sentSchedules[0].enabled);
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Pi off at 06:30, on at 17:00"));

    // Equal times: refused before the device hears of it.
    model.pickedScheduleTime(false, {6, 30});
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Off and on times cannot be the same"));
    EXPECT_EQ(_fake.device->sentSchedules.size(), 1);

    // The schedule is enabled now, so a picked time is written at once. When the device does not
    // confirm the write, it counts as failed.
    _fake.device->echoSetSchedule = false;
    model.pickedScheduleTime(false, {18, 0});
    ASSERT_TRUE(testing_support::waitUntil([&] { return !model.scheduleSaving(); }, 5000));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Could not set the Pi schedule"));
    _fake.device->echoSetSchedule = true;
    // The failed write did not switch the schedule off, so this press is the one that disarms it.
    model.toggleSchedule();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !model.scheduleSaving(); }, 5000));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Pi schedule disarmed"));
    EXPECT_FALSE(model.scheduleEnabled());
}

TEST_F(ComputerPanelTest, ResultsAfterClosingChangeNothing) {
    ComputerPanelModel& model = open();
    _fake.shell->gate = Completion<std::monostate>();
    // The flow is stopped at the gate when the panel closes, and is let go before the model is
    // destroyed. The test compares no values; it passes if resuming does no harm.
    model.tapCard(ComputerPanelModel::startLinGuiderCard);
    model.close();
    _fake.shell->gate->complete({});
    _model.reset();
    SUCCEED() << "a flow that resumes after its panel went touches nothing";
}

TEST_F(ComputerPanelTest, DownloadListOnTheDslrRouteFlushesRawFilesAndResumesLiveViewOnClosing) {
    // An available DSLR with no CCD set up puts the list on the DSLR route.
    _state.updateAvailableDSLRs({QStringLiteral("Canon EOS")});
    _fake.accounts->admin = true;
    // The flush reports that it is not complete, with 2 files pending. That is logged, and the
    // listing goes on all the same.
    _fake.device->flush = DslrRawFlush{false, 2};
    // Entries end with a zero character, and their fields for type, size and name are split by
    // tabs. A file name with blanks or a line break would therefore still be read as one name.
    const QString listing = QStringLiteral("f\t10\tX_IMG_0001.CR2") + QChar(0) + QStringLiteral("f\t10\tX_a.fits") +
                            QChar(0) + QStringLiteral("exit=0\n");
    _fake.shell->rules.prepend([listing](const QString& command) -> std::optional<QString> {
        if (command.contains("-printf")) return listing;
        return std::nullopt;
    });
    DownloadListModel model(_fake.services());
    model.open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return model.initialLoadStarted() && !model.loading(); }, 5000));
    // The FITS file is in the listing too, but on this route only the camera's raw file is kept.
    EXPECT_EQ(model.files(), (QList<FileInfo>{{"X_IMG_0001.CR2", 10, false, {}}}));
    EXPECT_EQ(_fake.device->calls, QStringList{"flushDSLRRaw"});
    EXPECT_EQ(loggedLines("DownloadView: RAW flush left 2 pending").size(), 1);
    EXPECT_TRUE(model.resumeLiveView());

    // A second refresh while one runs is skipped, not queued.
    _fake.shell->gate = Completion<std::monostate>();
    // The first refresh waits at the gate. The second returns at once with a log line, which is
    // why it can be run to its end before the gate opens.
    auto first = testing_support::startTask(model.refreshFileList());
    runTask(model.refreshFileList());
    EXPECT_EQ(loggedLines("DownloadView: Refresh skipped - already refreshing").size(), 1);
    _fake.shell->gate->complete({});
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done; }, 5000));

    model.close();
    // The list noted earlier that live view has to be taken up again, and closing is what does it.
    EXPECT_EQ(_fake.device->calls.last(), QStringLiteral("startDslrLiveView"));
    EXPECT_EQ(loggedLines("DownloadView: resuming DSLR live view").size(), 1);
}

// The telescope's computer restarts under an open panel: its SSH link ends with the device link,
// and is taken up again when the device link is back, not only when the panel opens again.
TEST_F(ComputerPanelTest, AnOpenPanelTakesTheSshLinkUpAgainWhenTheTelescopeIsBack) {
    for (const bool downloads : {false, true}) {
        SCOPED_TRACE(downloads ? "downloads" : "computer");
        _fake.shell->connected = true;
        // One of the two is filled in each round, and both end with it. The panel of the first
        // round therefore cannot add a connection attempt to the count of the second.
        std::unique_ptr<ComputerPanelModel> computer;
        std::unique_ptr<DownloadListModel> list;
        if (downloads) {
            list = std::make_unique<DownloadListModel>(_fake.services());
            list->open();
        } else {
            computer = std::make_unique<ComputerPanelModel>(_fake.services());
            computer->open();
        }
        // The fake's count runs on through both rounds, so the checks compare against its value at
        // this point.
        const int before = _fake.shell->connectCalls;
        _fake.shell->setConnected(false);
        _fake.device->connected = false;
        _state.updateServerConnection(false);
        EXPECT_EQ(_fake.shell->connectCalls, before) << "nothing to reach while the telescope is gone";
        // The flag is set before the state reports the change, so a panel that asks the device
        // while handling the notice finds it connected.
        _fake.device->connected = true;
        _state.updateServerConnection(true);
        EXPECT_EQ(_fake.shell->connectCalls, before + 1);
        // Reporting the same state again is not a new return, so it must not start another
        // attempt.
        _state.updateServerConnection(true);
        EXPECT_EQ(_fake.shell->connectCalls, before + 1) << "once for each return";
    }
}

TEST_F(ComputerPanelTest, DownloadReportsPackAndCopyFailuresAndAlwaysRemovesTheArchive) {
    // With a CCD set up, the list takes FITS files, unlike the DSLR route.
    _state.updateCCDInitialization(true);
    _fake.accounts->admin = true;
    const QString listing = QStringLiteral("f\t10\tX_a.fits") + QChar(0) + QStringLiteral("exit=0\n");
    _fake.shell->rules.prepend([listing](const QString& command) -> std::optional<QString> {
        if (command.contains("-printf")) return listing;
        return std::nullopt;
    });
    DownloadListModel model(_fake.services());
    model.open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return model.initialLoadStarted() && !model.loading(); }, 5000));
    ASSERT_EQ(model.files().size(), 1);
    // Finds the commands that delete the archive, whose name holds a part that changes from run to
    // run. The pattern covers the whole command, so nothing else may be deleted along with it.
    const auto removals = [&] {
        return _fake.shell->commands().filter(QRegularExpression("^rm -f -- '/tmp/korvo_download_[0-9a-f]+\\.tar'$"));
    };

    // Packing fails in the first case, so no copy is tried and the downloads stay at 0. In the
    // second the copy is tried and fails, and in the third both steps succeed.
    struct Case {
        const char* packReply;
        std::optional<QString> copyFailure;
        QString snack;
        int downloads;
    } cases[] = {
        {"tar: X_a.fits: Cannot stat\nexit=2\n", std::nullopt, "Failed to download files: tar: X_a.fits: Cannot stat", 0},
        {"exit=0\n", QStringLiteral("File download failed: No space left"),
         "Failed to download files: File download failed: No space left", 1},
        {"exit=0\n", std::nullopt, "Downloaded 1 photo to /local/x.tar", 1},
    };
    int step = 0;
    for (const Case& c : cases) {
        ++step;
        _fake.shell->rules.prepend([reply = QString::fromUtf8(c.packReply)](const QString& command) -> std::optional<QString> {
            if (command.contains("tar -cf")) return reply;
            return std::nullopt;
        });
        _fake.shell->downloadFailure = c.copyFailure;
        _fake.shell->downloads.clear();
        runTask(model.downloadAllFiles(QStringLiteral("/local/x.tar")));
        EXPECT_EQ(_status.texts().last(), c.snack) << step;
        EXPECT_EQ(_fake.shell->downloads.size(), c.downloads) << step;
        // The recorded commands are not cleared between cases, so one removal for each case makes
        // the total equal to the step number.
        EXPECT_EQ(removals().size(), step) << "the device's archive goes in every case";
        EXPECT_FALSE(model.loading());
        // Takes away this case's rule, so that the list is as it was before the next one is added.
        _fake.shell->rules.removeFirst();
    }
    const QString pack = _fake.shell->commands().filter("tar -cf").last();
    // The file names reach tar through a pipe as base64, which keeps odd characters in them away
    // from the shell. The length of 9 counts the 8 characters of the name and the zero that ends
    // it; without it the zero would be lost.
    const QString listed = QString::fromLatin1(QByteArray("X_a.fits\0", 9).toBase64());
    EXPECT_TRUE(pack.contains("printf '%s' '" + listed + "' | base64 -d | tar -cf ")) << pack.toStdString();

    // The list was loaded while the user was an admin. The rights are checked again at the
    // download, so a guest is refused even with files already on show.
    _fake.accounts->admin = false;
    _fake.accounts->user = QStringLiteral("guest_7");
    runTask(model.downloadAllFiles(QStringLiteral("/local/y.tar")));
    EXPECT_EQ(_status.texts().last(), QStringLiteral("Guests cannot list or delete photos. Sign in with your account first."));
}

} // namespace
