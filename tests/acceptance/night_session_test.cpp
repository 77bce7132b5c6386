#include "simulated_telescope.h"
#include "telescope_computer.h"

#include "accounts/korvo_account.h"
#include "astronomy/polar_align_math.h"
#include "camera_pane/camera_pane_panels.h"
#include "charts/ephemeris_info.h"
#include "charts/telescope_cone_animation.h"
#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "focus/autofocus_controller.h"
#include "focus/bahtinov_focus_controller.h"
#include "main/app_main.h"
#include "main/root_view.h"
#include "main/theme.h"
#include "maintenance/download_list_model.h"
#include "models/mount_notifiers.h"
#include "pages/calendar_screen.h"
#include "pages/connect_screen.h"
#include "pages/ephemeris_screen.h"
#include "pages/initialization_screen.h"
#include "pane/camera_screen.h"
#include "pane/download_view.h"
#include "pane/filter_view.h"
#include "pane/polar_align_view.h"
#include "pane/scan_view.h"
#include "pane/script_view.h"
#include "pane/script_view_parts.h"
#include "pane/sky_browser_panel.h"
#include "planner/ephemeris_screen_state.h"
#include "planner/events_panel_model.h"
#include "platform/app_lifecycle.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "platform/secure_store.h"
#include "pointing/filter_sequence_controller.h"
#include "pointing/polar_align_model.h"
#include "pointing/scan_model.h"
#include "pointing/script_sequence_controller.h"
#include "shell/celestial_positions_notifier.h"
#include "shell/connect_screen_state.h"
#include "shell/observer_location.h"
#include "shell/profile_panel_model.h"
#include "ssh/ssh_known_hosts.h"
#include "ssh/ssh_manager.h"
#include "support/build_paths.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"
#include "widgets/bordered_label_button.h"
#include "widgets/gradient_button.h"
#include "widgets/navigation_stack.h"
#include "widgets/status_button.h"
#include "widgets/sunset_table_view.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

double separationArcmin(RaDec a, RaDec b) {
    return std::hypot((a.raHours - b.raHours) * 15 * std::cos(b.decDeg * M_PI / 180), a.decDeg - b.decDeg) * 60;
}

// A star for focusing, 30 steps out: bright enough to stand well above the noise wherever the
// search takes the focuser, away from the edges; the one nearest the centre.
QPoint starForFocus(const QImage& frame) {
    QPoint best;
    double bestDistance = 1e9;
    for (int y = 80; y < frame.height() - 80; ++y) {
        const uchar* row = frame.constScanLine(y);
        for (int x = 80; x < frame.width() - 80; ++x) {
            const int v = row[x];
            if (v < 60 || v > 140) continue;
            bool peak = true;
            for (int j = -3; j <= 3 && peak; ++j)
                for (int i = -3; i <= 3 && peak; ++i)
                    peak = frame.constScanLine(y + j)[x + i] <= v;
            // A hot pixel is one bright pixel; a star has bright neighbours.
            if (!peak || frame.constScanLine(y)[x + 1] < 40 || frame.constScanLine(y + 1)[x] < 40) continue;
            const double distance = std::hypot(x - frame.width() / 2.0, y - frame.height() / 2.0);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = {x, y};
            }
        }
    }
    return best;
}

// The centroid of the brightest star's saturated core: of the saturated pixels, those round the
// one with the most saturated pixels within 10 of it.
QPointF brightestCore(const QImage& frame) {
    QList<QPoint> saturated;
    for (int y = 20; y < frame.height() - 20; ++y)
        for (int x = 20; x < frame.width() - 20; ++x)
            if (frame.constScanLine(y)[x] >= 250) saturated << QPoint(x, y);
    const auto near = [&](QPoint centre) {
        QList<QPoint> found;
        for (const QPoint& p : saturated)
            if (std::abs(p.x() - centre.x()) <= 10 && std::abs(p.y() - centre.y()) <= 10) found << p;
        return found;
    };
    QList<QPoint> core;
    for (const QPoint& p : saturated)
        if (const QList<QPoint> around = near(p); around.size() > core.size()) core = around;
    if (core.isEmpty()) return {};
    QPointF sum;
    for (const QPoint& p : core)
        sum += QPointF(p);
    return sum / double(core.size());
}

