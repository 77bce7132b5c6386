/*
 * Keeps the stars panel's selected object, chart centre and tracking flag in step with the pane's
 * inputs and three catalogues. The constructor picks a provisional centre, queues a restore if the
 * pane names a target, and starts the catalogue loads. A restore turns the target's name into an
 * object, while a chart tap replaces that object directly; both convert its coordinates with
 * chartPlaceOfSelected() before moving the centre. Coordinates sent to the pane when tracking
 * starts skip that conversion. The loads are coroutines that can outlive the model, so they check
 * an AliveGuard after waiting and before they touch members.
 */
#include "browser/stars_panel_model.h"

#include "astronomy/catalogue_to_date.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/catalogue_support.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/messier_data_service.h"
#include "models/mount_notifiers.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"

#include <QRegularExpression>

#include <cmath>
#include <tuple>

namespace {

const QString kStarsPanelName = QStringLiteral("StarsView");
// How often a panel that found the Messier service busy looks again.
constexpr int kStarsMessierRetryMs = 50;

// Compares the name as it stands, so callers must lower-case it first. The loop runs over the
// whole range from none to dso and can therefore return a value that is no planet; callers deal
// with home, sun and moon in earlier branches.
std::optional<TrackedObject> starsPlanetNamed(const QString& lowerName) {
    for (int i = int(TrackedObject::none); i <= int(TrackedObject::dso); ++i) {
        const auto object = TrackedObject(i);
        if (trackedObjectName(object) == lowerName) return object;
    }
    return std::nullopt;
}

// A null map, a missing key and a key with an empty value all come back as nullopt, so callers can
// chain value_or() without telling the cases apart.
std::optional<double> starsPlanetValue(const FinderPlanetValues& map, TrackedObject planet) {
    if (!map) return std::nullopt;
    return map->value(planet, std::nullopt);
}

// Call inside a catch block: the two log lines of the error being handled.
void starsLogFailure(const QString& what) {
    const CaughtError error = currentCatalogueError();
    logCatalogueFailure(kStarsPanelName, what + error.message, QStringLiteral("Stack trace: ") + error.trace);
}

} // namespace

StarsPanelModel::StarsPanelModel(Inputs inputs, Callbacks callbacks, ObjectPanelGuards guards, QObject* parent)
    : ChangeNotifier(parent), _inputs(std::move(inputs)), _callbacks(std::move(callbacks)),
      _guards(std::move(guards)) {
    _isTracking = _inputs.isTracking;
    const double homeRa = homeRaFromLst(_inputs.lst);
    if (!_inputs.objectName) {
        // With no target the chart opens on the given coordinates, or else on the home position
        // for the current sidereal time, and no restore is queued.
        _chartCenterRA = _inputs.initialRA.value_or(homeRa);
        _chartCenterDec = _inputs.initialDec.value_or(0.0);
    } else {
        const QString n = _inputs.objectName->toLower();
        const std::optional<TrackedObject> planet = starsPlanetNamed(n);
        if (n == QLatin1String("home")) {
            _chartCenterRA = homeRa;
            _chartCenterDec = 0;
        } else if (n == QLatin1String("sun")) {
            _chartCenterRA = _inputs.sunRA;
            _chartCenterDec = _inputs.sunDec;
        } else if (n == QLatin1String("moon")) {
            _chartCenterRA = _inputs.moonRA;
            _chartCenterDec = _inputs.moonDec;
        } else if (planet && _inputs.planetRA && _inputs.planetRA->contains(*planet)) {
            // The key may be present while its value is empty, so each coordinate falls back by
            // itself: first to the initial value, then to 12 h or 0 degrees.
            _chartCenterRA = starsPlanetValue(_inputs.planetRA, *planet).value_or(_inputs.initialRA.value_or(12.0));
            _chartCenterDec = starsPlanetValue(_inputs.planetDec, *planet).value_or(_inputs.initialDec.value_or(0.0));
        } else {
            // Star and Messier names end up here because no catalogue has been consulted yet. This
            // centre only holds until the queued restore looks the name up.
            _chartCenterRA = _inputs.initialRA.value_or(12.0);
            _chartCenterDec = _inputs.initialDec.value_or(0.0);
        }
        scheduleRestore();
    }
    // Each load runs inside the constructor up to its first real wait. A catalogue the service
    // already holds is therefore in place before the queued restore runs, and its load is already
    // counted as ended.
    loadMessierData();
    loadBrightStarData();
    loadConstellationLines();
}

