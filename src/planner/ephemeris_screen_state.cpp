#include "planner/ephemeris_screen_state.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/polar_align_math.h"
#include "astronomy/rise_set_dso.h"
#include "astronomy/site_clock.h"
#include "astronomy/time_scales.h"
#include "models/mount_notifiers.h"
#include "planner/ephemeris_input_check.h"
#include "planner/ephemeris_planets.h"
#include "planner/ephemeris_routines.h"
#include "planner/event_search_stepper.h"
#include "planner/moon_alarm.h"
#include "platform/debug_log.h"
#include "platform/incoming_number.h"
#include "platform/timer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using R = EphemerisRoutines;
using RiseSet = EphemerisRiseSet;

constexpr int kTickMs = 1000;
constexpr int kSettleMs = 350;
constexpr int kViewSetPlaceholderMs = 1000;

constexpr auto& kPlanets = EphemerisPlanets::all;

double orZero(const std::optional<double>& value) {
    return value.value_or(0.0);
}

// The local sidereal time of a UTC instant.
double lstOf(const DateTime& utc, double longitude) {
    return R::localSiderealTime(R::calculateJulianDate(utc), longitude);
}

} // namespace

EphemerisScreenState::EphemerisScreenState(EphemerisScreenInputs inputs, EphemerisServices services, QObject* parent)
    : ChangeNotifier(parent), _inputs(std::move(inputs)), _services(services), _currentTime(DateTime::nowUtc()) {
    // A site off the globe is no site: the page waits for a sound one as for a late one.
    if (_inputs.hasPreInitializedValues &&
        !EphemerisInputCheck::isSoundSite(_inputs.longitude, _inputs.latitude, _inputs.elevation,
                                          QStringLiteral("Ephemeris site"))) {
        _inputs.hasPreInitializedValues = false;
        _inputs.longitude = _inputs.latitude = _inputs.elevation = 0.0;
    }
    _sun.ra = 0.0;
    _sun.dec = 0.0;
    _moon.ra = 0.0;
    _moon.dec = 0.0;
}

EphemerisScreenState::~EphemerisScreenState() {
    remove();
}

void EphemerisScreenState::start() {
    if (_started) return;
    _started = true;
    _mounted = true;
    _applyViewSet(_inputs.displayMode == EphemerisDisplayMode::altAzAndRiseSet ? EphemerisViewSet::horizontalRiseSet
                                                                               : EphemerisViewSet::geocentricInfo);
    _isMainDisplayLoading = true;
    _isSubDisplayLoading = true;

    ValueNotifier<CelestialPositionsPtr>* positions = _services.positions;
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
    _isInitialized = true;
    _runAfterFrame([this] {
        _handleDisplayPositionsUpdate();
        _setState([this] {
            _isMainDisplayLoading = false;
            _isSubDisplayLoading = false;
        });
    });
}

void EphemerisScreenState::remove() {
    if (!_mounted) return;
    _mounted = false;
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
        if (_mounted && _isInitialized) _adoptLateSite();
    }
    _handleSimulationUpdate();
}

void EphemerisScreenState::_adoptLateSite() {
    _setState([this] {
        _longitude = _inputs.longitude;
        _latitude = _inputs.latitude;
        _elevation = _inputs.elevation;
        _lst = lstOf(_currentTime, _longitude);
        // Everything computed for the old site is due again.
        _sun.lastRefresh.reset();
        _moon.lastRefresh.reset();
        _planetaryRiseSetRefreshedAt.clear();
        _dso.refreshedAt.reset();
        _star.refreshedAt.reset();
        _lastPlanetaryUpdate.reset();
        _horizontalPathsTime.reset();
        _equatorialPathsTime.reset();
        _homeSnapshotReady = false;
    });
    if (_trackedObject == TrackedObject::home && _lstTimer) _ensureHomeSolarSystemSnapshot(true);
}

void EphemerisScreenState::_applyViewSet(EphemerisViewSet viewSet) {
    _viewSet = viewSet;
    _showGeocentric = viewSet == EphemerisViewSet::geocentricInfo;
}

void EphemerisScreenState::cycleViewSet() {
    if (!_mounted) return;
    EphemerisViewSet next = EphemerisViewSet::geocentricInfo;
    if (_viewSet == EphemerisViewSet::geocentricInfo) next = EphemerisViewSet::horizontalRiseSet;
    if (_viewSet == EphemerisViewSet::horizontalRiseSet) next = EphemerisViewSet::equatorialRiseSet;
    _setState([&] {
        _applyViewSet(next);
        _isMainDisplayLoading = true;
        _isSubDisplayLoading = true;
    });
    if (next != EphemerisViewSet::geocentricInfo) _calculateCelestialPaths();
    Timer::singleShot(kViewSetPlaceholderMs, this, [this] {
        if (!_mounted) return;
        _setState([this] {
            _isMainDisplayLoading = false;
            _isSubDisplayLoading = false;
        });
    });
}

std::optional<double> EphemerisScreenState::telescopeTargetHA() const {
    switch (_trackedObject) {
    case TrackedObject::none:
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::home:
        return homeHaHours();
    case TrackedObject::sun:
        return _sun.ha;
    case TrackedObject::moon:
        return _moon.ha;
    case TrackedObject::star:
        return _star.ha;
    case TrackedObject::dso:
        return _dso.ha;
    default:
        return planetHourAngle(_trackedObject);
    }
}

std::optional<double> EphemerisScreenState::homeMessierHA() const {
    if (!_homeMessierPreviewRA || !std::isfinite(*_homeMessierPreviewRA)) return std::nullopt;
    return coneSeedClosedHours(_lst - *_homeMessierPreviewRA);
}

