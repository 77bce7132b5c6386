/*
 * Runs one ephemeris page: it adopts a site, keeps the clock, and either computes and publishes
 * snapshots as the engine or copies them as a display. start() connects the listeners and defers
 * the first work to a later event-loop turn; on the engine that work leads to the one-second timer
 * and tick(). A tick moves the clock and sidereal time, refreshes what the tracked object needs,
 * then publishes what buildSnapshot() returns. The parts share one context, whose
 * homeSnapshotReady flag tells whether the all-body places can be reused; changes of site or
 * target clear it.
 */
#include "planner/ephemeris_screen_state.h"

#include "astronomy/site_clock.h"
#include "models/mount_notifiers.h"
#include "planner/ephemeris_input_check.h"
#include "planner/ephemeris_screen_values.h"
#include "platform/incoming_number.h"
#include "platform/timer.h"

#include <cmath>

namespace {

constexpr int kTickMs = 1000;
constexpr int kSettleMs = 350;
constexpr int kViewSetPlaceholderMs = 1000;

} // namespace

EphemerisScreenState::EphemerisScreenState(EphemerisScreenInputs inputs, EphemerisServices services, QObject* parent)
    : ChangeNotifier(parent), _inputs(std::move(inputs)), _services(services) {
    _context.sky = _services.sky;
    _context.outlet = this;
    _context.currentTime = DateTime::nowUtc();
    // A site off the globe is no site: the page waits for a sound one as for a late one.
    if (_inputs.hasPreInitializedValues &&
        !EphemerisInputCheck::isSoundSite(_inputs.longitude, _inputs.latitude, _inputs.elevation,
                                          QStringLiteral("Ephemeris site"))) {
        _inputs.hasPreInitializedValues = false;
        _inputs.longitude = _inputs.latitude = _inputs.elevation = 0.0;
    }
}

EphemerisScreenState::~EphemerisScreenState() {
    remove();
}

// Mounts the page once. _started stays set in remove(), so a removed page is not mounted again by
// a second call.
void EphemerisScreenState::start() {
    if (_started) return;
    _started = true;
    _context.mounted = true;
    _applyViewSet(_inputs.displayMode == EphemerisDisplayMode::altAzAndRiseSet ? EphemerisViewSet::horizontalRiseSet
                                                                               : EphemerisViewSet::geocentricInfo);
    _isMainDisplayLoading = true;
    _isSubDisplayLoading = true;

    ValueNotifier<CelestialPositionsPtr>* positions = _services.positions;
    // Qt calls slots in the order they were connected, so a simulation request is handled before
    // the server's tracking fields are copied.
    connect(positions, &ChangeNotifier::changed, this, &EphemerisScreenState::_handleSimulationUpdate);
    connect(positions, &ChangeNotifier::changed, this, &EphemerisScreenState::_handleServerTrackingUpdate);
    connect(&mountSideNotifier(), &ChangeNotifier::changed, this, &EphemerisScreenState::_handleMountSideChanged);
    connect(&mountSlewNotifier(), &ChangeNotifier::changed, this, &EphemerisScreenState::_handleMountSlewChanged);
    connect(&serverTrackingStateNotifier(), &ChangeNotifier::changed, this,
            &EphemerisScreenState::_handleMountSlewChanged);

    if (_inputs.isEngine) {
        _runAfterFrame([this] { _checkForPreInitializedValues(); });
        return;
    }
    connect(positions, &ChangeNotifier::changed, this, &EphemerisScreenState::_handleDisplayPositionsUpdate);
    _context.isInitialized = true;
    _runAfterFrame([this] {
        _handleDisplayPositionsUpdate();
        _context.setState([this] {
            _isMainDisplayLoading = false;
            _isSubDisplayLoading = false;
        });
    });
}

void EphemerisScreenState::remove() {
    if (!_context.mounted) return;
    _context.mounted = false;
    if (_lstTimer) {
        _lstTimer->stop();
        _lstTimer->deleteLater();
        _lstTimer = nullptr;
    }
    disconnect(_services.positions, nullptr, this, nullptr);
    disconnect(&mountSideNotifier(), nullptr, this, nullptr);
    disconnect(&mountSlewNotifier(), nullptr, this, nullptr);
    disconnect(&serverTrackingStateNotifier(), nullptr, this, nullptr);
}

