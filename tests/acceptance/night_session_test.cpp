#include "simulated_telescope.h"
#include "telescope_computer.h"
#include "acceptance_steps.h"
#include "window_robot.h"

#include "accounts/korvo_account.h"
#include "astronomy/polar_align_math.h"
#include "camera_pane/camera_pane_panels.h"
#include "charts/ephemeris_info.h"
#include "charts/sky_chart_view.h"
#include "charts/telescope_cone_animation.h"
#include "device/chat_room.h"
#include "device/vantrel_client.h"
#include "main/app_main.h"
#include "main/root_view.h"
#include "main/theme.h"
#include "maintenance/download_list_model.h"
#include "models/mount_notifiers.h"
#include "models/script_job.h"
#include "pages/calendar_screen.h"
#include "pages/ephemeris_screen.h"
#include "pages/initialization_screen.h"
#include "pane/camera_screen.h"
#include "pane/download_view.h"
#include "pane/filter_view.h"
#include "pane/scan_view.h"
#include "pane/sky_browser_panel.h"
#include "planner/ephemeris_screen_state.h"
#include "planner/events_panel_model.h"
#include "platform/app_lifecycle.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "platform/secure_store.h"
#include "shell/celestial_positions_notifier.h"
#include "shell/observer_location.h"
#include "ssh/ssh_known_hosts.h"
#include "ssh/ssh_manager.h"
#include "support/build_paths.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"
#include "widgets/navigation_stack.h"
#include "widgets/sunset_table_view.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QtMath>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

double separationArcmin(RaDec a, RaDec b) {
    return std::hypot((a.raHours - b.raHours) * 15 * std::cos(b.decDeg * M_PI / 180), a.decDeg - b.decDeg) * 60;
}

// The brightest star of the picture that is not burnt out, 30 px or more from the edges: the one
// a user picks for focusing.
std::optional<QPoint> starForFocus(const QImage& picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    std::optional<QPoint> best;
    int brightest = 0;
    for (const QPoint& star : WindowRobot::starsAt(gray)) {
        if (star.x() < 30 || star.y() < 30 || star.x() > gray.width() - 30 || star.y() > gray.height() - 30) continue;
        const int peak = gray.constScanLine(star.y())[star.x()];
        if (peak < 250 && peak > brightest) {
            brightest = peak;
            best = star;
        }
    }
    return best;
}

// The polar error the panel's column shows ("Alt ↓ 12.3′", "Az W 8.0′"), in degrees, signed as
// the error is: an arrow down or W is positive.
std::optional<PolarAlignError> polarErrorShown(const QString& column) {
    const auto angle = [&](const QString& label) -> std::optional<double> {
        const QRegularExpressionMatch m =
            QRegularExpression(label + QStringLiteral(" (\\S+) ([0-9.]+)([°′″])")).match(column);
        if (!m.hasMatch()) return std::nullopt;
        const double unit = m.captured(3) == QStringLiteral("°") ? 1.0 : m.captured(3) == QStringLiteral("′") ? 1 / 60.0 : 1 / 3600.0;
        const bool positive = m.captured(1) == QStringLiteral("↓") || m.captured(1) == QStringLiteral("W");
        return (positive ? 1 : -1) * m.captured(2).toDouble() * unit;
    };
    const std::optional<double> alt = angle(QStringLiteral("Alt")), az = angle(QStringLiteral("Az"));
    if (!alt || !az) return std::nullopt;
    PolarAlignError error;
    error.altitudeDeg = *alt;
    error.azimuthDeg = *az;
    return error;
}