std::optional<ConeSeed> EphemerisScreenState::liveSlewConeSeed() const {
    const MountSlewPtr slew = mountSlewNotifier().value();
    const ServerTrackingStatePtr server = serverTrackingStateNotifier().value();
    if (!slew || !server) return std::nullopt;
    return coneSeedFromLiveSlew({slew->remainingSeconds(), server.get(), _hasTicked, _lst, telescopeTargetHA()});
}

void EphemerisScreenState::_setState(const std::function<void()>& change) {
    change();
    if (_mounted) notifyListeners();
}

void EphemerisScreenState::_runAfterFrame(std::function<void()> callback) {
    Timer::singleShot(0, this, [this, callback = std::move(callback)] {
        if (_mounted) callback();
    });
}

void EphemerisScreenState::_runAfterPageSettled(std::function<void()> callback) {
    _runAfterFrame([this, callback = std::move(callback)] {
        Timer::singleShot(kSettleMs, this, [this, callback] {
            if (_mounted) callback();
        });
    });
}

void EphemerisScreenState::_checkForPreInitializedValues() {
    _setState([this] {
        if (_inputs.hasPreInitializedValues) {
            _longitude = _inputs.longitude;
            _latitude = _inputs.latitude;
            _elevation = _inputs.elevation;
            _currentTime = _inputs.time.toUtc();
        } else {
            _longitude = 0.0;
            _latitude = 0.0;
            _elevation = 0.0;
            _currentTime = DateTime::nowUtc();
        }
        // The sidereal time of the adopted instant, not 0: the first all-body snapshot and the event
        // offsets read it before the first tick.
        _lst = lstOf(_currentTime, _longitude);
        _isInitialized = true;
        _isMainDisplayLoading = false;
        _isSubDisplayLoading = false;
    });
    _runAfterPageSettled([this] { _startDeferredCalculations(); });
}

void EphemerisScreenState::_startDeferredCalculations() {
    if (!_inputs.isEngine) return;
    startLstTimer();
    if (_trackedObject == TrackedObject::home) _ensureHomeSolarSystemSnapshot(false);
}

void EphemerisScreenState::startLstTimer() {
    if (!_inputs.isEngine || !_mounted) return;
    if (!_lstTimer) {
        _lstTimer = new Timer(this);
        connect(_lstTimer, &Timer::timeout, this, &EphemerisScreenState::tick);
    }
    _lstTimer->startPeriodic(kTickMs);
}

void EphemerisScreenState::tick() {
    if (!_mounted || !_inputs.isEngine) return;
    _setState([this] {
        if (_isEventSimulation && _eventSimulationTime) {
            const bool eclipse = _searchMode == SearchMode::lunarEclipse || _searchMode == SearchMode::solarEclipse;
            _eventSimulationTime = *_eventSimulationTime + std::chrono::seconds(eclipse ? 60 : 15);
            _currentTime = SiteClock::toUtc(*_eventSimulationTime);
        } else {
            _currentTime = DateTime::nowUtc();
        }
        _lst = lstOf(_currentTime, _longitude);
        _hasTicked = true;
        if (_trackedObject == TrackedObject::home && _homeSnapshotReady) _applyHomeGeocentricHourAngles();
    });

    switch (_trackedObject) {
    case TrackedObject::home:
        if (!_homeSnapshotReady) _ensureHomeSolarSystemSnapshot(false);
        break;
    case TrackedObject::none:
        break;
    default:
        if (_isFindingEvent) break;
        if (_homeSnapshotReady)
            _setState([this] { _applyBackgroundHourAnglesSkippingTracked(); });
        else
            _ensureHomeSolarSystemSnapshot(false);
        if (_trackedObject == TrackedObject::dso) {
            _updateDSOData();
        } else if (_trackedObject == TrackedObject::star) {
            _updateStarData();
        } else if (_trackedObject == TrackedObject::sun || _trackedObject == TrackedObject::moon) {
            _updateSunPosition();
            _updateMoonPosition();
            if (!_showGeocentric) _calculateCelestialPaths();
        } else {
            updatePlanetaryPositions(_trackedObject);
            if (!_showGeocentric) _calculateCelestialPaths();
        }
        break;
    }
    _updateWidget();
}

