/*
 * Drives the home and sync panel as a small state machine: _screen decides what the titles, texts
 * and lists describe, and the transition methods change it and then call rebuild. Sky values come
 * in through setInputs, and the solar rows are computed from them on demand; stars come through
 * _stars in coroutines that may finish after the user has moved to another screen. Syncing on a
 * body, a star or a plate solve first asks the device for mount control. What the mount was last
 * synced on is held in _syncedObjectName, _syncedStar or _plateSolveSynced, and setting one of
 * them clears the other two.
 */
#include "pointing/home_sync_model.h"

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/sky_list.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"
#include "pointing/plate_solve_assist.h"
#include "pointing/pointing_device.h"
#include "pointing/pointing_notices.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <array>
#include <exception>

namespace {

// Pause between two looks at the catalogue while loadAllBrightStars waits for a load that is
// already running.
constexpr int kHomeSyncCatalogueRetryMs = 50;

struct HomeSyncBody {
    TrackedObject kind;
    const char* name;
};

// The order here is the order shown while the sidereal time is unknown, since solarRows then skips
// its sort. The name is more than a label: it is stored in _syncedObjectName, compared to place
// the tick, and handed to the syncObject callback.
constexpr std::array<HomeSyncBody, 9> kHomeSyncBodies = {{
    {TrackedObject::sun, "Sun"},
    {TrackedObject::moon, "Moon"},
    {TrackedObject::mercury, "Mercury"},
    {TrackedObject::venus, "Venus"},
    {TrackedObject::mars, "Mars"},
    {TrackedObject::jupiter, "Jupiter"},
    {TrackedObject::saturn, "Saturn"},
    {TrackedObject::uranus, "Uranus"},
    {TrackedObject::neptune, "Neptune"},
}};

// An action of the panel never lets an error out of the click that ran it.
template <typename Step>
void homeSyncGuarded(const char* what, Step&& step) {
    // A throw abandons the rest of the step but not the caller: openSyncChooser, for one, still
    // changes screen when its callback fails. This covers what runs synchronously inside the step,
    // which is why runPlateSolveSync, a coroutine, has its own try block.
    try {
        step();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("HomeView: ") + QLatin1String(what) + QStringLiteral(" failed: ") +
                        exceptionText(error));
    }
}

} // namespace

// Each lambda asks for the service instance when it is called, so building the source loads
// nothing. The three are matched to the struct's members by position: load, isLoading, loaded.
HomeSyncStarSource HomeSyncStarSource::catalogue() {
    return {[] { return BrightStarDataService::instance().loadBrightStars(); },
            [] { return BrightStarDataService::instance().isLoading(); },
            [] { return BrightStarDataService::instance().brightStars(); }};
}

HomeSyncModel::HomeSyncModel(std::shared_ptr<PointingDevice> device, HomeSyncCallbacks callbacks,
                             HomeSyncInputs inputs, HomeSyncStarSource stars, QObject* parent)
    : ChangeNotifier(parent), _device(std::move(device)), _callbacks(std::move(callbacks)),
      _inputs(std::move(inputs)), _stars(std::move(stars)) {
    // Built from no stars and no sidereal time, so the list has a defined content before the first
    // catalogue load.
    _constellationList = syncConstellationList({}, std::nullopt, 0.0);
    homeSyncGuarded("watching the device state", [this] {
        if (VantrelState* state = _device ? _device->state() : nullptr)
            state->onConcerns(VantrelConcern::plateSolve, this, [this] {
                // Plate-solve news matters to the text of this one screen; the others need no
                // rebuild for it, and opening the plate-solve screen rebuilds anyway and reads the
                // current state.
                if (_screen == HomeViewScreen::plateSolve) rebuild();
            });
    });
    connect(&mountSideNotifier(), &ChangeNotifier::changed, this, [this] {
        if (_screen == HomeViewScreen::selection) rebuild();
    });
}

// Equal inputs return early, so repeated identical updates cause no rebuild. Solar rows follow new
// inputs at once because they are derived on each call, whereas the constellation list is not
// recomputed here and keeps the sidereal time it was built with, _listLst.
void HomeSyncModel::setInputs(HomeSyncInputs inputs) {
    if (inputs == _inputs) return;
    _inputs = std::move(inputs);
    rebuild();
}