// The catalogue lists are shared pointers, so this copies no star data. A list is null while its
// load is still running or if that load threw.
FinderChartInputs StarsPanelModel::chartInputs() const {
    FinderChartInputs in;
    in.latitude = _inputs.latitude;
    in.lst = _inputs.lst;
    in.time = _inputs.time;
    in.moonRA = _inputs.moonRA;
    in.moonDec = _inputs.moonDec;
    in.sunRA = _inputs.sunRA;
    in.sunDec = _inputs.sunDec;
    in.planetRA = _inputs.planetRA;
    in.planetDec = _inputs.planetDec;
    in.moonPhase = _inputs.moonPhase;
    in.moonSemiDiameter = _inputs.moonSemiDiameter;
    in.sunSemiDiameter = _inputs.sunSemiDiameter;
    in.messierObjects = _messierObjects;
    in.brightStars = _brightStars;
    in.selectableStars = _selectableStars;
    in.constellationLines = _constellationLines;
    return in;
}

QString StarsPanelModel::objectLabel() const {
    return QStringLiteral("Object: ") + (_selectedObject ? _selectedObject->name() : QStringLiteral("inactive"));
}

// ---- Catalogue loads ----

void StarsPanelModel::loadEnded() {
    // Runs once per load, after success or failure alike, so the count goes 3, 2, 1, 0 and
    // catalogueLoadsDone() turns true even when a catalogue could not be read.
    --_pendingLoads;
    notifyListeners();
}

QCoro::Task<> StarsPanelModel::loadMessierData() {
    // The model may be destroyed while this coroutine is suspended; after a wait, members may be
    // touched only if the guard still holds.
    AliveGuard alive(this);
    try {
        MessierDataService& service = MessierDataService::instance();
        MessierList list = service.messierObjects();
        if (!list) list = co_await service.loadMessierData();
        // The first user of the service finds its first load running and gets nothing at once:
        // wait for that load rather than draw no Messier objects for the panel's life.
        while (!list && alive && service.isLoading()) {
            co_await sleepFor(kStarsMessierRetryMs);
            if (!alive) co_return;
            list = MessierDataService::instance().messierObjects();
        }
        if (!alive) co_return;
        // Must be read before the assignment below, or the check for a mistaken restore would see
        // the new list and never fire.
        const bool wasEmpty = !_messierObjects || _messierObjects->isEmpty();
        // A null result becomes an empty list, which lets the isEmpty() call below go without a
        // null check.
        _messierObjects = list ? list : std::make_shared<const QList<MessierCatalogue>>();
        // A restore that ran while the list was still empty took a Messier name for a star.
        if (wasEmpty && !_messierObjects->isEmpty() && _inputs.objectName && isMessierName(*_inputs.objectName) &&
            _selectedObject && !_selectedObject->messier())
            scheduleRestore();
    } catch (...) {
        if (alive) starsLogFailure(QStringLiteral("Error loading Messier data: "));
    }
    // Outside the try block, so a load that threw is still counted as ended.
    if (alive) loadEnded();
}

QCoro::Task<> StarsPanelModel::loadBrightStarData() {
    AliveGuard alive(this);
    try {
        BrightStarDataService& service = BrightStarDataService::instance();
        BrightStarList list = service.brightStars();
        if (!list) list = co_await service.loadBrightStars();
        if (!alive) co_return;
        // setBrightStars() dereferences its argument, so a missing list has to be replaced by an
        // empty one here.
        setBrightStars(list ? list : std::make_shared<const QList<BrightStar>>());
    } catch (...) {
        if (alive) starsLogFailure(QStringLiteral("Error loading bright star data: "));
    }
    if (alive) loadEnded();
}

// The argument must not be null. The full list is kept for drawing and name lookup, and a second
// one holds the stars offered for selection.
void StarsPanelModel::setBrightStars(BrightStarList stars) {
    _brightStars = std::move(stars);
    QList<BrightStar> selectable;
    for (const BrightStar& star : *_brightStars)
        if (std::isfinite(star.mag()) && star.mag() <= 6) selectable.append(star);
    // A fresh list is built rather than the old one changed, so chart inputs handed out earlier
    // keep the list they were given.
    _selectableStars = std::make_shared<const QList<BrightStar>>(std::move(selectable));
}