CelestialPositionsPtr EphemerisScreenState::buildSnapshot() const {
    const CelestialPositionsPtr current = _soundPublishedSnapshot();
    const auto server = [&](auto member, const auto& own) {
        if (current && (*current).*member) return (*current).*member;
        return own;
    };
    CelestialPositions p;
    p.currentTime = _currentTime;
    p.currentLst = _lst;
    p.currentLongitude = _longitude;
    p.currentLatitude = _latitude;
    p.currentElevation = _elevation;
    p.trackedObject = _trackedObject;

    p.sunRA = orZero(_sun.ra);
    p.sunDec = orZero(_sun.dec);
    p.sunAlt = orZero(_sun.alt);
    p.sunAz = orZero(_sun.az);
    p.sunSemiDiameter = _sun.semiDiameter.value_or(0.266);
    p.sunRiseTime = _sun.riseTime;
    p.sunTransitTime = _sun.transitTime;
    p.sunSetTime = _sun.setTime;
    p.sunRiseAz = orZero(_sun.riseAz);
    p.sunRiseRA = orZero(_sun.riseRA);
    p.sunRiseDec = orZero(_sun.riseDec);
    p.sunSetAz = orZero(_sun.setAz);
    p.sunSetRA = orZero(_sun.setRA);
    p.sunSetDec = orZero(_sun.setDec);

    p.moonRA = orZero(_moon.ra);
    p.moonDec = orZero(_moon.dec);
    p.moonAlt = orZero(_moon.alt);
    p.moonAz = orZero(_moon.az);
    p.moonSemiDiameter = _moon.semiDiameter.value_or(0.25);
    p.moonPhase = _moon.phase.value_or(0.5);
    p.moonElongation = orZero(_moon.elongation);
    p.moonWaxing = orZero(_moon.sunMoonLongitudeDifference);
    p.moonAgeDays = _moon.ageDays.value_or(0);
    p.moonAgeHours = _moon.ageHours.value_or(0);
    p.moonAgeMinutes = _moon.ageMinutes.value_or(0);
    p.moonRiseTime = _moon.riseTime;
    p.moonTransitTime = _moon.transitTime;
    p.moonSetTime = _moon.setTime;
    p.moonRiseAz = orZero(_moon.riseAz);
    p.moonRiseRA = orZero(_moon.riseRA);
    p.moonRiseDec = orZero(_moon.riseDec);
    p.moonSetAz = orZero(_moon.setAz);
    p.moonSetRA = orZero(_moon.setRA);
    p.moonSetDec = orZero(_moon.setDec);

    p.planetaryRA = _planetaryRA;
    p.planetaryDec = _planetaryDec;
    p.planetaryAz = _planetaryAz;
    p.planetaryAlt = _planetaryAlt;

    p.dsoName = _dso.name;
    p.dsoRA = _dso.ra;
    p.dsoDec = _dso.dec;
    p.dsoType = _dso.type;
    p.dsoSize = _dso.size;
    p.dsoAlt = _dso.alt;
    p.dsoAz = _dso.az;
    p.dsoRiseTime = _dso.riseTime;
    p.dsoTransitTime = _dso.transitTime;
    p.dsoSetTime = _dso.setTime;
    p.dsoRiseAz = _dso.riseAz;
    p.dsoSetAz = _dso.setAz;

    p.starName = _star.name;
    p.starRA = _star.ra;
    p.starDec = _star.dec;
    p.starDistance = _star.distance;
    p.starAlt = _star.alt;
    p.starAz = _star.az;
    p.starRiseTime = _star.riseTime;
    p.starTransitTime = _star.transitTime;
    p.starSetTime = _star.setTime;
    p.starRiseAz = _star.riseAz;
    p.starSetAz = _star.setAz;

    p.serverTrackedObjectName = server(&CelestialPositions::serverTrackedObjectName, _serverTracked.name);
    p.serverTrackedObjectRA = server(&CelestialPositions::serverTrackedObjectRA, _serverTracked.ra);
    p.serverTrackedObjectDec = server(&CelestialPositions::serverTrackedObjectDec, _serverTracked.dec);
    p.serverTrackedObjectAlt = server(&CelestialPositions::serverTrackedObjectAlt, _serverTracked.alt);
    p.serverTrackedObjectAz = server(&CelestialPositions::serverTrackedObjectAz, _serverTracked.az);
    p.serverTrackedObjectIsTracking =
        server(&CelestialPositions::serverTrackedObjectIsTracking, _serverTracked.isTracking);

    p.isEventSimulation = _isEventSimulation;
    p.searchMode = _searchMode;
    p.eventSimulationTime = _eventSimulationTime;
    p.isEventSimulationResult = _isEventSimulation && _eventSimulationTime.has_value();
    p.eclipseBegin = _eclipseFirstContact;
    p.eclipsePeak = _eclipsePeak;
    p.eclipseEnd = _eclipseLastContact;
    p.conjunctionTime = _conjunctionTime;
    p.conjunctionSeparation = _conjunctionSeparation;
    p.conjunctionLabel = _conjunctionLabelText();
    return CelestialPositions::make(std::move(p));
}

void EphemerisScreenState::_updateWidget() {
    if (!_mounted || !_inputs.isEngine || !_inputs.onPositionsUpdate) return;
    const CelestialPositionsPtr snapshot = buildSnapshot();
    _inputs.onPositionsUpdate(snapshot);
    // The frame's publisher stored this very snapshot already: no second notification.
    _services.positions->setValue(snapshot);
}

void EphemerisScreenState::_clearHomeMessierPreview() {
    _homeMessierPreviewName.reset();
    _homeMessierPreviewRA.reset();
}

void EphemerisScreenState::updateTrackedObject(const TrackedObjectUpdate& c) {
    if (!_mounted) return;
    if (!EphemerisInputCheck::isSoundTrackedObjectUpdate(c, QStringLiteral("Ephemeris tracked object"))) return;
    const auto adoptCoordinates = [](FixedObjectState& object, std::optional<double> ra, std::optional<double> dec) {
        // Both exactly 0 is what a caller without coordinates sends: keep the previous ones.
        if (!ra || !dec || (*ra == 0 && *dec == 0)) return;
        object.ra = ra;
        object.dec = dec;
        object.riseTime.reset();
        object.transitTime.reset();
        object.setTime.reset();
        object.refreshedAt.reset();
    };
    _setState([&] {
        _trackedObject = c.trackedObject;
        if (_trackedObject != TrackedObject::home) _clearHomeMessierPreview();
        _homeSnapshotReady = false;
        if (_trackedObject == TrackedObject::dso) {
            if (c.dsoName) _dso.name = c.dsoName;
            adoptCoordinates(_dso, c.dsoRA, c.dsoDec);
            if (c.dsoType) _dso.type = c.dsoType;
            if (c.dsoSize) _dso.size = c.dsoSize;
            _star.name.reset();
            _star.ra.reset();
            _star.dec.reset();
            _star.alt.reset();
            _star.az.reset();
            _star.distance.reset();
            _star.refreshedAt.reset();
        } else if (_trackedObject == TrackedObject::star) {
            if (c.starName) _star.name = c.starName;
            adoptCoordinates(_star, c.starRA, c.starDec);
            if (c.starDistance) _star.distance = c.starDistance;
            _dso.name.reset();
            _dso.ra.reset();
            _dso.dec.reset();
            _dso.alt.reset();
            _dso.az.reset();
            _dso.type.reset();
            _dso.size.reset();
            _dso.refreshedAt.reset();
        }
    });
    _afterTrackedObjectUpdated(true);
    if (_trackedObject == TrackedObject::dso) _updateDSOData();
    if (_trackedObject == TrackedObject::star) _updateStarData();
}

