#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"
#include "platform/assets.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/catalogue_services_reset.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/constellations.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_family_services.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"
#include "catalogues/web_catalog_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include "bench_child.h"
#include "turn_probe.h"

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
void waitForCatalogueBench(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Starts every load the application starts at once and runs the loop until all are ready.
void loadEveryCatalogueNow() {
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
    waitForCatalogueBench([&] {
        return *pending == 0 && !messier.isLoading() && !ngcGalaxies.isLoading() && !icGalaxies.isLoading() &&
               catalogueWorkInFlight() == 0;
    });
}

// A fresh process's first load of every catalogue; prints the time to all ready, in ms.
int loadEveryCatalogueOnce() {
    QElapsedTimer elapsed;
    elapsed.start();
    loadEveryCatalogueNow();
    std::printf("%.3f\n", double(elapsed.nsecsElapsed()) / 1e6);
    return 0;
}
const bool kLoadEveryCatalogueOnce = registerBenchChild("load-every-catalogue", loadEveryCatalogueOnce);

// The same load under the turn probe; prints its longest turn by wall clock and by CPU time, in ms.
int loadEveryCatalogueOnceProbed() {
    TurnProbe probe;
    probe.start();
    loadEveryCatalogueNow();
    probe.stop();
    std::printf("%.3f %.3f\n", probe.longestWallMs(), probe.longestCpuMs());
    return 0;
}
const bool kLoadEveryCatalogueOnceProbed =
    registerBenchChild("load-every-catalogue-turns", loadEveryCatalogueOnceProbed);

} // namespace

// Start-up: every catalogue the application reads at once, each iteration in a fresh process, as
// at the application's start (a process's first load is markedly slower than a repeat). Goal: all
// ready in under 300 ms. The total is measured without the turn probe, whose zero timer keeps the
// loop thread busy and takes CPU from the workers; the turns are measured in fresh processes of
// their own.
static void BM_LoadEveryCatalogueCold(benchmark::State& state) {
    for (auto _ : state) {
        const std::optional<QList<double>> measured = runBenchChildFigures("load-every-catalogue", 1);
        if (!measured) {
            state.SkipWithError("the loading process failed");
            break;
        }
        state.SetIterationTime(measured->at(0) / 1000.0);
    }
}
BENCHMARK(BM_LoadEveryCatalogueCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The longest event-loop turn of the same fresh-process load, no turn over 16 ms:
// "longest_turn_ms" by the wall clock, "longest_turn_cpu_ms" by the loop thread's own CPU time,
// which a busy machine does not inflate. Its time is not the load's.
static void BM_LoadEveryCatalogueColdLongestTurn(benchmark::State& state) {
    reportWorstTurnOfFreshProcesses(state, "load-every-catalogue-turns");
}
BENCHMARK(BM_LoadEveryCatalogueColdLongestTurn)->Unit(benchmark::kMillisecond)->Iterations(5);

// The bright-star records: building and sorting them (on a worker).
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

// The brightest star of each constellation over the whole bright-star catalogue (built on a
// worker, once per list).
static void BM_BrightestStarPerConstellation(benchmark::State& state) {
    QList<BrightStar> stars;
    for (const QJsonValue& row : decodeCatalogueJson(assetText("bright_stars.json")).array())
        stars.append(BrightStar::fromJson(row.toObject()));
    for (auto _ : state) benchmark::DoNotOptimize(brightestStarPerConstellation(stars));
}
BENCHMARK(BM_BrightestStarPerConstellation)->Unit(benchmark::kMillisecond);

// Decoding and grouping the deep-sky catalogue file (on a worker).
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

// Building the NGC/IC index from both texts (on a worker).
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
    waitForCatalogueBench([&] { return static_cast<bool>(service.entries()); });
    for (auto _ : state) benchmark::DoNotOptimize(service.findByName(QStringLiteral("NGC 99999")));
    resetCatalogues();
}
BENCHMARK(BM_NgcIcFindByNameMiss)->Unit(benchmark::kMicrosecond);
