// What the pane's object panels and its sky chart are given, and what the panels' callbacks do to
// the pane's selection.

#include "camera_pane/camera_pane_controller.h"

#include "models/mount_notifiers.h"
#include "shell/celestial_positions_notifier.h"

namespace {

bool isChartableTracked(TrackedObject object) {
    return object == TrackedObject::home || object == TrackedObject::sun || object == TrackedObject::moon ||
           object == TrackedObject::star || object == TrackedObject::dso;
}

} // namespace

std::optional<TrackedObject> CameraPaneController::chartObject() const {
    if (_isEventSimulation) return _simulationPerspective;
    if (_isTrackingSun) return TrackedObject::sun;
    if (_isTrackingMoon) return TrackedObject::moon;
    if (_isTrackingPlanet && _trackedPlanet) return _trackedPlanet;
    if (_isTrackingDso) return TrackedObject::dso;
    if (_isTrackingStar && !_isTrackingPlanet) return TrackedObject::star;
    if (isChartableTracked(_trackedObject)) return _trackedObject;
    return std::nullopt;
}

PaneChartFigures CameraPaneController::chartFigures() const {
    const CelestialPositionsPtr input = inputPositions();
    PaneChartFigures f;
    f.trackedObject = chartObject();
    f.latitude = _latitude;
    f.longitude = _longitude;
    f.altitude = _altitude;
    f.lst = input ? input->currentLst : 0.0;
    f.sunRA = _sunRA;
    f.sunDec = _sunDec;
    f.sunAlt = _sunAlt;
    f.sunAz = _sunAz;
    f.sunSemiDiameter = _sunSemiDiameter;
    f.moonRA = _moonRA;
    f.moonDec = _moonDec;
    f.moonAlt = _moonAlt;
    f.moonAz = _moonAz;
    f.moonSemiDiameter = _moonSemiDiameter;
    f.moonIllumination = _moonPhase;
    f.moonElongation = _moonPhaseAngle;
    f.moonSignedElongation = _sunMoonLongitudeDelta;
    if (input) {
        f.planetaryRA = input->planetaryRA;
        f.planetaryDec = input->planetaryDec;
        f.planetaryAz = input->planetaryAz;
        f.planetaryAlt = input->planetaryAlt;
        f.dsoAlt = input->dsoAlt.value_or(0.0);
        f.dsoAz = input->dsoAz.value_or(0.0);
        f.starAlt = input->starAlt.value_or(0.0);
        f.starAz = input->starAz.value_or(0.0);
    }
    if (_isTrackingDso) {
        f.dsoName = _dsoName;
        f.dsoRA = _dsoRA;
        f.dsoDec = _dsoDec;
        f.dsoType = _dsoType;
        f.dsoSize = _dsoSize;
    }
    if (_isTrackingStar) {
        f.starName = _starName;
        f.starRA = _starRA;
        f.starDec = _starDec;
    }
    return f;
}

// ---- The stars panel ----

std::optional<QString> CameraPaneController::initialObjectName() const {
    const auto byFlags = [this]() -> std::optional<QString> {
        if (_isTrackingDso) return _dsoName;
        if (_isTrackingStar) return _starName;
        if (_isTrackingPlanet && _trackedPlanet) return trackedObjectName(*_trackedPlanet);
        if (_isTrackingSun) return QStringLiteral("Sun");
        if (_isTrackingMoon) return QStringLiteral("Moon");
        return std::nullopt;
    };
    std::optional<QString> name;
    switch (_trackedObject) {
    case TrackedObject::home:
        name = QStringLiteral("Home");
        break;
    case TrackedObject::sun:
        name = QStringLiteral("Sun");
        break;
    case TrackedObject::moon:
        name = QStringLiteral("Moon");
        break;
    case TrackedObject::dso:
        name = _dsoName;
        break;
    case TrackedObject::star:
        name = _starName;
        break;
    case TrackedObject::none:
    case TrackedObject::earth:
        break;
    default:
        name = trackedObjectName(_trackedObject);
        break;
    }
    return name ? name : byFlags();
}