QCoro::Task<> StarsPanelModel::loadConstellationLines() {
    AliveGuard alive(this);
    try {
        ConstellationLinesDataService& service = ConstellationLinesDataService::instance();
        ConstellationLines lines = service.lines();
        if (!lines) lines = co_await service.loadLines();
        if (!alive) co_return;
        // Stored as it came: unlike the other two loads, a null result stays null here.
        _constellationLines = lines;
    } catch (...) {
        if (alive) starsLogFailure(QStringLiteral("Error loading constellation lines: "));
    }
    if (alive) loadEnded();
}

// ---- Restoring the pane's target ----

void StarsPanelModel::scheduleRestore() {
    // After the current frame, on the inputs of the rebuild that asked.
    QMetaObject::invokeMethod(this, [this] { restoreSelectedObject(); }, Qt::QueuedConnection);
}

// Accepts M7 and M110, but not m31, M0, M031 or M1000. The pattern ends in \z because $ would also
// match before a final newline: "M31" plus a newline has four characters, passes the length test,
// and is refused only by the pattern.
bool StarsPanelModel::isMessierName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^M[1-9][0-9]{0,2}\\z"));
    return name.startsWith(QLatin1Char('M')) && name.size() <= 4 && pattern.match(name).hasMatch();
}

// Only the first character is raised and the rest is lowered, so "SATURN" gives "Saturn" and a
// second word would stay in lower case.
QString StarsPanelModel::capitalize(const QString& text) {
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

// Expects a lower-case name and a loaded, non-null list; restoreSelectedObject() checks both.
// Proper names, Bayer or Flamsteed designations and HR identifiers are searched in separate
// passes, so a proper name late in the list still wins over a designation near its start.
std::optional<BrightStar> StarsPanelModel::findBrightStar(const QString& n) const {
    for (const BrightStar& star : *_brightStars)
        if (star.properName() && star.properName()->toLower() == n) return star;
    for (const BrightStar& star : *_brightStars)
        if (star.bayerFlamsteed() && star.bayerFlamsteed()->toLower() == n) return star;
    // The prefix is optional: "hr 7001" and "7001" both search for "7001".
    const QString hr = n.startsWith(QLatin1String("hr ")) ? n.mid(3) : n;
    int logged = 0;
    // Logs up to five entries that have an HR identifier, as a sample of what the list holds; the
    // search result does not depend on it.
    for (const BrightStar& star : *_brightStars) {
        if (logged >= 5) break;
        if (!star.hr()) continue;
        addDebugMessage(QStringLiteral("  ") + *star.hr() + QStringLiteral(" (") + star.displayName() +
                        QStringLiteral(")"));
        ++logged;
    }
    for (const BrightStar& star : *_brightStars)
        if (star.hr() && star.hr()->toLower() == hr) return star;
    return std::nullopt;
}

void StarsPanelModel::restoreSelectedObject() {
    // Losing the target clears the selection and the tracking flag but leaves the chart centre and
    // the recenter token alone.
    if (!_inputs.objectName) {
        _selectedObject.reset();
        _isTracking = false;
        notifyListeners();
        return;
    }
    const QString& objectName = *_inputs.objectName;
    const QString n = objectName.toLower();
    // A name that cannot be resolved gets the pane's initial coordinates or, without them, the
    // present chart centre.
    const auto fallbackRa = [this] { return _inputs.initialRA.value_or(_chartCenterRA); };
    const auto fallbackDec = [this] { return _inputs.initialDec.value_or(_chartCenterDec); };

    std::optional<CelestialObject> object;
    if (n == QLatin1String("home")) {
        object.emplace(objectName, homeRaFromLst(_inputs.lst), 0.0);
    } else if (n == QLatin1String("sun")) {
        object.emplace(QStringLiteral("Sun"), _inputs.sunRA, _inputs.sunDec);
    } else if (n == QLatin1String("moon")) {
        object.emplace(QStringLiteral("Moon"), _inputs.moonRA, _inputs.moonDec);
    } else if (const std::optional<TrackedObject> planet = starsPlanetNamed(n)) {
        const double ra = starsPlanetValue(_inputs.planetRA, *planet).value_or(fallbackRa());
        const double dec = starsPlanetValue(_inputs.planetDec, *planet).value_or(fallbackDec());
        object.emplace(capitalize(trackedObjectName(*planet)), ra, dec,
                       CelestialObject::Parts{std::nullopt, planet, std::nullopt});
    } else if (isMessierName(objectName) && _messierObjects && !_messierObjects->isEmpty()) {
        // The comparison is exact. Without a loaded list a Messier name never reaches this branch
        // and is tried as a star instead, which loadMessierData() later corrects by queuing
        // another restore.
        for (const MessierCatalogue& messier : *_messierObjects) {
            if (messier.name() != objectName) continue;
            object.emplace(objectName, messier.ra(), messier.dec(),
                           CelestialObject::Parts{messier, std::nullopt, std::nullopt});
            break;
        }
        if (!object) {
            addDebugMessage(QStringLiteral("No Messier object found for ") + objectName);
            object.emplace(objectName, fallbackRa(), fallbackDec());
        }
    } else {
        std::optional<BrightStar> star;
        if (!_brightStars || _brightStars->isEmpty()) {
            addDebugMessage(QStringLiteral("No bright stars data loaded"));
        } else {
            star = findBrightStar(n);
            if (!star) addDebugMessage(QStringLiteral("StarsView: No bright star found for ") + objectName);
        }
        // A star that was found takes its display name, so a target given as "hr 7001" may be
        // labelled differently from the pane's own text.
        if (star)
            object.emplace(star->displayName(), star->ra(), star->dec(),
                           CelestialObject::Parts{std::nullopt, std::nullopt, star});
        else
            object.emplace(objectName, fallbackRa(), fallbackDec());
    }
    // Has to come before the next line, because chartPlaceOfSelected() reads the kind of the
    // selected object. Every branch above fills the object, so the dereference there is valid.
    _selectedObject = std::move(object);
    std::tie(_chartCenterRA, _chartCenterDec) = chartPlaceOfSelected({_selectedObject->ra(), _selectedObject->dec()});
    _isTracking = _inputs.isTracking;
    // Goes up even if the centre comes out unchanged, so a restore can still be told apart from an
    // ordinary update.
    ++_recenterToken;
    notifyListeners();
}

// ---- Selection, centring and tracking ----

std::optional<std::pair<double, double>> StarsPanelModel::coordsForSelected() const {
    // The Sun, the Moon and planets are read from the current inputs and so move with each
    // setInputs(), while a star keeps the coordinates it was selected with. The result is not yet
    // in the chart's frame; callers that move the chart pass it through chartPlaceOfSelected().
    if (!_selectedObject) return std::nullopt;
    const CelestialObject& o = *_selectedObject;
    switch (o.trackedObject()) {
    case TrackedObject::home: return std::pair(homeRaFromLst(_inputs.lst), 0.0);
    case TrackedObject::sun: return std::pair(_inputs.sunRA, _inputs.sunDec);
    case TrackedObject::moon: return std::pair(_inputs.moonRA, _inputs.moonDec);
    case TrackedObject::star: return std::pair(o.ra(), o.dec());
    case TrackedObject::dso: return std::pair(o.messierRA().value_or(o.ra()), o.messierDec().value_or(o.dec()));
    default:
        // Right ascension and declination fall back separately to the object's own stored place
        // when the inputs lack a value.
        if (o.planet())
            return std::pair(starsPlanetValue(_inputs.planetRA, *o.planet()).value_or(o.ra()),
                             starsPlanetValue(_inputs.planetDec, *o.planet()).value_or(o.dec()));
        return std::pair(o.ra(), o.dec());
    }
}

void StarsPanelModel::handleObjectSelected(std::optional<CelestialObject> object) {
    // While tracking, a tap must not swap the object being followed. A tap without an object
    // leaves the earlier selection in place.
    if (!object || _isTracking) return;
    _selectedObject = std::move(object);
    // Listeners hear of the new selection first; snapChartTo() then notifies them again with the
    // new centre.
    notifyListeners();
    if (const auto position = coordsForSelected()) {
        const auto [ra, dec] = chartPlaceOfSelected(*position);
        snapChartTo(ra, dec);
    }
}

std::pair<double, double> StarsPanelModel::chartPlaceOfSelected(std::pair<double, double> position) const {
    // Without an instant there is nothing to precess to, so the catalogue place is used unchanged.
    if (!_selectedObject || !_inputs.time) return position;
    const TrackedObject kind = _selectedObject->trackedObject();
    if (kind != TrackedObject::star && kind != TrackedObject::dso) return position;
    const RaDec place = CatalogueToDate(*_inputs.time)(position.first, position.second);
    return {place.raHours, place.decDeg};
}

// The token rises on each call, so snapping twice to the same coordinates still registers as a new
// request.
void StarsPanelModel::snapChartTo(double ra, double dec) {
    _chartCenterRA = ra;
    _chartCenterDec = dec;
    ++_recenterToken;
    notifyListeners();
}

// Works during tracking too, unlike a chart tap, since the selection itself does not change.
void StarsPanelModel::recenterOnSelectedObject() {
    if (const auto position = coordsForSelected()) {
        const auto [ra, dec] = chartPlaceOfSelected(*position);
        snapChartTo(ra, dec);
    }
}

void StarsPanelModel::handleTracking() {
    if (!_selectedObject) return;
    const QString reason = QStringLiteral("GoTo");
    // A stop tells the device too (through the pane), so it passes the same control check as a start.
    if (!ObjectPanelGuards::pass(_guards.requireSlewControl, reason, kStarsPanelName)) return;
    if (!ObjectPanelGuards::pass(_guards.requireMountIdle, reason, kStarsPanelName)) return;
    try {
        if (_isTracking) {
            // The callbacks run before the flag is cleared: if one throws, the panel still shows
            // tracking as on and the failure is logged below.
            if (_callbacks.onStopTracking) _callbacks.onStopTracking();
            if (_callbacks.onTrackedObjectChanged) _callbacks.onTrackedObjectChanged(TrackedObject::none);
            _isTracking = false;
            notifyListeners();
            return;
        }
        const auto position = coordsForSelected();
        if (!position) return;
        // A copy, so the values passed on do not depend on the selection staying the same while
        // the pane's callback runs.
        const CelestialObject object = *_selectedObject;
        // Three states: true for a deep-sky object, false for a star, and empty for anything else.
        std::optional<bool> knownDso;
        if (object.isDSO()) knownDso = true;
        else if (object.trackedObject() == TrackedObject::star) knownDso = false;
        // A missing callback counts as a refusal. The pane receives the coordinates without
        // precession; only the chart centre below is converted.
        const bool accepted = _callbacks.onStartTracking &&
                              _callbacks.onStartTracking(true, object.name(), position->first, position->second,
                                                         knownDso, object.starDistance());
        if (!accepted) return;
        _isTracking = true;
        const auto [ra, dec] = chartPlaceOfSelected(*position);
        snapChartTo(ra, dec);
    } catch (...) {
        starsLogFailure(QStringLiteral("Error changing the tracking: "));
    }
}

void StarsPanelModel::setInputs(Inputs inputs) {
    // The new inputs go in first and the old ones are kept for comparison, so whatever runs from
    // here on sees the current values.
    const Inputs old = std::exchange(_inputs, std::move(inputs));
    // Follows a change of the pane's flag, not its value. If the panel has just started tracking
    // and the pane still sends false as before, this line does not undo the start.
    if (_inputs.isTracking != old.isTracking) _isTracking = _inputs.isTracking;
    // A new target or a start reported by the pane rebuilds the object. A target that has just
    // vanished also needs a restore if something is selected, since that is what clears it; with
    // neither there is nothing to do.
    if (_inputs.objectName != old.objectName || (_inputs.isTracking && !old.isTracking))
        if (_inputs.objectName || _selectedObject) scheduleRestore();
    // Keeps a tracked Sun, Moon or planet centred as sidereal time moves on. The token is left
    // alone because this is a gradual follow, not a snap.
    if (_inputs.lst != old.lst && _isTracking && _selectedObject) {
        const TrackedObject kind = _selectedObject->trackedObject();
        if (kind == TrackedObject::sun) {
            _chartCenterRA = _inputs.sunRA;
            _chartCenterDec = _inputs.sunDec;
        } else if (kind == TrackedObject::moon) {
            _chartCenterRA = _inputs.moonRA;
            _chartCenterDec = _inputs.moonDec;
        } else if (_selectedObject->planet() && kind != TrackedObject::star && kind != TrackedObject::dso &&
                   kind != TrackedObject::home && kind != TrackedObject::none) {
            // If the new inputs lack a value for the planet, that coordinate of the centre stays
            // where it was.
            _chartCenterRA = starsPlanetValue(_inputs.planetRA, kind).value_or(_chartCenterRA);
            _chartCenterDec = starsPlanetValue(_inputs.planetDec, kind).value_or(_chartCenterDec);
        }
    }
    // Every rebuild carries new positions for the chart.
    notifyListeners();
}

QString StarsPanelModel::formatLST(double hours) {
    // Carried like every other time text, so 01:59:60 never shows.
    const SexagesimalParts p = sexagesimalParts(hours, 24);
    // Pads to two digits: parts of 5, 30 and 0 give "LST: 05:30:00".
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("LST: ") + two(p.units) + QLatin1Char(':') + two(p.minutes) + QLatin1Char(':') +
           two(p.seconds);
}
