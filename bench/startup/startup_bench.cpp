// Start-up as the user sees it, each start in a fresh process on a private X server (Xvfb) with a
// private session bus, both started by this program: the application as its host starts it (the
// module loaded from the build's data folder, its entry called with the host's window) against a
// bare Qt widgets window of the same size with one label, shown the same way, alternating in one
// run. A start is timed from the exec to the first frame that shows text (a label painted), and to
// the first whose text is legible, not to the first paint: the application's first screen fades in
// from transparent, so its first frame shows the background alone. A second benchmark keeps starts of both running and
// reads their resident memory some time after the start (60 s, or --resident-after=<seconds>), a third the
// application's longest event-loop turn after its first paint (--turns-for=<seconds>). The program starts
// itself again with --startup-child=<kind> for each start. With KORVO_STARTUP_BASELINE_MODULE naming another build's
// app.so (the landed tree's, say), that module is started in the same run too, for a before-and-after under one load.

#include "host/host_services.h"
#include "host/host_window.h"
#include "host/module_load.h"

#include "../turn_probe.h"
#include "support/child_process.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr char kStartUpChildOption[] = "--startup-child=";
constexpr char kResidentAfterOption[] = "--resident-after=";
constexpr char kTurnsForOption[] = "--turns-for=";
constexpr char kLaunchedEnv[] = "KORVO_BENCH_LAUNCHED_NS";
constexpr char kResidentAfterEnv[] = "KORVO_BENCH_RESIDENT_AFTER_S";
constexpr char kTurnsForEnv[] = "KORVO_BENCH_TURNS_FOR_S";
constexpr char kBaselineModuleEnv[] = "KORVO_STARTUP_BASELINE_MODULE";
constexpr char kLabelText[] = "Orvane Labs";

int startUpResidentAfterSeconds = 60;
int startUpTurnsForSeconds = 20;
QString startUpDisplay;
QString startUpSessionBus;

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double msSinceLaunch() { return double(monotonicNs() - qgetenv(kLaunchedEnv).toLongLong()) / 1e6; }

double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Shared objects mapped into the process: what the loader has mapped and bound so far.
int mappedLibraries() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    QSet<QByteArray> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.indexOf(".so", slash) >= 0) files.insert(line.mid(slash));
    }
    return int(files.size());
}

// Fields of a /proc file of "Name:   value kB" lines, in MB.
std::map<QByteArray, double> procFieldsMb(const char* path) {
    std::map<QByteArray, double> fields;
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return fields;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !line.endsWith(" kB")) continue;
        fields[line.left(colon)] = line.mid(colon + 1).chopped(3).trimmed().toDouble() / 1024.0;
    }
    return fields;
}

// Reports once a frame showing legible text has been drawn. After each turn that painted the
// window the probe reads the frame from the window's backing store (the image the server was
// sent) and looks for text: pixels far in brightness from the pixel a few to their left, which a
// gradient never is (light text on the application's dark gradient, dark text on the bare
// window's plain background). Text is visible once it stands an eighth of the range off its background
// (the application's content fades in: its first frames hold faint text) and
// legible at half the range. Prints the milliseconds since the parent launched this process to
// the first paint of anything, to the first frame with visible text and to the first with legible
// text, the peak resident memory, the processor time used so far (on a busy machine the wall time
// mostly measures the others' load) and the shared objects mapped, and ends the process at once,
// so no tear-down is counted.
class ContentFrameProbe : public QObject {
public:
    explicit ContentFrameProbe(QWidget* window) : _window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _checkPending) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != _window) return false;
        if (_firstPaintMs < 0) _firstPaintMs = msSinceLaunch();
        _checkPending = true;
        QTimer::singleShot(0, this, [this] {
            _checkPending = false;
            const double frameMs = msSinceLaunch();
            const int contrast = frameTextContrast();
            if (contrast >= kVisibleContrast && _visibleMs < 0) _visibleMs = frameMs;
            if (contrast >= kLegibleContrast) report(frameMs);
        });
        return false;
    }