void EphemerisScreenState::_afterTrackedObjectUpdated(bool forceHomeSnapshot) {
    if (_trackedObject == TrackedObject::home) {
        _ensureHomeSolarSystemSnapshot(forceHomeSnapshot);
    } else if (_trackedObject == TrackedObject::sun || _trackedObject == TrackedObject::moon) {
        _updateSunPosition();
        _updateMoonPosition();
    }
}

void EphemerisScreenState::updateFromCamera(const CelestialPositions& positions) {
    if (!_mounted) return;
    if (!EphemerisInputCheck::isSoundSnapshot(positions, QStringLiteral("Ephemeris snapshot"))) return;
    // A simulation's start or stop in the published snapshot is adopted first: the update below
    // may publish the engine's state, which would otherwise replace the request before the
    // engine's own listener has read it.
    if (_inputs.isEngine && positions.isEventSimulation != _isEventSimulation &&
        _services.positions->value().get() == &positions)
        _handleSimulationUpdate();
    if (positions.trackedObject != _trackedObject) {
        _setState([&] {
            _trackedObject = positions.trackedObject;
            if (_trackedObject != TrackedObject::home) _clearHomeMessierPreview();
            _homeSnapshotReady = false;
            if (_trackedObject == TrackedObject::dso) {
                _dso.name = positions.dsoName;
                _dso.ra = positions.dsoRA;
                _dso.dec = positions.dsoDec;
                _dso.az = positions.dsoAz;
                _dso.alt = positions.dsoAlt;
                _dso.type = positions.dsoType;
                _dso.size = positions.dsoSize;
                _star.name.reset();
                _star.ra.reset();
                _star.dec.reset();
                _star.alt.reset();
                _star.az.reset();
                _star.distance.reset();
            } else if (_trackedObject == TrackedObject::star) {
                _star.name = positions.starName;
                _star.ra = positions.starRA;
                _star.dec = positions.starDec;
                _star.az = positions.starAz;
                _star.alt = positions.starAlt;
                _star.distance = positions.starDistance;
                _dso.name.reset();
                _dso.ra.reset();
                _dso.dec.reset();
                _dso.alt.reset();
                _dso.az.reset();
                _dso.type.reset();
                _dso.size.reset();
            }
        });
        _afterTrackedObjectUpdated(true);
    }
    _copyServerTracked(positions);
}

void EphemerisScreenState::_copyServerTracked(const CelestialPositions& positions) {
    if (!positions.serverTrackedObjectName && !positions.serverTrackedObjectIsTracking.value_or(false)) return;
    _setState([&] {
        _serverTracked = {positions.serverTrackedObjectName, positions.serverTrackedObjectRA,
                          positions.serverTrackedObjectDec,  positions.serverTrackedObjectAlt,
                          positions.serverTrackedObjectAz,   positions.serverTrackedObjectIsTracking};
    });
}

void EphemerisScreenState::onHomePreviewSelected(std::optional<QString> name, std::optional<double> raHours) {
    if (!_mounted) return;
    if (raHours && !acceptIncomingNumber(u"Ephemeris preview", u"ra", *raHours, kIncomingRaHours)) return;
    _setState([&] {
        _homeMessierPreviewName = std::move(name);
        _homeMessierPreviewRA = raHours;
    });
}

void EphemerisScreenState::_handleServerTrackingUpdate() {
    if (!_mounted || !_inputs.isEngine) return;
    if (const CelestialPositionsPtr current = _soundPublishedSnapshot()) _copyServerTracked(*current);
}

void EphemerisScreenState::_handleMountSideChanged() {
    if (_mounted) notifyListeners();
}

void EphemerisScreenState::_handleMountSlewChanged() {
    if (_mounted) notifyListeners();
}

// ---- Sun and Moon now ----

double EphemerisScreenState::_julianDateNow() const {
    return R::calculateJulianDate(_currentTime.toUtc());
}

MoonPosition EphemerisScreenState::_computeMoonPosition(double jd) const {
    return _services.sky->moon(jd, _latitude, _longitude, _elevation / 1000.0);
}

void EphemerisScreenState::_updateSunPosition() {
    const SunPosition p = _services.sky->sun(_julianDateNow());
    if (!_mounted) return;
    _setState([&] {
        _sun.ra = p.raHours;
        _sun.dec = p.decDeg;
        _sun.semiDiameter = p.semiDiameterDeg;
        _sun.lambda = p.lambdaDeg;
    });
    _convertSunRADecToAltAz(p.raHours, p.decDeg, _lst);
    if (!_isEventSimulation) _calculateFutureSunRiseSet(p.raHours, p.decDeg);
}

void EphemerisScreenState::_updateMoonPosition() {
    const MoonPosition p = _computeMoonPosition(_julianDateNow());
    if (!_mounted) return;
    _setState([&] {
        _moon.ra = p.raHours;
        _moon.dec = p.decDeg;
        _moon.distanceKm = p.distanceKm;
        _moon.semiDiameter = p.semiDiameterDeg;
        _moon.lambda = p.lambdaDeg;
    });
    _updateMoonAge();
    _updateMoonPhaseAndElongation();
    _convertMoonRADecToAltAz(p.raHours, p.decDeg, _lst);
    if (!_isEventSimulation) _calculateFutureMoonRiseSet();
}