// A night's session through the application's own window, against the simulated telescope on
// loopback, on the manual clock. Each step leaves a picture of the window in
// test-output/acceptance/ and asserts what the user sees. The steps run in order in one test:
// each begins where the last one left the window.
class NightSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        ChatRoom::resetForTests();
        resetMountNotifiersForTests();
        NativeChannels::resetForTests();
        AppLifecycle::resetForTests();
        resetCelestialPositionsNotifierForTests();
        VantrelConnection::resetForTests();
        SSHManager::resetForTests();
        SshKnownHosts::useFileForTests(knownHosts.filePath(QStringLiteral("known_hosts.json")));
        options.captureFolder = computer.photoFolder();
        telescope = std::make_unique<SimulatedTelescope>(options);
        ASSERT_TRUE(telescope->start());
        // The fresh preference folder the simulator writes for the application.
        telescope->writeApplicationPreferences(prefs.store());
        // Outside services stay on loopback, where nothing answers.
        for (const QString& key : {ObserverLocation::serviceUrlKey(), QStringLiteral("korvo_encyclopedia_url"),
                                   QStringLiteral("korvo_maker_web_url"), QStringLiteral("weather_forecast_url")})
            prefs.store().setString(key, QStringLiteral("http://127.0.0.1:1"));
        KorvoAccount::resetForTests();
        QDir().mkpath(testing_support::buildPath(QStringLiteral("test-output/acceptance")));
        // The style and palette the application's entry point gives the window.
        applyKorvoTheme(*qApp);
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        root = qobject_cast<RootView*>(startKorvoApp(window.get()));
        window->show();
    }
    void TearDown() override {
        window.reset();
        testing_support::processEvents();
        SSHManager::resetForTests();
        SshKnownHosts::useFileForTests({});
        VantrelClient::resetInstanceForTests();
        VantrelConnection::resetForTests();
        KorvoAccount::resetForTests();
        AppLifecycle::resetForTests();
        NativeChannels::resetForTests();
        resetCelestialPositionsNotifierForTests();
        resetMountNotifiersForTests();
        telescope.reset();
        testing_support::processEvents();
    }

    template <typename Page> Page* top() const { return qobject_cast<Page*>(root->navigation()->top()); }

    // Events until the condition holds, the clock stepped to its next alarm (at most stepMs) in
    // between; never further than limitMs of the clock.
    bool drive(const std::function<bool()>& condition, qint64 limitMs = 20000, qint64 stepMs = 50) {
        for (qint64 advanced = 0;;) {
            if (testing_support::settle(condition)) return true;
            if (advanced >= limitMs) return false;
            const qint64 step = std::clamp<qint64>(clock.msUntilNextAlarm().value_or(stepMs), 0, stepMs);
            clock.advance(step);
            advanced += step;
        }
    }
    void runFor(qint64 ms) {
        drive([] { return false; }, ms);
    }
    template <typename T> T finish(QCoro::Task<T> task, qint64 limitMs = 30000) {
        auto outcome = testing_support::startTask(std::move(task));
        EXPECT_TRUE(drive([&] { return outcome->done; }, limitMs));
        return outcome->value.value_or(T{});
    }

    void finish(QCoro::Task<> task, qint64 limitMs = 30000) {
        auto outcome = testing_support::startTask(std::move(task));
        EXPECT_TRUE(drive([&] { return outcome->done; }, limitMs));
    }

    // Events, and the timers due now, until the condition holds; the clock stands still. For SSH,
    // which runs on real time on its worker thread: only a broken run meets the time-out.
    bool waitWithClockStill(const std::function<bool()>& condition, int timeoutMs = 60000) {
        return testing_support::waitUntil(
            [&] {
                clock.advance(0);
                return condition();
            },
            timeoutMs);
    }

    // The telescope's computer answers SSH through the relay, and the application holds its key
    // as it keeps it once saved. Empty, else why sshd cannot run here.
    QString startComputerSsh() {
        const QString whyNot = computer.startSsh();
        if (!whyNot.isEmpty()) return whyNot;
        telescope->setSshPort(computer.sshPort());
        EXPECT_TRUE(testing_support::runTask(
            SecureStore::instance().write(telescope->sshKeyName(), computer.privateKeyText())));
        return {};
    }

    // The window as the user sees it now, kept as the step's picture.
    void picture(const QString& name) {
        QApplication::processEvents();
        if (!takePictures) return;
        const QString path = testing_support::buildPath(QStringLiteral("test-output/acceptance/%1.png").arg(name));
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }

    QStringList log() const { return *debugMessages().value(); }
    bool logHas(const QString& prefix) const {
        for (const QString& line : log())
            if (line.startsWith(prefix)) return true;
        return false;
    }
    std::string logText() const { return log().join(QLatin1Char('\n')).toStdString(); }

    // From the connection screen to the workspace with control and the live view running: connect
    // as a guest, the calendar, sign in and take control, the workspace. Leaves pane and frame set.
    void openWorkspaceInControl() {
        ASSERT_TRUE(root);

        // Connect as a guest: the connection screen opens on the simulator's telescope, listed
        // online, and connects to it through the relay as a viewer; the button opens the calendar.
        ASSERT_TRUE(drive([&] { return top<ConnectScreen>() != nullptr; }));
        ConnectScreen* connect = top<ConnectScreen>();
        ConnectScreenState& screen = connect->state();
        ASSERT_TRUE(drive([&] {
            return screen.selectedEntry() && screen.selectedEntry()->name == options.setupName &&
                   screen.selectedEntry()->online;
        })) << "the simulator's telescope is selected: "
            << screen.selectedServerName().toStdString();
        EXPECT_EQ(screen.selectedEntry()->address, telescope->relayAddress());
        ASSERT_TRUE(drive([&] { return screen.isConnected(); })) << "and connected at once" << logText();
        picture(QStringLiteral("01_connection_screen"));
        connect->statusButton()->click();
        ASSERT_TRUE(drive([&] { return top<CalendarScreen>() != nullptr; })) << logText();
        EXPECT_TRUE(VantrelClient::instance().connection().isViewerMode());
        EXPECT_TRUE(VantrelClient::instance().connection().isOnRelay());

        // The calendar: the site's sunsets and moon phases.
        CalendarScreen* calendar = top<CalendarScreen>();
        EXPECT_EQ(calendar->latitude(), options.latitude);
        EXPECT_EQ(calendar->items().size(), 15);
        // Its sunsets on the telescope's clock, as the workspace's pages show their times, whatever
        // the computer's own zone: once the telescope has given its site.
        const auto onSiteClock = [&](const SunsetRow& row) {
            const QTimeZone site = QTimeZone(int(options.utcOffsetHours * 3600));
            return QStringLiteral("Sunset: ") +
                   QDateTime::fromMSecsSinceEpoch(row.instant.millisecondsSinceEpoch(), site).toString(QStringLiteral("HH:mm"));
        };
        EXPECT_TRUE(drive([&] {
            return calendar->table()->cards().first()->textLines()[1] == onSiteClock(calendar->items().first());
        })) << calendar->table()->cards().first()->textLines()[1].toStdString();
        picture(QStringLiteral("02_calendar"));

        // Sign in and take control: the account server signs the observer in; the client reconnects
        // with the account and the telescope hands it control on the main port.
        testing_support::runTask(KorvoAccount::instance().signIn(options.username, options.password));
        ASSERT_TRUE(KorvoAccount::instance().isSignedIn());
        VantrelClient::instance().connection().setLoginCredentials(options.username);
        EXPECT_TRUE(finish(VantrelClient::instance().control().requestControl())) << logText();
        ASSERT_TRUE(drive([&] {
            return VantrelClient::instance().connection().isMasterClient() &&
                   VantrelClient::instance().connection().hasRole();
        })) << logText();
        runFor(1000);
        picture(QStringLiteral("03_in_control"));

        // The workspace: camera pane, engine page and the second ephemeris page, the pane connected.
        calendar->continueButton()->click();
        frame = top<InitializationScreen>();
        ASSERT_TRUE(frame);
        ASSERT_TRUE(drive([&] { return !frame->state().isLoading(); })) << logText();
        ASSERT_TRUE(frame->cameraPane());
        pane = frame->cameraPane()->pane();
        ASSERT_TRUE(pane);
        EXPECT_TRUE(pane->controller().isConnected());
        runFor(2000);
        picture(QStringLiteral("04_workspace"));

        // The live view: the workspace found the ASI camera for the controller and its frames come in.
        ASSERT_TRUE(drive([&] { return VantrelClient::instance().state()->ccdInitialized(); }, 30000)) << logText();
        ASSERT_TRUE(drive([&] { return VantrelClient::instance().state()->ccdLiveViewActive(); }, 10000)) << logText();
    }

    // The sky browser's search for the text, its first hit opened: the GoTo button is then shown.
    void findInSkyBrowser(const char* text, QPointer<SkyBrowserPanel>& browser) {
        auto* engine = frame->findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
        ASSERT_TRUE(engine);
        ASSERT_TRUE(drive([&] { return engine->dataCard() && engine->dataCard()->findChild<SkyBrowserPanel*>(); }));
        browser = engine->dataCard()->findChild<SkyBrowserPanel*>();
        browser->state().openSearch();
        testing_support::processEvents();
        browser->searchField()->setFocus();
        QTest::keyClicks(browser->searchField(), text);
        ASSERT_TRUE(drive([&] { return browser && !browser->state().searchResults().isEmpty() && browser->list(); }));
        const QRect first = browser->list()->visualRect(browser->list()->model()->index(0, 0));
        QTest::mouseClick(browser->list()->viewport(), Qt::LeftButton, {}, first.center());
        ASSERT_TRUE(drive([&] { return browser && browser->findChild<QWidget*>(QStringLiteral("skyBrowserGoto")); }));
    }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    QTemporaryDir knownHosts;
    TelescopeComputer computer;
    // An October evening at the site, two hours after sunset: M31 stands high in the east.
    ManualClock clock{1'759'345'200'000'000};
    SimulatorOptions options;
    std::unique_ptr<SimulatedTelescope> telescope;
    std::unique_ptr<QWidget> window;
    RootView* root = nullptr;
    InitializationScreen* frame = nullptr;
    CameraScreen* pane = nullptr;
    // Off while a later test walks the steps an earlier one has pictured.
    bool takePictures = true;
};

