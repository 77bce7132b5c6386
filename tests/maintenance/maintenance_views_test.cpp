// The maintenance panels' views offscreen: what they show, their keys and clicks, and renders for
// a look by eye under test-output/maintenance.

#include "fake_maintenance_services.h"
#include "pane/camera_screen.h"
#include "pane/capture_status_row.h"
#include "pane/computer_overlays.h"
#include "pane/computer_view.h"
#include "pane/download_view.h"
#include "pane/maintenance_messages.h"
#include "platform/file_utils.h"
#include "shell/workspace_layout.h"
#include "support/camera_pane_fixture.h"
#include "support/event_loop.h"
#include "support/scripted_dialogs.h"
#include "support/status_line_recorder.h"
#include "support/widget_shots.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Gives each view test a panel over fake services whose device state, status line and dialogs the
// test controls. Tests set up _fake and _state first, then build a view from _fake.services(), act
// on it with clicks and keys, and read the outcome from the view, its model or the calls the fakes
// recorded.
class MaintenanceViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This network name turns up later as the first status entry of the computer panel.
        _state.updateLocalNetworkConnection(QStringLiteral("Backyard"), QStringLiteral("192.168.1.20"));
        _state.updateServerConnection(true);
        // The fake device points at the fixture's own state, so a later _state.update call in a
        // test changes what a panel sees of the device.
        _fake.device->deviceState = &_state;
        // Commands report their result through a trailing exit=N line. This canned reply makes a
        // bare status query succeed; rules that fake longer output end with the same line.
        _fake.shell->reply(QStringLiteral("echo \"exit=$?\""), QStringLiteral("exit=0\n"));
        _dialogs = ScriptedDialogs::install();
    }
    void TearDown() override { ScriptedDialogs::uninstall(); }

    FakeMaintenance _fake;
    VantrelState _state;
    StatusLineRecorder _status;
    MaintenanceMessages _messages;
    // Kept so that a test can ask which confirmations went to a dialog; the power test expects
    // none.
    std::shared_ptr<ScriptedDialogs> _dialogs;
};

TEST_F(MaintenanceViewsTest, ComputerPanelShowsItsStatusAndCardsAndTheirGlyphs) {
    ComputerView view(_fake.services());
    view.resize(420, 350);
    view.show();
    QCoreApplication::processEvents(); // the panel opens on the next turn
    EXPECT_EQ(view.findChild<QLabel*>("computerStatus0")->text(), QStringLiteral("Backyard"));
    EXPECT_TRUE(view.findChild<QLabel*>("computerStatus3")->text().contains("Available"));
    EXPECT_TRUE(view.findChild<QLabel*>("computerStatus4")->text().contains("Raspberry Pi"));
    // ASSERT rather than EXPECT, because the lines below dereference cards by index and a null one
    // would crash the run instead of failing it.
    for (int i = 0; i < ComputerPanelModel::kCardCount; ++i)
        ASSERT_NE(view.card(i), nullptr);
    EXPECT_EQ(view.card(15)->card().title, QStringLiteral("Shutdown SBC"));
    saveShot("maintenance", &view, "computer_panel");

    // Every glyph the panel draws is in its font.
    const QFontMetrics metrics(view.card(0)->font());
    // Only the first code point of an entry is looked up, so an entry has to be a single
    // character. The lookup takes UCS-4, which also holds for characters that need two UTF-16
    // units.
    for (const char* glyph :
         {"↻", "⌁", "✕", "▶", "▭", "▣", "◉", "○", "⇅", "⌂", "☁", "⇩", "⚙", "◷", "↺", "⏏", "→", "←", "✎", "➤", "⊘"})
        EXPECT_TRUE(metrics.inFontUcs4(QString::fromUtf8(glyph).toUcs4().at(0))) << glyph;

    // SSH down: a tap on a card that needs it does nothing; Reconnect still reacts.
    _fake.shell->setConnected(false);
    // The click is delivered to the card all the same; that no command was run shows the card
    // itself held back.
    QTest::mouseClick(view.card(ComputerPanelModel::checkUsb), Qt::LeftButton);
    EXPECT_TRUE(_fake.shell->runs.isEmpty());
    QTest::mouseClick(view.card(ComputerPanelModel::reconnectSsh), Qt::LeftButton);
    // Being entry 0, this also shows that the tap on the USB card before it reported nothing.
    // value(0) yields an empty string when nothing was recorded, so a silent Reconnect fails the
    // comparison rather than reading past the end.
    EXPECT_EQ(_status.texts().value(0), QStringLiteral("Reconnecting SSH..."));
    saveShot("maintenance", &view, "computer_panel_ssh_down");
}