QString HomeSyncModel::title() const {
    switch (_screen) {
    case HomeViewScreen::selection: return QStringLiteral("Home Controls");
    case HomeViewScreen::syncTarget: return QStringLiteral("Sync");
    case HomeViewScreen::syncByName: return QStringLiteral("Sync Target");
    case HomeViewScreen::plateSolve: return QStringLiteral("Plate solve");
    case HomeViewScreen::solarList: return QStringLiteral("Select Object");
    case HomeViewScreen::solarDetail: {
        // The body is looked up again on each call; without a selection the title falls back to
        // that of the list.
        const std::optional<HomeSolarRow> row = selectedBodyRow();
        return row ? row->name : QStringLiteral("Select Object");
    }
    case HomeViewScreen::constellationList: return constellationListTitle();
    case HomeViewScreen::constellationDetail: return _selectedConstellation.value_or(QString());
    }
    return {};
}

QString HomeSyncModel::screenText() const {
    switch (_screen) {
    case HomeViewScreen::selection: return QStringLiteral("Select go to home, or sync to a star or planet");
    case HomeViewScreen::syncTarget: return QStringLiteral("By name or plate solve");
    case HomeViewScreen::syncByName: return QStringLiteral("Point at the object, then sync");
    case HomeViewScreen::plateSolve: return plateSolveStatus();
    default: return {};
    }
}

// Any side other than west reads as east.
QString HomeSyncModel::homeLabel() const {
    return mountSideNotifier().value() == MountSide::west ? QStringLiteral("Home: West") : QStringLiteral("Home: East");
}

// ---- Transitions ----

void HomeSyncModel::resetLists() {
    _selectedConstellation.reset();
    _selectedStar.reset();
    _constellationStars.clear();
}

// Clears selections and loading state but leaves the three sync marks and the _brightestStars
// cache alone, so the tick on a synced object survives navigation and the catalogue need not be
// reduced again.
void HomeSyncModel::fullReset() {
    resetLists();
    _selectedBody.reset();
    _loadingStars = false;
    _limitIndex = 0;
}

void HomeSyncModel::goHome() {
    homeSyncGuarded("sending the mount home", [this] {
        // An unset callback is skipped, as calling an empty std::function would throw.
        if (_callbacks.goHome) _callbacks.goHome();
    });
}

void HomeSyncModel::openSyncChooser() {
    homeSyncGuarded("opening the sync chooser", [this] {
        if (_callbacks.startSync) _callbacks.startSync();
    });
    _screen = HomeViewScreen::syncTarget;
    resetLists();
    rebuild();
}

void HomeSyncModel::openByName() {
    _screen = HomeViewScreen::syncByName;
    rebuild();
}

void HomeSyncModel::openPlateSolve() {
    _screen = HomeViewScreen::plateSolve;
    rebuild();
}

void HomeSyncModel::openSolarSystem() {
    _screen = HomeViewScreen::solarList;
    _selectedBody.reset();
    resetLists();
    rebuild();
}

// The screen is switched and rebuilt before the first suspension, so the click shows at once, with
// whatever list the last visit left, while the new one is prepared.
QCoro::Task<> HomeSyncModel::openStars() {
    _screen = HomeViewScreen::constellationList;
    resetLists();
    rebuild();
    co_await rebuildSyncConstellationList();
}

void HomeSyncModel::selectBody(TrackedObject kind) {
    _selectedBody = kind;
    _screen = HomeViewScreen::solarDetail;
    rebuild();
}

// Each screen has one parent, so the way back does not depend on how the user came. From a star's
// constellation it runs constellationDetail, constellationList, syncByName, syncTarget, selection.
// On selection there is nowhere to go, and it returns without a rebuild.
void HomeSyncModel::back() {
    switch (_screen) {
    case HomeViewScreen::selection: return;
    case HomeViewScreen::syncTarget:
        fullReset();
        _screen = HomeViewScreen::selection;
        break;
    case HomeViewScreen::syncByName:
    case HomeViewScreen::plateSolve:
        fullReset();
        // Drops the local flag but does not cancel a solve under way: runPlateSolveSync still
        // resumes and records its result, and solving() goes on reporting true as long as the
        // device state does.
        _solving = false;
        _screen = HomeViewScreen::syncTarget;
        break;
    case HomeViewScreen::solarList:
    case HomeViewScreen::constellationList:
        fullReset();
        _screen = HomeViewScreen::syncByName;
        break;
    case HomeViewScreen::solarDetail:
        _selectedBody.reset();
        _screen = HomeViewScreen::solarList;
        break;
    case HomeViewScreen::constellationDetail:
        // Clearing the name also makes loadStarsForConstellation drop an answer that is still on
        // its way.
        _selectedConstellation.reset();
        _selectedStar.reset();
        _constellationStars.clear();
        _loadingStars = false;
        _limitIndex = 0;
        _screen = HomeViewScreen::constellationList;
        break;
    }
    rebuild();
}