std::optional<double> CameraPaneController::initialRA() const {
    const CelestialPositionsPtr input = inputPositions();
    const auto planetRa = [&](TrackedObject planet) -> std::optional<double> {
        return input ? input->planetaryRA.value(planet, std::nullopt) : std::nullopt;
    };
    switch (_trackedObject) {
    case TrackedObject::home:
        return homeRaFromLst(input ? input->currentLst : 0.0);
    case TrackedObject::sun:
        return _sunRA;
    case TrackedObject::moon:
        return _moonRA;
    case TrackedObject::dso:
        return _dsoRA;
    case TrackedObject::star:
        return _starRA;
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::none:
        if (_isTrackingDso) return _dsoRA;
        if (_isTrackingStar) return _starRA;
        if (_isTrackingPlanet && _trackedPlanet) return planetRa(*_trackedPlanet);
        if (_isTrackingSun) return _sunRA;
        if (_isTrackingMoon) return _moonRA;
        return std::nullopt;
    default:
        return planetRa(_trackedObject);
    }
}

std::optional<double> CameraPaneController::initialDec() const {
    const CelestialPositionsPtr input = inputPositions();
    const auto planetDec = [&](TrackedObject planet) -> std::optional<double> {
        return input ? input->planetaryDec.value(planet, std::nullopt) : std::nullopt;
    };
    switch (_trackedObject) {
    case TrackedObject::home:
        return 0.0;
    case TrackedObject::sun:
        return _sunDec;
    case TrackedObject::moon:
        return _moonDec;
    case TrackedObject::dso:
        return _dsoDec;
    case TrackedObject::star:
        return _starDec;
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::none:
        if (_isTrackingDso) return _dsoDec;
        if (_isTrackingStar) return _starDec;
        if (_isTrackingPlanet && _trackedPlanet) return planetDec(*_trackedPlanet);
        if (_isTrackingSun) return _sunDec;
        if (_isTrackingMoon) return _moonDec;
        return std::nullopt;
    default:
        return planetDec(_trackedObject);
    }
}

PaneStarsPanelInputs CameraPaneController::starsPanelInputs() const {
    const CelestialPositionsPtr input = inputPositions();
    PaneStarsPanelInputs in;
    in.latitude = _latitude;
    in.lst = input ? input->currentLst : 0.0;
    in.moonRA = _moonRA;
    in.moonDec = _moonDec;
    in.sunRA = _sunRA;
    in.sunDec = _sunDec;
    in.moonAlt = _moonAlt;
    in.moonAz = _moonAz;
    in.sunAlt = _sunAlt;
    in.sunAz = _sunAz;
    in.moonPhase = _moonPhase;
    in.moonPhaseAngle = _moonPhaseAngle;
    in.sunMoonLongitudeDelta = _sunMoonLongitudeDelta;
    in.moonSemiDiameter = _moonSemiDiameter;
    in.sunSemiDiameter = _sunSemiDiameter;
    if (input) {
        in.planetaryRA = input->planetaryRA;
        in.planetaryDec = input->planetaryDec;
    }
    in.trackingOn = _isTrackingStar || _isTrackingDso || _isTrackingPlanet || _isTrackingSun || _isTrackingMoon;
    in.initialName = initialObjectName();
    in.initialRA = initialRA();
    in.initialDec = initialDec();
    return in;
}