TEST_F(MaintenanceViewsTest, WifiCardsTakeTheirEntriesThroughTheFields) {
    // The fake scan has to be in place before the home Wi-Fi card is opened, since the network
    // names offered there come from it.
    _fake.scan = {{"Cafe", "00:11:22:33:44:55", -40}, {"Library", "00:11:22:33:44:56", -60}};
    ComputerView view(_fake.services());
    view.resize(420, 700);
    view.show();
    QCoreApplication::processEvents(); // the panel opens on the next turn
    QTest::mouseClick(view.card(ComputerPanelModel::accessPointCredentials), Qt::LeftButton);
    // The field appears only once its card is opened, and the typing below needs it visible.
    ASSERT_TRUE(view.apField()->isVisible());
    QTest::keyClicks(view.apField(), "Korvo Star");
    // One field serves both steps: Return accepts the network name and moves the model on to the
    // password, and the echo mode must change with it so that the second entry is masked.
    QTest::keyClick(view.apField(), Qt::Key_Return);
    EXPECT_EQ(view.model().apStep(), ApConfigStep::enteringPassword);
    EXPECT_EQ(view.apField()->echoMode(), QLineEdit::Password);
    // No Return follows, so the access point card is still waiting for its password when the other
    // card is clicked below.
    QTest::keyClicks(view.apField(), "secret12");
    // The 120 px vertical margin scrolls a little past the card so that the shot shows it with its
    // surroundings.
    view.scrollArea()->ensureWidgetVisible(view.card(ComputerPanelModel::accessPointCredentials), 0, 120);
    saveShot("maintenance", &view, "access_point_card");

    // Opening this card while the other is half filled in must send that one back to idle.
    QTest::mouseClick(view.card(ComputerPanelModel::homeWifi), Qt::LeftButton);
    EXPECT_EQ(view.model().apStep(), ApConfigStep::idle) << "one step card at a time";
    // The extra parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(view.model().nearbySsids(), (QStringList{"Cafe", "Library"}));
    QPushButton* chip = nullptr;
    // The network chips have no accessor of their own, so the one wanted is found by its text
    // among the view's buttons.
    for (QPushButton* button : view.findChildren<QPushButton*>())
        if (button->text() == "Library") chip = button;
    ASSERT_NE(chip, nullptr);
    // A tap on a chip fills in the network name, sparing the user the typing.
    QTest::mouseClick(chip, Qt::LeftButton);
    EXPECT_EQ(view.homeField()->text(), QStringLiteral("Library"));
    view.scrollArea()->ensureWidgetVisible(view.card(ComputerPanelModel::homeWifi), 0, 120);
    saveShot("maintenance", &view, "home_wifi_card");
}