TEST_F(NightSessionTest, ANightsSessionFromTheConnectionScreenToSignOut) {
    const QString noSsh = startComputerSsh();
    openWorkspaceInControl();
    if (HasFatalFailure()) return;

    // GoTo M31 from the sky browser: the search finds it, its GoTo slews the mount for seconds
    // while the status line counts down, and the mount then tracks the field round it.
    QPointer<SkyBrowserPanel> browser;
    findInSkyBrowser("M31", browser);
    if (HasFatalFailure()) return;
    picture(QStringLiteral("05_m31_in_the_browser"));
    QTest::mouseClick(browser->findChild<QWidget*>(QStringLiteral("skyBrowserGoto")), Qt::LeftButton);
    const auto now = [&] { return double(clock.nowUtcMicros()) / 1e6; };
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::slewing; }, 5000))
        << logText();
    // The mount was sent to M31 itself, at the catalogue's J2000 place (00h 42m 44s, +41° 16′ 09″).
    const RaDec m31{0.7123, 41.269};
    EXPECT_EQ(telescope->mount().targetName(), QStringLiteral("M31"));
    ASSERT_TRUE(telescope->mount().target().has_value());
    EXPECT_LT(separationArcmin(*telescope->mount().target(), m31), 1.0) << "M31, not another object";
    const double slew = telescope->mount().slewSecondsLeft(now());
    EXPECT_GT(slew, 3);
    auto* engine = frame->findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
    ASSERT_TRUE(engine && engine->coneAnimation());
    // The hour angle of the field M31 stands in, from the mount's own sky.
    const auto m31HourAngle = [&] {
        return std::remainder(localSiderealHours(now(), options.longitude) - m31.raHours, 24.0);
    };
    runFor(1500);
    // The cone is on its way: no longer at home, not yet at M31.
    const std::optional<double> coneOnTheWay = engine->coneAnimation()->coneHA();
    ASSERT_TRUE(coneOnTheWay.has_value());
    EXPECT_GT(std::abs(std::remainder(*coneOnTheWay - m31HourAngle(), 24.0)), 0.2);
    ASSERT_TRUE(pane->controller().statusMessage().has_value());
    EXPECT_TRUE(pane->controller().statusMessage()->contains(QStringLiteral("M31")))
        << pane->controller().statusMessage()->toStdString();
    picture(QStringLiteral("06_goto_m31_slewing"));
    runFor(qint64(slew * 1000) + 1000);
    EXPECT_EQ(telescope->mount().status(now()), SimulatedMount::Status::tracking);
    ASSERT_TRUE(engine->state().telescopeTargetHA().has_value());
    EXPECT_LT(std::abs(std::remainder(*engine->state().telescopeTargetHA() - m31HourAngle(), 24.0)), 0.1)
        << "the charts' cone points at M31";
    EXPECT_LT(separationArcmin(telescope->mount().skyPosition(now()), m31), options.gotoErrorArcmin + 2)
        << "the field round M31";
    picture(QStringLiteral("07_m31_tracking"));

    // Autofocus from 30 steps out: the V-curve over the live view ends within a step of the
    // simulator's best focus.
    ASSERT_NEAR(telescope->focuserPosition(), options.bestFocusStep + 30, 0.01);
    CameraPaneController& controller = pane->controller();
    // A one-second live exposure for focusing, as the camera settings set it, and a frame taken with it.
    EXPECT_TRUE(finish(VantrelClient::instance().ccdSettings().setCCDExposure(1'000'000)));
    for (int i = 0; i < 2; ++i) {
        const std::optional<QByteArray> shown = VantrelClient::instance().state()->ccdLiveViewFrame();
        ASSERT_TRUE(drive([&] { return VantrelClient::instance().state()->ccdLiveViewFrame() != shown; }, 10000));
    }
    // The pick box on a star, as the user places the zoom cursor.
    const QImage live = QImage::fromData(*VantrelClient::instance().state()->ccdLiveViewFrame())
                            .convertToFormat(QImage::Format_Grayscale8);
    const QPoint star = starForFocus(live);
    ASSERT_FALSE(star.isNull()) << "a star in the live view";
    if (!controller.zoomController().zoomMode()) controller.zoomController().toggleZoomMode();
    // The cursor lives in the 640 x 480 frame of the displays.
    controller.zoomController().setCursorCenter(
        QPointF(star.x() * 640.0 / live.width(), star.y() * 480.0 / live.height()));
    auto focusing = testing_support::startTask(controller.toggleAutoFocus());
    ASSERT_TRUE(drive([&] { return focusing->done; }, 300000, 100)) << logText();
    EXPECT_EQ(controller.autoFocusController().phase(), AutoFocusPhase::done)
        << controller.autoFocusController().message().toStdString();
    EXPECT_NEAR(telescope->focuserPosition(), options.bestFocusStep, 1.0) << logText();
    picture(QStringLiteral("08_autofocus_done"));
    if (controller.zoomController().zoomMode()) controller.zoomController().toggleZoomMode();

    // A photo: the camera takes one frame, writes it, and the pane gets its preview.
    const int before = int(telescope->capturedFiles().size());
    controller.pressPhoto();
    ASSERT_TRUE(drive([&] { return controller.photoInProgress(); }, 2000));
    ASSERT_TRUE(drive([&] { return !controller.photoInProgress(); }, 20000)) << logText();
    EXPECT_EQ(telescope->capturedFiles().size(), before + 1);
    EXPECT_TRUE(VantrelClient::instance().state()->ccdPreviewImage().has_value()) << logText();
    picture(QStringLiteral("09_photo"));

    // The intervalometer: three 2-second frames 1 s apart; the device's capture runs, each frame is
    // written, and the run ends with the pane back on live view.
    controller.handleIntervalometerStateChange(true);
    controller.handleSelectedButtonChange(QStringLiteral("B"));
    controller.handleBulbValuesChanged(0, 0, 2, 3, 1);
    controller.pressIntervalometerButton();
    ASSERT_TRUE(drive([&] { return VantrelClient::instance().state()->captureActive(); }, 20000)) << logText();
    runFor(2500);
    picture(QStringLiteral("10_intervalometer_running"));
    ASSERT_TRUE(drive([&] { return telescope->capturedFiles().size() == before + 4; }, 60000)) << logText();
    ASSERT_TRUE(drive([&] { return !VantrelClient::instance().state()->captureActive(); }, 20000)) << logText();
    picture(QStringLiteral("11_intervalometer_done"));

    // A filter sequence: L then R from the filter panel, armed; the intervalometer's run then
    // takes one 2-second frame through each, the wheel turning in between.
    controller.toggleMode(PanelId::filter);
    ASSERT_TRUE(drive([&] { return pane->findChild<FilterView*>() != nullptr; }, 5000));
    FilterView* filters = pane->findChild<FilterView*>();
    FilterSequenceController& wheel = controller.filterController();
    for (FilterSlot slot : {FilterSlot::l, FilterSlot::blank, FilterSlot::r}) {
        filters->slotButton(slot)->click();
        testing_support::processEvents();
    }
    EXPECT_EQ(filters->badgeLabels(), (QStringList{QStringLiteral("L"), QStringLiteral("R")}));
    filters->armButton()->click();
    ASSERT_TRUE(wheel.shouldUseSequence());
    picture(QStringLiteral("12_filters_armed"));
    controller.toggleMode(PanelId::filter);
    controller.handleBulbValuesChanged(0, 0, 2, 1, 1);
    const int beforeFilters = int(telescope->capturedFiles().size());
    controller.pressIntervalometerButton();
    QStringList filtersSeen;
    ASSERT_TRUE(drive(
        [&] {
            const std::optional<QString> letter = controller.intervalometerFilterLetter();
            if (VantrelClient::instance().state()->captureActive() && letter && !filtersSeen.contains(*letter)) {
                filtersSeen << *letter;
                picture(QStringLiteral("13_filter_%1_exposing").arg(*letter));
            }
            return !wheel.running() && telescope->capturedFiles().size() == beforeFilters + 2 &&
                   !VantrelClient::instance().state()->captureActive();
        },
        90000))
        << logText();
    EXPECT_EQ(filtersSeen, (QStringList{QStringLiteral("L"), QStringLiteral("R")}));
    // Every frame of the night so far is one of the observer's FITS files, as the photo listing keeps them.
    for (const QString& path : telescope->capturedFiles()) {
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(DownloadListModel::matchesImagerRoute(ImagerRoute::ccd, name)) << name.toStdString();
        EXPECT_TRUE(name.startsWith(DownloadListModel::ownFilePrefix(options.username) + u'_')) << name.toStdString();
    }
    filters = nullptr;
    wheel.toggleArmed();

    // The downloads panel lists the night's frames from the telescope's computer over SSH, by name
    // and size, as the observer sees them.
    if (noSsh.isEmpty()) {
        controller.toggleMode(PanelId::download);
        ASSERT_TRUE(drive([&] { return pane->findChild<DownloadView*>() != nullptr; }, 5000));
        QPointer<DownloadView> downloads = pane->findChild<DownloadView*>();
        QStringList frames;
        for (const QString& path : telescope->capturedFiles())
            frames << QFileInfo(path).fileName();
        frames.sort();
        const auto listed = [&] {
            QStringList names;
            for (int i = 0; downloads && i < downloads->list()->count(); ++i)
                names << downloads->list()->item(i)->text().section(QStringLiteral("   "), 0, 0);
            names.sort();
            return names;
        };
        ASSERT_TRUE(waitWithClockStill([&] {
            return downloads && downloads->list()->isVisible() && listed() == frames;
        })) << listed().join(u' ').toStdString()
            << " / " << frames.join(u' ').toStdString() << "\n"
            << SSHManager::instance().currentTerminalOutput().toStdString() << logText();
        EXPECT_TRUE(downloads->model().sshReady());
        // A 16-bit frame of the 1280 x 960 sensor.
        EXPECT_TRUE(downloads->list()->item(0)->text().endsWith(QStringLiteral("   2.3 MB")))
            << downloads->list()->item(0)->text().toStdString();
        picture(QStringLiteral("14_downloads_listed"));
        controller.toggleMode(PanelId::download);
        ASSERT_TRUE(waitWithClockStill([&] { return !SSHManager::instance().isConnected(); }));
    } else {
        std::cout << "[  NOTE    ] the downloads list is not checked: sshd cannot run here: " << noSsh.toStdString()
                  << std::endl;
    }

    // A script: a new one for M31 starting in half a minute, saved to the telescope from the
    // script panel; the telescope runs it step by step at its time, and its Stop ends it.
    controller.toggleMode(PanelId::script);
    ASSERT_TRUE(drive([&] { return pane->findChild<ScriptView*>() != nullptr; }, 5000));
    QPointer<ScriptView> scripts = pane->findChild<ScriptView*>();
    ScriptSequenceController& sequence = controller.scriptSequence();
    scripts->addButton()->click();
    ASSERT_TRUE(drive([&] { return sequence.editing(); }, 2000));
    // What the target and time pickers hand the editor.
    sequence.setTarget(QStringLiteral("M31"), m31.raHours, m31.decDeg, QStringLiteral("dso"));
    sequence.setScheduled(DateTime::fromMicrosecondsSinceEpoch(clock.nowUtcMicros() + 30'000'000, true));
    picture(QStringLiteral("15_script_edited"));
    scripts->saveButton()->click();
    ASSERT_TRUE(
        drive([&] { return !sequence.editing() && sequence.jobNamed(QStringLiteral("M31")).has_value(); }, 10000))
        << sequence.message().value_or(QString()).toStdString() << logText();
    ASSERT_TRUE(drive([&] { return scripts && scripts->jobRows().size() == 1; }, 5000));
    picture(QStringLiteral("16_script_saved"));
    VantrelState& device = *VantrelClient::instance().state();
    ASSERT_TRUE(drive([&] { return device.scriptRunning() && device.scriptPhase() >= 3; }, 60000)) << logText();
    EXPECT_EQ(device.scriptTarget(), QStringLiteral("M31"));
    ASSERT_TRUE(
        drive([&] { return device.scriptPhase() == kScriptStepCapture && scripts && scripts->stopButton() != nullptr; },
              60000));
    picture(QStringLiteral("17_script_running"));
    scripts->stopButton()->click();
    ASSERT_TRUE(drive([&] { return !device.scriptRunning(); }, 10000)) << logText();
    runFor(3 * qint64(options.scriptStepSeconds * 1000));
    EXPECT_FALSE(device.scriptRunning()) << "a stopped script stays stopped";
    EXPECT_FALSE(sequence.jobNamed(QStringLiteral("M31")).has_value());
    picture(QStringLiteral("18_script_stopped"));
    controller.toggleMode(PanelId::script);

    // Sign-out: the account is gone from the store and, as the profile panel does after it, the
    // telescope sees this window again as a viewer.
    testing_support::runTask(KorvoAccount::instance().signOut());
    EXPECT_FALSE(KorvoAccount::instance().isSignedIn());
    ProfilePanelModel profile;
    finish(profile.loginToTelescopeAgain());
    ASSERT_TRUE(drive([&] {
        return VantrelClient::instance().connection().isViewerMode() &&
               VantrelClient::instance().connection().hasRole();
    })) << logText();
    EXPECT_FALSE(VantrelClient::instance().connection().isMasterClient());
    runFor(1000);
    picture(QStringLiteral("19_signed_out"));
}