private:
    static constexpr int kTextPixels = 24; // on every second row: a short word
    static constexpr int kTextStep = 3;    // wider than a stroke, far narrower than any gradient
    static constexpr int kVisibleContrast = 32;
    static constexpr int kLegibleContrast = 128;

    // The contrast that at least kTextPixels samples of the frame reach against the pixel
    // kTextStep to their left: kLegibleContrast, kVisibleContrast or none (0).
    int frameTextContrast() const {
        QBackingStore* store = _window->backingStore();
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image) return 0;
        const QImage& frame = *static_cast<const QImage*>(device);
        if (frame.isNull() || frame.depth() != 32) return 0;
        const auto luma = [](QRgb pixel) { return (qRed(pixel) * 11 + qGreen(pixel) * 16 + qBlue(pixel) * 5) / 32; };
        int visible = 0, legible = 0;
        for (int y = 0; y < frame.height(); y += 2) {
            const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = kTextStep; x < frame.width(); ++x) {
                const int difference = std::abs(luma(line[x]) - luma(line[x - kTextStep]));
                if (difference > kLegibleContrast && ++legible >= kTextPixels) return kLegibleContrast;
                if (difference > kVisibleContrast) ++visible;
            }
        }
        return visible >= kTextPixels ? kVisibleContrast : 0;
    }

    void report(double legibleMs) const {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.3f %.3f %.3f %.3f %.3f %d\n", _firstPaintMs, _visibleMs < 0 ? legibleMs : _visibleMs, legibleMs,
                    double(usage.ru_maxrss) / 1024.0, processCpuMs(), mappedLibraries());
        std::fflush(stdout);
        _exit(0);
    }

    QWidget* _window;
    double _firstPaintMs = -1;
    double _visibleMs = -1;
    bool _checkPending = false;
};

// From the window's first paint on, measures the event loop's turns for some seconds, then prints
// the longest by the wall clock and by the loop thread's processor time (ms) and ends the process.
class TurnsAfterFirstPaint : public QObject {
public:
    TurnsAfterFirstPaint(QWidget* window, int seconds) : _window(window), _seconds(seconds) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _started) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->window() != _window) return false;
        _started = true;
        // From the turn after the first paint's: the start-up bench times the turns up to it.
        QTimer::singleShot(0, this, [this] {
            _probe.start();
            QTimer::singleShot(std::chrono::seconds(_seconds), this, [this] {
                std::printf("%.3f %.3f\n", _probe.longestWallMs(), _probe.longestCpuMs());
                std::fflush(stdout);
                _exit(0);
            });
        });
        return false;
    }

private:
    QWidget* _window;
    int _seconds;
    bool _started = false;
    TurnProbe _probe;
};

// Whether OpenSSL is mapped into the process: what loading Qt's TLS backend brings in.
bool tlsLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libssl.so");
}

// Some time after the start, prints where the resident memory is: resident, anonymous, file-backed
// and shared-memory resident (smaps_rollup), the heap malloc holds in use and free, in MB, and
// whether TLS was loaded (1 or 0). Then ends the process.
void reportResidentLater(int seconds) {
    QTimer::singleShot(std::chrono::seconds(seconds), [] {
        const std::map<QByteArray, double> status = procFieldsMb("/proc/self/status");
        std::map<QByteArray, double> rollup = procFieldsMb("/proc/self/smaps_rollup");
        const struct mallinfo2 heap = mallinfo2();
        const auto field = [](const std::map<QByteArray, double>& fields, const char* name) {
            const auto found = fields.find(name);
            return found == fields.end() ? -1.0 : found->second;
        };
        std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %d\n", field(status, "VmRSS"), field(status, "RssAnon"),
                    field(status, "RssFile"), field(status, "RssShmem"), double(heap.uordblks + heap.hblkhd) / 1048576.0,
                    double(heap.fordblks) / 1048576.0, tlsLoaded() ? 1 : 0);
        std::fflush(stdout);
        _exit(0);
    });
}