TEST_F(MaintenanceViewsTest, GoingOnlineCardNamesAndLinksAgain) {
    ComputerView view(_fake.services());
    view.resize(420, 700);
    view.show();
    QCoreApplication::processEvents(); // the panel opens on the next turn
    QTest::mouseClick(view.card(ComputerPanelModel::goOnlineCard), Qt::LeftButton);
    // The step is reached through asynchronous work after the click, so the test polls the model
    // for up to five seconds.
    ASSERT_TRUE(testing_support::waitUntil([&] { return view.model().onlineStep() == GoOnlineStep::naming; }, 5000));
    ASSERT_TRUE(view.nameField()->isVisible());
    EXPECT_EQ(view.nameField()->text(), QStringLiteral("Backyard"));
    EXPECT_EQ(view.nameField()->maxLength(), 40);
    // Three blanks have a length of 3, inside the 1-40 range, yet the name is refused: blanks
    // alone do not count as a name. The field is cleared first because it opens with a suggested
    // name.
    view.nameField()->clear();
    QTest::keyClicks(view.nameField(), "   ");
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    EXPECT_EQ(view.model().nameError(), QStringLiteral("Name: 1-40 characters"));
    view.scrollArea()->ensureWidgetVisible(view.card(ComputerPanelModel::goOnlineCard), 0, 120);
    saveShot("maintenance", &view, "going_online_naming");

    // Puts the card back to its start, so that the next click runs the whole check again instead
    // of carrying on with naming.
    view.model().resetGoOnlinePanel();
    // The account now holds a setup with the id s1 and the status reply below reports the same id
    // with online=no. That match leads to the question about linking again rather than to naming a
    // new setup.
    _fake.accounts->setups = {onlineSetup(QStringLiteral("s1"), QStringLiteral("Dome"))};
    // Prepended to go ahead of the rules already there; returning nullopt leaves other commands to
    // them.
    _fake.shell->rules.prepend([](const QString& command) -> std::optional<QString> {
        if (command.contains("korvo_link.sh' status"))
            return QStringLiteral("setup=s1\nonline=no\ncopied=no\nexit=0\n");
        return std::nullopt;
    });
    QTest::mouseClick(view.card(ComputerPanelModel::goOnlineCard), Qt::LeftButton);
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return view.model().onlineStep() == GoOnlineStep::relinkConfirm; }, 5000));
    view.scrollArea()->ensureWidgetVisible(view.card(ComputerPanelModel::goOnlineCard), 0, 120);
    saveShot("maintenance", &view, "going_online_relink");
}

