/*
 * Feeds one object list of the browser: it loads the records of a single catalogue kind, turns
 * each into display strings, and passes taps on to a selection handler. A load runs from load
 * through runLoad to fetch, which picks the source by kind and hands copying, sorting and decoding
 * to a worker. The outcome lands in _records or _failureText, and state reads these with _loading
 * to say what to show. Since the model can be destroyed while a coroutine is suspended, members
 * are touched after an await only once an AliveGuard has been checked. Selection is not changed by
 * a tap itself: the owner answers through setSelectedObject.
 */
#include "browser/catalogue_list_model.h"

#include "catalogues/catalogue_support.h"
#include "catalogues/catalogue_work.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/dso_catalogue_entry.h"
#include "catalogues/messier_catalogue.h"
#include "catalogues/ngc_ic_family_services.h"
#include "platform/async.h"
#include "platform/sleep.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>

namespace {

// Counted from the end of the selection handler, not from the tap, so a slow handler lengthens the
// time in which further taps are dropped.
constexpr int kCatalogueListTapGuardMs = 100;
// How often a galaxy list looks again at its service's running load.
constexpr int kCatalogueListGalaxyPollMs = 50;
const QString kCatalogueListDash = QStringLiteral("--");
const QString kCatalogueListDot = QStringLiteral(" \u2022 ");

// Copies every record into its own shared object, so the result stays valid whatever becomes of
// the source list, and rows of different record types fit one list type.
template <typename Record>
QList<DeepSkyRecord> catalogueListShared(const QList<Record>& records) {
    QList<DeepSkyRecord> out;
    out.reserve(records.size());
    for (const Record& record : records) out.append(std::make_shared<const Record>(record));
    return out;
}

// Wraps a service's list on a worker: the list is immutable and shared, so reading it there is safe.
template <typename Record>
QCoro::Task<QList<DeepSkyRecord>> catalogueListWrapped(std::shared_ptr<const QList<Record>> list) {
    // The lambda holds its own shared_ptr, which keeps the list alive until the worker has
    // finished, even if the service lets go of it meanwhile.
    auto wrapping = [list] { return catalogueListShared(*list); };
    QCoro::Task working = runCatalogueWork(std::move(wrapping));
    co_return co_await std::move(working);
}

// A galaxy service answers nothing while its load runs (always so on the first opening in the
// process): wait for that load and take its outcome.
template <typename Service, typename Load>
QCoro::Task<std::optional<QList<DeepSkyRecord>>> catalogueListGalaxies(Service* service, Load load, AliveGuard alive,
                                                                        QString* failure) {
    // An empty answer here can mean "still loading" as well as "failed"; the loop tells them apart
    // by isLoading and ends when a list appears, the model is gone or the load stops.
    auto list = co_await load();
    while (!list && alive && service->isLoading()) {
        co_await sleepFor(kCatalogueListGalaxyPollMs);
        // The model may have been destroyed during the sleep; leaving here avoids another round on
        // its behalf.
        if (!alive) co_return std::nullopt;
        list = service->galaxies();
    }
    if (!alive) co_return std::nullopt;
    if (!list) {
        // failure points into the frame of fetch, which is suspended on this call, so the pointer
        // is good for the whole wait. Without a lastError it stays empty and fetch falls back to
        // its fixed text.
        if (service->lastError()) *failure = *service->lastError();
        co_return std::nullopt;
    }
    co_return co_await catalogueListWrapped(list);
}

// The first band that has a value decides, in the order V, B, J, H, K. A value of zero or less
// gives "N/A" at once and later bands are not tried: V absent and B 12.34 gives "12.3", but V 0
// and B 12.34 gives "N/A".
QString catalogueListBestMagnitude(const NgcIcObject& o) {
    for (const std::optional<double>& m :
         {o.vMagnitude(), o.bMagnitude(), o.jMagnitude(), o.hMagnitude(), o.kMagnitude()}) {
        if (!m) continue;
        return *m > 0 ? QString::number(*m, 'f', 1) : QStringLiteral("N/A");
    }
    return QStringLiteral("N/A");
}

} // namespace