void CameraPaneController::starsObjectSelected(const PaneStarsSelection& selection) {
    guarded("selecting an object", [&] {
        const TrackedObject object = selection.object;
        const bool activate = selection.shouldActivateTracking;
        const auto clearDso = [this] {
            _dsoName.reset();
            _dsoRA.reset();
            _dsoDec.reset();
            _dsoType.reset();
            _dsoSize.reset();
        };
        const auto clearStar = [this] {
            _starName.reset();
            _starRA.reset();
            _starDec.reset();
            _starDistance.reset();
        };
        _trackedObject = object;
        _isTrackingSun = _isTrackingMoon = _isTrackingDso = _isTrackingStar = _isTrackingPlanet = false;
        _trackedPlanet.reset();
        switch (object) {
        case TrackedObject::sun:
        case TrackedObject::moon:
            (object == TrackedObject::sun ? _isTrackingSun : _isTrackingMoon) = activate;
            clearDso();
            clearStar();
            if (activate) _activeButton = object == TrackedObject::sun ? ActiveButton::sun : ActiveButton::moon;
            break;
        case TrackedObject::dso:
            _isTrackingDso = activate;
            _dsoName = selection.dsoName;
            _dsoRA = selection.dsoRA;
            _dsoDec = selection.dsoDec;
            _dsoType = selection.dsoType;
            _dsoSize = selection.dsoSize;
            clearStar();
            if (activate) _activeButton = ActiveButton::dso;
            break;
        case TrackedObject::star:
            _isTrackingStar = activate;
            _starName = selection.starName;
            _starRA = selection.starRA;
            _starDec = selection.starDec;
            _starDistance = selection.starDistance;
            clearDso();
            if (activate) _activeButton = ActiveButton::stars;
            break;
        case TrackedObject::home:
        case TrackedObject::none:
        case TrackedObject::earth:
            clearDso();
            clearStar();
            _activeButton = isObjectPanelOpen(ObjectPanel::stars) ? ActiveButton::stars
                            : object == TrackedObject::home       ? ActiveButton::home
                                                                  : ActiveButton::none;
            break;
        default:
            _isTrackingPlanet = activate;
            _trackedPlanet = object;
            clearDso();
            clearStar();
            if (activate) _activeButton = ActiveButton::planetary;
            break;
        }
        rebuild();
        const CelestialPositionsPtr input = inputPositions();
        if (!input) return;
        TrackedObjectUpdate update = trackedUpdate(object, activate);
        if (object == TrackedObject::dso) {
            update.dsoName = selection.dsoName;
            update.dsoRA = selection.dsoRA;
            update.dsoDec = selection.dsoDec;
            update.dsoType = selection.dsoType;
            update.dsoSize = selection.dsoSize;
        }
        if (object == TrackedObject::star) {
            update.starName = selection.starName;
            update.starRA = selection.starRA;
            update.starDec = selection.starDec;
            update.starDistance = selection.starDistance;
        }
        CelestialPositionsChanges changes;
        changes.trackedObject = object;
        changes.dsoName = update.dsoName;
        changes.dsoRA = update.dsoRA;
        changes.dsoDec = update.dsoDec;
        changes.dsoType = update.dsoType;
        changes.dsoSize = update.dsoSize;
        changes.starName = update.starName;
        changes.starRA = update.starRA;
        changes.starDec = update.starDec;
        changes.starDistance = update.starDistance;
        publish(input, changes);
        notifyTrackedObjectChanged(update);
    });
}

void CameraPaneController::starsClear() {
    guarded("clearing the selection", [this] {
        _isTrackingStar = false;
        if (_trackedObject == TrackedObject::sun) {
            _isTrackingSun = false;
            _activeButton = ActiveButton::none;
        } else if (_trackedObject == TrackedObject::moon) {
            _isTrackingMoon = false;
            _activeButton = ActiveButton::none;
        } else if (_isTrackingPlanet || _trackedObject == TrackedObject::dso) {
            _activeButton = ActiveButton::none;
        }
        _isTrackingDso = false;
        _isTrackingPlanet = false;
        _trackedPlanet.reset();
        if (const CelestialPositionsPtr input = inputPositions()) {
            CelestialPositionsChanges changes;
            changes.trackedObject = TrackedObject::none;
            switch (_trackedObject) {
            case TrackedObject::sun:
                changes.dsoName = QStringLiteral("Sun");
                changes.dsoRA = _sunRA;
                changes.dsoDec = _sunDec;
                break;
            case TrackedObject::moon:
                changes.dsoName = QStringLiteral("Moon");
                changes.dsoRA = _moonRA;
                changes.dsoDec = _moonDec;
                break;
            case TrackedObject::dso:
                changes.dsoName = _dsoName;
                changes.dsoRA = _dsoRA;
                changes.dsoDec = _dsoDec;
                break;
            case TrackedObject::star:
                changes.starName = _starName;
                changes.starRA = _starRA;
                changes.starDec = _starDec;
                changes.starDistance = _starDistance;
                break;
            default:
                break;
            }
            publish(input, changes);
            notifyTrackedObjectChanged(trackedUpdate(TrackedObject::none));
        }
        if (_trackedObject != TrackedObject::dso) _trackedObject = TrackedObject::none;
        rebuild();
    });
}

