// A night's session as its user lives it, for the event loop's longest turns: the application's
// window (offscreen) driven through the acceptance tests' road, by the widgets' names and on the
// system clock, against the simulator in a process of its own (so its work is not counted):
// the connection screen, the create-account page, the sign-in typed, the calendar, the workspace
// and its first paint, the live view's first pictures, a GoTo from the sky browser with the
// object's data card, half a minute of tracking, the event finder's six searches from the events
// panel (each result goes to the ephemeris page's charts and data card), the guider view on, the
// chat's first opening, and a minute with the chat open and the guider's frames flowing. Each step's longest turn is reported, by the loop thread's
// processor time and by the wall clock, and the application's turn log lists every turn over 16 ms
// with what it dispatched, on the standard error. Goal: no turn over 16 ms ("longest_turn_cpu_ms").
//
// The session runs in a fresh process (the program started again with --bench-child=...): the
// application keeps one account, preference store and telescope connection per process.
// --tracking-for=<seconds> changes the half minute of tracking, --chat-for=<seconds> the minute
// with the chat open.

#include "../bench_child.h"
#include "../turn_probe.h"

#include "acceptance_steps.h"
#include "simulator_options.h"
#include "window_robot.h"

#include "astronomy/polar_align_math.h"
#include "camera_pane/camera_pane_panels.h"
#include "charts/ephemeris_info.h"
#include "charts/sky_chart_view.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "main/app_main.h"
#include "main/theme.h"
#include "models/search_mode.h"
#include "pages/ephemeris_screen.h"
#include "planner/ephemeris_screen_state.h"
#include "planner/events_panel_model.h"
#include "platform/debug_log.h"
#include "platform/turn_log.h"
#include "support/child_process.h"
#include "support/event_loop.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

constexpr char kChildName[] = "night-session";
constexpr char kTrackingForOption[] = "--tracking-for=";
constexpr char kTrackingForEnv[] = "KORVO_BENCH_TRACKING_FOR_S";
constexpr char kChatForOption[] = "--chat-for=";
constexpr char kChatForEnv[] = "KORVO_BENCH_CHAT_FOR_S";
constexpr double kLongTurnMs = 16;

// The steps, in the order the session takes them; each one's longest turn is a counter.
constexpr std::array kSteps = {
    "start",          "create_account_page", "sign_in_typing", "calendar",
    "workspace_first_paint", "live_view_on", "goto_data_card", "tracking",
    "event_finder",   "guider_view_on",      "chat_open",      "chat_guider_frames"};

// The simulator's site at 22:00 of its local mean time now, so the session is always at night.
SimulatorOptions nightAtTheSite() {
    SimulatorOptions options;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double utcHours = now.time().msecsSinceStartOfDay() / 3.6e6;
    options.longitude = std::fmod((22 - utcHours) * 15 + 540, 360.0) - 180;
    options.utcOffsetHours = std::round(options.longitude / 15);
    return options;
}

QStringList simulatorArguments(const SimulatorOptions& options) {
    return {QStringLiteral("--latitude=%1").arg(options.latitude, 0, 'f', 4),
            QStringLiteral("--longitude=%1").arg(options.longitude, 0, 'f', 4),
            QStringLiteral("--utc-offset=%1").arg(options.utcOffsetHours, 0, 'f', 0)};
}

// Of a few bright objects the sky browser finds by name, the one highest at the site now.
QString highestTarget(const SimulatorOptions& options) {
    struct Target {
        const char* name;
        double raHours, decDeg;
    };
    static constexpr std::array kTargets = {Target{"M31", 0.712, 41.27}, Target{"M45", 3.79, 24.1},
                                            Target{"M42", 5.59, -5.39},  Target{"M44", 8.67, 19.67},
                                            Target{"M81", 9.93, 69.07},  Target{"M104", 12.67, -11.62},
                                            Target{"M13", 16.69, 36.46}, Target{"M57", 18.89, 33.03},
                                            Target{"M27", 19.99, 22.72}, Target{"M15", 21.5, 12.17}};
    const double lst = localSiderealHours(double(QDateTime::currentSecsSinceEpoch()), options.longitude);
    const double lat = options.latitude * M_PI / 180;
    const Target* best = nullptr;
    double bestSinAlt = -2;
    for (const Target& target : kTargets) {
        const double ha = (lst - target.raHours) * M_PI / 12, dec = target.decDeg * M_PI / 180;
        const double sinAlt = std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(ha);
        if (sinAlt > bestSinAlt) {
            bestSinAlt = sinAlt;
            best = &target;
        }
    }
    return QString::fromLatin1(best->name);
}

