/*
 * Holds the sky browser's state: the open screen, what is selected on it, and the catalogues, star
 * lists and visible rows behind it. start() sets off three independent loads; each stores its
 * data, marks the search sources stale and rebuilds the open screen if that depends on it. Opening
 * a list filters and sorts it for the current place and sidereal time, which _cacheLst remembers
 * while the clock runs on. Selecting an object computes rise and set, notifies, sends the preview
 * and starts the portrait load. Coroutines are not awaited, so after a wait they test that the
 * browser still lives.
 */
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

namespace {

// Matches the full name exactly, case included. A name outside the table gives nullopt, which
// leaves starsForConstellation with an empty list.
std::optional<QString> skyBrowserAbbreviationOf(const QString& name) {
    for (const ConstellationAbbreviation& row : constellationAbbreviations()) {
        if (row.name == name) return row.abbreviation.toString();
    }
    return std::nullopt;
}

// Sorts its own copy, brightest first, since a lower magnitude is a brighter star: -1.4 comes
// before 0.5. The sort is stable, so equal magnitudes keep the order they came in.
QList<BrightStar> skyBrowserByMagnitude(QList<BrightStar> stars) {
    std::stable_sort(stars.begin(), stars.end(), [](const BrightStar& a, const BrightStar& b) { return a.mag() < b.mag(); });
    return stars;
}

// The sky-list rule with each hour angle computed once, east to west; ties keep the list's order.
template <typename T, typename RaOf, typename DecOf>
QList<T> skyBrowserVisible(const QList<T>& items, double latitude, double lst, const CatalogueToDate& toDate,
                           RaOf raOf, DecOf decOf) {
    // Pointers spare copying whole entries while sorting. They point into items, which must stay
    // unchanged until the copies are made below.
    QList<std::pair<double, const T*>> keyed;
    for (const T& item : items) {
        // The catalogue position is brought to the date first, so the visibility test and the hour
        // angle both use the same present place.
        const RaDec place = toDate(raOf(item), decOf(item));
        if (isOnSkyList(place.decDeg, latitude, lst, place.raHours))
            keyed.append({reducedHourAngle(lst, place.raHours), &item});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<T> visible;
    visible.reserve(keyed.size());
    for (const auto& [ha, item] : keyed) visible.append(*item);
    return visible;
}

// The star lists the browser offers, picked from the catalogue's stars and the double and variable
// star ids. Pure: run on a worker on copies, as picking them from five thousand stars took several
// milliseconds of the event loop.
struct SkyBrowserStarLists {
    // nakedEye keeps the catalogue's order; the other two are brightest first.
    QList<BrightStar> nakedEye, doubles, variables;
    QSet<qint64> doubleIds, variableIds;
};

// kinds may be null: the naked-eye list is filled all the same, and the doubles, the variables and
// their id sets stay empty.
SkyBrowserStarLists skyBrowserPickStarLists(const QList<BrightStar>& all, const StarKinds& kinds) {
    SkyBrowserStarLists lists;
    for (const BrightStar& star : all) {
        if (star.mag() <= 6) lists.nakedEye << star; // a NaN magnitude fails the test
    }
    if (kinds) {
        // Points into all, so it may not outlive that list. Of two stars with the same id the
        // later one is kept.
        QHash<qint64, const BrightStar*> byId;
        for (const BrightStar& star : all) byId.insert(star.starId(), &star);
        auto pick = [&](const QSet<qint64>& ids) {
            // With the ids in order, the stable magnitude sort breaks ties by id, the same on each
            // run: ids 9 and 4 of equal magnitude come out as 4, 9.
            QList<qint64> sortedIds(ids.begin(), ids.end());
            std::sort(sortedIds.begin(), sortedIds.end()); // a set has no order of its own
            QList<BrightStar> picked;
            for (qint64 id : sortedIds) {
                // An id the catalogue has no star for is skipped.
                if (const BrightStar* star = byId.value(id)) picked << *star;
            }
            return skyBrowserByMagnitude(picked);
        };
        lists.doubles = pick(kinds->doubles);
        lists.variables = pick(kinds->variables);
    }
    // Taken from the picked stars and not from kinds, so the sets hold no id that is missing from
    // the lists.
    for (const BrightStar& star : lists.doubles) lists.doubleIds.insert(star.starId());
    for (const BrightStar& star : lists.variables) lists.variableIds.insert(star.starId());
    return lists;
}

} // namespace

const QString SkyBrowserState::kManualCoordError =
    QStringLiteral("Enter RA in hours and Dec in degrees.\ne.g. 05:34:32  and  +22 00 52");

// The switch has no default, so a compiler can warn when a kind is added without a name; the
// return after it covers values outside the enum.
QString skyBrowserStarKindName(SkyBrowserStarKind kind) {
    switch (kind) {
    case SkyBrowserStarKind::bright: return QStringLiteral("bright");
    case SkyBrowserStarKind::doubles: return QStringLiteral("doubles");
    case SkyBrowserStarKind::variables: return QStringLiteral("variables");
    }
    return {};
}

QString skyBrowserStarKindLabel(SkyBrowserStarKind kind) {
    switch (kind) {
    case SkyBrowserStarKind::bright: return QStringLiteral("Bright");
    case SkyBrowserStarKind::doubles: return QStringLiteral("Doubles");
    case SkyBrowserStarKind::variables: return QStringLiteral("Variables");
    }
    return {};
}

QString skyBrowserStarKindDescription(SkyBrowserStarKind kind) {
    switch (kind) {
    case SkyBrowserStarKind::bright: return QStringLiteral("Naked-eye, mag ≤ 6");
    case SkyBrowserStarKind::doubles: return QStringLiteral("Visual and spectroscopic doubles");
    case SkyBrowserStarKind::variables: return QStringLiteral("Bright named variable stars");
    }
    return {};
}

// Only stores its arguments; nothing is loaded and no role change is heard until start().
SkyBrowserState::SkyBrowserState(std::shared_ptr<SkyBrowserServices> services, SkyBrowserInputs inputs,
                                 QObject* parent)
    : ChangeNotifier(parent), _services(std::move(services)), _in(std::move(inputs)) {}

// Meant for one call: each further one would add another role connection and another round of
// loads. The loads run side by side and may end in any order, so none of them relies on another's
// data.
void SkyBrowserState::start() {
    _services->onRoleChanged(this, [this] { Q_EMIT roleChanged(); });
    _loadMessierData();
    _loadOtherCatalogues();
    _loadBrightStarData();
}

// _in is replaced before the preview refresh, which reads the new time. inputsChanged comes last,
// so its listeners find a moving body already at its new place.
void SkyBrowserState::setInputs(SkyBrowserInputs inputs) {
    const SkyBrowserInputs previous = _in;
    _in = std::move(inputs);
    const bool timeMoved = !(_in.time == previous.time);
    if (_selectedSmallBody && _smallBodyEphemeris && timeMoved) _refreshSmallBodyPreview();
    // Inputs that differ only in something else, such as the preview callback, are stored without
    // a signal.
    if (timeMoved || _in.lst != previous.lst || _in.latitude != previous.latitude ||
        _in.longitude != previous.longitude)
        Q_EMIT inputsChanged();
}

// Loads.

QCoro::Task<> SkyBrowserState::_loadMessierData() {
    AliveGuard alive(this);
    // Null after a failed load, which is handled below like an empty list.
    const MessierList list = co_await loadMessierWhenFree(_services, this);
    if (!alive) co_return;
    QList<DsoCatalogueEntry> entries;
    if (list) {
        for (const MessierCatalogue& object : *list) entries << DsoCatalogueEntry::fromMessier(object);
    }
    // Stored even when empty, so the catalogue gets a count of 0 and its loading state ends.
    _catalogues[DsoCatalogue::messier] = entries;
    _loadingMessier = false;
    _searchSourcesStale = true;
    _refreshOpenDsoScreen();
    _notify();
}

// One load brings all catalogues except Messier, so a null map leaves each of them absent, but the
// loading flag is cleared either way.
QCoro::Task<> SkyBrowserState::_loadOtherCatalogues() {
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    const DsoCatalogueMap map = co_await services->loadCatalogues();
    if (!alive) co_return;
    if (map) {
        for (const auto& [catalogue, entries] : map->groups) {
            // Messier has a load of its own; taking this group too would let whichever load ended
            // last decide the list.
            if (catalogue != DsoCatalogue::messier) _catalogues[catalogue] = entries;
        }
    }
    _loadingCatalogues = false;
    _searchSourcesStale = true;
    _refreshOpenDsoScreen();
    _notify();
}

QCoro::Task<> SkyBrowserState::_loadBrightStarData() {
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    // Takes the same steps as loadMessierWhenFree: the held list, a load, polling while another
    // caller loads, then one last load.
    BrightStarList list = services->brightStars();
    if (!list) list = co_await services->loadBrightStars();
    if (!alive) co_return;
    while (!list && services->brightStarsLoading()) {
        co_await services->sleep(kSkyBrowserReReadMs);
        if (!alive) co_return;
        list = services->brightStars();
    }
    if (!list) list = co_await services->loadBrightStars();
    if (!alive) co_return;
    // A missing list becomes an empty one, so the steps below still run and the star spinner ends.
    const QList<BrightStar> all = list ? *list : QList<BrightStar>();
    const StarKinds kinds = co_await services->loadStarKinds();
    if (!alive) co_return;
    // Captures copies and not this, so the worker reads no member and may finish after the browser
    // is gone.
    auto picking = [all, kinds] { return skyBrowserPickStarLists(all, kinds); };
    QFuture<SkyBrowserStarLists> picked = QtConcurrent::run(std::move(picking));
    SkyBrowserStarLists lists = co_await picked;
    if (!alive) co_return;
    // The lists and id sets are replaced with no wait in between, so nothing on the event loop
    // sees a new list beside an old id set.
    _brightStars = std::move(lists.nakedEye);
    _doubleStars = std::move(lists.doubles);
    _variableStars = std::move(lists.variables);
    _doubleStarIds = std::move(lists.doubleIds);
    _variableStarIds = std::move(lists.variableIds);
    _loadingStars = false;
    _searchSourcesStale = true;
    // Reads _brightStars, so it follows the assignment above. It precedes the switch because the
    // constellation list is built from these centres.
    _buildConstellationCenters();
    // Only the open screen needs new rows now; the star and constellation lists build theirs again
    // when they are opened.
    switch (_screen) {
    case SkyBrowserScreen::starKindList: _rebuildVisibleStarKindCounts(); break;
    case SkyBrowserScreen::starsList: _rebuildVisibleStarsCache(); break;
    case SkyBrowserScreen::constellationList: _rebuildVisibleConstellationsCache(); break;
    case SkyBrowserScreen::search: _runSearch(); break;
    default: break;
    }
    _notify();
}

// Called when a catalogue load ends, to bring new entries into the open screen. The lists not on
// screen are left, as opening one rebuilds it. The callers notify afterwards.
void SkyBrowserState::_refreshOpenDsoScreen() {
    switch (_screen) {
    case SkyBrowserScreen::catalogueList: _rebuildVisibleDsoCounts(); break;
    case SkyBrowserScreen::dsoList: _rebuildVisibleDsoCache(); break;
    case SkyBrowserScreen::search: _runSearch(); break;
    default: break;
    }
}

// Centres are kept as catalogue positions. The list builder, ofDate and the rise and set
// computation bring them to the date when they need it.
void SkyBrowserState::_buildConstellationCenters() {
    _constellationCentres.clear();
    for (const ConstellationBrightestStar& entry : brightestStarPerConstellation(_brightStars))
        _constellationCentres << SkyBrowserConstellationCentre{entry.constellation, entry.star.ra(), entry.star.dec()};
}

// Gives nullopt until the stars have loaded, and afterwards for a name that has no centre; callers
// need a fallback.
std::optional<SkyBrowserConstellationCentre> SkyBrowserState::constellationCentre(const QString& name) const {
    for (const SkyBrowserConstellationCentre& centre : _constellationCentres) {
        if (centre.name == name) return centre;
    }
    return std::nullopt;
}

// Visible lists.

void SkyBrowserState::_rebuildVisibleStarsCache() {
    // Set before the filter, so the rows and later calls to hourAngleOffset share one sidereal
    // time.
    _cacheLst = _in.lst;
    _visibleStars = skyBrowserVisible(
        starsOfKind(_starKind), _in.latitude, *_cacheLst, CatalogueToDate(_in.time),
        [](const BrightStar& s) { return s.ra(); },
        [](const BrightStar& s) { return s.dec(); });
}

void SkyBrowserState::_rebuildVisibleDsoCache() {
    _cacheLst = _in.lst;
    // A lookup with operator[] would add an empty catalogue, and _rebuildVisibleDsoCounts would
    // then report 0 for it where there should be no count yet.
    const auto it = _catalogues.find(_selectedCatalogue);
    _visibleDso = it == _catalogues.end()
                      ? QList<DsoCatalogueEntry>()
                      : skyBrowserVisible(
                            it->second, _in.latitude, *_cacheLst, CatalogueToDate(_in.time),
                            [](const DsoCatalogueEntry& e) { return e.ra(); },
                            [](const DsoCatalogueEntry& e) { return e.dec(); });
}

// A constellation counts as visible when its centre, a single star, passes the sky-list test, and
// the same star's hour angle sets its place in the order.
void SkyBrowserState::_rebuildVisibleConstellationsCache() {
    _cacheLst = _in.lst;
    const QList<SkyBrowserConstellationCentre> visible = skyBrowserVisible(
        _constellationCentres, _in.latitude, *_cacheLst, CatalogueToDate(_in.time),
        [](const SkyBrowserConstellationCentre& c) { return c.ra; },
        [](const SkyBrowserConstellationCentre& c) { return c.dec; });
    _visibleConstellations.clear();
    for (const SkyBrowserConstellationCentre& centre : visible) _visibleConstellations << centre.name;
}

// Applies the same test as skyBrowserVisible, so for equal inputs the count of a kind equals the
// number of rows its list shows.
void SkyBrowserState::_rebuildVisibleStarKindCounts() {
    _cacheLst = _in.lst;
    _visibleStarKindCounts.clear();
    const CatalogueToDate toDate(_in.time);
    for (SkyBrowserStarKind kind : kSkyBrowserStarKinds) {
        int n = 0;
        for (const BrightStar& star : starsOfKind(kind)) {
            const RaDec place = toDate(star.ra(), star.dec());
            // The test's true or false adds 1 or 0.
            n += isOnSkyList(place.decDeg, _in.latitude, *_cacheLst, place.raHours);
        }
        _visibleStarKindCounts.insert(int(kind), n);
    }
}

void SkyBrowserState::_rebuildVisibleDsoCounts() {
    _cacheLst = _in.lst;
    _visibleDsoCounts.clear();
    const CatalogueToDate toDate(_in.time);
    // Walks only the catalogues held. One that is still loading gets no count, which
    // visibleDsoCount passes on as nullopt, distinct from 0 for a catalogue with nothing up.
    for (const auto& [catalogue, entries] : _catalogues) {
        int n = 0;
        for (const DsoCatalogueEntry& e : entries) {
            const RaDec place = toDate(e.ra(), e.dec());
            n += isOnSkyList(place.decDeg, _in.latitude, *_cacheLst, place.raHours);
        }
        _visibleDsoCounts[catalogue] = n;
    }
}

// Returns a reference to a member that is replaced when the star load ends, so a caller that keeps
// the stars across a wait needs a copy.
const QList<BrightStar>& SkyBrowserState::starsOfKind(SkyBrowserStarKind kind) const {
    switch (kind) {
    case SkyBrowserStarKind::doubles: return _doubleStars;
    case SkyBrowserStarKind::variables: return _variableStars;
    case SkyBrowserStarKind::bright: break;
    }
    return _brightStars;
}

// All catalogues but Messier arrive in one load and share its flag.
bool SkyBrowserState::isCatalogueLoading(DsoCatalogue catalogue) const {
    return catalogue == DsoCatalogue::messier ? _loadingMessier : _loadingCatalogues;
}

std::optional<int> SkyBrowserState::visibleDsoCount(DsoCatalogue catalogue) const {
    const auto it = _visibleDsoCounts.find(catalogue);
    if (it == _visibleDsoCounts.end()) return std::nullopt;
    return it->second;
}

// Expects a catalogue position, in hours and degrees. A place already brought to the date would be
// shifted a second time.
SkyBrowserRaDec SkyBrowserState::ofDate(double ra, double dec) const {
    const RaDec place = CatalogueToDate(_in.time)(ra, dec);
    return {place.raHours, place.decDeg};
}

// Measured at the sidereal time the last list was built for, so the offsets agree with the order
// of its rows. Before any list was built, the current sidereal time is used.
double SkyBrowserState::hourAngleOffset(double ra, double dec) const {
    return reducedHourAngle(_cacheLst.value_or(_in.lst), ofDate(ra, dec).ra);
}

// Uses the running sidereal time, unlike hourAngleOffset, so altitudes keep moving while the order
// of a list stands still.
Horizontal SkyBrowserState::liveAltAz(double ra, double dec) const {
    const SkyBrowserRaDec place = ofDate(ra, dec);
    return EphemerisCalculator::calculateAltAz(place.ra, place.dec, _in.lst, _in.latitude);
}

// The position is returned as it is held, not passed through ofDate. Screens that show no single
// object give nullopt, as does a detail screen whose selection is empty.
std::optional<SkyBrowserRaDec> SkyBrowserState::selectedObjectRaDec() const {
    switch (_screen) {
    case SkyBrowserScreen::dsoDetail:
        if (_selectedDso) return SkyBrowserRaDec{_selectedDso->ra(), _selectedDso->dec()};
        return std::nullopt;
    case SkyBrowserScreen::starDetail:
        if (_selectedStar) return SkyBrowserRaDec{_selectedStar->ra(), _selectedStar->dec()};
        return std::nullopt;
    case SkyBrowserScreen::constellationDetail: {
        if (!_selectedConstellation) return std::nullopt;
        // The centre first, then the brightest star listed, the same order of choice
        // openConstellationDetail uses for rise and set.
        if (const auto centre = constellationCentre(*_selectedConstellation)) return SkyBrowserRaDec{centre->ra, centre->dec};
        if (!_constellationStars.isEmpty())
            return SkyBrowserRaDec{_constellationStars.first().ra(), _constellationStars.first().dec()};
        return std::nullopt;
    }
    case SkyBrowserScreen::smallBodyDetail: {
        if (!_selectedSmallBody) return std::nullopt;
        // The ephemeris place for the current time goes before the stored one, which serves when
        // there is no sample.
        if (_smallBodyEphemeris) {
            if (const auto sample = _smallBodyEphemeris->at(_in.time)) return SkyBrowserRaDec{sample->raHours, sample->decDeg};
        }
        return SkyBrowserRaDec{_selectedSmallBody->raHours, _selectedSmallBody->decDeg};
    }
    case SkyBrowserScreen::manualCoordDetail:
        if (_manualRa && _manualDec) return SkyBrowserRaDec{*_manualRa, *_manualDec};
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Brings the position to the date itself, so callers pass it as listed. The events are for the
// time and place of the inputs at the call.
void SkyBrowserState::_computeDetailRiseSet(double ra, double dec) {
    const SkyBrowserRaDec place = ofDate(ra, dec);
    _detailEvents = RiseSetDSO::calculateDSOEvents(_in.time, place.ra, place.dec, _in.latitude, _in.longitude);
}

void SkyBrowserState::_setPreview(const QString& name, double ra) {
    if (_in.onPreview) _in.onPreview(name, ra);
}

void SkyBrowserState::_clearPreview() {
    if (_in.onPreview) _in.onPreview(std::nullopt, std::nullopt);
}

// Navigation.

void SkyBrowserState::backToSelection() {
    // Empties each selection whatever screen was open. Portrait and ephemeris loads still under
    // way then find nothing selected and end without effect.
    _screen = SkyBrowserScreen::selection;
    _selectedDso.reset();
    _selectedStar.reset();
    _selectedConstellation.reset();
    _constellationStars.clear();
    _selectedSmallBody.reset();
    _smallBodyEphemeris.reset();
    _smallBodyPortraitUrl.reset();
    _dsoPortraitUrl.reset();
    _starPortraitUrl.reset();
    _loadingSmallBodyPortrait = _loadingDsoPortrait = _loadingStarPortrait = false;
    _manualRa.reset();
    _manualDec.reset();
    _manualError.reset();
    _detailEvents.reset();
    _notify();
    _clearPreview();
}

void SkyBrowserState::openCatalogueList() {
    // Counted before the screen changes, so the notification below already finds the new numbers.
    _rebuildVisibleDsoCounts();
    _screen = SkyBrowserScreen::catalogueList;
    _selectedDso.reset();
    _detailEvents.reset();
    _notify();
    _clearPreview();
}

void SkyBrowserState::openDsoList(DsoCatalogue catalogue) {
    // Set before the rebuild, which reads it to choose the entries.
    _selectedCatalogue = catalogue;
    _rebuildVisibleDsoCache();
    _screen = SkyBrowserScreen::dsoList;
    _selectedDso.reset();
    _detailEvents.reset();
    _notify();
    _clearPreview();
}

void SkyBrowserState::openStarKindList() {
    _rebuildVisibleStarKindCounts();
    _screen = SkyBrowserScreen::starKindList;
    _selectedStar.reset();
    _detailEvents.reset();
    _notify();
    _clearPreview();
}

void SkyBrowserState::openStarsList(SkyBrowserStarKind kind) {
    // The rebuild reads the kind, and so does _loadBrightStarData when the stars arrive while this
    // list is open.
    _starKind = kind;
    _rebuildVisibleStarsCache();
    _screen = SkyBrowserScreen::starsList;
    _selectedStar.reset();
    _detailEvents.reset();
    _notify();
    _clearPreview();
}

void SkyBrowserState::openConstellationList() {
    // While the stars are still loading there are no centres and the list is empty;
    // _loadBrightStarData fills it when it ends.
    _rebuildVisibleConstellationsCache();
    _screen = SkyBrowserScreen::constellationList;
    _selectedConstellation.reset();
    _constellationStars.clear();
    _detailEvents.reset();
    _notify();
    _clearPreview();
}

// The old portrait is dropped and the spinner set before the notification, so the last star's
// picture does not show under the new name. The portrait load comes last, as it compares its
// answer with _selectedStar.
void SkyBrowserState::selectStar(const BrightStar& star) {
    _computeDetailRiseSet(star.ra(), star.dec());
    _selectedStar = star;
    _starPortraitUrl.reset();
    _loadingStarPortrait = true;
    // Remembered for backFromDetail: the list, or the search when the star came through
    // openResult.
    _previousScreen = _screen;
    _screen = SkyBrowserScreen::starDetail;
    _notify();
    _setPreview(star.displayName(), star.ra());
    _loadStarImage(star);
}

// Follows the same order as selectStar, with the selection in place before _loadDsoImage starts,
// since that load checks its answer against it.
void SkyBrowserState::selectDso(const DsoCatalogueEntry& entry) {
    _computeDetailRiseSet(entry.ra(), entry.dec());
    _selectedDso = entry;
    _dsoPortraitUrl.reset();
    _loadingDsoPortrait = true;
    _previousScreen = _screen;
    _screen = SkyBrowserScreen::dsoDetail;
    _notify();
    _setPreview(entry.id(), entry.ra());
    _loadDsoImage(entry);
}

// Picks the naked-eye stars whose designation ends in the constellation's abbreviation, in any
// letter case: with "Ori" as the abbreviation, "Alp Ori" matches the suffix "ori". The result is
// brightest first, which openConstellationDetail relies on when it takes the first star. An
// unknown name gives an empty list.
QList<BrightStar> SkyBrowserState::starsForConstellation(const QString& name) const {
    const std::optional<QString> abbreviation = skyBrowserAbbreviationOf(name);
    if (!abbreviation) return {};
    const QString suffix = abbreviation->toLower();
    QList<BrightStar> stars;
    for (const BrightStar& star : _brightStars) {
        // A star without a designation gets an empty string here and is passed over.
        const QString designation = star.bayerFlamsteed().value_or(QString()).trimmed();
        if (!designation.isEmpty() && designation.toLower().endsWith(suffix)) stars << star;
    }
    return skyBrowserByMagnitude(stars);
}

// Notifies twice: once with the loading flag set and no stars, then with the stars and the rise
// and set times.
void SkyBrowserState::openConstellationDetail(const QString& name) {
    _selectedConstellation = name;
    _constellationStars.clear();
    _loadingConstellationStars = true;
    _detailEvents.reset();
    _previousScreen = _screen;
    _screen = SkyBrowserScreen::constellationDetail;
    _notify();
    const QList<BrightStar> stars = starsForConstellation(name);
    // If a listener changed the selection during the notification above, these stars no longer
    // belong to the screen.
    if (_selectedConstellation != name) return;
    const std::optional<SkyBrowserConstellationCentre> centre = constellationCentre(name);
    // Without a centre the first star, the brightest, stands in for rise and set; with neither,
    // the events stay empty.
    if (centre) _computeDetailRiseSet(centre->ra, centre->dec);
    else if (!stars.isEmpty()) _computeDetailRiseSet(stars.first().ra(), stars.first().dec());
    _constellationStars = stars;
    _loadingConstellationStars = false;
    _notify();
    if (centre) _setPreview(name, centre->ra);
    else _clearPreview();
}

// Leaves a detail screen for the one it was opened from, dropping only that screen's selection. On
// any other screen it changes nothing and does not notify.
void SkyBrowserState::backFromDetail() {
    switch (_screen) {
    case SkyBrowserScreen::starDetail:
        _selectedStar.reset();
        _starPortraitUrl.reset();
        _loadingStarPortrait = false;
        break;
    case SkyBrowserScreen::dsoDetail:
        _selectedDso.reset();
        _dsoPortraitUrl.reset();
        _loadingDsoPortrait = false;
        break;
    case SkyBrowserScreen::constellationDetail:
        _selectedConstellation.reset();
        _constellationStars.clear();
        break;
    case SkyBrowserScreen::smallBodyDetail:
        // With the selection empty, the body's portrait and ephemeris loads drop their answers
        // when they come.
        _selectedSmallBody.reset();
        _smallBodyEphemeris.reset();
        _smallBodyPortraitUrl.reset();
        _loadingSmallBodyPortrait = false;
        break;
    case SkyBrowserScreen::manualCoordDetail:
        break; // the typed position stays for the entry screen
    default:
        return;
    }
    _detailEvents.reset();
    _screen = _previousScreen;
    _notify();
    _clearPreview();
}

// A star or deep-sky result that lacks its object opens nothing. A constellation needs only its
// name, because its stars are looked up on opening.
void SkyBrowserState::openResult(const SkyBrowserSearchResult& result) {
    switch (result.kind) {
    case SkyBrowserTargetKind::dso:
        if (result.entry) selectDso(*result.entry);
        break;
    case SkyBrowserTargetKind::star:
        if (result.star) selectStar(*result.star);
        break;
    case SkyBrowserTargetKind::constellation:
        openConstellationDetail(result.constellation);
        break;
    }
}

// Portraits.

QCoro::Task<> SkyBrowserState::_loadStarImage(BrightStar star) {
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    std::optional<QString> url;
    bool failed = false;
    try {
        url = co_await services->starPortrait(star);
    } catch (...) {
        failed = true;
    }
    // Another star may have been chosen during the wait. Its own load ends the spinner, so this
    // one leaves the flag alone.
    if (!alive || !_selectedStar || _selectedStar->starId() != star.starId()) co_return;
    // A failed lookup keeps the address empty, as selectStar left it, and the spinner still ends.
    if (!failed) _starPortraitUrl = url;
    _loadingStarPortrait = false;
    _notify();
}

QCoro::Task<> SkyBrowserState::_loadDsoImage(DsoCatalogueEntry entry) {
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    std::optional<QString> url;
    bool failed = false;
    try {
        url = co_await services->dsoPortrait(entry);
    } catch (...) {
        failed = true;
    }
    // As for stars, a late answer counts only while the same object, compared by id, is still
    // selected.
    if (!alive || !_selectedDso || _selectedDso->id() != entry.id()) co_return;
    if (!failed) _dsoPortraitUrl = url;
    _loadingDsoPortrait = false;
    _notify();
}

// Typed positions.

void SkyBrowserState::openManualCoord() {
    // Only the error is cleared; the typed texts and the last accepted position stay.
    _manualError.reset();
    _screen = SkyBrowserScreen::manualCoord;
    _notify();
    _clearPreview();
}

// Stores the texts without checking or notifying; they are parsed in applyManualCoord.
void SkyBrowserState::setManualText(const QString& raText, const QString& decText) {
    _raText = raText;
    _decText = decText;
}

// Both texts must parse before anything else changes, so a bad entry keeps the last accepted
// position. In hours, 05:34:32 is 5 + 34/60 + 32/3600, about 5.5756.
void SkyBrowserState::applyManualCoord() {
    const std::optional<double> ra = SkyCoordParse::raHours(_raText);
    const std::optional<double> dec = SkyCoordParse::decDegrees(_decText);
    if (!ra || !dec) {
        _manualError = kManualCoordError;
        _notify();
        return;
    }
    _computeDetailRiseSet(*ra, *dec);
    _manualRa = ra;
    _manualDec = dec;
    _manualError.reset();
    // Named outright and not taken from _screen, so going back leads to the entry screen wherever
    // this was called from.
    _previousScreen = SkyBrowserScreen::manualCoord;
    _screen = SkyBrowserScreen::manualCoordDetail;
    _notify();
    _setPreview(QStringLiteral("Manual"), *ra);
}

// GoTo.

QCoro::Task<> SkyBrowserState::_publish(GotoRequest request) {
    AliveGuard alive(this);
    // The services stay for the road's answer even when the browser goes meanwhile.
    const std::shared_ptr<SkyBrowserServices> services = _services;
    // The request is moved into the road, so it is not to be read after this line.
    auto going = services->gotoRoad().go(std::move(request));
    const GotoOutcome outcome = co_await std::move(going);
    // The outcome is recorded only while the browser lives. With several GoTos under way, the one
    // answered last is the one kept.
    if (!alive) co_return;
    _lastGotoOutcome = outcome;
}

// Sends the catalogue position as it is, without ofDate, and marks the request as a star.
void SkyBrowserState::gotoStar(const BrightStar& star) {
    GotoRequest request;
    request.name = star.displayName();
    request.ra = star.ra();
    request.dec = star.dec();
    request.isStar = true;
    request.distance = star.distance();
    _publish(std::move(request)); // not awaited: the road answers on its own
}

// Sends the catalogue position like gotoStar, with the object's type and size in place of the star
// mark and distance.
void SkyBrowserState::gotoDso(const DsoCatalogueEntry& entry) {
    GotoRequest request;
    request.name = entry.id();
    request.ra = entry.ra();
    request.dec = entry.dec();
    request.type = entry.typeCode();
    request.size = entry.angularSize();
    _publish(std::move(request)); // not awaited: the road answers on its own
}

// Aims at the ephemeris place for the current time, else at the body's own position.
// _smallBodyEphemeris belongs to the selected body, so body has to be that one.
void SkyBrowserState::gotoSmallBody(const SmallBody& body) {
    GotoRequest request;
    const std::optional<SmallBodySample> sample =
        _smallBodyEphemeris ? _smallBodyEphemeris->at(_in.time) : std::optional<SmallBodySample>();
    request.ra = sample ? sample->raHours : body.raHours;
    request.dec = sample ? sample->decDeg : body.decDeg;
    if (body.isPgc()) {
        request.name = body.id;
        request.type = QStringLiteral("G");
        request.size = 5.0;
    } else {
        request.name = body.name;
        request.type = body.kind;
        // Passed on for comets and asteroids only, and empty when none has loaded.
        request.ephemeris = _smallBodyEphemeris;
    }
    _publish(std::move(request)); // not awaited: the road answers on its own
}

// Does nothing until applyManualCoord has accepted a position. The name carries the formatted
// coordinates, while the request itself takes the unrounded values.
void SkyBrowserState::gotoManual() {
    if (!_manualRa || !_manualDec) return;
    GotoRequest request;
    request.name = QStringLiteral("Manual ") + skyBrowserHours(*_manualRa) + QLatin1Char(' ') + skyBrowserDegrees(*_manualDec);
    request.ra = *_manualRa;
    request.dec = *_manualDec;
    request.type = QStringLiteral("manual");
    _publish(std::move(request)); // not awaited: the road answers on its own
}