TEST_F(MaintenanceViewsTest, TerminalShowsItsTextOrWhyNotAndTheCommandLineSends) {
    auto shell = _fake.shell;
    // The overlay shares the fake shell with the test, so connection changes and output sent
    // through the shell show up in it directly, with no turn of the event loop between.
    ComputerDisplayOverlay terminal(shell);
    terminal.resize(480, 360);
    terminal.show();
    EXPECT_EQ(terminal.shownText(), QStringLiteral("Connected. Waiting for command..."));
    EXPECT_TRUE(terminal.linkShownUp());
    shell->setConnected(false);
    EXPECT_EQ(terminal.shownText(), QStringLiteral("Not Connected"));
    EXPECT_FALSE(terminal.linkShownUp());
    shell->setConnected(true);
    // Two lines of narrow and wide letters, then enough to scroll.
    QString text = QStringLiteral("iiiiiiiiiiiiiiii|\nWWWWWWWWWWWWWWWW|\n");
    // With the two lines above this makes 62 lines, far more than 360 px can hold, so the view has
    // to scroll.
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("line %1 of the terminal\n").arg(i);
    Q_EMIT shell->terminalOutput(text);
    EXPECT_EQ(terminal.shownText(), text.chopped(0));
    // The columns line up as laid out on screen, whatever the font's fixed-pitch flag says: the bar
    // after sixteen i stands where the one after sixteen W does.
    const auto barX = [&](int line) {
        QTextCursor cursor(terminal.textView()->document()->findBlockByNumber(line));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 16);
        return terminal.textView()->cursorRect(cursor).x();
    };
    // Rules out a text that was never laid out, where both positions would be 0 and the comparison
    // below would pass for nothing.
    EXPECT_GT(barX(0), 0);
    EXPECT_EQ(barX(0), barX(1)) << QFontInfo(terminal.textView()->font()).family().toStdString();
    saveShot("maintenance", &terminal, "terminal");
    // Scrolling reports pixels, so the manager's 24 px rule tells a user who scrolled away.
    QScrollBar* bar = terminal.textView()->verticalScrollBar();
    // The step of 3 taken below needs at least that much range.
    ASSERT_GT(bar->maximum(), 3);
    // At the end the distance left must be under 24, which marks the user as following the output.
    terminal.jumpToEnd();
    ASSERT_FALSE(shell->scrolls.isEmpty());
    EXPECT_LT(shell->scrolls.last().maxScrollExtent - shell->scrolls.last().position, 24);
    // The scroll bar of a plain text edit counts lines, not pixels. Three lines up would be a
    // distance of 3 if reported raw, which is under 24 and looks like the end; converted to pixels
    // it is well over 24.
    bar->setValue(bar->maximum() - 3);
    EXPECT_GT(shell->scrolls.last().maxScrollExtent - shell->scrolls.last().position, 24);
    EXPECT_FALSE(terminal.isAtEnd());

    // Over the camera display, whose labels are drawn beneath it, the terminal is opaque: nothing of
    // a bright label shows through its text.
    QWidget display;
    display.resize(480, 360);
    QPalette red = display.palette();
    red.setColor(QPalette::Window, Qt::red);
    display.setPalette(red);
    display.setAutoFillBackground(true);
    // Declared after its parent, so it is destroyed first and takes itself off the parent's child
    // list; in the other order the parent would try to delete an object on the stack.
    ComputerDisplayOverlay over(shell, &display);
    over.setGeometry(display.rect());
    display.show();
    QCoreApplication::processEvents();
    const QImage overDisplay = display.grab().toImage();
    // A point 60 px from the right edge at half height, clear of the short lines of text. Pure red
    // would read 255 there, while the limit of 40 leaves room for a dark background.
    const QColor blank = overDisplay.pixelColor(overDisplay.width() - 60, overDisplay.height() / 2);
    EXPECT_LT(blank.red(), 40) << "the display's red shows through the terminal";

    ComputerControlsOverlay controls(shell, _fake.accounts);
    controls.resize(480, 48);
    controls.show();
    const QFontMetricsF typed = controls.field()->fontMetrics();
    // Sixteen narrow and sixteen wide letters must come out equally wide to within half a pixel,
    // as only a fixed-pitch font gives.
    EXPECT_NEAR(typed.horizontalAdvance(QStringLiteral("iiiiiiiiiiiiiiii")),
                typed.horizontalAdvance(QStringLiteral("WWWWWWWWWWWWWWWW")), 0.5)
        << "the command line's columns, in " << QFontInfo(controls.field()->font()).family().toStdString();
    QTest::keyClick(controls.field(), Qt::Key_Return);
    EXPECT_TRUE(shell->sent.isEmpty()) << "an empty line sends nothing";
    // The blanks around the text must arrive unchanged: the line is sent as typed, not trimmed,
    // and the field is emptied afterwards.
    QTest::keyClicks(controls.field(), "  ^C ");
    QTest::keyClick(controls.field(), Qt::Key_Return);
    EXPECT_EQ(shell->sent, QStringList{"  ^C "});
    EXPECT_TRUE(controls.field()->text().isEmpty());
    _fake.accounts->user = QStringLiteral("guest_3");
    QTest::keyClicks(controls.field(), "ls");
    controls.send();
    // The count stays at 1 from the line sent before, so the guest's "ls" was held back, and the
    // status line says why.
    EXPECT_EQ(shell->sent.size(), 1) << "guests do not reach the shell";
    EXPECT_EQ(_status.texts().last(),
              QStringLiteral("Guests cannot use the terminal. Sign in with your account first."));
}