// ---- Plate-solve sync ----

bool HomeSyncModel::solving() const {
    if (_solving) return true;
    const VantrelState* state = _device ? _device->state() : nullptr;
    return state && state->plateSolveInProgress();
}

// The checks run from most to least current: a running solve hides any older result, then a sync
// made here and confirmed by the device state, then the last result code. Without a state the code
// is taken as -1, which gives the invitation to solve. A code not listed shows the device's
// message, or a general text when that is empty.
QString HomeSyncModel::plateSolveStatus() const {
    const VantrelState* state = _device ? _device->state() : nullptr;
    if (solving()) return QStringLiteral("Solving guider frame…");
    const bool stateSynced = state && state->plateSolveSynced();
    if (_plateSolveSynced && stateSynced) return syncedText();
    const qint64 code = state ? state->plateSolveCode() : -1;
    const QString message = state ? state->plateSolveMessage() : QString();
    switch (code) {
    case 0: return stateSynced ? syncedText() : QStringLiteral("Solved — click Solve to apply");
    case -1: return QStringLiteral("Point at the sky, then Solve");
    case 2: return QStringLiteral("ASTAP missing on Pi");
    case 3: return QStringLiteral("No guider frame");
    default: return message.isEmpty() ? QStringLiteral("Solve failed") : message;
    }
}

QCoro::Task<> HomeSyncModel::runPlateSolveSync() {
    if (solving()) co_return;
    AliveGuard alive(this);
    try {
        // Control is asked for before the connection and master checks, and all of them come
        // before _solving is set, so a refusal leaves no flag to undo.
        if (!_device->requireMountControl(QStringLiteral("Plate solving"))) co_return;
        if (!_device->isConnected() || !_device->isMasterClient()) {
            PointingNotices::raise(HomeSyncNotice{HomeSyncNotice::Kind::plateSolveIsForTheMaster, {}});
            co_return;
        }
        // Set before the wait, so that a second click meets solving() and returns.
        _solving = true;
        rebuild();
        const bool ok = co_await PlateSolveAssist::solveAndSync(_device);
        // The model may be destroyed while the solve runs, so no member is touched until the guard
        // has been checked. The catch block checks it again for the same reason.
        if (!alive) co_return;
        _solving = false;
        if (ok) {
            _plateSolveSynced = true;
            _syncedStar.reset();
            _syncedObjectName.reset();
        }
        rebuild();
        if (ok) {
            if (_callbacks.plateSolveSync) _callbacks.plateSolveSync();
            PointingNotices::raise(HomeSyncNotice{HomeSyncNotice::Kind::synced, {}});
        } else {
            const VantrelState* state = _device->state();
            const QString message = state ? state->plateSolveMessage() : QString();
            PointingNotices::raise(HomeSyncNotice{HomeSyncNotice::Kind::plateSolveFailed, message});
        }
    } catch (const std::exception& error) {
        if (!alive) co_return;
        _solving = false;
        rebuild();
        addDebugMessage(QStringLiteral("HomeView: plate-solve sync failed: ") + exceptionText(error));
        PointingNotices::raise(HomeSyncNotice{HomeSyncNotice::Kind::plateSolveFailed, {}});
    }
}

// ---- Solar System ----

QString HomeSyncModel::formatAltitude(double altitudeDeg) {
    const qint64 rounded = roundHalfAwayFromZero(altitudeDeg);
    if (altitudeDeg >= 0) return QStringLiteral("+") + QString::number(rounded) + QStringLiteral("°");
    return QString::number(rounded) + QStringLiteral("°");
}