// Takes the publisher and the display mode on every call, but a site only while none has been
// accepted; isEngine stays as constructed. The new mode is stored without changing the view set
// here.
void EphemerisScreenState::updateInputs(EphemerisScreenInputs inputs) {
    _inputs.onPositionsUpdate = std::move(inputs.onPositionsUpdate);
    _inputs.displayMode = inputs.displayMode;
    // The frame's start-up may finish after the engine's first frame: its site is adopted then,
    // instead of computing for 0°, 0° for the engine's life.
    if (_inputs.isEngine && !_inputs.hasPreInitializedValues && inputs.hasPreInitializedValues &&
        EphemerisInputCheck::isSoundSite(inputs.longitude, inputs.latitude, inputs.elevation,
                                         QStringLiteral("Ephemeris site"))) {
        _inputs.hasPreInitializedValues = true;
        _inputs.longitude = inputs.longitude;
        _inputs.latitude = inputs.latitude;
        _inputs.elevation = inputs.elevation;
        _inputs.time = inputs.time;
        // Before initialization the stored values are enough, because
        // _checkForPreInitializedValues() reads them when it runs.
        if (_context.mounted && _context.isInitialized) _adoptLateSite();
    }
    _handleSimulationUpdate();
}

// Moves a running engine to its late site without touching its clock. Sidereal time depends on
// longitude, an hour for each 15° east, so it is computed anew before the refreshes: from 0° to
// 30° east it gains 2 h.
void EphemerisScreenState::_adoptLateSite() {
    _context.setState([this] {
        _context.longitude = _inputs.longitude;
        _context.latitude = _inputs.latitude;
        _context.elevation = _inputs.elevation;
        _context.lst = ephemerisLstOf(_context.currentTime, _context.longitude);
        _forgetSiteResults();
    });
    // Without a timer the deferred start has not run yet, and it asks for this snapshot itself.
    if (_context.trackedObject == TrackedObject::home && _lstTimer) _hourAngles.ensureSnapshot(true);
    _refreshTrackedForTheSite();
}

void EphemerisScreenState::_forgetSiteResults() {
    _sunMoon.forgetRefreshStamps();
    _planets.forgetRiseSetStamps();
    _fixedObjects.forgetRefreshStamps();
    _planets.forgetLastUpdate();
    _paths.forget();
    _context.homeSnapshotReady = false;
}

// A tracked planet is not refreshed here; that is left to the engine's tick.
void EphemerisScreenState::_refreshTrackedForTheSite() {
    _fixedObjects.update();
    if (_context.trackedObject == TrackedObject::sun || _context.trackedObject == TrackedObject::moon) {
        _sunMoon.updatePositions();
    }
}

// Sets both members together, since tick() decides by _showGeocentric whether the paths are needed
// while the paths themselves follow _viewSet.
void EphemerisScreenState::_applyViewSet(EphemerisViewSet viewSet) {
    _viewSet = viewSet;
    _showGeocentric = viewSet == EphemerisViewSet::geocentricInfo;
}

void EphemerisScreenState::cycleViewSet() {
    if (!_context.mounted) return;
    // The default covers the last step of the cycle: geocentric goes to horizontal, horizontal to
    // equatorial, and equatorial matches neither test and returns to geocentric. Both tests read
    // _viewSet, not next, so one call moves one step.
    EphemerisViewSet next = EphemerisViewSet::geocentricInfo;
    if (_viewSet == EphemerisViewSet::geocentricInfo) next = EphemerisViewSet::horizontalRiseSet;
    if (_viewSet == EphemerisViewSet::horizontalRiseSet) next = EphemerisViewSet::equatorialRiseSet;
    _context.setState([&] {
        _applyViewSet(next);
        _isMainDisplayLoading = true;
        _isSubDisplayLoading = true;
    });
    if (next != EphemerisViewSet::geocentricInfo) _calculateCelestialPaths();
    Timer::singleShot(kViewSetPlaceholderMs, this, [this] {
        if (!_context.mounted) return;
        _context.setState([this] {
            _isMainDisplayLoading = false;
            _isSubDisplayLoading = false;
        });
    });
}

std::optional<double> EphemerisScreenState::telescopeTargetHA() const {
    // The initializers are matched by position and are all hour angles, so a swapped pair would
    // still compile and point the cone at the wrong body.
    const TrackedHourAngles known{homeHaHours(), _sunMoon.sun().ha, _sunMoon.moon().ha, _fixedObjects.star().ha,
                                  _fixedObjects.dso().ha};
    return trackedObjectHourAngle(_context.trackedObject, known,
                                  [this](TrackedObject planet) { return _planets.hourAngle(planet); });
}

std::optional<double> EphemerisScreenState::homeMessierHA() const {
    if (!_homeMessierPreviewRA || !std::isfinite(*_homeMessierPreviewRA)) return std::nullopt;
    // Hour angle is sidereal time minus right ascension, brought into [-12, 12]: at 1 h sidereal
    // time a right ascension of 23 h gives -22 h, which becomes 2 h.
    return coneSeedClosedHours(_context.lst - *_homeMessierPreviewRA);
}