TEST_F(MaintenanceViewsTest, DownloadListShowsFilesAndSizes) {
    // Listing files depends on a connected camera; the end of this test switches it off again to
    // show the other case.
    _state.updateCCDInitialization(true);
    _fake.accounts->admin = true;
    // Each record is a type, a size in bytes and a name parted by tabs, closed by a NUL; the exit
    // line comes after the last one. The third is a directory whose name ends like a picture's, so
    // only its type letter tells it apart.
    const QString listing = QStringLiteral("f\t2048\tbob_m31.fits") + QChar(0) +
                            QStringLiteral("f\t5242880\talice_m42.ser") + QChar(0) +
                            QStringLiteral("d\t4096\talice_night.fits") + QChar(0) + QStringLiteral("exit=0\n");
    _fake.shell->rules.prepend([listing](const QString& command) -> std::optional<QString> {
        if (command.contains("-printf")) return listing;
        return std::nullopt;
    });
    DownloadView view(_fake.services());
    view.resize(420, 220);
    view.show();
    QCoreApplication::processEvents(); // the panel opens on the next turn
    ASSERT_TRUE(testing_support::waitUntil([&] { return view.model().files().size() == 3; }, 5000));
    EXPECT_EQ(view.list()->count(), 3);
    // 5242880 / (1024 * 1024) = 5.0 MB. The directory below gets a slash and no size, although the
    // listing gives 4096 for it.
    EXPECT_EQ(view.list()->item(1)->text(), QStringLiteral("alice_m42.ser   5.0 MB"));
    EXPECT_EQ(view.list()->item(2)->text(), QStringLiteral("alice_night.fits/"));
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    EXPECT_TRUE(view.deleteButton()->isEnabled());
    EXPECT_TRUE(view.downloadButton()->isEnabled());
    saveShot("maintenance", &view, "download_list");

    // The archive goes where the user picks, suggested in the picture folder with the date in its name.
    QTemporaryDir pictures;
    // Points the picture folder at a temporary one, so the suggested path does not depend on the
    // machine's real folders.
    FileUtils::setBaseDirectoryForTests(pictures.path());
    QString suggested;
    // Takes the place of the save dialog. It returns a path unlike the suggested one, so the check
    // on the recorded download proves that the choice is used and not the suggestion.
    view.setArchivePathChooser([&suggested](const QString& path) {
        suggested = path;
        return QStringLiteral("/chosen/photos.tar");
    });
    QTest::mouseClick(view.downloadButton(), Qt::LeftButton);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !_fake.shell->downloads.isEmpty(); }, 5000));
    FileUtils::setBaseDirectoryForTests({});
    // Eight digits for the date and four for the time, as in korvo_photos_20250301_1930.tar.
    EXPECT_TRUE(QRegularExpression("/Korvo/korvo_photos_\\d{8}_\\d{4}\\.tar$").match(suggested).hasMatch())
        << suggested.toStdString();
    EXPECT_TRUE(_fake.shell->downloads.first().endsWith(" -> /chosen/photos.tar"));

    // With the camera gone a refresh must empty the list and give the reason, not leave the three
    // old entries standing.
    _state.updateCCDInitialization(false);
    QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view.model().refreshing(); }, 5000));
    EXPECT_TRUE(view.model().files().isEmpty());
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("Connect a CCD or DSLR to download files"));
}