int runStartUpChild(int argc, char** argv, const char* which) {
    const bool bare = std::strcmp(which, "bare") == 0;
    if (!bare) shareHeapArenas();
    QApplication application(argc, argv);
    const QString modulePath = std::strcmp(which, "baseline") == 0 ? qEnvironmentVariable(kBaselineModuleEnv)
                                                                   : QStringLiteral(KORVO_BENCH_APP_MODULE);
    // As the host does: the fonts are read and the module loads on workers while the window's
    // surface is made ready.
    std::optional<FontDatabaseLoad> fonts;
    std::optional<ModuleLoad> module;
    if (!bare) {
        fonts.emplace();
        module.emplace(modulePath);
    }
    HostWindow window;
    const int residentAfter = qEnvironmentVariableIntValue(kResidentAfterEnv);
    const int turnsFor = qEnvironmentVariableIntValue(kTurnsForEnv);
    ContentFrameProbe probe(&window);
    TurnsAfterFirstPaint turns(&window, turnsFor);
    if (residentAfter > 0) reportResidentLater(residentAfter);
    else if (turnsFor > 0) application.installEventFilter(&turns);
    else application.installEventFilter(&probe);
    if (bare) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QString::fromLatin1(kLabelText)), 0, Qt::AlignCenter);
    } else {
        prepareWindowSurface(window);
        QString error;
        const KorvoAppMainFn entry = module->wait(&error);
        if (!entry) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(modulePath), qPrintable(error));
            return 1;
        }
        const QByteArray dataDir = QFileInfo(modulePath).absolutePath().toUtf8();
        const KorvoHostServices services{sizeof(KorvoHostServices), &window, dataDir.constData()};
        const char* const noArguments[] = {nullptr};
        if (entry(0, noArguments, &services) != 0) return 1;
    }
    // As the host does: shown once the first frame is laid out.
    QTimer::singleShot(0, &window, [&window] { showWindowOnce(window); });
    return application.exec();
}

// The environment of a start: the private X server, an empty home so that no user's files are
// read, the launch time.
QProcessEnvironment startUpEnvironment(const QString& home, int residentAfter, int turnsFor) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), startUpDisplay);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), startUpSessionBus);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QString::fromLatin1(kResidentAfterEnv), QString::number(residentAfter));
    environment.insert(QString::fromLatin1(kTurnsForEnv), QString::number(turnsFor));
    environment.insert(QString::fromLatin1(kLaunchedEnv), QString::number(monotonicNs()));
    return environment;
}

void launchStartUpChild(QProcess& child, const char* which, const QString& home, int residentAfter,
                        int turnsFor = 0) {
    child.setProcessEnvironment(startUpEnvironment(home, residentAfter, turnsFor));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    testing_support::endWithParent(child);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kStartUpChildOption) + QString::fromLatin1(which)});
}