CatalogueListModel::CatalogueListModel(CatalogueListKind kind, std::optional<DsoCatalogue> catalogue,
                                       SelectionHandler onObjectSelected, DeepSkyRecord selectedObject,
                                       std::function<void()> onLoaded, QObject* parent)
    : ChangeNotifier(parent), _kind(kind), _catalogue(catalogue), _onObjectSelected(std::move(onObjectSelected)),
      _selectedObject(std::move(selectedObject)), _onLoaded(std::move(onLoaded)) {
    // Just the service that matches the kind is created; the other pointers stay null, and fetch
    // dereferences each one in its own case alone.
    switch (_kind) {
    case CatalogueListKind::ngcNebula: _ngcNebulae = std::make_unique<NGCNebulaDataService>(); break;
    case CatalogueListKind::icNebula: _icNebulae = std::make_unique<ICNebulaDataService>(); break;
    case CatalogueListKind::starCluster: _clusters = std::make_unique<StarClusterDataService>(); break;
    // The process-wide galaxy services start their first load when first used.
    case CatalogueListKind::ngcGalaxy: NGCGalaxyDataService::instance(); break;
    case CatalogueListKind::icGalaxy: ICGalaxyDataService::instance(); break;
    default: break;
    }
}

CatalogueListModel::~CatalogueListModel() = default;

// Serves as the source name in the log entries of runLoad and handleTap.
QString CatalogueListModel::viewName() const {
    switch (_kind) {
    case CatalogueListKind::dsoCatalogue: return QStringLiteral("DsoCatalogueObject");
    case CatalogueListKind::messier: return QStringLiteral("MessierObject");
    case CatalogueListKind::ngcGalaxy: return QStringLiteral("NGCGalaxyObject");
    case CatalogueListKind::icGalaxy: return QStringLiteral("ICGalaxyObject");
    case CatalogueListKind::ngcNebula: return QStringLiteral("NGCNebulaObject");
    case CatalogueListKind::icNebula: return QStringLiteral("ICNebulaObject");
    case CatalogueListKind::starCluster: return QStringLiteral("StarClusterObject");
    }
    return {};
}

QString CatalogueListModel::identity() const {
    switch (_kind) {
    case CatalogueListKind::dsoCatalogue:
        // Falls back to caldwell when no catalogue was given, whereas emptyText, fixedFailureText
        // and fetch dereference _catalogue and so need one for this kind.
        return dsoCatalogueName(_catalogue.value_or(DsoCatalogue::caldwell)) + QStringLiteral("_object_view");
    case CatalogueListKind::messier: return QStringLiteral("messier_object_view");
    case CatalogueListKind::ngcGalaxy: return QStringLiteral("ngc_galaxy_object_view");
    case CatalogueListKind::icGalaxy: return QStringLiteral("ic_galaxy_object_view");
    case CatalogueListKind::ngcNebula: return QStringLiteral("ngc_nebula_object_view");
    case CatalogueListKind::icNebula: return QStringLiteral("ic_nebula_object_view");
    case CatalogueListKind::starCluster: return QStringLiteral("star_cluster_object_view");
    }
    return {};
}

QString CatalogueListModel::emptyText() const {
    switch (_kind) {
    case CatalogueListKind::dsoCatalogue:
        return QStringLiteral("No ") + dsoCatalogueLabel(*_catalogue) + QStringLiteral(" objects found");
    case CatalogueListKind::messier: return QStringLiteral("No Messier objects found");
    case CatalogueListKind::ngcGalaxy:
    case CatalogueListKind::icGalaxy: return QStringLiteral("No galaxies found");
    case CatalogueListKind::ngcNebula: return QStringLiteral("No nebulas found");
    case CatalogueListKind::icNebula: return QStringLiteral("No IC nebulas found");
    case CatalogueListKind::starCluster: return QStringLiteral("No star clusters found");
    }
    return {};
}

// The text shown when a load throws, or when it yields no list and the service gives no error of
// its own.
QString CatalogueListModel::fixedFailureText() const {
    switch (_kind) {
    case CatalogueListKind::dsoCatalogue:
        return QStringLiteral("Failed to load ") + dsoCatalogueLabel(*_catalogue) + QStringLiteral(" objects");
    case CatalogueListKind::messier: return QStringLiteral("Failed to load Messier objects");
    case CatalogueListKind::ngcGalaxy:
    case CatalogueListKind::icGalaxy: return QStringLiteral("Failed to load galaxies");
    case CatalogueListKind::ngcNebula: return QStringLiteral("Failed to load nebulas");
    case CatalogueListKind::icNebula: return QStringLiteral("Failed to load IC nebulas");
    case CatalogueListKind::starCluster: return QStringLiteral("Failed to load star clusters");
    }
    return {};
}