TEST_F(MaintenanceViewsTest, DownloadListSaysWhenItCouldNotReadTheList) {
    _state.updateCCDInitialization(true);
    // Set as plain fields before the view exists, so the panel meets this state when it opens.
    _fake.shell->connected = false;
    _fake.shell->connecting = true; // the connection is on its way and never ready
    DownloadView view(_fake.services());
    view.resize(420, 220);
    view.show();
    testing_support::settle();
    EXPECT_FALSE(view.model().sshReady());
    EXPECT_EQ(view.emptyText()->text(),
              QStringLiteral("The file list could not be read: the SSH connection is not ready."));

    // Ready, but the listing fails: still no claim that there are no files.
    _fake.shell->rules.prepend([](const QString& command) -> std::optional<QString> {
        // The thrown error stands for a channel that breaks in the middle of the listing. The rule
        // must be in place before the connection comes up, because becoming ready sets off the
        // listing.
        if (command.contains("-printf")) throw SSHException(QStringLiteral("channel closed"));
        return std::nullopt;
    });
    _fake.shell->connecting = false;
    _fake.shell->setConnected(true);
    // Both conditions are needed: the connection can be ready while the listing is still under
    // way, and the text is settled only after that.
    ASSERT_TRUE(testing_support::waitUntil([&] { return view.model().sshReady() && !view.model().loading(); }, 5000));
    EXPECT_EQ(view.emptyText()->text(), QStringLiteral("The file list could not be read."));
}

TEST_F(MaintenanceViewsTest, PowerPanelConfirmsInItsOwnLayout) {
    PowerView view(_fake.services());
    view.resize(420, 220);
    view.show();
    QCoreApplication::processEvents(); // the panel opens on the next turn
    // The first click only asks. The question takes the place of the buttons, and No must clear
    // the pending action before the second round tries Yes.
    QTest::mouseClick(view.exitButton(), Qt::LeftButton);
    EXPECT_EQ(view.question()->text(), QStringLiteral("Confirm Exit"));
    EXPECT_FALSE(view.exitButton()->isVisible());
    QTest::mouseClick(view.noButton(), Qt::LeftButton);
    EXPECT_EQ(view.pending(), PowerView::PendingAction::none);
    QTest::mouseClick(view.exitButton(), Qt::LeftButton);
    QTest::mouseClick(view.yesButton(), Qt::LeftButton);
    // The fake counts the exit instead of ending the process, so the test can go on with the same
    // view.
    EXPECT_EQ(_fake.exits, 1);

    // Brings the panel back to its buttons before Shutdown is tried.
    QTest::mouseClick(view.noButton(), Qt::LeftButton);
    QTest::mouseClick(view.shutdownButton(), Qt::LeftButton);
    EXPECT_EQ(view.question()->text(), QStringLiteral("Confirm Shutdown"));
    saveShot("maintenance", &view, "power_confirm");
    QTest::mouseClick(view.yesButton(), Qt::LeftButton);
    // Shutting down runs on after the click, so the calls are checked only once the panel is no
    // longer running.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view.running(); }, 10000));
    EXPECT_EQ(_fake.device->calls.count("powerOffPi"), 1);
    // The shutdown command is recorded apart from ordinary runs, as one sent without a normal
    // reply to wait for.
    EXPECT_EQ(_fake.shell->droppedCommands, QStringList{"shutdown -h now"});
    EXPECT_TRUE(_dialogs->confirms.isEmpty()) << "the panel's own layout asked";
}

// Puts the fake maintenance services into a whole camera pane, for tests of how the panels, the
// terminal and the status line share it.
class MaintenancePaneTest : public CameraPaneFixture {
protected:
    // The pane over the fake maintenance services, shown at the size given.
    std::unique_ptr<CameraScreen> shownScreen(QSize size) {
        // Both fake devices share one state, so the pane and the maintenance panels agree on the
        // device; ownership stays with the pane's device.
        fake.device->deviceState = device->deviceState.get();
        auto factory = std::make_shared<PanelFactory>();
        // The callback captures the fixture, so the screen must not outlive it; the tests keep the
        // screen in a local variable.
        factory->setMaintenanceServices([this] { return fake.services(); });
        auto screen =
            std::make_unique<CameraScreen>(CameraPaneServices{device, ssh}, CameraPaneController::Inputs{}, factory);
        screen->resize(size);
        screen->show();
        return screen;
    }
    FakeMaintenance fake;
};