void EphemerisScreenState::_convertSunRADecToAltAz(double ra, double dec, double lst) {
    const Horizontal h = R::calculateSunAltAz(ra, dec, lst, _latitude);
    if (!_mounted) return;
    _setState([&] {
        _sun.alt = h.altDeg;
        _sun.az = h.azDeg;
    });
    _calculateDifferences();
    _updateHourAnglesFromAltAz();
}

void EphemerisScreenState::_convertMoonRADecToAltAz(double ra, double dec, double lst) {
    const Horizontal h = R::calculateSunAltAz(ra, dec, lst, _latitude);
    if (!_mounted) return;
    _setState([&] {
        _moon.alt = h.altDeg;
        _moon.az = h.azDeg;
    });
    _calculateDifferences();
    _updateHourAnglesFromAltAz();
}

void EphemerisScreenState::_calculateDifferences() {
    if (!_sun.alt || !_moon.alt || !_sun.az || !_moon.az) return;
    _altDifference = *_moon.alt - *_sun.alt;
    _azDifference = reduceSignedDegreesClosed(*_moon.az - *_sun.az);
}

void EphemerisScreenState::_updateHourAnglesFromAltAz() {
    if (!_moon.alt || !_moon.az || !_sun.alt || !_sun.az || !_mounted) return;
    _setState([this] {
        _moon.ha = R::calculateHourAngleFromAltAz(*_moon.alt, *_moon.az, _latitude);
        _sun.ha = R::calculateHourAngleFromAltAz(*_sun.alt, *_sun.az, _latitude);
    });
}

void EphemerisScreenState::_updateMoonPhaseAndElongation() {
    if (!_moon.lambda || !_sun.lambda || !_mounted) return;
    // The Sun's lambda is of the J2000 equinox and the Moon's of date: one frame before subtracting.
    const R::MoonPhaseState phase = R::moonPhaseFromLongitudes(R::earthLambdaOfDate(_julianDateNow()), *_moon.lambda);
    _setState([&] {
        _moon.sunMoonLongitudeDifference = phase.sunMoonLongitudeDifference;
        _moon.phase = phase.phase;
        _moon.elongation = phase.elongation;
    });
}

void EphemerisScreenState::_updateMoonAge() {
    if (!_moon.lambda || !_sun.lambda || !_mounted) return;
    const R::MoonAge age = R::moonAge(_julianDateNow());
    _setState([&] {
        _moon.ageDays = age.days;
        _moon.ageHours = age.hours;
        _moon.ageMinutes = age.minutes;
    });
}

// ---- Rise, transit and set ----

DateTime EphemerisScreenState::_referenceNow() const {
    if (_isEventSimulation && _eventSimulationTime) return SiteClock::toLocal(*_eventSimulationTime);
    return SiteClock::now();
}

void EphemerisScreenState::_calculateFutureSunRiseSet(double ra, double dec) {
    if (!_isInitialized) return;
    const DateTime now = _referenceNow();
    const bool forced = !_sun.riseTime || !_sun.setTime || !_sun.transitTime;
    if (!RiseSet::shouldRefreshRiseSet({_sun.riseTime, _sun.setTime, _sun.transitTime}, _sun.lastRefresh, forced, now))
        return;
    _sun.lastRefresh = now;

    const EphemerisSky& sky = *_services.sky;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    const double lst = R::localSiderealTime(jd, _longitude);
    const SunPosition geocentric = sky.sun(jd);
    const Horizontal h = R::calculateSunAltAz(geocentric.raHours, geocentric.decDeg, lst, _latitude);
    const double altitudeOffset = orZero(_sun.alt) - h.altDeg;
    const double azimuthOffset = R::foldDegrees(orZero(_sun.az) - h.azDeg);

    // The events of the site's date D: far from Greenwich some of them fall on the UT day before
    // or after, so the three UT days around D are computed and the events dated D kept.
    const DateTime::Fields today = now.fields();
    std::optional<DateTime> transit, rise, set;
    RiseSet::SunEstimates estimates;
    for (int shift : {-1, 0, 1}) {
        const DateTime day = DateTime::utc(today.year, today.month, today.day + shift);
        RiseSet::SunEstimates dayEstimates;
        const RiseSet::DayHours hours = RiseSet::calculateSunRiseSetTimes(sky, day, ra, dec, _latitude, _longitude,
                                                                          altitudeOffset, azimuthOffset, &dayEstimates);
        if (shift == 0) estimates = dayEstimates;
        const auto keepIfToday = [&](std::optional<DateTime>& kept, double hour) {
            if (kept || !std::isfinite(hour)) return;
            const DateTime event = RiseSet::createDateTime(day, hour);
            const DateTime::Fields f = event.fields();
            if (f.year == today.year && f.month == today.month && f.day == today.day) kept = event;
        };
        keepIfToday(transit, hours.transit);
        keepIfToday(rise, hours.rise);
        keepIfToday(set, hours.set);
    }
    _sun.riseAz = estimates.riseAz;
    _sun.setAz = estimates.setAz;
    _sun.riseRA = estimates.riseRA;
    _sun.setRA = estimates.setRA;
    _sun.riseDec = estimates.riseDec;
    _sun.setDec = estimates.setDec;
    if (!transit || !rise || !set || !_mounted) return;
    if (rise == _sun.riseTime && set == _sun.setTime && transit == _sun.transitTime) return;

    const auto placeAt = [&](const DateTime& event, std::optional<double>& az, std::optional<double>& eventRa,
                             std::optional<double>& eventDec) {
        const DateTime utc = SiteClock::toUtc(event);
        const SunPosition sun = sky.sun(R::calculateJulianDate(utc));
        const Horizontal at = R::calculateSunAltAz(sun.raHours, sun.decDeg, lstOf(utc, _longitude), _latitude);
        az = reduceDegrees(at.azDeg + azimuthOffset);
        eventRa = sun.raHours;
        eventDec = sun.decDeg;
    };
    placeAt(*rise, _sun.riseAz, _sun.riseRA, _sun.riseDec);
    placeAt(*set, _sun.setAz, _sun.setRA, _sun.setDec);
    _setState([&] {
        _sun.riseTime = rise;
        _sun.transitTime = transit;
        _sun.setTime = set;
    });
    _updateWidget();
}