QList<HomeSolarRow> HomeSyncModel::solarRows() const {
    QList<HomeSolarRow> rows;
    const double lst = _inputs.lst;
    for (const HomeSyncBody& body : kHomeSyncBodies) {
        HomeSolarRow row;
        row.kind = body.kind;
        row.name = QLatin1String(body.name);
        std::optional<double> altitudeInput;
        if (body.kind == TrackedObject::sun) {
            row.ra = _inputs.sunRA;
            row.dec = _inputs.sunDec;
            altitudeInput = _inputs.sunAlt;
        } else if (body.kind == TrackedObject::moon) {
            row.ra = _inputs.moonRA;
            row.dec = _inputs.moonDec;
            altitudeInput = _inputs.moonAlt;
        } else {
            // A planet missing from the map is treated like one whose value is unknown.
            row.ra = _inputs.planetaryRA.value(body.kind, std::nullopt);
            row.dec = _inputs.planetaryDec.value(body.kind, std::nullopt);
            altitudeInput = _inputs.planetaryAlt.value(body.kind, std::nullopt);
        }
        // A pair of exactly 0 and 0 counts as not yet delivered. One zero alone is a valid
        // coordinate: RA 0 with declination 12 passes.
        row.hasCoordinates = row.ra && row.dec && !(*row.ra == 0.0 && *row.dec == 0.0);
        if (lst != 0.0 && row.ra) row.hourAngle = reducedHourAngle(lst, *row.ra);
        // With a sidereal time the altitude is computed for the configured latitude, in step with
        // the hour angle; without one the altitude supplied in the inputs is used. Lacking
        // coordinates, the row has no altitude even if the inputs carry one.
        if (row.hasCoordinates)
            row.altitude = lst != 0.0 ? EphemerisCalculator::calculateAltAz(*row.ra, *row.dec, lst, _inputs.latitude).altDeg
                                      : altitudeInput;
        row.synced = _syncedObjectName == row.name;
        row.label = row.synced ? row.name + QStringLiteral(" ✓") : row.name;
        if (row.hourAngle) row.sideLabel = skyListSideLabel(*row.hourAngle);
        if (row.altitude)
            row.rightLabel = formatAltitude(*row.altitude);
        else if (row.hourAngle)
            row.rightLabel = skyListHaLabel(*row.hourAngle);
        rows << row;
    }
    // No row has an hour angle without a sidereal time, so there is nothing to sort by.
    if (lst == 0.0) return rows;
    return sortEastToWest(rows, [](const HomeSolarRow& row) { return row.hourAngle; });
}

std::optional<HomeSolarRow> HomeSyncModel::selectedBodyRow() const {
    if (!_selectedBody) return std::nullopt;
    for (const HomeSolarRow& row : solarRows())
        if (row.kind == *_selectedBody) return row;
    return std::nullopt;
}

std::optional<HomeSolarDetail> HomeSyncModel::solarDetail() const {
    const std::optional<HomeSolarRow> row = selectedBodyRow();
    if (!row) return std::nullopt;
    HomeSolarDetail detail;
    // "Up" is judged on the exact altitude against the floor, not on the rounded figure shown, so
    // a body slightly under 0° can still be offered for sync.
    const bool up = row->altitude && *row->altitude >= kHorizonFloorDeg;
    if (!row->altitude) {
        detail.altitudeLine = QStringLiteral("Position unavailable");
    } else if (up) {
        const qint64 rounded = roundHalfAwayFromZero(*row->altitude);
        // Between -0.5 and the floor the rounded value is negative: no "+-1°".
        detail.altitudeLine = QStringLiteral("Alt ") + (rounded >= 0 ? QStringLiteral("+") : QString()) +
                              QString::number(rounded) + QStringLiteral("°");
    } else {
        detail.altitudeLine = QStringLiteral("Below horizon (") + QString::number(roundHalfAwayFromZero(*row->altitude)) +
                              QStringLiteral("°)");
        detail.belowHorizon = true;
    }
    if (!row->hasCoordinates)
        detail.hint = QStringLiteral("Waiting for ephemeris…");
    else if (up)
        detail.hint = QStringLiteral("Center ") + row->name + QStringLiteral(", then click Sync");
    else
        detail.hint = row->name + QStringLiteral(" is below the horizon");
    return detail;
}

// A body without coordinates is ignored silently, while the 0 and 0 placeholder tells the user
// that the position is not ready. Mount control is requested last, once there is something to sync
// on, and the marks change after it is granted.
void HomeSyncModel::syncSelectedBody() {
    homeSyncGuarded("syncing on a body", [this] {
        const std::optional<HomeSolarRow> row = selectedBodyRow();
        if (!row || !row->ra || !row->dec) return;
        if (*row->ra == 0.0 && *row->dec == 0.0) {
            PointingNotices::raise(HomeSyncNotice{HomeSyncNotice::Kind::positionNotReady, {}});
            return;
        }
        if (!_device->requireMountControl(QStringLiteral("Syncing the mount"))) return;
        _syncedObjectName = row->name;
        _syncedStar.reset();
        _plateSolveSynced = false;
        rebuild();
        if (_callbacks.syncObject) _callbacks.syncObject(row->name, *row->ra, *row->dec, true, std::nullopt);
    });
}

// ---- Constellations and their stars ----

QString HomeSyncModel::constellationListTitle() const {
    if (!_listLst) return QStringLiteral("Select Constellation");
    return QStringLiteral("Select Constellation (") + QString::number(_constellationList.size()) + QStringLiteral(")");
}

