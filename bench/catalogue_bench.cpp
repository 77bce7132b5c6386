#include "catalogues/bright_star.h"
#include "catalogues/messier_catalogue.h"
#include "platform/assets.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/catalogue_services_reset.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_family_services.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"
#include "catalogues/web_catalog_loader.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "turn_probe.h"

#include <algorithm>
#include <memory>

namespace {

QString assetText(const char* file) { return *AssetReader::readText(QStringLiteral("assets/database/") + file); }

void resetCatalogues() { resetCatalogueServicesForTests(); }

template <typename T>
QCoro::Task<> markDone(QCoro::Task<T> task, std::shared_ptr<int> pending) {
    co_await std::move(task);
    --*pending;
}

} // namespace

// Start-up: every catalogue the application reads at once, from a cold loader, as at process
// start. Goal: all ready in under 300 ms, and no event-loop turn over 16 ms ("longest_turn_ms" by
// the wall clock, "longest_turn_cpu_ms" by the loop thread's own CPU time, which a busy machine
// does not inflate).
static void BM_LoadEveryCatalogueCold(benchmark::State& state) {
    TurnProbe probe;
    for (auto _ : state) {
        resetCatalogues();
        probe.start();
        auto pending = std::make_shared<int>(7);
        markDone(BrightStarDataService::instance().loadBrightStars(), pending);
        markDone(ConstellationLinesDataService::instance().loadLines(), pending);
        markDone(StarKindDataService::instance().load(), pending);
        markDone(DsoCatalogueDataService::instance().loadCatalogues(), pending);
        markDone(NgcIcSearchService::instance().load(), pending);
        MessierDataService& messier = MessierDataService::instance();
        NGCGalaxyDataService& ngcGalaxies = NGCGalaxyDataService::instance();
        ICGalaxyDataService& icGalaxies = ICGalaxyDataService::instance();
        *pending -= 2;  // the Messier and galaxy loads are watched through their loading flags
        while (*pending > 0 || messier.isLoading() || ngcGalaxies.isLoading() || icGalaxies.isLoading() ||
               catalogueWorkInFlight() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
    }
    state.counters["longest_turn_ms"] = probe.longestWallMs();
    state.counters["longest_turn_cpu_ms"] = probe.longestCpuMs();
    resetCatalogues();
}
BENCHMARK(BM_LoadEveryCatalogueCold)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    while (!service.entries()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (auto _ : state) benchmark::DoNotOptimize(service.findByName(QStringLiteral("NGC 99999")));
    resetCatalogues();
}
BENCHMARK(BM_NgcIcFindByNameMiss)->Unit(benchmark::kMicrosecond);