void EphemerisScreenState::_calculateFutureMoonRiseSet() {
    if (!_moon.ra || !_moon.dec || !_isInitialized) return;
    const DateTime now = _referenceNow();
    const bool forced = !_moon.riseTime || !_moon.setTime;
    if (!RiseSet::shouldRefreshRiseSet({_moon.riseTime, _moon.setTime, _moon.transitTime}, _moon.lastRefresh, forced,
                                       now))
        return;
    _moon.lastRefresh = now;
    if (!_moon.az || !_moon.alt) _updateMoonPosition();

    // Each event is found with the topocentric Moon at its own instant, from a day before now to the
    // set that follows the next rise.
    const EphemerisSky& sky = *_services.sky;
    const double jd = R::calculateJulianDate(SiteClock::toUtc(now));
    QList<RiseSet::EventRecord> records;
    for (const RiseSet::MoonEvent& event :
         RiseSet::moonEventsBetween(sky, jd - 1.0, jd + 2.5, _latitude, _longitude, _elevation / 1000.0))
        records.append(
            {event.type, SiteClock::toLocal(instantOfJulianDate(std::round(event.jd * 86400.0) / 86400.0, true))});
    const RiseSet::Sequence next = RiseSet::nextSequence(records, now);
    if (!_mounted) return;

    const auto placeAt = [&](const DateTime& event, std::optional<double>& az, std::optional<double>& eventRa,
                             std::optional<double>& eventDec) {
        const DateTime utc = SiteClock::toUtc(event);
        const MoonPosition moon = sky.moon(R::calculateJulianDate(utc), 0, 0, 0);
        az = R::calculateSunAltAz(moon.raHours, moon.decDeg, lstOf(utc, _longitude), _latitude).azDeg;
        eventRa = moon.raHours;
        eventDec = moon.decDeg;
    };
    if (next.rise) placeAt(*next.rise, _moon.riseAz, _moon.riseRA, _moon.riseDec);
    if (next.set) placeAt(*next.set, _moon.setAz, _moon.setRA, _moon.setDec);
    _setState([&] {
        _moon.riseTime = next.rise;
        _moon.transitTime = next.transit;
        _moon.setTime = next.set;
    });
    _updateWidget();
    _updateAlarms();
}

// ---- The all-body snapshot and the hour angles that follow the clock ----

void EphemerisScreenState::_ensureHomeSolarSystemSnapshot(bool force) {
    if (!_mounted || (_homeSnapshotReady && !force)) return;
    try {
        _takeHomeSolarSystemSnapshot();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Home solar system snapshot failed: ") + QString::fromUtf8(error.what()));
        addDebugMessage(QStringLiteral("Stack trace: EphemerisScreenState::_ensureHomeSolarSystemSnapshot"));
    }
}

void EphemerisScreenState::_takeHomeSolarSystemSnapshot() {
    const double jd = _julianDateNow();
    const SunPosition sun = _services.sky->sun(jd);
    const MoonPosition moon = _computeMoonPosition(jd);
    PlanetMaps planets;
    QMap<TrackedObject, double> hourAngles;
    for (TrackedObject planet : kPlanets) {
        const std::optional<PlanetPlace> place = _calculatePlanetPosition(planet, jd);
        if (!place) continue;
        const Horizontal h = _calculateHorizontalCoordinates(place->ra, place->dec, jd);
        planets.ra[planet] = place->ra;
        planets.dec[planet] = place->dec;
        planets.az[planet] = h.azDeg;
        planets.alt[planet] = h.altDeg;
        planets.semiDiameter[planet] = EphemerisPlanets::semiDiameter(planet, place->distance);
        hourAngles[planet] = R::wrapHours(_lst - place->ra);
    }
    if (!_mounted) return;
    _setState([&] {
        _sun.ra = sun.raHours;
        _sun.dec = sun.decDeg;
        _sun.semiDiameter = sun.semiDiameterDeg;
        _sun.lambda = sun.lambdaDeg;
        _moon.ra = moon.raHours;
        _moon.dec = moon.decDeg;
        _moon.distanceKm = moon.distanceKm;
        _moon.semiDiameter = moon.semiDiameterDeg;
        _moon.lambda = moon.lambdaDeg;
        const Horizontal sunHorizontal = R::calculateSunAltAz(sun.raHours, sun.decDeg, _lst, _latitude);
        _sun.alt = sunHorizontal.altDeg;
        _sun.az = sunHorizontal.azDeg;
        const Horizontal moonHorizontal = R::calculateSunAltAz(moon.raHours, moon.decDeg, _lst, _latitude);
        _moon.alt = moonHorizontal.altDeg;
        _moon.az = moonHorizontal.azDeg;
        if (!planets.ra.isEmpty()) {
            _planetaryRA = std::move(planets.ra);
            _planetaryDec = std::move(planets.dec);
            _planetaryAz = std::move(planets.az);
            _planetaryAlt = std::move(planets.alt);
            _planetarySemiDiameter = std::move(planets.semiDiameter);
        }
        _planetHourAngles = hourAngles;
        _applyHomeGeocentricHourAngles();
        _homeSnapshotReady = true;
        _lastPlanetaryUpdate = DateTime::now();
    });
    _updateMoonAge();
    _updateMoonPhaseAndElongation();
    if (!_isEventSimulation) {
        if (_sun.ra && _sun.dec) _calculateFutureSunRiseSet(*_sun.ra, *_sun.dec);
        if (_moon.ra && _moon.dec) _calculateFutureMoonRiseSet();
    }
    _updateWidget();
}