// Goes to the log with the exception's message appended; the list itself shows fixedFailureText
// instead.
QString CatalogueListModel::loadErrorLine() const {
    switch (_kind) {
    case CatalogueListKind::messier: return QStringLiteral("Error loading Messier data: ");
    case CatalogueListKind::ngcGalaxy:
    case CatalogueListKind::icGalaxy: return QStringLiteral("Error loading galaxy data: ");
    case CatalogueListKind::ngcNebula: return QStringLiteral("Error loading nebula data: ");
    case CatalogueListKind::icNebula: return QStringLiteral("Error loading IC nebula data: ");
    case CatalogueListKind::starCluster: return QStringLiteral("Error loading cluster data: ");
    default: return QStringLiteral("Error loading data: ");
    }
}

QStringList CatalogueListModel::loadingTexts() const {
    const QString wait = QStringLiteral("This may take a few seconds");
    switch (_kind) {
    case CatalogueListKind::ngcGalaxy:
    case CatalogueListKind::icGalaxy: return {QStringLiteral("Loading galaxies..."), wait};
    case CatalogueListKind::ngcNebula: return {QStringLiteral("Loading nebulas..."), wait};
    case CatalogueListKind::icNebula: return {QStringLiteral("Loading IC nebulas..."), wait};
    case CatalogueListKind::starCluster: return {QStringLiteral("Loading star clusters..."), wait};
    // The two kinds read from bundled data, dsoCatalogue and messier, have no loading text, so a
    // caller must cope with an empty list.
    default: return {};
    }
}

CatalogueListModel::State CatalogueListModel::state() const {
    // The order matters: a reload hides an earlier failure, and a failure hides records kept from
    // an earlier load, which remain in _records.
    if (_loading) return State::loading;
    if (_failureText) return State::failed;
    return _records.isEmpty() ? State::empty : State::listed;
}

// ---- Loading ----

void CatalogueListModel::load() {
    _loadStarted = true;
    // The task is dropped on purpose of running on: a QCoro task starts at once and continues
    // without its handle, so _loading is already set when this returns.
    runLoad();
}

QCoro::Task<> CatalogueListModel::runLoad() {
    // Taken before the first await, so that it can tell afterwards whether this object still
    // exists.
    AliveGuard alive(this);
    _loading = true;
    _failureText.reset();
    notifyListeners();
    try {
        std::optional<QList<DeepSkyRecord>> records = co_await fetch();
        if (!alive) co_return;
        // No value means that fetch has already set _failureText; the old records are then left as
        // they were.
        if (records) _records = std::move(*records);
        _loading = false;
    } catch (...) {
        // An exception can also arrive after the model is gone, so the check is needed here too
        // before viewName and the members are used.
        if (!alive) co_return;
        const CaughtError error = currentCatalogueError();
        logCatalogueFailure(viewName(), loadErrorLine() + error.message, QStringLiteral("Stack trace: ") + error.trace);
        _loading = false;
        _failureText = fixedFailureText();
    }
    notifyListeners();
    // Called after a failure as well as a success, once listeners have been notified; it is
    // skipped if the model died during the load.
    if (_onLoaded) _onLoaded();
}