// What a child printed, as numbers, or none when it failed or printed another count.
std::optional<std::vector<double>> startUpChildFigures(QProcess& child, int timeoutMs, std::size_t count) {
    if (!child.waitForFinished(timeoutMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    std::vector<double> figures;
    for (const QByteArray& field : child.readAllStandardOutput().trimmed().split(' ')) figures.push_back(field.toDouble());
    if (figures.size() != count) return std::nullopt;
    return figures;
}

struct StartUpFigures {
    double firstPaintMs;
    double contentMs; // visible text
    double legibleMs;
    double peakMb;
    double cpuMs;
    double libraries;
};

std::optional<StartUpFigures> startOnce(const char* which, const QString& home) {
    QProcess child;
    launchStartUpChild(child, which, home, 0);
    const std::optional<std::vector<double>> f = startUpChildFigures(child, 60000, 6);
    if (!f) return std::nullopt;
    return StartUpFigures{f->at(0), f->at(1), f->at(2), f->at(3), f->at(4), f->at(5)};
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double at = q * double(values.size() - 1);
    const std::size_t below = std::size_t(at);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - double(below));
}

double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// The median of a series and its spread: the quartiles' distance, and the least and greatest.
void reportSpread(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name] = median(values);
    state.counters[name + "_iqr"] = quantile(values, 0.75) - quantile(values, 0.25);
    state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
    state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

// The medians of one kind of start.
struct StartUpSeries {
    std::vector<double> firstPaint, content, legible, peak, cpu, libraries;

    void add(const StartUpFigures& figures) {
        firstPaint.push_back(figures.firstPaintMs);
        content.push_back(figures.contentMs);
        legible.push_back(figures.legibleMs);
        peak.push_back(figures.peakMb);
        cpu.push_back(figures.cpuMs);
        libraries.push_back(figures.libraries);
    }
    void report(benchmark::State& state, const std::string& name, const StartUpSeries* bare) const {
        reportSpread(state, name + "_content_ms", content);
        reportSpread(state, name + "_legible_ms", legible);
        state.counters[name + "_first_paint_ms"] = median(firstPaint);
        state.counters[name + "_cpu_ms"] = median(cpu);
        state.counters[name + "_peak_mb"] = median(peak);
        state.counters[name + "_libraries"] = median(libraries);
        if (!bare) return;
        state.counters[name + "_content_ratio"] = median(content) / median(bare->content);
        state.counters[name + "_legible_ratio"] = median(legible) / median(bare->legible);
        state.counters[name + "_cpu_ratio"] = median(cpu) / median(bare->cpu);
    }
};

// The machine's load averages over 1 and 5 minutes, and its processors.
void reportLoad(benchmark::State& state, const std::string& when) {
    double averages[3] = {0, 0, 0};
    if (getloadavg(averages, 3) == 3) {
        state.counters["load1_" + when] = averages[0];
        state.counters["load5_" + when] = averages[1];
    }
    state.counters["processors"] = QThread::idealThreadCount();
}

std::vector<const char*> startUpKinds() {
    std::vector<const char*> kinds = {"bare", "korvo"};
    if (!qEnvironmentVariableIsEmpty(kBaselineModuleEnv)) kinds.push_back("baseline");
    return kinds;
}

} // namespace