void EphemerisScreenState::_applyHomeGeocentricHourAngles() {
    if (_sun.ra) _sun.ha = R::wrapHours(_lst - *_sun.ra);
    if (_moon.ra) _moon.ha = R::wrapHours(_lst - *_moon.ra);
    for (TrackedObject planet : kPlanets)
        if (const std::optional<double> ra = _planetaryRA.value(planet))
            _planetHourAngles[planet] = R::wrapHours(_lst - *ra);
    _refreshHorizontalFromEquatorial(std::nullopt);
}

void EphemerisScreenState::_applyBackgroundHourAnglesSkippingTracked() {
    const bool sunOrMoon = _trackedObject == TrackedObject::sun || _trackedObject == TrackedObject::moon;
    if (!sunOrMoon) {
        if (_sun.ra) _sun.ha = R::wrapHours(_lst - *_sun.ra);
        if (_moon.ra) _moon.ha = R::wrapHours(_lst - *_moon.ra);
    }
    for (TrackedObject planet : kPlanets) {
        if (planet == _trackedObject) continue;
        if (const std::optional<double> ra = _planetaryRA.value(planet))
            _planetHourAngles[planet] = R::wrapHours(_lst - *ra);
    }
    _refreshHorizontalFromEquatorial(_trackedObject);
}

void EphemerisScreenState::_refreshHorizontalFromEquatorial(std::optional<TrackedObject> skip) {
    const bool skipSunAndMoon = skip == TrackedObject::sun || skip == TrackedObject::moon;
    if (!skipSunAndMoon) {
        if (_sun.ra && _sun.dec) {
            const Horizontal h = R::calculateSunAltAz(*_sun.ra, *_sun.dec, _lst, _latitude);
            _sun.alt = h.altDeg;
            _sun.az = h.azDeg;
        }
        if (_moon.ra && _moon.dec) {
            const Horizontal h = R::calculateSunAltAz(*_moon.ra, *_moon.dec, _lst, _latitude);
            _moon.alt = h.altDeg;
            _moon.az = h.azDeg;
        }
    }
    for (auto it = _planetaryRA.cbegin(); it != _planetaryRA.cend(); ++it) {
        if (it.key() == skip) continue;
        const std::optional<double> dec = _planetaryDec.value(it.key());
        if (!it.value() || !dec) continue;
        const Horizontal h = R::calculateSunAltAz(*it.value(), *dec, _lst, _latitude);
        _planetaryAlt[it.key()] = h.altDeg;
        _planetaryAz[it.key()] = h.azDeg;
    }
}

// ---- Fixed objects ----

void EphemerisScreenState::_updateDSOData() {
    if (_trackedObject == TrackedObject::dso) _updateFixedObject(_dso);
}

void EphemerisScreenState::_updateStarData() {
    if (_trackedObject == TrackedObject::star) _updateFixedObject(_star);
}

void EphemerisScreenState::_updateFixedObject(FixedObjectState& object) {
    if (!object.name || !object.ra || !object.dec || !_mounted) return;
    // The catalogue's place is of J2000.0; the sky the site sees is of date. The card goes on
    // showing the catalogue's right ascension and declination.
    const double jd = _julianDateNow();
    const RaDec ofDate = precessJ2000ToDate(*object.ra, *object.dec, jd);
    const Horizontal h = R::calculateHorizontalCoordinates(ofDate.raHours, ofDate.decDeg, jd, _latitude, _longitude);
    const DateTime reference = _referenceNow();
    const bool missing = !object.riseTime || !object.setTime || !object.transitTime;
    std::optional<DSOEvents> events;
    if (RiseSet::shouldRefreshRiseSet({object.riseTime, object.setTime, object.transitTime}, object.refreshedAt,
                                      missing, reference)) {
        events = RiseSetDSO::calculateDSOEvents(_currentTime, ofDate.raHours, ofDate.decDeg, _latitude, _longitude);
        object.refreshedAt = reference;
    }
    _setState([&] {
        object.alt = h.altDeg;
        object.az = h.azDeg;
        object.ha = reduceHours(_lst - ofDate.raHours);
        if (events) {
            object.riseTime = events->rise;
            object.setTime = events->set;
            object.transitTime = events->transit;
            object.riseAz = events->riseAz;
            object.setAz = events->setAz;
        }
    });
}

// ---- Display instances ----

void EphemerisScreenState::_handleDisplayPositionsUpdate() {
    if (!_mounted || _inputs.isEngine) return;
    if (const CelestialPositionsPtr snapshot = _soundPublishedSnapshot()) _applyDisplayPositions(*snapshot);
}

CelestialPositionsPtr EphemerisScreenState::_soundPublishedSnapshot() const {
    const CelestialPositionsPtr current = _services.positions->value();
    if (!current) return nullptr;
    // Every listener of one publication asks: the snapshot is checked, and a refusal logged, once.
    if (current != _checkedSnapshot) {
        _checkedSnapshot = current;
        _checkedSnapshotSound = EphemerisInputCheck::isSoundSnapshot(*current, QStringLiteral("Ephemeris snapshot"));
    }
    return _checkedSnapshotSound ? current : nullptr;
}