TEST_F(MaintenancePaneTest, ThePaneHostsTheMaintenancePanelsTheTerminalAndTheCommandLine) {
    const std::unique_ptr<CameraScreen> shown = shownScreen({480, 900});
    CameraScreen& screen = *shown;
    screen.controller().panels().pressStripButton(StripButton::computer);
    QCoreApplication::processEvents();
    ASSERT_NE(qobject_cast<ComputerView*>(screen.panelView()), nullptr)
        << screen.panelView()->objectName().toStdString();
    ASSERT_NE(screen.computerDisplay(), nullptr);
    // The terminal must cover the camera display exactly, measured in the display's own
    // coordinates.
    EXPECT_EQ(screen.computerDisplay()->geometry(), screen.displayView()->rect());
    ASSERT_NE(screen.computerControls(), nullptr);
    // The command line is visible exactly when the controller gives it the status row.
    EXPECT_EQ(screen.computerControls()->isVisible(),
              screen.controller().statusRow() == StatusLineRow::computerControls);
    saveShot("maintenance", &screen, "pane_computer");

    screen.controller().panels().pressStripButton(StripButton::download);
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<DownloadView*>(screen.panelView()), nullptr);
    EXPECT_EQ(screen.computerDisplay(), nullptr) << "the terminal goes with the computer panel";
    screen.controller().panels().pressStripButton(StripButton::power);
    EXPECT_NE(qobject_cast<PowerView*>(screen.panelView()), nullptr);
}

// The terminal's command line takes the status line while its panel is open, even over a running
// intervalometer, whose row returns when the panel closes.
TEST_F(MaintenancePaneTest, WhileTheIntervalometerRunsTheTerminalsCommandLineTakesTypedText) {
    // The pane's width beside the ephemeris pages in a 1280 x 720 window.
    const std::unique_ptr<CameraScreen> shown = shownScreen({int(WorkspaceLayout::pageWidth(720, 0)), 720});
    CameraScreen& screen = *shown;
    CameraPaneController& pane = screen.controller();
    // These three calls together put the pane in the state of a running intervalometer; the
    // assertion below makes sure its row is showing before the terminal takes over.
    pane.capture().handleIntervalometerStateChange(true);
    pane.capture().handleSelectedButtonChange(QStringLiteral("B"));
    device->deviceState->updateCaptureActive(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen.captureStatusRow()->runButton()->isVisible());

    pane.panels().pressStripButton(StripButton::computer);
    QCoreApplication::processEvents();
    auto* controls = qobject_cast<ComputerControlsOverlay*>(screen.computerControls());
    ASSERT_NE(controls, nullptr);
    QLineEdit* field = controls->field();
    ASSERT_TRUE(field->isVisible());
    EXPECT_FALSE(screen.captureStatusRow()->isVisible()) << "one row at a time in the status line";
    // Both rectangles are mapped to the screen's coordinates, since the field and the status line
    // have different origins. Containment shows that the field is not cut off at this narrow
    // width.
    const QRect place(field->mapTo(&screen, QPoint()), field->size());
    EXPECT_TRUE(
        QRect(screen.statusLineView()->mapTo(&screen, QPoint()), screen.statusLineView()->size()).contains(place));
    QTest::keyClicks(field, QStringLiteral("uptime"));
    EXPECT_EQ(field->text(), QStringLiteral("uptime"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(fake.shell->sent, QStringList{QStringLiteral("uptime")});
    EXPECT_TRUE(field->text().isEmpty());

    pane.panels().pressStripButton(StripButton::computer); // closes it again
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen.captureStatusRow()->runButton()->isVisible()) << "the running capture's row returns";
    // The Stop label shows that the capture is still taken as running after the terminal has
    // closed.
    EXPECT_TRUE(screen.captureStatusRow()->runButton()->text().endsWith(QStringLiteral("Stop")));
}

} // namespace