std::optional<ConeSeed> EphemerisScreenState::liveSlewConeSeed() const {
    const MountSlewPtr slew = mountSlewNotifier().value();
    const ServerTrackingStatePtr server = serverTrackingStateNotifier().value();
    if (!slew || !server) return std::nullopt;
    return coneSeedFromLiveSlew(
        {slew->remainingSeconds(), server.get(), _hasTicked, _context.lst, telescopeTargetHA()});
}

// The mounted check is made when the timer fires, not when it is set, because the page may be
// removed in between.
void EphemerisScreenState::_runAfterFrame(std::function<void()> callback) {
    Timer::singleShot(0, this, [this, callback = std::move(callback)] {
        if (_context.mounted) callback();
    });
}

void EphemerisScreenState::_runAfterPageSettled(std::function<void()> callback) {
    _runAfterFrame([this, callback = std::move(callback)] {
        Timer::singleShot(kSettleMs, this, [this, callback] {
            if (_context.mounted) callback();
        });
    });
}

// Gives the engine its first site and clock. Without a sound site it starts at 0°, 0° and the
// device time, and still counts as initialized; updateInputs() can replace that site later.
void EphemerisScreenState::_checkForPreInitializedValues() {
    _context.setState([this] {
        if (_inputs.hasPreInitializedValues) {
            _context.longitude = _inputs.longitude;
            _context.latitude = _inputs.latitude;
            _context.elevation = _inputs.elevation;
            _context.currentTime = _inputs.time.toUtc();
        } else {
            _context.longitude = 0.0;
            _context.latitude = 0.0;
            _context.elevation = 0.0;
            _context.currentTime = DateTime::nowUtc();
        }
        // The sidereal time of the adopted instant, not 0: the first all-body snapshot and the event
        // offsets read it before the first tick.
        _context.lst = ephemerisLstOf(_context.currentTime, _context.longitude);
        _context.isInitialized = true;
        _isMainDisplayLoading = false;
        _isSubDisplayLoading = false;
        // A target adopted before the site was known (the pane follows the server's at once) has
        // nothing computed for it yet; whatever was is of no site.
        _forgetSiteResults();
    });
    _refreshTrackedForTheSite();
    _runAfterPageSettled([this] { _startDeferredCalculations(); });
}

void EphemerisScreenState::_startDeferredCalculations() {
    if (!_inputs.isEngine) return;
    startLstTimer();
    if (_context.trackedObject == TrackedObject::home) _hourAngles.ensureSnapshot(false);
}

void EphemerisScreenState::startLstTimer() {
    if (!_inputs.isEngine || !_context.mounted) return;
    // The timer is created once and reused, so a restart after a search or a simulation does not
    // connect tick() a second time.
    if (!_lstTimer) {
        _lstTimer = new Timer(this);
        connect(_lstTimer, &Timer::timeout, this, &EphemerisScreenState::tick);
    }
    _lstTimer->startPeriodic(kTickMs);
}

// Works in a fixed order: clock and sidereal time, the tracked object's refresh, the untracked Sun
// and Moon, then the publish, so the snapshot is built after the refreshes.
void EphemerisScreenState::tick() {
    if (!_context.mounted || !_inputs.isEngine) return;
    _context.setState([this] {
        // A simulation that has no time yet stays on the device clock. Once it has one, each tick
        // adds a step: ten ticks move an eclipse by 10 minutes and another search by 2.5 minutes.
        if (_context.isEventSimulation && _context.eventSimulationTime) {
            const bool eclipse =
                _context.searchMode == SearchMode::lunarEclipse || _context.searchMode == SearchMode::solarEclipse;
            _context.eventSimulationTime = *_context.eventSimulationTime + std::chrono::seconds(eclipse ? 60 : 15);
            _context.currentTime = SiteClock::toUtc(*_context.eventSimulationTime);
        } else {
            _context.currentTime = DateTime::nowUtc();
        }
        _context.lst = ephemerisLstOf(_context.currentTime, _context.longitude);
        _hasTicked = true;
        if (_context.trackedObject == TrackedObject::home && _context.homeSnapshotReady) _hourAngles.applyAll();
    });

    switch (_context.trackedObject) {
    case TrackedObject::home:
        if (!_context.homeSnapshotReady) _hourAngles.ensureSnapshot(false);
        break;
    case TrackedObject::none:
        break;
    default:
        // Skips the tracked object's refresh during a search; only the switch is left, so the tick
        // still publishes.
        if (_events.isFindingEvent()) break;
        // The tracked object is left out here because it gets its own refresh below.
        if (_context.homeSnapshotReady)
            _context.setState([this] { _hourAngles.applyAllButTracked(); });
        else
            _hourAngles.ensureSnapshot(false);
        if (_context.trackedObject == TrackedObject::dso || _context.trackedObject == TrackedObject::star) {
            _fixedObjects.update();
        } else if (_context.trackedObject == TrackedObject::sun || _context.trackedObject == TrackedObject::moon) {
            _sunMoon.updatePositions();
            if (!_showGeocentric) _calculateCelestialPaths();
        } else {
            updatePlanetaryPositions(_context.trackedObject);
            if (!_showGeocentric) _calculateCelestialPaths();
        }
        break;
    }
    _refreshUntrackedSunAndMoonEvents();
    _updateWidget();
}