// The first load may come back empty-handed while another load is in progress; the loop then polls
// until the stars appear or loading ends. If there is still nothing, one more load is tried, and
// after that the caller gets an empty list rather than an error.
QCoro::Task<QList<BrightStar>> HomeSyncModel::loadAllBrightStars() {
    AliveGuard alive(this);
    BrightStarList stars = co_await _stars.load();
    while (!stars && alive && _stars.isLoading && _stars.isLoading()) {
        co_await sleepFor(kHomeSyncCatalogueRetryMs);
        if (_stars.loaded) stars = _stars.loaded();
    }
    if (!stars && alive) stars = co_await _stars.load();
    QList<BrightStar> list = stars ? *stars : QList<BrightStar>();
    co_return list;
}

QCoro::Task<> HomeSyncModel::rebuildSyncConstellationList() {
    AliveGuard alive(this);
    // The reduction to one star per constellation is kept, so later openings skip the load and
    // merely recompute the list for the current sky. While it stays empty, each opening tries the
    // load again.
    if (_brightestStars.isEmpty()) {
        _loadingList = true;
        rebuild();
        const QList<BrightStar> stars = co_await loadAllBrightStars();
        if (!alive) co_return;
        // Over some five thousand stars: on a worker, on the copy loaded.
        QFuture<QList<ConstellationBrightestStar>> building = QtConcurrent::run(brightestStarPerConstellation, stars);
        QList<ConstellationBrightestStar> brightest = co_await building;
        if (!alive) co_return;
        _brightestStars = std::move(brightest);
    }
    // The inputs are read after the waits, so the list uses the sky as it is now, not as it was at
    // the click. A sidereal time of 0 becomes an absent one, and the title then omits the count.
    _listLst = _inputs.lst != 0.0 ? std::optional(_inputs.lst) : std::nullopt;
    _constellationList = syncConstellationList(_brightestStars, _listLst, _inputs.latitude);
    _loadingList = false;
    rebuild();
}

// The name is taken by value because the coroutine outlives the call; a reference could dangle
// after the first suspension. The old stars are cleared before the rebuild, so they are not shown
// under the new name.
QCoro::Task<> HomeSyncModel::openConstellation(QString name) {
    _selectedConstellation = name;
    _selectedStar.reset();
    _constellationStars.clear();
    _loadingStars = true;
    _limitIndex = 0;
    _screen = HomeViewScreen::constellationDetail;
    rebuild();
    co_await loadStarsForConstellation(name);
}

QCoro::Task<> HomeSyncModel::loadStarsForConstellation(QString name) {
    AliveGuard alive(this);
    const std::optional<QString> abbreviation = constellationAbbreviationOf(name);
    const BrightStarList loaded = co_await _stars.load();
    const QList<BrightStar> stars = loaded ? *loaded : QList<BrightStar>();
    // A late answer for a constellation no longer shown is dropped.
    if (!alive || _selectedConstellation != name) co_return;
    // A name with no known abbreviation ends as an empty list, and loading still finishes.
    _constellationStars = abbreviation ? syncConstellationStars(stars, *abbreviation) : QList<BrightStar>();
    _loadingStars = false;
    rebuild();
}

// Filtered from the full list on each call, so changing the magnitude limit loses no stars.
QList<BrightStar> HomeSyncModel::miniMapStars() const {
    return syncMiniMapStars(_constellationStars, magnitudeLimit(), _selectedStar);
}

void HomeSyncModel::selectStar(const BrightStar& star) {
    _selectedStar = star;
    rebuild();
}

void HomeSyncModel::cycleMiniMapMagnitude() {
    if (_loadingStars || _constellationStars.isEmpty()) return;
    // Wraps round at the end: with three limits the index would go 0, 1, 2, 0.
    _limitIndex = (_limitIndex + 1) % int(kSyncMiniMapLimits.size());
    rebuild();
}

// Compared by star id, so two copies of the same star match; false when either one is absent.
bool HomeSyncModel::selectedStarIsSynced() const {
    return _selectedStar && _syncedStar && _selectedStar->starId() == _syncedStar->starId();
}

void HomeSyncModel::confirmSyncSelectedStar() {
    homeSyncGuarded("syncing on a star", [this] {
        if (!_selectedStar) return;
        // A refusal returns before the marks change, so the previous sync stays shown.
        if (!_device->requireMountControl(QStringLiteral("Syncing the mount"))) return;
        _syncedStar = _selectedStar;
        _syncedObjectName.reset();
        _plateSolveSynced = false;
        rebuild();
        const BrightStar star = *_selectedStar;
        if (_callbacks.syncObject) _callbacks.syncObject(star.displayName(), star.ra(), star.dec(), true, std::nullopt);
    });
}
