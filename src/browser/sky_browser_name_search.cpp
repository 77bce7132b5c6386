// The sky browser's name search over the catalogues it has loaded and the NGC/IC index.
#include "browser/sky_browser_state.h"

#include "accounts/account_exception.h"
#include "astronomy/catalogue_to_date.h"
#include "astronomy/ephemeris_calculator.h"
#include "astronomy/sky_coord_parse.h"
#include "astronomy/sky_list.h"
#include "astronomy/time_scales.h"
#include "browser/sky_browser_formats.h"
#include "catalogues/constellations.h"
#include "platform/async.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

void SkyBrowserState::openSearch() {
    _searchText.clear();
    _searchResults.clear();
    _screen = SkyBrowserScreen::search;
    _notify();
    _clearPreview();
    _ensureNgcIcSearch();
}

QCoro::Task<> SkyBrowserState::_ensureNgcIcSearch() {
    if (_services->ngcIcEntries() || _loadingNgcIc) co_return;
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    _loadingNgcIc = true;
    _notify();
    co_await services->loadNgcIc();
    if (!alive) co_return;
    _loadingNgcIc = false;
    _searchSourcesStale = true;
    if (_screen == SkyBrowserScreen::search) _runSearch();
    _notify();
}

namespace {

// The NGC/IC index is built once per process, so its prepared texts are kept beside it.
struct SkyBrowserPreparedIndex {
    std::weak_ptr<const QList<DsoCatalogueEntry>> index;
    SkyBrowserSearch::CandidateList candidates;
};

SkyBrowserPreparedIndex& skyBrowserPreparedIndex() {
    static SkyBrowserPreparedIndex prepared;
    return prepared;
}

} // namespace

QCoro::Task<> SkyBrowserState::_refreshSearchSources() {
    SkyBrowserSearchSources sources;
    sources.catalogues = _catalogues;
    sources.ngcIc = _services->ngcIcEntries();
    sources.brightStars = _brightStars;
    sources.doubleStars = _doubleStars;
    sources.variableStars = _variableStars;
    sources.doubleStarIds = _doubleStarIds;
    sources.variableStarIds = _variableStarIds;
    sources.constellations = _constellationCentres;
    _searchSourcesStale = false;
    const int generation = ++_searchGeneration;
    _preparingSearch = true;
    SkyBrowserPreparedIndex& kept = skyBrowserPreparedIndex();
    SkyBrowserSearch::CandidateList ngcIc =
        sources.ngcIc && kept.index.lock() == sources.ngcIc ? kept.candidates : SkyBrowserSearch::CandidateList();
    AliveGuard alive(this);
    // Squashing every catalogue's texts takes far longer than one turn of the event loop. The list
    // comes back through a holder, not as the future's result: a future outlives this coroutine in
    // its watcher, and a list it held last would be freed on the event loop, which takes some ten
    // milliseconds.
    auto made = std::make_shared<std::shared_ptr<const SkyBrowserSearch::Prepared>>();
    QFuture<void> work = QtConcurrent::run([sources, ngcIc, made] { *made = SkyBrowserSearch::prepare(sources, ngcIc); });
    co_await work;
    std::shared_ptr<const SkyBrowserSearch::Prepared> prepared = std::exchange(*made, nullptr);
    if (prepared && sources.ngcIc && prepared->ngcIc) {
        kept.index = sources.ngcIc;
        kept.candidates = prepared->ngcIc;
    }
    if (!alive || generation != _searchGeneration) {
        SkyBrowserSearch::release(std::move(prepared));
        co_return;
    }
    _search.setPrepared(std::move(prepared));
    _preparingSearch = false;
    if (_screen == SkyBrowserScreen::search) {
        _searchResults = _search.run(_searchText);
        _notify();
    }
}

void SkyBrowserState::setSearchText(const QString& text) {
    _searchText = text;
    _runSearch();
    _notify();
}

void SkyBrowserState::_runSearch() {
    if (_searchSourcesStale) _refreshSearchSources();
    _searchResults = _search.run(_searchText);
}