// ---- The deep-sky and planetary panels ----

void CameraPaneController::dsoObjectSelected(std::optional<QString> name, std::optional<double> ra,
                                             std::optional<double> dec, std::optional<QString> type,
                                             std::optional<double> size) {
    _dsoName = std::move(name);
    _dsoRA = ra;
    _dsoDec = dec;
    _dsoType = std::move(type);
    _dsoSize = size;
    rebuild();
}

void CameraPaneController::dsoStart() {
    _isTrackingDso = true;
    rebuild();
}

void CameraPaneController::dsoStop() {
    _isTrackingDso = false;
    rebuild();
}

std::optional<TrackedObject> CameraPaneController::planetarySelection() const {
    if (_trackedPlanet) return _trackedPlanet;
    if (const CelestialPositionsPtr input = inputPositions()) return input->trackedObject;
    return std::nullopt;
}

void CameraPaneController::planetarySelected(TrackedObject planet) {
    _trackedPlanet = planet;
    rebuild();
}

bool CameraPaneController::planetaryStart() {
    if (!_trackedPlanet) return false;
    return handlePlanetaryTracking(true, _trackedPlanet);
}

void CameraPaneController::planetaryStop() {
    handlePlanetaryTracking(false, _trackedPlanet);
}

// ---- The events panel and event simulation ----

void CameraPaneController::setSearchMode(SearchMode mode) {
    _searchMode = mode;
    rebuild();
}

void CameraPaneController::startEventSimulation() {
    guarded("starting the event simulation", [this] {
        const CelestialPositionsPtr latest = latestPositions();
        if (!_shown || !latest) return;
        const TrackedObject perspective = _searchMode == SearchMode::solarEclipse        ? TrackedObject::sun
                                          : _searchMode == SearchMode::planetConjunction ? TrackedObject::jupiter
                                                                                         : TrackedObject::moon;
        _simulationPerspective = perspective;
        _previousTrackedObject = _trackedObject != TrackedObject::none ? _trackedObject : latest->trackedObject;
        rebuild();
        CelestialPositionsChanges changes;
        changes.isEventSimulation = true;
        changes.isEventSimulationResult = false;
        changes.searchMode = _searchMode;
        changes.trackedObject = perspective;
        // The copy keeps the snapshot's simulation time unless told; a fresh simulation has none.
        CelestialPositions fields = *latest->copyWith(changes);
        fields.eventSimulationTime.reset();
        celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(fields)));
    });
}

void CameraPaneController::stopEventSimulation() {
    guarded("stopping the event simulation", [this] {
        _searchMode = SearchMode::none;
        rebuild();
        resetEventSimulation();
    });
}

void CameraPaneController::resetEventSimulation() {
    _isEventSimulation = false;
    rebuild();
    const CelestialPositionsPtr latest = latestPositions();
    if (!latest) return;
    CelestialPositionsChanges changes;
    changes.trackedObject = _trackedObject != TrackedObject::none ? _trackedObject : _previousTrackedObject;
    changes.isEventSimulation = false;
    changes.isEventSimulationResult = false;
    changes.searchMode = SearchMode::none;
    publish(latest, changes);
}

// ---- The home panel ----

PaneHomePanelInputs CameraPaneController::homePanelInputs() const {
    const CelestialPositionsPtr input = inputPositions();
    PaneHomePanelInputs in;
    in.isHomeMode = _isHomeMode;
    in.isSyncMode = _isSyncMode;
    in.lst = input ? input->currentLst : 0.0;
    in.latitude = input ? input->currentLatitude : _latitude;
    in.sunRA = input ? input->sunRA : _sunRA;
    in.sunDec = input ? input->sunDec : _sunDec;
    in.sunAlt = input ? input->sunAlt : _sunAlt;
    in.moonRA = input ? input->moonRA : _moonRA;
    in.moonDec = input ? input->moonDec : _moonDec;
    in.moonAlt = input ? input->moonAlt : _moonAlt;
    if (input) {
        in.planetaryRA = input->planetaryRA;
        in.planetaryDec = input->planetaryDec;
        in.planetaryAlt = input->planetaryAlt;
    }
    return in;
}