int secondsFromEnvironment(const char* name, int otherwise) {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(name, &ok);
    return ok && seconds > 0 ? seconds : otherwise;
}

// The simulator in a process of its own; its account server's address once it is ready.
class SimulatorProcess {
public:
    ~SimulatorProcess() { stop(); }

    // Ends the simulator, which takes its sshd and keyring with it.
    void stop() { testing_support::endChild(_process); }

    std::optional<QString> start(const SimulatorOptions& options) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Gone with this process even when it is killed.
        testing_support::endWithParent(_process);
        _process.start(QStringLiteral(KORVO_BENCH_SIMULATOR), simulatorArguments(options));
        if (!_process.waitForStarted(10000)) return std::nullopt;
        QString accountUrl;
        QByteArray pending;
        for (;;) {
            while (!pending.contains('\n')) {
                if (!_process.waitForReadyRead(60000)) return std::nullopt;
                pending += _process.readAllStandardOutput();
            }
            const qsizetype end = pending.indexOf('\n');
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith(QStringLiteral("account_url="))) accountUrl = line.section(u'=', 1);
            if (line == QStringLiteral("ready")) break;
        }
        if (accountUrl.isEmpty()) return std::nullopt;
        return accountUrl;
    }

private:
    QProcess _process;
};

// The session, step by step: each step's longest turn, and the turns over 16 ms with their step.
class SessionTurns {
public:
    void begin(std::size_t step) {
        if (!_log)
            _log = std::make_unique<TurnLog>(kLongTurnMs, [this](const QString& line) {
                std::fprintf(stderr, "[%s] %s\n", kSteps[_step], qPrintable(line));
                ++_longTurns;
            });
        _step = step;
        _probe = std::make_unique<TurnProbe>();
        _probe->start();
    }
    void end() {
        if (!_probe) return;
        _probe->stop();
        _longestCpuMs[_step] = _probe->longestCpuMs();
        _longestWallMs[_step] = _probe->longestWallMs();
    }
    std::size_t step() const { return _step; }

    // The worst turn's wall and processor times, then each step's longest turn by processor time,
    // then by the wall clock: a turn that waits (on Qt's own fill threads, a lock) is longer by the
    // wall than by its processor time even on a quiet machine.
    void print() const {
        double longest = 0, longestWall = 0;
        for (const double ms : _longestCpuMs)
            longest = std::max(longest, ms);
        for (const double ms : _longestWallMs)
            longestWall = std::max(longestWall, ms);
        std::printf("%.3f %.3f", longestWall, longest);
        for (const double ms : _longestCpuMs)
            std::printf(" %.3f", ms);
        for (const double ms : _longestWallMs)
            std::printf(" %.3f", ms);
        std::printf("\n");
        std::fflush(stdout);
        std::fprintf(stderr, "%d turns over %.0f ms\n", _longTurns, kLongTurnMs);
    }

private:
    std::unique_ptr<TurnLog> _log;
    std::unique_ptr<TurnProbe> _probe;
    std::size_t _step = 0;
    std::array<double, kSteps.size()> _longestCpuMs{};
    std::array<double, kSteps.size()> _longestWallMs{};
    int _longTurns = 0;
};

// Runs once, on the turn after the window's first paint.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> then) : _then(std::move(then)) {
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && _then) {
            QTimer::singleShot(0, this, std::exchange(_then, nullptr));
        }
        return false;
    }

private:
    std::function<void()> _then;
};