// A bright star centred by plate solving, then focused with a Bahtinov mask: the scan panel's
// Center solves, syncs and corrects until the mount stands on the star; the pane's live readout
// reads the mask's pattern in focus at the focus autofocus found, and out of focus when the
// focuser moves; polar alignment measures the mount's polar error; the ephemeris page finds the
// next lunar eclipse and the Moon's next conjunction.
TEST_F(NightSessionTest, ABrightStarCentredFocusedAndPolarAlignedThenTheEventFinder) {
    takePictures = false;
    openWorkspaceInControl();
    if (HasFatalFailure()) return;
    takePictures = true;
    CameraPaneController& controller = pane->controller();
    const auto now = [&] { return double(clock.nowUtcMicros()) / 1e6; };

    // Mirach (the catalogue's Mirak), the bright star beside M31, from the sky browser.
    QPointer<SkyBrowserPanel> browser;
    findInSkyBrowser("Mirak", browser);
    if (HasFatalFailure()) return;
    QTest::mouseClick(browser->findChild<QWidget*>(QStringLiteral("skyBrowserGoto")), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::slewing; }, 5000));
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::tracking; }, 60000));
    const RaDec mirach{1.16220, 35.6206};
    EXPECT_GT(separationArcmin(telescope->mount().skyPosition(now()), mirach), options.gotoErrorArcmin - 1)
        << "an unsynced mount lands off the star";

    // Center from the scan panel once the window's slew countdown has run out: solve with sync, a
    // corrective GoTo, until the GoTo needs no slew.
    runFor(3000);
    controller.toggleMode(PanelId::scan);
    ASSERT_TRUE(drive([&] { return pane->findChild<ScanView*>() != nullptr; }, 5000));
    ScanModel& scan = pane->findChild<ScanView*>()->model();
    finish(scan.runCenter(), 60000);
    ASSERT_TRUE(scan.message().has_value()) << logText();
    EXPECT_TRUE(scan.message()->text.startsWith(QStringLiteral("Centered on Mirak")))
        << scan.message()->text.toStdString();
    EXPECT_LT(separationArcmin(telescope->mount().skyPosition(now()), mirach), 0.5) << "centred on the star";
    runFor(1000);
    picture(QStringLiteral("20_mirach_centred"));
    controller.toggleMode(PanelId::scan);

    telescope->setFocuserPosition(options.bestFocusStep);
    EXPECT_EQ(telescope->console(QStringLiteral("mask on")).isEmpty(), false);
    // A live frame taken after the mask went on.
    for (int i = 0; i < 2; ++i) {
        const std::optional<QByteArray> shown = VantrelClient::instance().state()->ccdLiveViewFrame();
        ASSERT_TRUE(drive([&] { return VantrelClient::instance().state()->ccdLiveViewFrame() != shown; }, 10000));
    }

    // The pick box on the star alone, at four times the zoom.
    const QImage live = QImage::fromData(*VantrelClient::instance().state()->ccdLiveViewFrame())
                            .convertToFormat(QImage::Format_Grayscale8);
    const QPointF star = brightestCore(live);
    ASSERT_FALSE(star.isNull()) << "Mirach in the live view";
    ZoomController& zoom = controller.zoomController();
    if (!zoom.zoomMode()) zoom.toggleZoomMode();
    while (zoom.level() != ZoomLevel::x4)
        zoom.cycleZoomLevel();
    zoom.setCursorCenter(QPointF(star.x() * 640.0 / live.width(), star.y() * 480.0 / live.height()));

    controller.toggleMode(PanelId::bahtinov);
    const auto reading = [&]() -> std::optional<BahtinovResult> { return controller.bahtinovController().result(); };
    ASSERT_TRUE(drive([&] { return reading() && reading()->state() == BahtinovFocusState::inFocus; }, 10000))
        << (reading() ? reading()->message().toStdString() : std::string("no reading"));
    EXPECT_TRUE(controller.showBahtinovSpikes());
    picture(QStringLiteral("21_bahtinov_in_focus"));

    telescope->setFocuserPosition(options.bestFocusStep + 10);
    ASSERT_TRUE(
        drive([&] { return reading() && reading()->hasOverlay() && reading()->state() != BahtinovFocusState::inFocus; },
              10000))
        << (reading() ? reading()->message().toStdString() : std::string("no reading"));
    EXPECT_GT(std::abs(reading()->errorPx()), 0.75);
    picture(QStringLiteral("22_bahtinov_out_of_focus"));
    controller.toggleMode(PanelId::bahtinov);
    telescope->console(QStringLiteral("mask off"));

    // Polar alignment: three solves about the RA axis measure the simulator's polar error.
    controller.toggleMode(PanelId::polarAlign);
    ASSERT_TRUE(drive([&] { return pane->findChild<PolarAlignView*>() != nullptr; }, 5000));
    PolarAlignModel& polar = pane->findChild<PolarAlignView*>()->model();
    finish(polar.runMeasure(), 120000);
    ASSERT_TRUE(PolarAlignSession::alignment().has_value())
        << (polar.message() ? polar.message()->text.toStdString() : std::string()) << logText();
    const PolarAlignError measured = PolarAlignSession::alignment()->error;
    EXPECT_NEAR(measured.altitudeDeg * 60, options.polarAltArcmin, 1.0);
    EXPECT_NEAR(measured.azimuthDeg * 60, options.polarAzArcmin, 1.0);
    picture(QStringLiteral("23_polar_alignment_measured"));

    // Adjust: the panel follows the pointing while the user turns the knobs (the simulator's
    // "adjust", nine tenths of the error), and reads the error that is left.
    auto adjusting = testing_support::startTask(polar.runAdjust());
    ASSERT_TRUE(drive([&] { return polar.adjusting(); }, 5000));
    runFor(3000);
    telescope->console(QStringLiteral("adjust"));
    const PolarAlignError left = telescope->mount().polarError();
    ASSERT_LT(left.totalDeg * 60, 4.0);
    ASSERT_TRUE(drive(
        [&] {
            const std::optional<PolarAlignment> now = PolarAlignSession::alignment();
            return now && std::abs(now->error.altitudeDeg - left.altitudeDeg) * 60 < 1.0 &&
                   std::abs(now->error.azimuthDeg - left.azimuthDeg) * 60 < 1.0;
        },
        30000))
        << PolarAlignSession::alignment()->error.altitudeDeg * 60 << "' "
        << PolarAlignSession::alignment()->error.azimuthDeg * 60 << "' " << logText();
    picture(QStringLiteral("24_polar_alignment_adjusted"));
    polar.stop();
    ASSERT_TRUE(drive([&] { return adjusting->done; }, 30000));
    controller.toggleMode(PanelId::polarAlign);

    // The ephemeris page's event finder, from the pane's events panel.
    auto* engine = frame->findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
    ASSERT_TRUE(engine);
    const auto search = [&](SearchMode mode) {
        const EventsPanelInputs inputs = eventsPanelInputsOf(controller);
        inputs.onSearchModeSelected(mode);
        eventsPanelInputsOf(controller).onStartSearch();
        return drive(
            [&] {
                const EphemerisScreenState& found = engine->state();
                return found.searchMode() == mode && found.isEventSimulation() && !found.isFindingEvent() &&
                       found.eventSimulationTime().has_value();
            },
            60000, 10);
    };
    // Known answers from Swiss Ephemeris: the total lunar eclipse of 3 March 2026, greatest at
    // 11:33:43 UT; the Moon's next close approach to a planet, Saturn, 3.328° geocentric at
    // 00:00 UT on 6 October 2025.
    ASSERT_TRUE(search(SearchMode::lunarEclipse)) << logText();
    ASSERT_TRUE(engine->state().eclipsePeak().has_value());
    const auto unixSeconds = [](const DateTime& t) { return double(t.toUtc().microsecondsSinceEpoch()) / 1e6; };
    EXPECT_NEAR(unixSeconds(*engine->state().eclipsePeak()), 1772537623, 180);
    picture(QStringLiteral("25_lunar_eclipse_found"));

    ASSERT_TRUE(search(SearchMode::moonConjunction)) << logText();
    ASSERT_TRUE(engine->state().conjunctionTime().has_value());
    EXPECT_EQ(engine->state().conjunctionBody(), TrackedObject::saturn);
    EXPECT_NEAR(unixSeconds(*engine->state().conjunctionTime()), 1759708800, 300);
    EXPECT_NEAR(engine->state().conjunctionSeparation().value_or(0), 3.328, 0.05);
    picture(QStringLiteral("26_moon_conjunction_found"));
}