// The application's start to its first frame with text against a bare window's with one label,
// both in fresh processes, one of each per iteration (and one of the baseline module when given).
// The time is the application's; the counters give the medians with their spread and their ratios
// to the bare window's, to the first frame with visible text ("content") and with legible text,
// by the wall clock and in processor time, the first paint of anything, the peak memories and the
// shared objects mapped, and the machine's load before and after. Goal: the content ratio within
// 1.2.
static void BM_StartUpToFirstContentFrame(benchmark::State& state) {
    QTemporaryDir home;
    std::vector<const char*> kinds = startUpKinds();
    reportLoad(state, "before");
    // The first start of each lays out the home's folders and warms the file cache: not counted.
    for (const char* kind : kinds) {
        if (!startOnce(kind, home.path())) {
            state.SkipWithError("a start-up child failed");
            return;
        }
    }
    std::map<std::string, StartUpSeries> series;
    for (auto _ : state) {
        for (const char* kind : kinds) {
            const std::optional<StartUpFigures> figures = startOnce(kind, home.path());
            if (!figures) {
                state.SkipWithError("a start-up child failed");
                return;
            }
            series[kind].add(*figures);
            if (std::strcmp(kind, "korvo") == 0) state.SetIterationTime(figures->contentMs / 1e3);
        }
        // Each kind takes each place in the order in turn: the first start after another one
        // waits longer on a loaded machine.
        std::rotate(kinds.begin(), kinds.begin() + 1, kinds.end());
    }
    reportLoad(state, "after");
    for (const auto& [kind, figures] : series)
        figures.report(state, kind, kind == "bare" ? nullptr : &series.at("bare"));
}
BENCHMARK(BM_StartUpToFirstContentFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The resident memory some time after the start (60 s unless --resident-after says otherwise),
// the application's against the bare window's: three starts of each kept running side by side,
// then read together. The counters give the medians in MB: resident ("rss"), of it anonymous and
// file-backed, and the heap malloc holds in use and free; "tls_loaded" is 1 when OpenSSL was
// mapped by then (scripts/measure-offline-memory.sh runs this with no resolver and no network).
// Goal: the resident ratio within 1.3.
static void BM_ResidentMemoryAfterStart(benchmark::State& state) {
    constexpr int kStartsOfEach = 3;
    QTemporaryDir home;
    const std::vector<const char*> kinds = startUpKinds();
    reportLoad(state, "before");
    std::map<std::string, std::vector<std::vector<double>>> figures;
    for (auto _ : state) {
        std::vector<std::pair<const char*, std::unique_ptr<QProcess>>> children;
        for (int i = 0; i < kStartsOfEach; ++i)
            for (const char* kind : kinds) {
                children.emplace_back(kind, std::make_unique<QProcess>());
                launchStartUpChild(*children.back().second, kind, home.path(), startUpResidentAfterSeconds);
            }
        for (auto& [kind, child] : children) {
            const auto read = startUpChildFigures(*child, (startUpResidentAfterSeconds + 60) * 1000, 7);
            if (!read) {
                state.SkipWithError("a start-up child failed");
                return;
            }
            figures[kind].push_back(*read);
        }
    }
    reportLoad(state, "after");
    const char* const names[] = {"rss_mb",       "anon_mb",      "file_mb",   "shmem_mb",
                                 "heap_used_mb", "heap_free_mb", "tls_loaded"};
    std::map<std::string, double> rss;
    for (const auto& [kind, rows] : figures) {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            std::vector<double> column;
            for (const std::vector<double>& row : rows) column.push_back(row[i]);
            state.counters[kind + "_" + names[i]] = median(column);
            if (i == 0) rss[kind] = median(column);
        }
    }
    for (const auto& [kind, mb] : rss)
        if (kind != "bare") state.counters[kind + "_rss_ratio"] = mb / rss.at("bare");
    state.counters["after_s"] = startUpResidentAfterSeconds;
}
BENCHMARK(BM_ResidentMemoryAfterStart)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The application's longest event-loop turn in the first seconds after its first paint (20 s unless
// --turns-for says otherwise: the welcome screen, the services' start, the connection screen and its
// first searches), each start in a fresh process, by the wall clock and by the loop thread's
// processor time. The counters give the worst and the median of the starts in ms, and the load.
// Goal: under 16 ms of processor time. KORVO_LOG_TURNS_MS set for this program reaches the starts,
// which then log what ran in each long turn.
static void longestTurnsAfterStart(benchmark::State& state, const std::function<bool(const QString& home)>& prepare) {
    QTemporaryDir home;
    reportLoad(state, "before");
    // As above: the first start lays out the home's folders.
    if (!startOnce("korvo", home.path())) {
        state.SkipWithError("a start-up child failed");
        return;
    }
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        if (prepare && !prepare(home.path())) {
            state.SkipWithError("the home could not be prepared");
            return;
        }
        QProcess child;
        launchStartUpChild(child, "korvo", home.path(), 0, startUpTurnsForSeconds);
        const auto read = startUpChildFigures(child, (startUpTurnsForSeconds + 60) * 1000, 2);
        if (!read) {
            state.SkipWithError("a start-up child failed");
            return;
        }
        wall.push_back(read->at(0));
        cpu.push_back(read->at(1));
    }
    reportLoad(state, "after");
    state.counters["longest_turn_ms"] = *std::max_element(wall.begin(), wall.end());
    state.counters["longest_turn_median_ms"] = median(wall);
    state.counters["longest_turn_cpu_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["longest_turn_cpu_median_ms"] = median(cpu);
    state.counters["turns_for_s"] = startUpTurnsForSeconds;
}

static void BM_StartUpLongestTurn(benchmark::State& state) { longestTurnsAfterStart(state, {}); }
BENCHMARK(BM_StartUpLongestTurn)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