bool failed(const char* what) {
    std::fprintf(stderr, "the session stopped: %s\n", what);
    const DebugMessageList& lines = debugMessages().value();
    if (lines)
        for (const QString& line : *lines)
            std::fprintf(stderr, "log: %s\n", qPrintable(line));
    return false;
}

#define SESSION_CHECK(condition)                                                                                       \
    do {                                                                                                               \
        if (!(condition)) return failed(#condition);                                                                   \
    } while (false)

// What the window's charts say in words.
QString chartLabels(QWidget* window) {
    QStringList charts;
    for (const SkyChartView* chart : window->findChildren<SkyChartView*>())
        if (chart->isVisible()) charts << chart->accessibleDescription();
    return charts.join(u'\n');
}

QString strip(StripButton button) { return QStringLiteral("strip-%1").arg(int(button)); }

bool walkTheSession(QWidget& window, WindowRobot& user, SessionTurns& turns, const SimulatorOptions& options) {
    const auto step = [&](std::size_t next) {
        turns.end();
        turns.begin(next);
    };

    // The connection screen on the simulator's telescope, connected as a guest.
    SESSION_CHECK(user.waitShown(QStringLiteral("connectScreen"), 30000));
    SESSION_CHECK(user.waitText(QStringLiteral("serverSelector"), options.setupName, 30000));
    SESSION_CHECK(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Connect as Guest"), 30000));
    // Half a second more: the services that start after the first frame.
    testing_support::waitUntil([] { return false; }, 500);

    // The user chooser's "Add New User": the account page, on its sign-in form.
    step(1);
    SESSION_CHECK(user.click(QStringLiteral("userNext")));
    SESSION_CHECK(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Create User")));
    SESSION_CHECK(user.click(QStringLiteral("connectButton")));
    SESSION_CHECK(user.waitShown(QStringLiteral("newUserPage")));
    if (!user.text(QStringLiteral("newUserSubmit")).contains(QStringLiteral("Sign In")))
        SESSION_CHECK(user.click(QStringLiteral("newUserSwitch")));
    SESSION_CHECK(user.waitText(QStringLiteral("newUserSubmit"), QStringLiteral("Sign In")));

    // The name and password typed, and signed in.
    step(2);
    SESSION_CHECK(user.type(QStringLiteral("Username"), options.username));
    SESSION_CHECK(user.type(QStringLiteral("Password"), options.password));
    SESSION_CHECK(user.click(QStringLiteral("newUserSubmit")));
    SESSION_CHECK(user.waitText(QStringLiteral("userSelector"), options.username));
    SESSION_CHECK(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Log in as ") + options.username));

    // Logged in: control taken, then the calendar.
    step(3);
    SESSION_CHECK(user.click(QStringLiteral("connectButton")));
    SESSION_CHECK(user.waitText(QStringLiteral("connectButton"), QStringLiteral("Connect as Master"), 30000));
    SESSION_CHECK(user.waitShown(QStringLiteral("calendarScreen"), 30000));
    SESSION_CHECK(
        testing_support::waitUntil([&] { return user.textsIn(QStringLiteral("sunsetTable")).size() >= 15; }, 30000));

    // The workspace, until its charts know where the mount points.
    step(4);
    SESSION_CHECK(user.click(QStringLiteral("calendarContinue")));
    SESSION_CHECK(user.waitShown(QStringLiteral("cameraScreen"), 30000));
    SESSION_CHECK(user.waitShown(QStringLiteral("ImagerDisplay"), 30000));
    SESSION_CHECK(user.waitTextInside(QStringLiteral("ChartSquare"), QStringLiteral("Alt: "), 30000));

    // The live view's first pictures (a quarter-second exposure).
    step(5);
    SESSION_CHECK(testing_support::waitUntil(
        [&] { return !user.text(QStringLiteral("ImagerDisplay")).contains(QStringLiteral("Loading")); }, 30000));
    testing_support::waitUntil([] { return false; }, 3000);

    // The sky browser's search, the object's data card, its GoTo; until the charts' label names it.
    step(6);
    const QString target = highestTarget(options);
    SESSION_CHECK(user.waitShown(QStringLiteral("skyBrowserPanel"), 20000));
    for (int back = 0; back < 4 && user.shown(QStringLiteral("skyBrowserBack")); ++back)
        SESSION_CHECK(user.click(QStringLiteral("skyBrowserBack")));
    SESSION_CHECK(user.click(QStringLiteral("skyBrowserStart3")));
    SESSION_CHECK(user.type(QStringLiteral("skyBrowserSearchField"), target));
    SESSION_CHECK(user.clickRowReading(QStringLiteral("skyBrowserList"), target));
    SESSION_CHECK(user.waitShown(QStringLiteral("skyBrowserGoto")));
    SESSION_CHECK(user.click(QStringLiteral("skyBrowserGoto")));
    SESSION_CHECK(user.waitText(QStringLiteral("paneStatusLine"), target, 5000));
    SESSION_CHECK(testing_support::waitUntil(
        [&] { return chartLabels(&window).contains(target + QStringLiteral(" - Alt: ")); }, 60000));

    // Tracking, the window left alone.
    step(7);
    testing_support::waitUntil([] { return false; }, secondsFromEnvironment(kTrackingForEnv, 30) * 1000);

    // The event finder's searches from the events panel, each until its result is the page's.
    step(8);
    const auto* engine = window.findChild<EphemerisScreen*>(QStringLiteral("ephemerisEngine"));
    SESSION_CHECK(engine);
    const EphemerisScreenState& finder = engine->state();
    // The data cards the page made for the results: each card kept and refreshed is the goal.
    QList<QPointer<EphemerisInfo>> cards;
    const auto noteCard = [&] {
        EphemerisInfo* card = engine->dataCard();
        if (card && !cards.contains(card)) cards << card;
    };
    QTimer cardWatch;
    QObject::connect(&cardWatch, &QTimer::timeout, noteCard);
    cardWatch.start(20);
    SESSION_CHECK(user.click(strip(StripButton::events)));
    SESSION_CHECK(user.waitShown(QStringLiteral("eventsView")));
    for (const SearchMode mode : {SearchMode::closestElongation, SearchMode::fullMoonRise, SearchMode::lunarEclipse,
                                  SearchMode::solarEclipse, SearchMode::moonConjunction, SearchMode::planetConjunction}) {
        if (finder.context().isEventSimulation) {
            SESSION_CHECK(user.click(QStringLiteral("eventsStartStop")));
            SESSION_CHECK(testing_support::waitUntil([&] { return !finder.context().isEventSimulation; }, 10000));
        }
        SESSION_CHECK(user.click(QStringLiteral("eventsMode-%1").arg(int(mode))));
        SESSION_CHECK(user.waitText(QStringLiteral("eventsStatus"), EventsPanelModel::modeText(mode, false), 10000));
        SESSION_CHECK(user.click(QStringLiteral("eventsStartStop")));
        SESSION_CHECK(testing_support::waitUntil(
            [&] {
                return finder.context().isEventSimulation && !finder.events().isFindingEvent() &&
                       finder.context().eventSimulationTime;
            },
            60000));
        // The page's charts and card follow the result for a few seconds of its simulated clock.
        testing_support::waitUntil([] { return false; }, 2000);
    }
    cardWatch.stop();
    std::fprintf(stderr, "%lld data cards made for the event finder's results\n", (long long)cards.size());
    SESSION_CHECK(user.click(QStringLiteral("eventsStartStop")));
    SESSION_CHECK(testing_support::waitUntil([&] { return !finder.context().isEventSimulation; }, 10000));

    // The guider view on, then the chat open: the guider's frames flow for a minute.
    step(9);
    SESSION_CHECK(user.click(strip(StripButton::guiderSettings)));
    VantrelState* device = VantrelClient::instance().state();
    SESSION_CHECK(device);
    int guiderFrames = 0;
    QObject counting;
    device->onConcerns(VantrelConcern::guiderFrame, &counting, [&] { ++guiderFrames; });
    // On its box: a check box takes a click on its box or its text only.
    SESSION_CHECK(user.clickAt(QStringLiteral("guiderSwitch"), QPoint(8, 8)));
    SESSION_CHECK(testing_support::waitUntil([&] { return guiderFrames > 0; }, 20000));
    // The chat's first opening, on its own: its first layout and paint, and its scroll to the end.
    step(10);
    SESSION_CHECK(user.click(strip(StripButton::chats)));
    SESSION_CHECK(user.waitShown(QStringLiteral("chatList")));
    testing_support::waitUntil([] { return false; }, 1000);
    step(11);
    testing_support::waitUntil([] { return false; }, secondsFromEnvironment(kChatForEnv, 60) * 1000);
    turns.end();
    std::fprintf(stderr, "%d guider frames with the chat open\n", guiderFrames);
    return true;
}

// The child: the simulator, the window, the session; prints what SessionTurns::print gives.
int nightSessionChild() {
    QStandardPaths::setTestModeEnabled(true);
    const SimulatorOptions options = nightAtTheSite();
    SimulatorProcess simulator;
    const std::optional<QString> accountUrl = simulator.start(options);
    if (!accountUrl) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    TemporaryPreferences preferences;
    TemporarySecureStore secrets;
    acceptance_steps::prepareWindowPreferences(preferences.store(), *accountUrl, options);

    // Start-up to the first frame is the start-up benchmark's: the turns are counted from the turn
    // after the first paint, when the services start.
    SessionTurns turns;
    applyKorvoTheme(*qApp);
    QWidget window;
    window.resize(1280, 720);
    startKorvoApp(&window);
    FirstPaint firstPaint(&window, [&] { turns.begin(0); });
    window.show();
    WindowRobot user(&window, [](const std::function<bool()>& condition, int timeoutMs) {
        return testing_support::waitUntil(condition, timeoutMs);
    });
    if (!walkTheSession(window, user, turns, options)) return 1;
    turns.print();
    // The figures are out: the simulator is ended, the window's tear-down is not waited for.
    simulator.stop();
    std::_Exit(0);
}

const bool registered = registerBenchChild(kChildName, nightSessionChild);

// The session in a fresh process; every step's longest turn as a counter of its own.
void BM_NightSessionLongestTurn(benchmark::State& state) {
    double longestWallMs = 0, longestCpuMs = 0;
    std::array<double, kSteps.size()> stepMs{}, stepWallMs{};
    for (auto _ : state) {
        const std::optional<QList<double>> figures = runBenchChildFigures(kChildName, 2 + 2 * qsizetype(kSteps.size()));
        if (!figures) {
            state.SkipWithError("the session's process failed");
            return;
        }
        longestWallMs = std::max(longestWallMs, figures->at(0));
        longestCpuMs = std::max(longestCpuMs, figures->at(1));
        for (std::size_t i = 0; i < kSteps.size(); ++i) {
            stepMs[i] = std::max(stepMs[i], figures->at(qsizetype(2 + i)));
            stepWallMs[i] = std::max(stepWallMs[i], figures->at(qsizetype(2 + kSteps.size() + i)));
        }
    }
    state.counters["longest_turn_ms"] = longestWallMs;
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        state.counters[std::string(kSteps[i]) + "_cpu_ms"] = stepMs[i];
        state.counters[std::string(kSteps[i]) + "_wall_ms"] = stepWallMs[i];
    }
}
BENCHMARK(BM_NightSessionLongestTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own options, taken out before the benchmark library reads the rest; the child
    // process finds them in its environment.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kTrackingForOption, std::strlen(kTrackingForOption)) == 0)
            qputenv(kTrackingForEnv, argv[i] + std::strlen(kTrackingForOption));
        else if (std::strncmp(argv[i], kChatForOption, std::strlen(kChatForOption)) == 0)
            qputenv(kChatForEnv, argv[i] + std::strlen(kChatForOption));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    QApplication application(argc, argv);
    if (const auto code = runBenchChildFromArguments(argc, argv)) return *code;
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
