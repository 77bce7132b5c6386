#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"
#include "platform/assets.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/catalogue_services_reset.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_family_services.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"
#include "catalogues/web_catalog_loader.h"

#include "bench_child.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

QString assetText(const char* file) { return *AssetReader::readText(QStringLiteral("assets/database/") + file); }

void resetCatalogues() { resetCatalogueServicesForTests(); }

template <typename T>
QCoro::Task<> markDone(QCoro::Task<T> task, std::shared_ptr<int> pending) {
    co_await std::move(task);
    --*pending;
}

// Runs the event loop until done() holds, sleeping until each next event (a worker's result).
void waitFor(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A fresh process's first load of every catalogue the application reads at start; prints the time
// to all ready and the longest event-loop turn, in ms. A 1 ms ticker measures the turns: the gap
// between two ticks less the interval is how long one step of the loads held the loop.
int loadEveryCatalogueOnce() {
    constexpr int kTickMs = 1;
    double longestTurn = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(kTickMs);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestTurn = std::max(longestTurn, sinceTick.nsecsElapsed() / 1e6 - kTickMs);
        sinceTick.restart();
    });

    QElapsedTimer elapsed;
    elapsed.start();
    sinceTick.start();
    ticker.start();
    auto pending = std::make_shared<int>(5);
    markDone(BrightStarDataService::instance().loadBrightStars(), pending);
    markDone(ConstellationLinesDataService::instance().loadLines(), pending);
    markDone(StarKindDataService::instance().load(), pending);
    markDone(DsoCatalogueDataService::instance().loadCatalogues(), pending);
    markDone(NgcIcSearchService::instance().load(), pending);
    // The Messier and galaxy loads start with their services and are watched through their flags.
    MessierDataService& messier = MessierDataService::instance();
    NGCGalaxyDataService& ngcGalaxies = NGCGalaxyDataService::instance();
    ICGalaxyDataService& icGalaxies = ICGalaxyDataService::instance();
    waitFor([&] { return *pending == 0 && !messier.isLoading() && !ngcGalaxies.isLoading() && !icGalaxies.isLoading(); });
    std::printf("%.3f %.3f\n", elapsed.nsecsElapsed() / 1e6, longestTurn);
    return 0;
}
const bool kLoadEveryCatalogueOnce = registerBenchChild("load-every-catalogue", loadEveryCatalogueOnce);

} // namespace

// Start-up: every catalogue the application reads at once, each iteration in a fresh process, as
// at the application's start (a process's first load is markedly slower than a repeat). Goal: all
// ready in under 300 ms. "longest_turn_ms" is the longest the event loop was held by one step.
static void BM_LoadEveryCatalogueCold(benchmark::State& state) {
    double longestTurn = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> measured = runBenchChild("load-every-catalogue");
        const QList<QByteArray> fields = measured ? measured->trimmed().split(' ') : QList<QByteArray>();
        if (fields.size() != 2) {
            state.SkipWithError("the loading process failed");
            break;
        }
        state.SetIterationTime(fields[0].toDouble() / 1000.0);
        longestTurn = std::max(longestTurn, fields[1].toDouble());
    }
    state.counters["longest_turn_ms"] = longestTurn;
}
BENCHMARK(BM_LoadEveryCatalogueCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The event-loop share of the bright-star load: building and sorting the records.
static void BM_BrightStarRecords(benchmark::State& state) {
    const QJsonArray rows = decodeCatalogueJson(assetText("bright_stars.json")).array();
    for (auto _ : state) {
        QList<BrightStar> stars;
        stars.reserve(rows.size());
        for (const QJsonValue& row : rows) stars.append(BrightStar::fromJson(row.toObject()));
        std::stable_sort(stars.begin(), stars.end(), [](const BrightStar& a, const BrightStar& b) { return a.mag() < b.mag(); });
        benchmark::DoNotOptimize(stars.data());
    }
}
BENCHMARK(BM_BrightStarRecords)->Unit(benchmark::kMillisecond);

// The deep-sky catalogue file is decoded and grouped in one event-loop turn.
static void BM_DsoCataloguesDecodeAndGroup(benchmark::State& state) {
    const QString text = assetText("dso_catalogues.json");
    for (auto _ : state) benchmark::DoNotOptimize(DsoCatalogueDataService::groupRows(decodeCatalogueJson(text)));
}
BENCHMARK(BM_DsoCataloguesDecodeAndGroup)->Unit(benchmark::kMillisecond);

static void BM_MessierDecode(benchmark::State& state) {
    const QString text = assetText("messier_objects.json");
    for (auto _ : state) {
        QList<MessierCatalogue> objects;
        for (const QJsonValue& row : decodeCatalogueJson(text).array()) objects.append(MessierCatalogue::fromJson(row.toObject()));
        benchmark::DoNotOptimize(objects.data());
    }
}
BENCHMARK(BM_MessierDecode)->Unit(benchmark::kMicrosecond);

// Building the NGC/IC index from both texts, as its one event-loop turn does.
static void BM_NgcIcIndexBuild(benchmark::State& state) {
    const QString ngc = assetText("ngc_objects.json");
    const QString ic = assetText("ic_objects.json");
    for (auto _ : state) {
        QList<DsoCatalogueEntry> entries = parseOpenNgcCatalog(ngc, DsoCatalogue::ngc);
        entries.append(parseOpenNgcCatalog(ic, DsoCatalogue::ic));
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_NgcIcIndexBuild)->Unit(benchmark::kMillisecond);

// A lookup that walks the whole index without a match, the slowest case. Goal: under 1 ms.
static void BM_NgcIcFindByNameMiss(benchmark::State& state) {
    resetCatalogues();
    NgcIcSearchService& service = NgcIcSearchService::instance();
    service.load();
    waitFor([&] { return static_cast<bool>(service.entries()); });
    for (auto _ : state) benchmark::DoNotOptimize(service.findByName(QStringLiteral("NGC 99999")));
    resetCatalogues();
}
BENCHMARK(BM_NgcIcFindByNameMiss)->Unit(benchmark::kMicrosecond);