// The telescope fails under the workspace: its link dropped, it is said and taken up again by
// itself with control and the live view; half a minute without a byte is said and cleared, the
// link kept; a GoTo cut off by a dropped link stops its countdown, says so and puts the pane back.
TEST_F(NightSessionTest, ALostLinkIsTakenUpAgainAStallIsSaidAndAGotoCutOffRollsThePaneBack) {
    takePictures = false;
    openWorkspaceInControl();
    if (HasFatalFailure()) return;
    takePictures = true;
    CameraPaneController& controller = pane->controller();
    const VantrelState& device = *VantrelClient::instance().state();
    const FakeVantrelAccessServer& server = telescope->vantrel();
    const int controlLinks = server.connectionsMade(FakeVantrelAccessServer::kMain);
    auto* stripText = frame->linkStrip()->findChild<QLabel*>(QStringLiteral("linkStripText"));
    auto* reconnect = frame->linkStrip()->findChild<QPushButton*>(QStringLiteral("reconnectButton"));
    ASSERT_TRUE(stripText && reconnect);
    const auto freshFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::optional<QByteArray> shown = device.ccdLiveViewFrame();
            if (!drive([&] { return device.ccdLiveViewFrame() != shown; }, 10000)) return false;
        }
        return true;
    };

    // The telescope drops every link.
    EXPECT_TRUE(telescope->console(QStringLiteral("drop")).startsWith(QStringLiteral("dropped")));
    ASSERT_TRUE(drive([&] { return frame->state().linkLost(); }, 2000)) << logText();
    EXPECT_TRUE(frame->linkStrip()->isVisible());
    EXPECT_EQ(stripText->text(), "Link to Korvo Simulator lost — reconnecting…");
    EXPECT_TRUE(reconnect->isVisible());
    EXPECT_EQ(controller.statusMessage(), "Link to Korvo Simulator lost — reconnecting…");
    picture(QStringLiteral("30_link_lost"));
    ASSERT_TRUE(drive([&] { return !frame->state().linkLost(); }, 20000)) << logText();
    EXPECT_TRUE(VantrelClient::instance().connection().isMasterClient());
    EXPECT_EQ(server.connectionsMade(FakeVantrelAccessServer::kMain), controlLinks + 1)
        << "control taken up again on the main port";
    EXPECT_EQ(stripText->text(), "Link to Korvo Simulator restored");
    EXPECT_FALSE(reconnect->isVisible());
    ASSERT_TRUE(drive([&] { return device.ccdLiveViewActive(); }, 15000)) << logText();
    EXPECT_TRUE(freshFrames(2)) << "the live view runs again";
    picture(QStringLiteral("31_link_restored"));
    runFor(6000);
    EXPECT_FALSE(frame->linkStrip()->isVisible());

    // Half a minute without a byte, the sockets open: said at 10 s, cleared when it answers.
    EXPECT_FALSE(telescope->console(QStringLiteral("stall 30")).isEmpty());
    runFor(12000);
    EXPECT_EQ(controller.statusMessage(), "No answer from the telescope for 10 s");
    picture(QStringLiteral("32_no_answer"));
    ASSERT_TRUE(drive([&] { return controller.statusMessage() == "The telescope answers again"; }, 25000))
        << logText();
    EXPECT_FALSE(frame->state().linkLost());
    EXPECT_EQ(server.connectionsMade(FakeVantrelAccessServer::kMain), controlLinks + 1) << "the link was kept";
    EXPECT_TRUE(freshFrames(2));

    // A GoTo to M31, its slew counting down, cut off by a dropped link.
    const auto now = [&] { return double(clock.nowUtcMicros()) / 1e6; };
    const TrackedObject before = controller.trackedObject();
    QPointer<SkyBrowserPanel> browser;
    findInSkyBrowser("M31", browser);
    if (HasFatalFailure()) return;
    QTest::mouseClick(browser->findChild<QWidget*>(QStringLiteral("skyBrowserGoto")), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::slewing; }, 5000));
    ASSERT_TRUE(drive([&] { return mountSlewNotifier().value() != nullptr; }, 3000));
    runFor(1500);
    EXPECT_EQ(controller.trackedObject(), TrackedObject::dso);
    telescope->console(QStringLiteral("drop"));
    const QString cutOff = QStringLiteral("Link lost during the GoTo to M31: the mount's position is unknown");
    ASSERT_TRUE(drive([&] { return controller.statusMessage() == cutOff; }, 2000))
        << controller.statusMessage().value_or(QString()).toStdString();
    EXPECT_EQ(mountSlewNotifier().value(), nullptr) << "the countdown stopped";
    EXPECT_EQ(controller.trackedObject(), before) << "the pane put back as for a refused GoTo";
    picture(QStringLiteral("33_goto_cut_off"));
    runFor(3000);
    EXPECT_EQ(controller.statusMessage(), cutOff) << "not counted down, nor replaced when the link is back";
    ASSERT_TRUE(drive([&] { return !frame->state().linkLost(); }, 20000)) << logText();
    EXPECT_EQ(server.connectionsMade(FakeVantrelAccessServer::kMain), controlLinks + 2);
}

} // namespace