void EphemerisScreenState::_refreshUntrackedSunAndMoonEvents() {
    // The Sun and the Moon are on the page whatever it follows: their rise, transit and set keep to
    // the site's days on the refresh policy, as they do while one of them is tracked. A simulation
    // computes them for its own instants.
    const bool sunOrMoon =
        _context.trackedObject == TrackedObject::sun || _context.trackedObject == TrackedObject::moon;
    if (sunOrMoon || _context.trackedObject == TrackedObject::none || _context.isEventSimulation ||
        _events.isFindingEvent())
        return;
    _sunMoon.calculateFutureSunRiseSet();
    _sunMoon.calculateFutureMoonRiseSet();
}

CelestialPositionsPtr EphemerisScreenState::buildSnapshot() const {
    const CelestialPositionsPtr current = _soundPublishedSnapshot();
    // Picks each of the server's fields on its own: the published value when present, else the
    // page's last copy. The optional is tested, not its content, so a published isTracking of
    // false is kept. Both returns must have the same type, so a field of ServerTracked must match
    // its counterpart in the snapshot.
    const auto server = [&](auto member, const auto& own) {
        if (current && (*current).*member) return (*current).*member;
        return own;
    };
    CelestialPositions p;
    p.currentTime = _context.currentTime;
    p.currentLst = _context.lst;
    p.currentLongitude = _context.longitude;
    p.currentLatitude = _context.latitude;
    p.currentElevation = _context.elevation;
    p.trackedObject = _context.trackedObject;

    _sunMoon.fillSnapshot(p);

    _planets.fillSnapshot(p);

    _fixedObjects.fillSnapshot(p);

    p.serverTrackedObjectName = server(&CelestialPositions::serverTrackedObjectName, _serverTracked.name);
    p.serverTrackedObjectRA = server(&CelestialPositions::serverTrackedObjectRA, _serverTracked.ra);
    p.serverTrackedObjectDec = server(&CelestialPositions::serverTrackedObjectDec, _serverTracked.dec);
    p.serverTrackedObjectAlt = server(&CelestialPositions::serverTrackedObjectAlt, _serverTracked.alt);
    p.serverTrackedObjectAz = server(&CelestialPositions::serverTrackedObjectAz, _serverTracked.az);
    p.serverTrackedObjectIsTracking =
        server(&CelestialPositions::serverTrackedObjectIsTracking, _serverTracked.isTracking);

    p.isEventSimulation = _context.isEventSimulation;
    p.searchMode = _context.searchMode;
    p.eventSimulationTime = _context.eventSimulationTime;
    // False while a search is still running; it turns true once the simulated clock has its time,
    // even if the search found nothing.
    p.isEventSimulationResult = _context.isEventSimulation && _context.eventSimulationTime.has_value();
    p.eclipseBegin = _events.eclipseFirstContact();
    p.eclipsePeak = _events.eclipsePeak();
    p.eclipseEnd = _events.eclipseLastContact();
    p.conjunctionTime = _events.conjunctionTime();
    p.conjunctionSeparation = _events.conjunctionSeparation();
    p.conjunctionLabel = _events.conjunctionLabel();
    return CelestialPositions::make(std::move(p));
}

void EphemerisScreenState::_updateWidget() {
    // Before its site is set the engine has no snapshot to give: its places would be of 0°, 0°.
    if (!_context.mounted || !_inputs.isEngine || !_inputs.onPositionsUpdate || !_context.isInitialized) return;
    const CelestialPositionsPtr snapshot = buildSnapshot();
    _inputs.onPositionsUpdate(snapshot);
    // The frame's publisher stored this very snapshot already: no second notification.
    _services.positions->setValue(snapshot);
}