// Gives the records, or no value when the model has died or the load failed; in the second case
// _failureText is set first. Exceptions pass through to runLoad. An empty list is a success and
// leads to State::empty.
QCoro::Task<std::optional<QList<DeepSkyRecord>>> CatalogueListModel::fetch() {
    AliveGuard alive(this);
    QString failure;
    std::optional<QList<DeepSkyRecord>> out;
    switch (_kind) {
    case CatalogueListKind::dsoCatalogue: {
        const DsoCatalogueMap map = co_await DsoCatalogueDataService::instance().loadCatalogues();
        if (!alive) co_return std::nullopt;
        if (!map) {
            _failureText = fixedFailureText();
            co_return std::nullopt;
        }
        QList<DsoCatalogueEntry> entries;
        // A catalogue absent from the map leaves entries empty, which shows as "No ... objects
        // found" and not as a failure.
        if (const QList<DsoCatalogueEntry>* found = map->find(*_catalogue)) entries = *found;
        // Sorts the lambda's own copy on the worker, hence mutable: QList detaches on writing, so
        // the map's list keeps its order. The sort is stable, so entries whose ids compare equal
        // stay in their original sequence.
        auto sorting = [entries]() mutable {
            std::stable_sort(entries.begin(), entries.end(), [](const DsoCatalogueEntry& a, const DsoCatalogueEntry& b) {
                return DsoCatalogueEntry::compareIds(a.id(), b.id()) < 0;
            });
            return catalogueListShared(entries);
        };
        QCoro::Task working = runCatalogueWork(std::move(sorting));
        out = co_await std::move(working);
        co_return out;
    }
    case CatalogueListKind::messier: {
        const QString fileName = QStringLiteral("assets/database/messier_objects.json");
        const QString text = co_await readCatalogueAssetText(fileName);
        if (!alive) co_return std::nullopt;
        // The text is captured by value, so the worker does not depend on this coroutine's frame
        // or on the model.
        auto decoding = [text] { return catalogueListShared(MessierDataService::decode(text)); };
        QCoro::Task working = runCatalogueWork(std::move(decoding));
        out = co_await std::move(working);
        co_return out;
    }
    case CatalogueListKind::ngcGalaxy: {
        NGCGalaxyDataService* service = &NGCGalaxyDataService::instance();
        const auto load = [service] { return service->loadNGCGalaxyData(); };
        out = co_await catalogueListGalaxies(service, load, alive, &failure);
        break;
    }
    case CatalogueListKind::icGalaxy: {
        ICGalaxyDataService* service = &ICGalaxyDataService::instance();
        const auto load = [service] { return service->loadICGalaxyData(); };
        out = co_await catalogueListGalaxies(service, load, alive, &failure);
        break;
    }
    case CatalogueListKind::ngcNebula: {
        const auto list = co_await _ngcNebulae->loadNGCNebulaData();
        if (!alive) co_return std::nullopt;
        // Unlike for the galaxies, a missing list is taken as a failure straight away, with no
        // polling.
        if (list) out = co_await catalogueListWrapped(list);
        else if (_ngcNebulae->lastError()) failure = *_ngcNebulae->lastError();
        break;
    }
    case CatalogueListKind::icNebula: {
        const auto list = co_await _icNebulae->loadICNebulaData();
        if (!alive) co_return std::nullopt;
        if (list) out = co_await catalogueListWrapped(list);
        else if (_icNebulae->lastError()) failure = *_icNebulae->lastError();
        break;
    }
    case CatalogueListKind::starCluster: {
        const auto list = co_await _clusters->loadStarClusterData();
        if (!alive) co_return std::nullopt;
        if (list) out = co_await catalogueListWrapped(list);
        else if (_clusters->lastError()) failure = *_clusters->lastError();
        break;
    }
    }
    // Wrapping the list awaited a worker, so the model has to be checked again before _failureText
    // is written.
    if (!alive) co_return std::nullopt;
    // A service's own error text is preferred; the fixed text fills in when there is none.
    if (!out) _failureText = failure.isEmpty() ? fixedFailureText() : failure;
    co_return out;
}

// ---- Rows ----

QString CatalogueListModel::formatRA(double hours) {
    // Hours are split into whole hours and decimal minutes: 5.5 gives "5h 30.0m".
    int h = static_cast<int>(std::floor(hours));
    double m = (hours - h) * 60;
    // 59.95 minutes and more would print as 60.0.
    if (m >= 59.95) {
        // Carries into the next hour and wraps at 24: 23.9995 h has 59.97 minutes and prints "0h
        // 0.0m". The second modulo keeps the result in 0 to 23 for negative hours as well. Hours
        // that need no carry are not wrapped.
        h = ((h + 1) % 24 + 24) % 24;
        m = 0;
    }
    return QString::number(h) + QStringLiteral("h ") + QString::number(m, 'f', 1) + QStringLiteral("m");
}

QString CatalogueListModel::formatDec(double degrees) {
    // Works on the absolute value and takes the sign from the input, because the whole degrees
    // alone would lose it: -0.5 gives 0 degrees and 30 minutes, and must still print with a minus.
    const double a = std::abs(degrees);
    int d = static_cast<int>(std::floor(a));
    int m = static_cast<int>(std::round((a - d) * 60));
    // Rounding can reach a full degree: 12.995 leaves 59.7 minutes, rounded to 60, and prints as
    // 13 degrees 0 minutes.
    if (m == 60) {
        ++d;
        m = 0;
    }
    // A negative zero reads as zero, with a plus sign.
    const QString sign = degrees >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    return sign + QString::number(d) + QStringLiteral("\u00B0 ") + QString::number(m) + QStringLiteral("'");
}

