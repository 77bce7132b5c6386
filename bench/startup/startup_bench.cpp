// Start-up to the first painted frame, each start in a fresh process: the application as its host
// starts it (the module loaded from the build's data folder, its entry called with the host's
// window) against a bare Qt widgets window of the same size, alternating in one run. The program
// starts itself again with --startup-child=bare or --startup-child=korvo for each measured start.

#include "host/host_services.h"
#include "host/host_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr char kStartUpChildOption[] = "--startup-child=";
constexpr char kLaunchedEnv[] = "KORVO_BENCH_LAUNCHED_NS";

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Reports once the first paint of the window has run: the next turn of the event loop comes after
// the paint and its flush. Prints the milliseconds since the parent launched this process, the
// peak resident memory and the processor time used so far (on a busy machine the wall time
// mostly measures the others' load), and ends the process at once, so no tear-down is counted.
class FirstPaintProbe : public QObject {
public:
    explicit FirstPaintProbe(QWidget* window) : _window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!_seen && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == _window) {
                _seen = true;
                QTimer::singleShot(0, [] { report(); });
            }
        }
        return false;
    }

private:
    static void report() {
        const qint64 launched = qgetenv(kLaunchedEnv).toLongLong();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                             double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        std::printf("%.3f %.3f %.3f\n", double(monotonicNs() - launched) / 1e6, double(usage.ru_maxrss) / 1024.0,
                    cpuMs);
        std::fflush(stdout);
        _exit(0);
    }

    QWidget* _window;
    bool _seen = false;
};

int runStartUpChild(int argc, char** argv, const char* which) {
    QApplication application(argc, argv);
    const bool korvo = std::strcmp(which, "korvo") == 0;
    HostWindow window;
    FirstPaintProbe probe(&window);
    application.installEventFilter(&probe);
    QLibrary module(QStringLiteral(KORVO_BENCH_APP_MODULE));
    if (korvo) {
        if (!module.load()) {
            std::fprintf(stderr, "cannot load %s: %s\n", KORVO_BENCH_APP_MODULE, qPrintable(module.errorString()));
            return 1;
        }
        auto entry = reinterpret_cast<KorvoAppMainFn>(module.resolve(KORVO_APP_ENTRY_NAME));
        const QByteArray dataDir = QFileInfo(QStringLiteral(KORVO_BENCH_APP_MODULE)).absolutePath().toUtf8();
        const KorvoHostServices services{sizeof(KorvoHostServices), &window, dataDir.constData()};
        const char* const noArguments[] = {nullptr};
        if (!entry || entry(0, noArguments, &services) != 0) return 1;
    }
    // As the host does: shown once the first frame is laid out.
    QTimer::singleShot(0, &window, [&window] { window.show(); });
    return application.exec();
}

struct StartUpFigures {
    double firstPaintMs;
    double peakMb;
    double cpuMs;
};

// One start in a fresh process, with its own empty home so that no user's files are read.
std::optional<StartUpFigures> startOnce(const char* which, const QString& home) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    environment.insert(QString::fromLatin1(kLaunchedEnv), QString::number(monotonicNs()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kStartUpChildOption) + QString::fromLatin1(which)});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(5000);
        return std::nullopt;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 3) return std::nullopt;
    return StartUpFigures{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

// The application's start to its first painted frame against a bare widgets window's, both in
// fresh processes, one of each per iteration. The time is the application's; the counters give
// both medians and their ratio, by the wall clock and in processor time, and both peak memories.
// Goal: the ratio within 1.2.
static void BM_StartUpToFirstPaint(benchmark::State& state) {
    QTemporaryDir home;
    // The first start of each lays out the home's folders and warms the file cache: not counted.
    if (!startOnce("bare", home.path()) || !startOnce("korvo", home.path())) {
        state.SkipWithError("a start-up child failed");
        return;
    }
    std::vector<double> bare, korvo, barePeak, korvoPeak, bareCpu, korvoCpu;
    for (auto _ : state) {
        const std::optional<StartUpFigures> plain = startOnce("bare", home.path());
        const std::optional<StartUpFigures> application = startOnce("korvo", home.path());
        if (!plain || !application) {
            state.SkipWithError("a start-up child failed");
            return;
        }
        bare.push_back(plain->firstPaintMs);
        korvo.push_back(application->firstPaintMs);
        barePeak.push_back(plain->peakMb);
        korvoPeak.push_back(application->peakMb);
        bareCpu.push_back(plain->cpuMs);
        korvoCpu.push_back(application->cpuMs);
        state.SetIterationTime(application->firstPaintMs / 1e3);
    }
    state.counters["bare_ms"] = median(bare);
    state.counters["korvo_ms"] = median(korvo);
    state.counters["ratio"] = median(korvo) / median(bare);
    state.counters["bare_peak_mb"] = median(barePeak);
    state.counters["korvo_peak_mb"] = median(korvoPeak);
    state.counters["bare_cpu_ms"] = median(bareCpu);
    state.counters["korvo_cpu_ms"] = median(korvoCpu);
    state.counters["cpu_ratio"] = median(korvoCpu) / median(bareCpu);
}
BENCHMARK(BM_StartUpToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv) {
    const std::size_t length = std::strlen(kStartUpChildOption);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kStartUpChildOption, length) == 0) return runStartUpChild(argc, argv, argv[i] + length);
    }
    QCoreApplication application(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