void EphemerisScreenState::_clearHomeMessierPreview() {
    _homeMessierPreviewName.reset();
    _homeMessierPreviewRA.reset();
}

// Callers wrap this in setState() and adopt the new star or deep-sky data after it. The tracked
// object is assigned first because forgetTheOneNotFollowed() has to go by the new one.
void EphemerisScreenState::_switchTrackedObject(TrackedObject object) {
    _context.trackedObject = object;
    if (_context.trackedObject != TrackedObject::home) _clearHomeMessierPreview();
    _context.homeSnapshotReady = false;
    _fixedObjects.forgetTheOneNotFollowed();
}

// An unsound update is refused whole, before any state changes. The same object sent again is not
// filtered out: its data is adopted and the refresh is repeated.
void EphemerisScreenState::updateTrackedObject(const TrackedObjectUpdate& c) {
    if (!_context.mounted) return;
    if (!EphemerisInputCheck::isSoundTrackedObjectUpdate(c, QStringLiteral("Ephemeris tracked object"))) return;
    _context.setState([&] {
        _switchTrackedObject(c.trackedObject);
        _fixedObjects.adoptUpdate(c);
    });
    _afterTrackedObjectUpdated(true);
    _fixedObjects.update();
}

// Refreshes home, the Sun or the Moon at once; a planet waits for the engine's tick, and the star
// and deep-sky object have their own update.
void EphemerisScreenState::_afterTrackedObjectUpdated(bool forceHomeSnapshot) {
    if (_context.trackedObject == TrackedObject::home) {
        _hourAngles.ensureSnapshot(forceHomeSnapshot);
    } else if (_context.trackedObject == TrackedObject::sun || _context.trackedObject == TrackedObject::moon) {
        _sunMoon.updatePositions();
    }
}

void EphemerisScreenState::updateFromCamera(const CelestialPositions& positions) {
    if (!_context.mounted) return;
    if (!EphemerisInputCheck::isSoundSnapshot(positions, QStringLiteral("Ephemeris snapshot"))) return;
    // A simulation's start or stop in the published snapshot is adopted first: the update below
    // may publish the engine's state, which would otherwise replace the request before the
    // engine's own listener has read it.
    if (_inputs.isEngine && positions.isEventSimulation != _context.isEventSimulation &&
        _services.positions->value().get() == &positions)
        _handleSimulationUpdate();
    if (positions.trackedObject != _context.trackedObject) {
        _context.setState([&] {
            _switchTrackedObject(positions.trackedObject);
            _fixedObjects.adoptFollowed(positions);
        });
        _afterTrackedObjectUpdated(true);
    }
    _copyServerTracked(positions);
}

// A snapshot with no name and with tracking absent or false leaves the last copy in place. With
// tracking on but no name, all six fields are replaced, the name by none.
void EphemerisScreenState::_copyServerTracked(const CelestialPositions& positions) {
    if (!positions.serverTrackedObjectName && !positions.serverTrackedObjectIsTracking.value_or(false)) return;
    _context.setState([&] {
        // The order is that of ServerTracked's members; the four numbers share one type, so
        // exchanging two would still compile.
        _serverTracked = {positions.serverTrackedObjectName, positions.serverTrackedObjectRA,
                          positions.serverTrackedObjectDec,  positions.serverTrackedObjectAlt,
                          positions.serverTrackedObjectAz,   positions.serverTrackedObjectIsTracking};
    });
}

// A right ascension out of range is refused together with its name, and the former preview stays.
// An absent one skips the check, which is how two absent values clear the preview.
void EphemerisScreenState::onHomePreviewSelected(std::optional<QString> name, std::optional<double> raHours) {
    if (!_context.mounted) return;
    if (raHours && !acceptIncomingNumber(u"Ephemeris preview", u"ra", *raHours, kIncomingRaHours)) return;
    _context.setState([&] {
        _homeMessierPreviewName = std::move(name);
        _homeMessierPreviewRA = raHours;
    });
}

void EphemerisScreenState::_handleServerTrackingUpdate() {
    if (!_context.mounted || !_inputs.isEngine) return;
    if (const CelestialPositionsPtr current = _soundPublishedSnapshot()) _copyServerTracked(*current);
}

// Nothing is stored here: the page is only asked to rebuild, and home's hour angle, which depends
// on the mount's side, is then read again.
void EphemerisScreenState::_handleMountSideChanged() {
    if (_context.mounted) notifyListeners();
}

// Serves both the slew and the server-tracking notifiers, since liveSlewConeSeed() reads the two
// together.
void EphemerisScreenState::_handleMountSlewChanged() {
    if (_context.mounted) notifyListeners();
}