// The index must lie within the list, as it is not checked here. The record's dynamic type selects
// the layout, and a record of none of the three types gives a default row.
CatalogueListRow CatalogueListModel::row(int index) const {
    const DeepSkyObject* object = _records.at(index).get();
    CatalogueListRow row;
    if (const auto* entry = dynamic_cast<const DsoCatalogueEntry*>(object)) {
        row.title = entry->id();
        // An entry without a name shows its type instead.
        row.subtitle = entry->name().value_or(entry->type());
        // Each missing part becomes a dash, so the line keeps its three places: an entry with none
        // of them reads "-- • -- • --".
        row.info = entry->constellation().value_or(kCatalogueListDash) + kCatalogueListDot +
                   (entry->mag() ? QStringLiteral("Mag: ") + QString::number(*entry->mag(), 'f', 1) : kCatalogueListDash) +
                   kCatalogueListDot +
                   (entry->size() ? QStringLiteral("Size: ") + QString::number(*entry->size(), 'f', 1) + QLatin1Char('\'')
                                  : kCatalogueListDash);
        row.ra = formatRA(entry->ra());
        row.dec = formatDec(entry->dec());
    } else if (const auto* messier = dynamic_cast<const MessierCatalogue*>(object)) {
        row.title = messier->name();
        row.subtitle = messier->commonName().value_or(messier->objectClass());
        row.info = messier->constellation() + kCatalogueListDot + QStringLiteral("Mag: ") +
                   QString::number(messier->magnitude(), 'f', 1) + kCatalogueListDot + QStringLiteral("Size: ") +
                   messier->getFormattedAngularSize();
        // These coordinates are taken from the record as they are; formatRA and formatDec serve
        // the DsoCatalogueEntry rows, whose values are numbers.
        row.ra = messier->rightAscension();
        row.dec = messier->declination();
    } else if (const auto* ngc = dynamic_cast<const NgcIcObject*>(object)) {
        row.title = ngc->name();
        // If the object is none of these three subtypes, the subtitle is left at its default.
        if (const auto* galaxy = dynamic_cast<const NgcIcGalaxy*>(ngc)) row.subtitle = galaxy->hubbleDescription();
        else if (const auto* nebula = dynamic_cast<const NgcIcNebula*>(ngc)) row.subtitle = nebula->nebulaDescription();
        else if (const auto* cluster = dynamic_cast<const StarCluster*>(ngc)) row.subtitle = cluster->clusterDescription();
        row.info = ngc->constellation() + kCatalogueListDot + QStringLiteral("Mag: ") + catalogueListBestMagnitude(*ngc) +
                   kCatalogueListDot + QStringLiteral("Size: ") + ngc->getFormattedAngularSize();
        row.ra = ngc->raText();
        row.dec = ngc->decText();
    }
    return row;
}

bool CatalogueListModel::isSelected(int index) const {
    // Compares names and not pointers, because every load creates new record objects and the
    // selection may hold one from an earlier load. Records that share a name are therefore all
    // marked as selected.
    return _selectedObject && _selectedObject->recordName() == _records.at(index)->recordName();
}

void CatalogueListModel::setSelectedObject(DeepSkyRecord selected) {
    // A null record clears the selection. Listeners are notified even if nothing changed.
    _selectedObject = std::move(selected);
    notifyListeners();
}

bool CatalogueListModel::hasTapGuard() const {
    return _kind == CatalogueListKind::dsoCatalogue || _kind == CatalogueListKind::messier;
}

void CatalogueListModel::handleTap(int index) {
    // An index outside the list is ignored, for instance one from a view drawn before the records
    // were replaced.
    if (index < 0 || index >= _records.size()) return;
    const bool guarded = hasTapGuard();
    if (guarded) {
        // A tap while the guard is up is dropped, not queued.
        if (_tapGuard) return;
        _tapGuard = true;
        notifyListeners();
    }
    // Holding a shared pointer keeps the record alive through the handler, even if the handler
    // causes _records to be replaced.
    const DeepSkyRecord tapped = _records.at(index);
    try {
        // Tapping the selected row passes an empty record, which asks the owner to deselect; any
        // other row passes its own record.
        if (_onObjectSelected) _onObjectSelected(isSelected(index) ? DeepSkyRecord() : tapped);
    } catch (...) {
        // The exception ends here so that the timer below is still started; otherwise _tapGuard
        // would stay set and the list would take no more taps.
        const CaughtError error = currentCatalogueError();
        logCatalogueFailure(viewName(), QStringLiteral("Error in onObjectSelected callback: ") + error.message,
                            QStringLiteral("Stack trace: ") + error.trace);
    }
    if (guarded) Timer::singleShot(kCatalogueListTapGuardMs, this, [this] {
            _tapGuard = false;
            notifyListeners();
        });
}