// The centroid of the brightest star's saturated core: of the saturated pixels, those round the
// one with the most saturated pixels within 10 of it.
QPointF brightestCore(const QImage& picture) {
    const QImage frame = picture.convertToFormat(QImage::Format_Grayscale8);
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
// loopback, on the manual clock. Every step is done as a user does it, with clicks and keys on the
// window's widgets (WindowRobot), and waits for what the user waits for; each leaves a picture of
// the window in test-output/acceptance/ and asserts what the window shows. The simulated telescope
// stands for the sky and the hardware (the mask, the knobs). The steps run in order in one test:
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
        acceptance_steps::prepareWindowPreferences(prefs.store(), telescope->accountUrl(), options);
        KorvoAccount::resetForTests();
        QDir().mkpath(testing_support::buildPath(QStringLiteral("test-output/acceptance")));
        // The style and palette the application's entry point gives the window.
        applyKorvoTheme(*qApp);
        window = std::make_unique<QWidget>();
        window->resize(1280, 720);
        root = qobject_cast<RootView*>(startKorvoApp(window.get()));
        window->show();
        robot = std::make_unique<WindowRobot>(window.get(), [this](const std::function<bool()>& condition, int ms) {
            return drive(condition, ms);
        });
    }
    void TearDown() override {
        robot.reset();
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

    static QString strip(StripButton button) { return QStringLiteral("strip-%1").arg(int(button)); }
    static QString panelName(PanelAreaContent content) { return panelViewName(content); }
    // The strip's button of a panel, and then the panel's view shown, or gone.
    bool togglePanel(StripButton button, const QString& view, bool open) {
        if (!robot->click(strip(button))) return false;
        return open ? robot->waitShown(view, 5000) : robot->waitGone(view, 5000);
    }
    QImage liveView() const { return robot->grab(QStringLiteral("ImagerDisplay")); }
    // What the window's charts say in words, one chart a line.
    QString chartLabels() const {
        QStringList charts;
        for (const SkyChartView* chart : window->findChildren<SkyChartView*>())
            if (chart->isVisible()) charts << chart->accessibleDescription().replace(u'\n', u'|');
        return charts.join(u'\n');
    }
    // The intervalometer panel's bulb values, typed into its boxes.
    void setBulb(int seconds, int frames, int interval) {
        for (const auto& [key, value] : {std::pair{"remote_bulb_hours", 0}, std::pair{"remote_bulb_minutes", 0},
                                         std::pair{"remote_bulb_seconds", seconds},
                                         std::pair{"remote_bulb_frame_count", frames},
                                         std::pair{"remote_bulb_interval_time", interval}})
            ASSERT_TRUE(robot->replaceText(QString::fromLatin1(key), QString::number(value)));
    }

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
        EXPECT_TRUE(robot->savePicture(path)) << path.toStdString();
    }

    QStringList log() const { return *debugMessages().value(); }
    std::string logText() const { return log().join(QLatin1Char('\n')).toStdString(); }

    // From the connection screen to the workspace with control and the live view running: connect
    // as a guest, sign in and take control on the connection screen, the calendar, the workspace.
    // Leaves pane and frame set.
    void openWorkspaceInControl() {
        ASSERT_TRUE(root);
        WindowRobot& user = *robot;

        // Signed in on the connection screen as the observer.
        int step = 0;
        const auto numbered = [&](const QString& name) {
            picture(QStringLiteral("%1_%2").arg(++step, 2, 10, QLatin1Char('0')).arg(name));
        };
        acceptance_steps::signInOnTheConnectionScreen(user, options.setupName, options.username, options.password,
                                                      numbered);
        if (::testing::Test::HasFatalFailure()) return;

        // Back on the connection screen as the observer: logging in takes control, which the
        // button says, and then the calendar opens.
        ASSERT_TRUE(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Connect as Master"), 30000))
            << user.text(QStringLiteral("connectButton")).toStdString() << logText();
        picture(QStringLiteral("03_in_control"));

        // The calendar: the coming sunsets and moon phases at the site.
        ASSERT_TRUE(user.waitShown(QStringLiteral("calendarScreen"), 30000)) << logText();
        CalendarScreen* calendar = top<CalendarScreen>();
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->latitude(), options.latitude);
        // Fifteen days, the sunsets drawn on the telescope's clock, as the workspace's pages show
        // their times, whatever the computer's own zone: once the telescope has given its site.
        ASSERT_EQ(calendar->items().size(), 15);
        const QTimeZone site = QTimeZone(int(options.utcOffsetHours * 3600));
        const QString firstSunset =
            QStringLiteral("Sunset: ") + QDateTime::fromMSecsSinceEpoch(
                                             calendar->items().first().instant.millisecondsSinceEpoch(), site)
                                             .toString(QStringLiteral("HH:mm"));
        const auto cards = [&] { return user.textsIn(QStringLiteral("sunsetTable")); };
        EXPECT_TRUE(drive([&] { return cards().size() == 15 && cards().first().contains(firstSunset); }))
            << firstSunset.toStdString() << " / " << cards().join(u'|').toStdString();
        picture(QStringLiteral("04_calendar"));

        // The workspace: camera pane, engine page and the second ephemeris page; the live view
        // shows a star of the field round the mount's home, from the ASI camera the workspace found
        // for the controller.
        acceptance_steps::continueToTheWorkspace(user);
        if (::testing::Test::HasFatalFailure()) return;
        frame = top<InitializationScreen>();
        ASSERT_TRUE(frame && frame->cameraPane());
        pane = frame->cameraPane()->pane();
        ASSERT_TRUE(pane);
        ASSERT_TRUE(drive([&] { return WindowRobot::starsIn(liveView()) >= 1; }, 30000)) << logText();
        picture(QStringLiteral("05_workspace"));
    }

    // The sky browser's search for the text, the hit of that name opened: the GoTo button is then shown.
    void findInSkyBrowser(const char* text) {
        WindowRobot& user = *robot;
        ASSERT_TRUE(user.waitShown(QStringLiteral("skyBrowserPanel"), 20000));
        // Back to the browser's start, then its name search.
        while (user.find(QStringLiteral("skyBrowserBack")))
            ASSERT_TRUE(user.click(QStringLiteral("skyBrowserBack")));
        ASSERT_TRUE(user.click(QStringLiteral("skyBrowserStart3")));
        ASSERT_TRUE(user.type(QStringLiteral("skyBrowserSearchField"), QString::fromLatin1(text)));
        ASSERT_TRUE(user.clickRowReading(QStringLiteral("skyBrowserList"), QString::fromLatin1(text)))
            << user.rowsOf(QStringLiteral("skyBrowserList")).join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(user.waitShown(QStringLiteral("skyBrowserGoto")));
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
    std::unique_ptr<WindowRobot> robot;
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
    WindowRobot& user = *robot;
    const auto now = [&] { return double(clock.nowUtcMicros()) / 1e6; };

    // GoTo M31 from the sky browser: the search finds it, its GoTo slews the mount for seconds
    // while the status line counts down, and the mount then tracks the field round it.
    findInSkyBrowser("M31");
    if (HasFatalFailure()) return;
    picture(QStringLiteral("06_m31_in_the_browser"));
    const QImage atHome = liveView();
    ASSERT_TRUE(user.click(QStringLiteral("skyBrowserGoto")));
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
    ASSERT_TRUE(user.waitText(QStringLiteral("paneStatusLine"), QStringLiteral("M31"), 3000))
        << user.text(QStringLiteral("paneStatusLine")).toStdString();
    runFor(1500);
    // The cone is on its way: no longer at home, not yet at M31.
    const std::optional<double> coneOnTheWay = engine->coneAnimation()->coneHA();
    ASSERT_TRUE(coneOnTheWay.has_value());
    EXPECT_GT(std::abs(std::remainder(*coneOnTheWay - m31HourAngle(), 24.0)), 0.2);
    picture(QStringLiteral("07_goto_m31_slewing"));
    runFor(qint64(slew * 1000) + 1000);
    EXPECT_EQ(telescope->mount().status(now()), SimulatedMount::Status::tracking);
    ASSERT_TRUE(engine->state().telescopeTargetHA().has_value());
    EXPECT_LT(std::abs(std::remainder(*engine->state().telescopeTargetHA() - m31HourAngle(), 24.0)), 0.1)
        << "the charts' cone points at M31";
    EXPECT_LT(separationArcmin(telescope->mount().skyPosition(now()), m31), options.gotoErrorArcmin + 2)
        << "the field round M31";
    // The live view shows the new field: stars, none where the home field had its own.
    ASSERT_TRUE(drive([&] {
        const QImage shown = liveView();
        return WindowRobot::starsIn(shown) >= 3 && WindowRobot::starsInCommon(atHome, shown) < 0.5;
    })) << WindowRobot::starsIn(liveView()) << " stars, " << WindowRobot::starsInCommon(atHome, liveView())
        << " of them where they were";
    // The charts say where the telescope points: the horizontal chart's label names M31 with its
    // altitude, the geocentric one gives the telescope's hour.
    ASSERT_TRUE(drive([&] { return chartLabels().contains(QStringLiteral("M31 - Alt: ")); })) << chartLabels().toStdString();
    picture(QStringLiteral("08_m31_tracking"));

    // Autofocus from 30 steps out, from the focus panel: a tap on a star of the live view puts
    // the pick box on it, the joystick's centre starts the V-curve, which ends within a step of
    // the simulator's best focus; the readout shows the best star size it found.
    ASSERT_NEAR(telescope->focuserPosition(), options.bestFocusStep + 30, 0.01);
    ASSERT_TRUE(togglePanel(StripButton::focus, QStringLiteral("autoFocusReadout"), true));
    const QImage live = liveView();
    const std::optional<QPoint> star = starForFocus(live);
    ASSERT_TRUE(star.has_value()) << "a star in the live view";
    ASSERT_TRUE(user.clickAt(QStringLiteral("ImagerDisplay"), *star));
    ASSERT_TRUE(user.click(QStringLiteral("JoystickWidget")));
    ASSERT_TRUE(user.waitText(QStringLiteral("paneStatusLine"), QStringLiteral("Autofocus started"), 5000))
        << user.text(QStringLiteral("paneStatusLine")).toStdString();
    // Its end, which the status line says: done, failed or aborted.
    const auto focusEnded = [&] {
        const QString line = user.text(QStringLiteral("paneStatusLine"));
        return line.contains(QRegularExpression(QStringLiteral("^Autofocus: (HFR|sharpness) [0-9.]+ (px )?at step "))) ||
               line.startsWith(QStringLiteral("Autofocus failed")) || line.startsWith(QStringLiteral("Autofocus aborted"));
    };
    ASSERT_TRUE(drive(focusEnded, 300000, 100)) << logText();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Autofocus: HFR [0-9.]+ px at step "))
                    .match(user.text(QStringLiteral("paneStatusLine")))
                    .hasMatch())
        << user.text(QStringLiteral("paneStatusLine")).toStdString();
    EXPECT_NEAR(telescope->focuserPosition(), options.bestFocusStep, 1.0) << logText();
    const QString readout = user.text(QStringLiteral("autoFocusReadout"));
    EXPECT_TRUE(readout.contains(QStringLiteral("Best ")) && !readout.contains(QStringLiteral("Best —")))
        << readout.toStdString();
    EXPECT_GE(WindowRobot::starsIn(user.grab(QStringLiteral("ZoomedView"))), 1) << "the star in the zoomed view";
    picture(QStringLiteral("09_autofocus_done"));
    ASSERT_TRUE(togglePanel(StripButton::focus, QStringLiteral("autoFocusReadout"), false));

    // A photo: the camera takes one frame, writes it, and the pane shows its preview.
    const int before = int(telescope->capturedFiles().size());
    const QImage beforePhoto = liveView();
    ASSERT_TRUE(user.click(QStringLiteral("photoButton")));
    ASSERT_TRUE(user.waitText(QStringLiteral("photoButton"), QStringLiteral("Taking a photo"), 2000));
    ASSERT_TRUE(drive([&] { return !user.text(QStringLiteral("photoButton")).contains(QStringLiteral("Taking")); }, 20000))
        << logText();
    EXPECT_EQ(telescope->capturedFiles().size(), before + 1);
    ASSERT_TRUE(drive([&] {
        const QImage shown = liveView();
        return WindowRobot::changed(beforePhoto, shown, 1) > 0.05 && WindowRobot::starsIn(shown) >= 3;
    })) << logText();
    EXPECT_TRUE(user.text(QStringLiteral("ImagerDisplay")).contains(QStringLiteral("Preview")))
        << user.text(QStringLiteral("ImagerDisplay")).toStdString();
    picture(QStringLiteral("10_photo"));

    // The intervalometer: three 2-second frames 1 s apart, set in its panel; its Start runs the
    // device's capture, each frame is written, and the run ends with the button back on Start.
    ASSERT_TRUE(togglePanel(StripButton::timer, QStringLiteral("IntervalometerView"), true));
    // Bulb mode, then the panel switched on.
    ASSERT_TRUE(user.click(QStringLiteral("intervalometerMode-B")));
    if (!user.textsIn(QStringLiteral("IntervalometerView")).contains(QStringLiteral("Intervalometer : Active"))) {
        ASSERT_TRUE(user.click(QStringLiteral("intervalometerOnOff")));
    }
    ASSERT_TRUE(user.textsIn(QStringLiteral("IntervalometerView")).contains(QStringLiteral("Intervalometer : Active")));
    setBulb(2, 3, 1);
    ASSERT_TRUE(togglePanel(StripButton::timer, QStringLiteral("IntervalometerView"), false));
    ASSERT_TRUE(user.waitText(QStringLiteral("intervalometerRunButton"), QStringLiteral("Start")));
    ASSERT_TRUE(user.click(QStringLiteral("intervalometerRunButton")));
    ASSERT_TRUE(user.waitText(QStringLiteral("intervalometerRunButton"), QStringLiteral("Stop"))) << logText();
    runFor(2500);
    EXPECT_TRUE(user.text(QStringLiteral("intervalometerStatus")).contains(QStringLiteral("2s 3x 1s")))
        << user.text(QStringLiteral("intervalometerStatus")).toStdString();
    picture(QStringLiteral("11_intervalometer_running"));
    ASSERT_TRUE(drive([&] { return telescope->capturedFiles().size() == before + 4; }, 60000)) << logText();
    ASSERT_TRUE(user.waitText(QStringLiteral("intervalometerRunButton"), QStringLiteral("Start"))) << logText();
    picture(QStringLiteral("12_intervalometer_done"));

    // A filter sequence: L then R from the filter panel, armed; the intervalometer's run then
    // takes one 2-second frame through each, the wheel turning in between, its letter shown.
    ASSERT_TRUE(togglePanel(StripButton::filter, QStringLiteral("FilterView"), true));
    for (const char* slot : {"filterSlot-L", "filterSlot-—", "filterSlot-R"})
        ASSERT_TRUE(user.click(QString::fromUtf8(slot)));
    auto* filters = user.find<FilterView>(QStringLiteral("FilterView"));
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->badgeLabels(), (QStringList{QStringLiteral("L"), QStringLiteral("R")}));
    ASSERT_TRUE(user.click(QStringLiteral("filterArm")));
    picture(QStringLiteral("13_filters_armed"));
    ASSERT_TRUE(togglePanel(StripButton::filter, QStringLiteral("FilterView"), false));
    ASSERT_TRUE(togglePanel(StripButton::timer, QStringLiteral("IntervalometerView"), true));
    setBulb(2, 1, 1);
    ASSERT_TRUE(togglePanel(StripButton::timer, QStringLiteral("IntervalometerView"), false));
    const int beforeFilters = int(telescope->capturedFiles().size());
    ASSERT_TRUE(user.click(QStringLiteral("intervalometerRunButton")));
    QStringList filtersSeen;
    ASSERT_TRUE(drive(
        [&] {
            const QString letter = user.text(QStringLiteral("intervalometerFilter"));
            if (user.text(QStringLiteral("intervalometerRunButton")).contains(QStringLiteral("Stop")) &&
                !letter.isEmpty() && !filtersSeen.contains(letter)) {
                filtersSeen << letter;
                picture(QStringLiteral("14_filter_%1_exposing").arg(letter));
            }
            return filtersSeen.size() == 2 && telescope->capturedFiles().size() == beforeFilters + 2 &&
                   user.text(QStringLiteral("intervalometerRunButton")).contains(QStringLiteral("Start"));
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
    // Disarmed again, for the script's frames.
    ASSERT_TRUE(togglePanel(StripButton::filter, QStringLiteral("FilterView"), true));
    ASSERT_TRUE(user.click(QStringLiteral("filterArm")));
    ASSERT_TRUE(togglePanel(StripButton::filter, QStringLiteral("FilterView"), false));

    // The downloads panel lists the night's frames from the telescope's computer over SSH, by name
    // and size, as the observer sees them.
    if (noSsh.isEmpty()) {
        ASSERT_TRUE(togglePanel(StripButton::download, QStringLiteral("DownloadView"), true));
        QPointer<DownloadView> downloads = user.find<DownloadView>(QStringLiteral("DownloadView"));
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
        // A 16-bit frame of the 1280 x 960 sensor.
        EXPECT_TRUE(downloads->list()->item(0)->text().endsWith(QStringLiteral("   2.3 MB")))
            << downloads->list()->item(0)->text().toStdString();
        picture(QStringLiteral("15_downloads_listed"));
        ASSERT_TRUE(user.click(strip(StripButton::download)));
        ASSERT_TRUE(waitWithClockStill([&] { return !SSHManager::instance().isConnected(); }));
    } else {
        std::cout << "[  NOTE    ] the downloads list is not checked: sshd cannot run here: " << noSsh.toStdString()
                  << std::endl;
    }

    // A script: a new one for M31 from the target picker, starting at the next minute but one from
    // the day and time pickers, saved to the telescope; the telescope runs it step by step at its
    // time, and its Stop ends it.
    ASSERT_TRUE(togglePanel(StripButton::script, QStringLiteral("ScriptView"), true));
    ASSERT_TRUE(user.clickText(QStringLiteral("New script")));
    ASSERT_TRUE(user.click(QStringLiteral("scriptTarget")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("scriptTargetPicker")));
    ASSERT_TRUE(user.clickText(QStringLiteral("DSO object")));
    ASSERT_TRUE(user.type(QStringLiteral("searchField"), QStringLiteral("M31")));
    ASSERT_TRUE(user.clickRowReading(QStringLiteral("hits"), QStringLiteral("M31")))
        << user.rowsOf(QStringLiteral("hits")).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(user.waitGone(QStringLiteral("scriptTargetPicker")));
    ASSERT_TRUE(user.waitText(QStringLiteral("scriptTarget"), QStringLiteral("M31")))
        << user.text(QStringLiteral("scriptTarget")).toStdString();
    const DateTime start = DateTime::fromMicrosecondsSinceEpoch((clock.nowUtcMicros() / 60'000'000 + 2) * 60'000'000, true);
    ASSERT_TRUE(user.click(QStringLiteral("scriptWhen")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("datePicker")));
    ASSERT_TRUE(user.click(QStringLiteral("confirm")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("timePicker")));
    const DateTime::Fields at = start.toLocal().fields();
    // The hours with the arrow keys, then the minutes.
    const auto shownTime = [&] { return QTime::fromString(user.text(QStringLiteral("timePicker")).section(u'\n', 0, 0), QStringLiteral("HH:mm")); };
    ASSERT_TRUE(shownTime().isValid()) << user.text(QStringLiteral("timePicker")).toStdString();
    for (int hours = at.hour - shownTime().hour(); hours != 0; hours -= hours > 0 ? 1 : -1)
        ASSERT_TRUE(user.key(QStringLiteral("timePicker"), hours > 0 ? Qt::Key_Up : Qt::Key_Down));
    ASSERT_TRUE(user.key(QStringLiteral("timePicker"), Qt::Key_Tab));
    for (int minutes = at.minute - shownTime().minute(); minutes != 0; minutes -= minutes > 0 ? 1 : -1)
        ASSERT_TRUE(user.key(QStringLiteral("timePicker"), minutes > 0 ? Qt::Key_Up : Qt::Key_Down));
    ASSERT_EQ(shownTime(), QTime(at.hour, at.minute));
    ASSERT_TRUE(user.click(QStringLiteral("confirm")));
    ASSERT_TRUE(user.waitGone(QStringLiteral("timePicker")));
    picture(QStringLiteral("16_script_edited"));
    ASSERT_TRUE(user.clickText(QStringLiteral("Save the script")));
    ASSERT_TRUE(user.waitText(QStringLiteral("scriptTitle"), QStringLiteral("1 saved"), 10000))
        << user.text(QStringLiteral("scriptTitle")).toStdString() << logText();
    picture(QStringLiteral("17_script_saved"));
    const QString capturing = scriptStepCodeLabel(kScriptStepCapture) + QStringLiteral(" M31");
    ASSERT_TRUE(drive([&] { return user.text(QStringLiteral("scriptTitle")).contains(capturing); }, 240000))
        << user.text(QStringLiteral("scriptTitle")).toStdString() << logText();
    picture(QStringLiteral("18_script_running"));
    ASSERT_TRUE(user.clickText(QStringLiteral("Stop the script")));
    runFor(3 * qint64(options.scriptStepSeconds * 1000));
    // Its capture ended with it: the status line has the Photo and Video buttons again, and no
    // run's controls.
    EXPECT_TRUE(user.waitShown(QStringLiteral("photoButton"), 5000)) << logText();
    EXPECT_FALSE(user.shown(QStringLiteral("intervalometerRunButton")));
    EXPECT_FALSE(user.shown(QStringLiteral("astroStop")));
    // The script panel, open again if the stop closed it, lists nothing: the script is stopped and gone.
    if (!user.find(QStringLiteral("ScriptView"))) {
        ASSERT_TRUE(togglePanel(StripButton::script, QStringLiteral("ScriptView"), true));
    }
    ASSERT_TRUE(user.waitText(QStringLiteral("scriptTitle"), QStringLiteral("Script : None"), 5000))
        << "a stopped script stays stopped, and is gone: " << user.text(QStringLiteral("scriptTitle")).toStdString();
    picture(QStringLiteral("19_script_stopped"));
    ASSERT_TRUE(togglePanel(StripButton::script, QStringLiteral("ScriptView"), false));

    // Sign-out from the profile panel's account card, confirmed: the telescope then sees this
    // window as a guest, which the panel says.
    ASSERT_TRUE(user.click(strip(StripButton::profile)));
    ASSERT_TRUE(user.clickText(QStringLiteral("Korvo account: ") + options.username + QStringLiteral("  ›")));
    ASSERT_TRUE(user.clickText(QStringLiteral("Sign out")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("confirm")));
    ASSERT_TRUE(user.click(QStringLiteral("confirm")));
    ASSERT_TRUE(drive([&] { return user.findText(QStringLiteral("Korvo account: Not signed in  ›")) != nullptr; }))
        << logText();
    ASSERT_TRUE(drive([&] {
        return user.textsIn(panelName(PanelAreaContent::profile)).join(u'\n').contains(QStringLiteral("👁 Guest"));
    })) << user.textsIn(panelName(PanelAreaContent::profile)).join(u'\n').toStdString() << logText();
    EXPECT_FALSE(VantrelClient::instance().connection().isMasterClient());
    runFor(1000);
    picture(QStringLiteral("20_signed_out"));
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
    WindowRobot& user = *robot;
    const auto now = [&] { return double(clock.nowUtcMicros()) / 1e6; };

    // Mirach (the catalogue's Mirak), the bright star beside M31, from the sky browser.
    findInSkyBrowser("Mirak");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(user.click(QStringLiteral("skyBrowserGoto")));
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::slewing; }, 5000));
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::tracking; }, 60000));
    const RaDec mirach{1.16220, 35.6206};
    EXPECT_GT(separationArcmin(telescope->mount().skyPosition(now()), mirach), options.gotoErrorArcmin - 1)
        << "an unsynced mount lands off the star";

    // Center from the scan panel once the window's slew countdown has run out: solve with sync, a
    // corrective GoTo, until the GoTo needs no slew; the panel's header says so.
    runFor(3000);
    ASSERT_TRUE(togglePanel(StripButton::scan, QStringLiteral("ScanView"), true));
    ASSERT_TRUE(user.click(QStringLiteral("scanCenterButton")));
    ASSERT_TRUE(drive([&] { return user.text(QStringLiteral("scanHeader")).contains(QStringLiteral("Centered on Mirak")); },
                      60000))
        << user.text(QStringLiteral("scanHeader")).toStdString() << logText();
    EXPECT_LT(separationArcmin(telescope->mount().skyPosition(now()), mirach), 0.5) << "centred on the star";
    // The solution's field is the imaging camera's: 1280 pixels of 3.75 µm at 800 mm, 0.34°.
    const double cameraFov = qRadiansToDegrees(std::max(options.sensorWidth, options.sensorHeight) *
                                               options.pixelMicrons / 1000 / options.focalLengthMm);
    EXPECT_NEAR(cameraFov, 0.344, 0.001);
    const auto* scan = user.find<ScanView>(QStringLiteral("ScanView"));
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->model().rightColumn().last().second, ScanModel::formatFov(cameraFov) + QStringLiteral(" / 0.0°"));
    runFor(1000);
    picture(QStringLiteral("21_mirach_centred"));
    ASSERT_TRUE(togglePanel(StripButton::scan, QStringLiteral("ScanView"), false));

    // The mask on at the best focus; the live view then shows its pattern.
    telescope->setFocuserPosition(options.bestFocusStep);
    EXPECT_EQ(telescope->console(QStringLiteral("mask on")).isEmpty(), false);
    const QImage unmasked = liveView();
    ASSERT_TRUE(drive([&] { return WindowRobot::changed(unmasked, liveView()) > 0.001; }, 10000));

    // The Bahtinov panel, its pick box on Mirach by a tap, at four times the zoom by the
    // joystick's centre in the zoom panel: the readout reads the pattern in focus.
    ASSERT_TRUE(togglePanel(StripButton::zoom, QStringLiteral("ZoomedView"), true));
    const QPointF core = brightestCore(liveView());
    ASSERT_FALSE(core.isNull()) << "Mirach in the live view";
    ASSERT_TRUE(user.clickAt(QStringLiteral("ImagerDisplay"), core.toPoint()));
    for (int taps = 0; taps < 4 && pane->controller().display().zoomController().level() != ZoomLevel::x4; ++taps)
        ASSERT_TRUE(user.click(QStringLiteral("JoystickWidget")));
    ASSERT_EQ(pane->controller().display().zoomController().level(), ZoomLevel::x4);
    ASSERT_TRUE(togglePanel(StripButton::bahtinov, QStringLiteral("bahtinovReadout"), true));
    const auto reading = [&] { return user.text(QStringLiteral("bahtinovReadout")); };
    ASSERT_TRUE(drive([&] { return reading().contains(QStringLiteral("in focus")); }, 10000)) << reading().toStdString();
    picture(QStringLiteral("22_bahtinov_in_focus"));

    // Ten steps out: the readout reads an error of more than three quarters of a pixel.
    telescope->setFocuserPosition(options.bestFocusStep + 10);
    const auto errorPx = [&]() -> std::optional<double> {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("error ([-+]?[0-9.]+) px")).match(reading());
        if (!m.hasMatch()) return std::nullopt;
        return m.captured(1).toDouble();
    };
    ASSERT_TRUE(drive([&] { return errorPx() && std::abs(*errorPx()) > 0.75 && !reading().contains(QStringLiteral("in focus")); },
                      10000))
        << reading().toStdString();
    picture(QStringLiteral("23_bahtinov_out_of_focus"));
    ASSERT_TRUE(togglePanel(StripButton::bahtinov, QStringLiteral("bahtinovReadout"), false));
    telescope->console(QStringLiteral("mask off"));

    // Polar alignment: the panel's Measure makes three solves about the RA axis; the error it
    // shows is the simulator's polar error.
    ASSERT_TRUE(togglePanel(StripButton::polarAlign, QStringLiteral("PolarAlignView"), true));
    ASSERT_TRUE(user.click(QStringLiteral("polarAlignMeasure")));
    const auto shownError = [&] { return polarErrorShown(user.text(QStringLiteral("polarAlignError"))); };
    ASSERT_TRUE(drive([&] { return shownError().has_value() && user.text(QStringLiteral("polarAlignMeasure")).contains(QStringLiteral("Measure")); },
                      120000))
        << user.text(QStringLiteral("polarAlignHeader")).toStdString() << logText();
    EXPECT_NEAR(shownError()->altitudeDeg * 60, options.polarAltArcmin, 1.0)
        << user.text(QStringLiteral("polarAlignError")).toStdString();
    EXPECT_NEAR(shownError()->azimuthDeg * 60, options.polarAzArcmin, 1.0)
        << user.text(QStringLiteral("polarAlignError")).toStdString();
    picture(QStringLiteral("24_polar_alignment_measured"));

    // Adjust: the panel follows the pointing while the user turns the knobs (the simulator's
    // "adjust", nine tenths of the error), and shows the error that is left.
    ASSERT_TRUE(user.click(QStringLiteral("polarAlignAdjust")));
    ASSERT_TRUE(user.waitText(QStringLiteral("polarAlignAdjust"), QStringLiteral("Stop"), 5000));
    runFor(3000);
    telescope->console(QStringLiteral("adjust"));
    const PolarAlignError left = telescope->mount().polarError();
    ASSERT_LT(left.totalDeg * 60, 4.0);
    ASSERT_TRUE(drive(
        [&] {
            const std::optional<PolarAlignError> shown = shownError();
            return shown && std::abs(shown->altitudeDeg - left.altitudeDeg) * 60 < 1.0 &&
                   std::abs(shown->azimuthDeg - left.azimuthDeg) * 60 < 1.0;
        },
        30000))
        << user.text(QStringLiteral("polarAlignError")).toStdString() << " / " << left.altitudeDeg * 60 << "' "
        << left.azimuthDeg * 60 << "' " << logText();
    picture(QStringLiteral("25_polar_alignment_adjusted"));
    ASSERT_TRUE(user.click(QStringLiteral("polarAlignAdjust")));
    ASSERT_TRUE(user.waitText(QStringLiteral("polarAlignAdjust"), QStringLiteral("Adjust"), 30000));
    ASSERT_TRUE(togglePanel(StripButton::polarAlign, QStringLiteral("PolarAlignView"), false));

    // The ephemeris page's event finder, from the pane's events panel: a mode button, then its
    // start; the panel's status line gives what it found.
    auto* engine = frame->findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(user.click(strip(StripButton::events)));
    ASSERT_TRUE(user.waitShown(QStringLiteral("eventsView")));
    const auto search = [&](SearchMode mode, const QString& found) {
        // A search that still shows its result is stopped first.
        if (engine->state().context().isEventSimulation) {
            EXPECT_TRUE(user.click(QStringLiteral("eventsStartStop")));
            EXPECT_TRUE(drive([&] { return !engine->state().context().isEventSimulation; }, 5000));
        }
        EXPECT_TRUE(user.click(QStringLiteral("eventsMode-%1").arg(int(mode))));
        EXPECT_TRUE(user.waitText(QStringLiteral("eventsStatus"), EventsPanelModel::modeText(mode, false), 5000))
            << user.text(QStringLiteral("eventsStatus")).toStdString();
        EXPECT_TRUE(user.click(QStringLiteral("eventsStartStop")));
        return drive([&] { return user.text(QStringLiteral("eventsStatus")).contains(found); }, 60000, 10);
    };
    // Known answers from Swiss Ephemeris: the total lunar eclipse of 3 March 2026, greatest at
    // 11:33:43 UT; the Moon's next close approach to a planet, Saturn, 3.328° geocentric at
    // 00:00 UT on 6 October 2025.
    ASSERT_TRUE(search(SearchMode::lunarEclipse, QStringLiteral("Peak = ")))
        << user.text(QStringLiteral("eventsStatus")).toStdString() << logText();
    ASSERT_TRUE(engine->state().events().eclipsePeak().has_value());
    const auto unixSeconds = [](const DateTime& t) { return double(t.toUtc().microsecondsSinceEpoch()) / 1e6; };
    EXPECT_NEAR(unixSeconds(*engine->state().events().eclipsePeak()), 1772537623, 180);
    EXPECT_TRUE(user.text(QStringLiteral("eventsStatus"))
                    .contains(QStringLiteral("Peak = ") +
                              EventsPanelModel::formatContact(*engine->state().events().eclipsePeak())))
        << user.text(QStringLiteral("eventsStatus")).toStdString();
    // The horizontal chart shows the Moon in the Earth's shadow, and names it.
    ASSERT_TRUE(drive([&] { return chartLabels().contains(QStringLiteral("|Earth shadow|")); })) << chartLabels().toStdString();
    picture(QStringLiteral("26_lunar_eclipse_found"));

    ASSERT_TRUE(search(SearchMode::moonConjunction, QStringLiteral("Sep = ")))
        << user.text(QStringLiteral("eventsStatus")).toStdString() << logText();
    ASSERT_TRUE(engine->state().events().conjunctionTime().has_value());
    EXPECT_EQ(engine->state().events().conjunctionBody(), TrackedObject::saturn);
    EXPECT_NEAR(unixSeconds(*engine->state().events().conjunctionTime()), 1759708800, 300);
    EXPECT_TRUE(user.text(QStringLiteral("eventsStatus")).contains(QStringLiteral("Sep = 3.3°")))
        << user.text(QStringLiteral("eventsStatus")).toStdString();
    EXPECT_NEAR(engine->state().events().conjunctionSeparation().value_or(0), 3.328, 0.05);
    // The horizontal chart, now round the Moon at that time, names Saturn beside it.
    const auto horizontalChart = [&] {
        for (const QString& chart : chartLabels().split(u'\n'))
            if (chart.endsWith(QStringLiteral("|Horizontal|E|W|+|-"))) return chart;
        return QString();
    };
    ASSERT_TRUE(drive([&] { return horizontalChart().contains(QStringLiteral("|Saturn|")); })) << chartLabels().toStdString();
    picture(QStringLiteral("27_moon_conjunction_found"));
}