// The same over a preferences file grown to 10 MB by one runaway value, put back before each start
// (a start refuses the value, and its first save writes the file without it): the file is read off
// the event loop, so the longest turn stays that of an ordinary start.
static void BM_StartUpLongestTurnOverALargePreferencesFile(benchmark::State& state) {
    const QByteArray large = "{\"version\": 1, \"values\": {\"runaway\": {\"type\": \"string\", \"value\": \"" +
                             QByteArray(10 * 1024 * 1024, 'x') + "\"}}}";
    int refused = 0;
    longestTurnsAfterStart(state, [&large, &refused](const QString& home) {
        // Where a start reads it: the application's data folder, named after this program.
        const QDir folder(QDir(home).filePath(QStringLiteral(".local/share/") + QCoreApplication::applicationName()));
        if (!folder.mkpath(QStringLiteral("."))) return false;
        // The start before read the file: it kept the file as it was beside the one it saved.
        if (folder.exists(QStringLiteral("preferences.json.corrupt"))) ++refused;
        for (const QString& kept : folder.entryList({QStringLiteral("preferences.json*")}))
            QFile::remove(folder.filePath(kept));
        QFile file(folder.filePath(QStringLiteral("preferences.json")));
        return file.open(QIODevice::WriteOnly) && file.write(large) == large.size();
    });
    state.counters["starts_that_refused_the_value"] = refused;
}
BENCHMARK(BM_StartUpLongestTurnOverALargePreferencesFile)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

namespace {

// A private X server for the starts; stopped with this program. The display's number is what the
// server writes on its standard output once it accepts connections.
std::unique_ptr<QProcess> startPrivateXServer() {
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::SeparateChannels);
    testing_support::endWithParent(*server);
    server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    if (!server->waitForStarted(10000)) return nullptr;
    QByteArray number;
    while (!number.contains('\n') && server->waitForReadyRead(10000)) number += server->readAllStandardOutput();
    if (!number.contains('\n')) {
        server->kill();
        server->waitForFinished(5000);
        return nullptr;
    }
    startUpDisplay = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return server;
}

// A private session bus for the starts, as a desktop session has one (without it each start would
// spawn a bus of its own); stopped with this program.
std::unique_ptr<QProcess> startPrivateSessionBus() {
    auto bus = std::make_unique<QProcess>();
    bus->setProcessChannelMode(QProcess::SeparateChannels);
    testing_support::endWithParent(*bus);
    bus->start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus->waitForStarted(10000)) return nullptr;
    QByteArray address;
    while (!address.contains('\n') && bus->waitForReadyRead(10000))
        address += bus->readAllStandardOutput();
    if (!address.contains('\n')) {
        bus->kill();
        bus->waitForFinished(5000);
        return nullptr;
    }
    startUpSessionBus = QString::fromLatin1(address.trimmed());
    return bus;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t length = std::strlen(kStartUpChildOption);
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], kStartUpChildOption, length) == 0)
            return runStartUpChild(argc, argv, argv[i] + length);
        if (std::strncmp(argv[i], kResidentAfterOption, std::strlen(kResidentAfterOption)) == 0)
            startUpResidentAfterSeconds = std::max(1, std::atoi(argv[i] + std::strlen(kResidentAfterOption)));
        else if (std::strncmp(argv[i], kTurnsForOption, std::strlen(kTurnsForOption)) == 0)
            startUpTurnsForSeconds = std::max(1, std::atoi(argv[i] + std::strlen(kTurnsForOption)));
        else
            arguments.push_back(argv[i]);
    }
    int remaining = int(arguments.size());
    QCoreApplication application(remaining, arguments.data());
    const std::unique_ptr<QProcess> xServer = startPrivateXServer();
    if (!xServer) {
        std::fprintf(stderr, "korvo_startup_bench: cannot start Xvfb (install xvfb)\n");
        return 1;
    }
    const std::unique_ptr<QProcess> sessionBus = startPrivateSessionBus();
    if (!sessionBus) {
        std::fprintf(stderr, "korvo_startup_bench: cannot start dbus-daemon (install dbus)\n");
        return 1;
    }
    ::benchmark::Initialize(&remaining, arguments.data());
    if (::benchmark::ReportUnrecognizedArguments(remaining, arguments.data())) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    sessionBus->terminate();
    sessionBus->waitForFinished(5000);
    xServer->terminate();
    xServer->waitForFinished(5000);
    return 0;
}