void EphemerisScreenState::_applyDisplayPositions(const CelestialPositions& p) {
    if (!_mounted) return;
    const bool pathsNeeded = _inputs.displayMode == EphemerisDisplayMode::altAzAndRiseSet || !_showGeocentric;
    const FixedObjectState dsoBefore = _dso;
    const FixedObjectState starBefore = _star;
    const auto keepIfAbsent = [](std::optional<DateTime>& field, const std::optional<DateTime>& given) {
        if (given) field = given;
    };
    _setState([&] {
        _lst = p.currentLst;
        _hasTicked = true;
        _longitude = p.currentLongitude;
        _latitude = p.currentLatitude;
        _elevation = p.currentElevation;
        _currentTime = p.currentTime;
        _trackedObject = p.trackedObject;
        if (_trackedObject != TrackedObject::home) _clearHomeMessierPreview();

        _sun.ra = p.sunRA;
        _sun.dec = p.sunDec;
        _sun.az = p.sunAz;
        _sun.alt = p.sunAlt;
        _sun.semiDiameter = p.sunSemiDiameter;
        _sun.riseAz = p.sunRiseAz;
        _sun.riseRA = p.sunRiseRA;
        _sun.riseDec = p.sunRiseDec;
        _sun.setAz = p.sunSetAz;
        _sun.setRA = p.sunSetRA;
        _sun.setDec = p.sunSetDec;
        keepIfAbsent(_sun.riseTime, p.sunRiseTime);
        keepIfAbsent(_sun.setTime, p.sunSetTime);
        keepIfAbsent(_sun.transitTime, p.sunTransitTime);

        _moon.ra = p.moonRA;
        _moon.dec = p.moonDec;
        _moon.az = p.moonAz;
        _moon.alt = p.moonAlt;
        _moon.phase = p.moonPhase;
        _moon.elongation = p.moonElongation;
        _moon.semiDiameter = p.moonSemiDiameter;
        _moon.riseAz = p.moonRiseAz;
        _moon.riseRA = p.moonRiseRA;
        _moon.riseDec = p.moonRiseDec;
        _moon.setAz = p.moonSetAz;
        _moon.setRA = p.moonSetRA;
        _moon.setDec = p.moonSetDec;
        _moon.sunMoonLongitudeDifference = p.moonWaxing;
        keepIfAbsent(_moon.riseTime, p.moonRiseTime);
        keepIfAbsent(_moon.setTime, p.moonSetTime);
        keepIfAbsent(_moon.transitTime, p.moonTransitTime);
        _moon.ageDays = p.moonAgeDays;
        _moon.ageHours = p.moonAgeHours;
        _moon.ageMinutes = p.moonAgeMinutes;

        _planetaryRA = p.planetaryRA;
        _planetaryDec = p.planetaryDec;
        _planetaryAz = p.planetaryAz;
        _planetaryAlt = p.planetaryAlt;
        if (p.planetarySemiDiameter) _planetarySemiDiameter = p.planetarySemiDiameter;

        // A display shows hour angles of fixed objects in [−12, 12] until their own refresh.
        _dso.name = p.dsoName;
        _dso.ra = p.dsoRA;
        _dso.dec = p.dsoDec;
        _dso.az = p.dsoAz;
        _dso.alt = p.dsoAlt;
        _dso.type = p.dsoType;
        _dso.size = p.dsoSize;
        _dso.riseTime = p.dsoRiseTime;
        _dso.setTime = p.dsoSetTime;
        _dso.transitTime = p.dsoTransitTime;
        _dso.riseAz = p.dsoRiseAz;
        _dso.setAz = p.dsoSetAz;
        if (p.dsoRA) _dso.ha = R::wrapHours(_lst - *p.dsoRA);

        _star.name = p.starName;
        _star.ra = p.starRA;
        _star.dec = p.starDec;
        _star.az = p.starAz;
        _star.alt = p.starAlt;
        _star.distance = p.starDistance;
        _star.riseTime = p.starRiseTime;
        _star.setTime = p.starSetTime;
        _star.transitTime = p.starTransitTime;
        _star.riseAz = p.starRiseAz;
        _star.setAz = p.starSetAz;
        if (p.starRA) _star.ha = R::wrapHours(_lst - *p.starRA);

        const auto isNewObject = [](const FixedObjectState& before, const FixedObjectState& now) {
            return now.name != before.name || now.ra != before.ra || now.dec != before.dec;
        };
        if (_trackedObject == TrackedObject::dso && isNewObject(dsoBefore, _dso) && !p.dsoRiseTime)
            _dso.refreshedAt.reset();
        if (_trackedObject == TrackedObject::star && isNewObject(starBefore, _star) && !p.starRiseTime)
            _star.refreshedAt.reset();

        _serverTracked = {p.serverTrackedObjectName, p.serverTrackedObjectRA, p.serverTrackedObjectDec,
                          p.serverTrackedObjectAlt,  p.serverTrackedObjectAz, p.serverTrackedObjectIsTracking};
        _isEventSimulation = p.isEventSimulation;
        _eventSimulationTime = p.eventSimulationTime;
        _searchMode = p.searchMode;
        _applyHomeGeocentricHourAngles();
    });

    if (pathsNeeded) _calculateCelestialPaths();
    _calculateFutureSunRiseSet(p.sunRA, p.sunDec);
    _calculateFutureMoonRiseSet();
    if (_trackedObject == TrackedObject::dso) _updateDSOData();
    if (_trackedObject == TrackedObject::star) _updateStarData();
    if (EphemerisPlanets::isPlanet(_trackedObject)) _refreshPlanetRiseSet(_trackedObject, _referenceNow());
}

// ---- Steps whose work comes with the moon alarm ----

void EphemerisScreenState::_updateAlarms() {
    if (!_mounted) return;
    MoonAlarm::updateAlarms(_moon.riseTime, _moon.setTime);
}