// The telescope fails under the workspace: its link dropped, it is said and taken up again by
// itself with control and the live view; half a minute without a byte is said and cleared, the
// link kept; a GoTo cut off by a dropped link stops its countdown, says so and puts the pane back,
// and the user takes the link up again at once with Reconnect.
TEST_F(NightSessionTest, ALostLinkIsTakenUpAgainAStallIsSaidAndAGotoCutOffRollsThePaneBack) {
    takePictures = false;
    openWorkspaceInControl();
    if (HasFatalFailure()) return;
    takePictures = true;
    WindowRobot& user = *robot;
    const VantrelState& device = *VantrelClient::instance().state();
    const FakeVantrelAccessServer& server = telescope->vantrel();
    const int controlLinks = server.connectionsMade(FakeVantrelAccessServer::kMain);
    // The pane's status line is painted: its text is its accessible name (and its tool tip).
    const auto statusLine = [&] {
        const QWidget* line = user.find(QStringLiteral("paneStatusLine"));
        return line ? line->accessibleName() : QString();
    };
    const auto stripText = [&] { return user.text(QStringLiteral("linkStripText")); };
    const auto freshFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const std::optional<QByteArray> shown = device.ccdLiveViewFrame();
            if (!drive([&] { return device.ccdLiveViewFrame() != shown; }, 10000)) return false;
        }
        return true;
    };

    // The telescope drops every link.
    EXPECT_TRUE(telescope->console(QStringLiteral("drop")).startsWith(QStringLiteral("dropped")));
    ASSERT_TRUE(user.waitShown(QStringLiteral("linkStrip"), 2000)) << logText();
    EXPECT_EQ(stripText(), "Link to Korvo Simulator lost — reconnecting…");
    EXPECT_TRUE(user.find(QStringLiteral("reconnectButton")));
    EXPECT_EQ(statusLine(), "Link to Korvo Simulator lost — reconnecting…");
    picture(QStringLiteral("30_link_lost"));
    ASSERT_TRUE(user.waitText(QStringLiteral("linkStripText"), QStringLiteral("restored"), 20000)) << logText();
    EXPECT_EQ(stripText(), "Link to Korvo Simulator restored");
    EXPECT_FALSE(user.find(QStringLiteral("reconnectButton")));
    EXPECT_TRUE(VantrelClient::instance().connection().isMasterClient());
    EXPECT_EQ(server.connectionsMade(FakeVantrelAccessServer::kMain), controlLinks + 1)
        << "control taken up again on the main port";
    ASSERT_TRUE(drive([&] { return device.ccdLiveViewActive(); }, 15000)) << logText();
    EXPECT_TRUE(freshFrames(2)) << "the live view runs again";
    picture(QStringLiteral("31_link_restored"));
    EXPECT_TRUE(user.waitGone(QStringLiteral("linkStrip"), 8000));

    // Half a minute without a byte, the sockets open: said at 10 s and counted, cleared when it answers.
    EXPECT_FALSE(telescope->console(QStringLiteral("stall 30")).isEmpty());
    runFor(12000);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^No answer from the telescope for 1[0-2] s$"))
                    .match(statusLine())
                    .hasMatch())
        << statusLine().toStdString();
    picture(QStringLiteral("32_no_answer"));
    ASSERT_TRUE(drive([&] { return statusLine() == "The telescope answers again"; }, 25000)) << logText();
    EXPECT_FALSE(user.find(QStringLiteral("linkStrip")));
    EXPECT_EQ(server.connectionsMade(FakeVantrelAccessServer::kMain), controlLinks + 1) << "the link was kept";
    EXPECT_TRUE(freshFrames(2));

    // A GoTo to M31, its slew counting down, cut off by a dropped link.
    const auto now = [&] { return double(clock.nowUtcMicros()) / 1e6; };
    CameraPaneController& controller = pane->controller();
    const TrackedObject before = controller.tracked().trackedObject;
    findInSkyBrowser("M31");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(user.click(QStringLiteral("skyBrowserGoto")));
    ASSERT_TRUE(drive([&] { return telescope->mount().status(now()) == SimulatedMount::Status::slewing; }, 5000));
    ASSERT_TRUE(drive([&] { return statusLine().startsWith(QStringLiteral("Slewing")); }, 3000)) << statusLine().toStdString();
    runFor(1500);
    EXPECT_EQ(controller.tracked().trackedObject, TrackedObject::dso);
    telescope->console(QStringLiteral("drop"));
    const QString cutOff = QStringLiteral("Link lost during the GoTo to M31: the mount's position is unknown");
    ASSERT_TRUE(drive([&] { return statusLine() == cutOff; }, 2000)) << statusLine().toStdString();
    EXPECT_EQ(mountSlewNotifier().value(), nullptr) << "the countdown stopped";
    EXPECT_EQ(controller.tracked().trackedObject, before) << "the pane put back as for a refused GoTo";
    picture(QStringLiteral("33_goto_cut_off"));

    // Reconnect at once, before the first attempt of its own (a second after the loss).
    const qint64 pressedAtMs = clock.monotonicMs();
    ASSERT_TRUE(user.click(QStringLiteral("reconnectButton")));
    // The link is back on the main port at once; "restored" follows once the cameras are up again.
    ASSERT_TRUE(drive([&] { return server.connectionsMade(FakeVantrelAccessServer::kMain) == controlLinks + 2; }, 20000))
        << logText();
    EXPECT_LT(clock.monotonicMs() - pressedAtMs, InitializationScreenState::kFirstReconnectMs)
        << "taken up by the button, not by the timer";
    EXPECT_EQ(statusLine(), cutOff) << "not counted down";
    ASSERT_TRUE(user.waitText(QStringLiteral("linkStripText"), QStringLiteral("restored"), 20000)) << logText();
    runFor(3000);
    // The mount went on slewing while the link was down: the device's own report of it, once the
    // link is back, is what the status line says, not the cut-off countdown coming back.
    ASSERT_EQ(telescope->mount().status(now()), SimulatedMount::Status::slewing);
    EXPECT_TRUE(statusLine().startsWith(QStringLiteral("Slewing to M31"))) << statusLine().toStdString();
}

} // namespace
