// What the pane's object panels and its sky chart are given, and what the panels' callbacks do to
// the pane's selection.

#include "camera_pane/camera_pane_controller.h"

#include "models/mount_notifiers.h"
#include "shell/celestial_positions_notifier.h"

namespace {

// Planets are left out on purpose of the check: chartObject() returns them through the planet flag
// and the stored planet instead. None and earth have no place on the chart either.
bool isChartableTracked(TrackedObject object) {
    return object == TrackedObject::home || object == TrackedObject::sun || object == TrackedObject::moon ||
           object == TrackedObject::star || object == TrackedObject::dso;
}

} // namespace

// The first match wins: a running simulation hides whatever is tracked, then the tracking flags
// are asked, and the tracked object counts only when no flag decided. An object that was selected
// without tracking is therefore still charted, as long as it is one of the chartable kinds.
std::optional<TrackedObject> CameraPaneController::chartObject() const {
    if (_isEventSimulation) return _simulationPerspective;
    if (_tracked.isTrackingSun) return TrackedObject::sun;
    if (_tracked.isTrackingMoon) return TrackedObject::moon;
    if (_tracked.isTrackingPlanet && _tracked.trackedPlanet) return _tracked.trackedPlanet;
    if (_tracked.isTrackingDso) return TrackedObject::dso;
    // The planet flag can still be set here when no planet is stored. The star flag is then passed
    // over and the tracked object decides.
    if (_tracked.isTrackingStar && !_tracked.isTrackingPlanet) return TrackedObject::star;
    if (isChartableTracked(_tracked.trackedObject)) return _tracked.trackedObject;
    return std::nullopt;
}

// Draws on two sources: the Sun, the Moon and the observer's place come from the pane's own
// fields, while sidereal time and the planet, star and deep-sky positions come from the input
// snapshot. Without a snapshot the sidereal time is 0.0 and those positions keep the struct's
// defaults.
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
        // A position the snapshot does not have is handed on as 0.0.
        f.dsoAlt = input->dsoAlt.value_or(0.0);
        f.dsoAz = input->dsoAz.value_or(0.0);
        f.starAlt = input->starAlt.value_or(0.0);
        f.starAz = input->starAz.value_or(0.0);
    }
    // Name and coordinates go along only while the object is tracked, so details left over from an
    // earlier selection do not reach the chart.
    if (_tracked.isTrackingDso) {
        f.dsoName = _tracked.dsoName;
        f.dsoRA = _tracked.dsoRA;
        f.dsoDec = _tracked.dsoDec;
        f.dsoType = _tracked.dsoType;
        f.dsoSize = _tracked.dsoSize;
    }
    if (_tracked.isTrackingStar) {
        f.starName = _tracked.starName;
        f.starRA = _tracked.starRA;
        f.starDec = _tracked.starDec;
    }
    return f;
}

// ---- The stars panel ----

std::optional<QString> CameraPaneController::initialObjectName() const {
    const auto byFlags = [this]() -> std::optional<QString> {
        if (_tracked.isTrackingDso) return _tracked.dsoName;
        if (_tracked.isTrackingStar) return _tracked.starName;
        if (_tracked.isTrackingPlanet && _tracked.trackedPlanet) return trackedObjectName(*_tracked.trackedPlanet);
        if (_tracked.isTrackingSun) return QStringLiteral("Sun");
        if (_tracked.isTrackingMoon) return QStringLiteral("Moon");
        return std::nullopt;
    };
    std::optional<QString> name;
    switch (_tracked.trackedObject) {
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
        name = _tracked.dsoName;
        break;
    case TrackedObject::star:
        name = _tracked.starName;
        break;
    // The name stays empty here, which hands the choice to the flags below.
    case TrackedObject::none:
    case TrackedObject::earth:
        break;
    // What is left are the planets, whose names come from the shared table of object names.
    default:
        name = trackedObjectName(_tracked.trackedObject);
        break;
    }
    return name ? name : byFlags();
}

// The tracked object alone decides unless it is none; only then are the flags asked, in the same
// order as for the name. A tracked star without a right ascension gives an empty result and does
// not fall through to another object.
std::optional<double> CameraPaneController::initialRA() const {
    const CelestialPositionsPtr input = inputPositions();
    const auto planetRa = [&](TrackedObject planet) -> std::optional<double> {
        // A planet missing from the snapshot gives an empty value, just as a missing snapshot
        // does.
        return input ? input->planetaryRA.value(planet, std::nullopt) : std::nullopt;
    };
    switch (_tracked.trackedObject) {
    case TrackedObject::home:
        // Home has no fixed right ascension: it is worked out from the local sidereal time, taken
        // as 0.0 without a snapshot.
        return homeRaFromLst(input ? input->currentLst : 0.0);
    case TrackedObject::sun:
        return _sunRA;
    case TrackedObject::moon:
        return _moonRA;
    case TrackedObject::dso:
        return _tracked.dsoRA;
    case TrackedObject::star:
        return _tracked.starRA;
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::none:
        if (_tracked.isTrackingDso) return _tracked.dsoRA;
        if (_tracked.isTrackingStar) return _tracked.starRA;
        if (_tracked.isTrackingPlanet && _tracked.trackedPlanet) return planetRa(*_tracked.trackedPlanet);
        if (_tracked.isTrackingSun) return _sunRA;
        if (_tracked.isTrackingMoon) return _moonRA;
        return std::nullopt;
    default:
        return planetRa(_tracked.trackedObject);
    }
}

// Must pick its object by the same cases and the same order as initialRA(), or the panel would
// open with the right ascension of one object and the declination of another.
std::optional<double> CameraPaneController::initialDec() const {
    const CelestialPositionsPtr input = inputPositions();
    const auto planetDec = [&](TrackedObject planet) -> std::optional<double> {
        return input ? input->planetaryDec.value(planet, std::nullopt) : std::nullopt;
    };
    switch (_tracked.trackedObject) {
    case TrackedObject::home:
        // Home is taken to lie on the celestial equator, whatever the sidereal time.
        return 0.0;
    case TrackedObject::sun:
        return _sunDec;
    case TrackedObject::moon:
        return _moonDec;
    case TrackedObject::dso:
        return _tracked.dsoDec;
    case TrackedObject::star:
        return _tracked.starDec;
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::none:
        if (_tracked.isTrackingDso) return _tracked.dsoDec;
        if (_tracked.isTrackingStar) return _tracked.starDec;
        if (_tracked.isTrackingPlanet && _tracked.trackedPlanet) return planetDec(*_tracked.trackedPlanet);
        if (_tracked.isTrackingSun) return _sunDec;
        if (_tracked.isTrackingMoon) return _moonDec;
        return std::nullopt;
    default:
        return planetDec(_tracked.trackedObject);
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
    // Home mode does not count as tracking here: with the five flags off this is false, although
    // the name below may still be Home.
    in.trackingOn = _tracked.isTrackingStar || _tracked.isTrackingDso || _tracked.isTrackingPlanet ||
                    _tracked.isTrackingSun || _tracked.isTrackingMoon;
    in.initialName = initialObjectName();
    in.initialRA = initialRA();
    in.initialDec = initialDec();
    return in;
}

// Makes the panel's choice the pane's one selection, then tells the snapshot and the workspace
// frame. Without activation the object and its details are still taken over, but its tracking flag
// stays off and, for the Sun, Moon, planets, stars and deep-sky objects, the active button stays
// as it was.
void CameraPaneController::starsObjectSelected(const PaneStarsSelection& selection) {
    guarded("selecting an object", [&] {
        const TrackedObject object = selection.object;
        const bool activate = selection.shouldActivateTracking;
        const auto clearDso = [this] {
            _tracked.dsoName.reset();
            _tracked.dsoRA.reset();
            _tracked.dsoDec.reset();
            _tracked.dsoType.reset();
            _tracked.dsoSize.reset();
        };
        const auto clearStar = [this] {
            _tracked.starName.reset();
            _tracked.starRA.reset();
            _tracked.starDec.reset();
            _starDistance.reset();
        };
        _tracked.trackedObject = object;
        // All flags go down before the switch raises at most one, so two kinds cannot be tracked
        // at once after a selection.
        _tracked.isTrackingSun = _tracked.isTrackingMoon = _tracked.isTrackingDso = _tracked.isTrackingStar =
            _tracked.isTrackingPlanet = false;
        _tracked.trackedPlanet.reset();
        switch (object) {
        case TrackedObject::sun:
        case TrackedObject::moon:
            (object == TrackedObject::sun ? _tracked.isTrackingSun : _tracked.isTrackingMoon) = activate;
            clearDso();
            clearStar();
            if (activate) _tracked.activeButton = object == TrackedObject::sun ? ActiveButton::sun : ActiveButton::moon;
            break;
        case TrackedObject::dso:
            _tracked.isTrackingDso = activate;
            _tracked.dsoName = selection.dsoName;
            _tracked.dsoRA = selection.dsoRA;
            _tracked.dsoDec = selection.dsoDec;
            _tracked.dsoType = selection.dsoType;
            _tracked.dsoSize = selection.dsoSize;
            // Details of the other kind are dropped, so that a later name or coordinate lookup
            // cannot find the previous object.
            clearStar();
            if (activate) _tracked.activeButton = ActiveButton::dso;
            break;
        case TrackedObject::star:
            _tracked.isTrackingStar = activate;
            _tracked.starName = selection.starName;
            _tracked.starRA = selection.starRA;
            _tracked.starDec = selection.starDec;
            _starDistance = selection.starDistance;
            clearDso();
            if (activate) _tracked.activeButton = ActiveButton::stars;
            break;
        case TrackedObject::home:
        case TrackedObject::none:
        case TrackedObject::earth:
            clearDso();
            clearStar();
            // These kinds raise no flag, whatever the selection asks. The button stays with the
            // stars panel while that is open; otherwise home gets its own button and the other two
            // get none.
            _tracked.activeButton = isObjectPanelOpen(ObjectPanel::stars) ? ActiveButton::stars
                                    : object == TrackedObject::home       ? ActiveButton::home
                                                                          : ActiveButton::none;
            break;
        default:
            _tracked.isTrackingPlanet = activate;
            // The planet is stored even without activation, so planetaryStart() can start on it
            // later.
            _tracked.trackedPlanet = object;
            clearDso();
            clearStar();
            if (activate) _tracked.activeButton = ActiveButton::planetary;
            break;
        }
        rebuild();
        const CelestialPositionsPtr input = inputPositions();
        // Without a snapshot the pane has already changed its selection, but neither the snapshot
        // nor the workspace frame hears of it.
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
        // The details are copied from the update rather than from the selection, so the snapshot
        // and the frame's handler are given the same ones.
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

// Works with the old tracked object until near the end: the button, the published details and the
// last step all depend on it, so it must not be reset earlier.
void CameraPaneController::starsClear() {
    guarded("clearing the selection", [this] {
        _tracked.isTrackingStar = false;
        if (_tracked.trackedObject == TrackedObject::sun) {
            _tracked.isTrackingSun = false;
            _tracked.activeButton = ActiveButton::none;
        } else if (_tracked.trackedObject == TrackedObject::moon) {
            _tracked.isTrackingMoon = false;
            _tracked.activeButton = ActiveButton::none;
        } else if (_tracked.isTrackingPlanet || _tracked.trackedObject == TrackedObject::dso) {
            _tracked.activeButton = ActiveButton::none;
        }
        _tracked.isTrackingDso = false;
        _tracked.isTrackingPlanet = false;
        _tracked.trackedPlanet.reset();
        if (const CelestialPositionsPtr input = inputPositions()) {
            CelestialPositionsChanges changes;
            changes.trackedObject = TrackedObject::none;
            // The object is published as none, but the cleared object's name and place go along.
            // The Sun and Moon use the deep-sky fields for this: clearing the Moon sends the name
            // Moon with the pane's lunar coordinates.
            switch (_tracked.trackedObject) {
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
                changes.dsoName = _tracked.dsoName;
                changes.dsoRA = _tracked.dsoRA;
                changes.dsoDec = _tracked.dsoDec;
                break;
            case TrackedObject::star:
                changes.starName = _tracked.starName;
                changes.starRA = _tracked.starRA;
                changes.starDec = _tracked.starDec;
                changes.starDistance = _starDistance;
                break;
            default:
                break;
            }
            publish(input, changes);
            notifyTrackedObjectChanged(trackedUpdate(TrackedObject::none));
        }
        // A deep-sky object stays the tracked object with its flag off, so initialObjectName()
        // still offers its name and the chart still shows it. Other kinds become none.
        if (_tracked.trackedObject != TrackedObject::dso) _tracked.trackedObject = TrackedObject::none;
        rebuild();
    });
}

// ---- The deep-sky and planetary panels ----

void CameraPaneController::dsoObjectSelected(std::optional<QString> name, std::optional<double> ra,
                                             std::optional<double> dec, std::optional<QString> type,
                                             std::optional<double> size) {
    _tracked.dsoName = std::move(name);
    _tracked.dsoRA = ra;
    _tracked.dsoDec = dec;
    _tracked.dsoType = std::move(type);
    _tracked.dsoSize = size;
    rebuild();
}

// Raises the flag alone; no GoTo is sent from here and the other flags are not lowered.
void CameraPaneController::dsoStart() {
    _tracked.isTrackingDso = true;
    rebuild();
}

// Name and coordinates are kept, so dsoStart() can take up the same object again.
void CameraPaneController::dsoStop() {
    _tracked.isTrackingDso = false;
    rebuild();
}

// The fallback is whatever the snapshot tracks, which need not be a planet: with the Moon tracked
// and no planet stored, the Moon is returned.
std::optional<TrackedObject> CameraPaneController::planetarySelection() const {
    if (_tracked.trackedPlanet) return _tracked.trackedPlanet;
    if (const CelestialPositionsPtr input = inputPositions()) return input->trackedObject;
    return std::nullopt;
}

void CameraPaneController::planetarySelected(TrackedObject planet) {
    _tracked.trackedPlanet = planet;
    rebuild();
}

// False when no planet was selected; otherwise the answer is that of the tracking handler.
bool CameraPaneController::planetaryStart() {
    if (!_tracked.trackedPlanet) return false;
    return handlePlanetaryTracking(true, _tracked.trackedPlanet);
}

// Takes the same road as the start with tracking off; the stored planet may be empty, and the
// handler's answer is not used.
void CameraPaneController::planetaryStop() {
    handlePlanetaryTracking(false, _tracked.trackedPlanet);
}

// ---- The events panel and event simulation ----

void CameraPaneController::setSearchMode(SearchMode mode) {
    _searchMode = mode;
    rebuild();
}

void CameraPaneController::startEventSimulation() {
    guarded("starting the event simulation", [this] {
        const CelestialPositionsPtr latest = latestPositions();
        // A start can arrive after the pane was taken down or before there are positions; nothing
        // is changed then.
        if (!_shown || !latest) return;
        // A solar eclipse is seen from the Sun and a planet conjunction from Jupiter; every other
        // mode, none included, uses the Moon.
        const TrackedObject perspective = _searchMode == SearchMode::solarEclipse        ? TrackedObject::sun
                                          : _searchMode == SearchMode::planetConjunction ? TrackedObject::jupiter
                                                                                         : TrackedObject::moon;
        _simulationPerspective = perspective;
        // Remembered for resetEventSimulation(), and read before the snapshot's tracked object is
        // replaced by the perspective. If the pane tracks nothing, the snapshot's object is kept
        // instead.
        _previousTrackedObject =
            _tracked.trackedObject != TrackedObject::none ? _tracked.trackedObject : latest->trackedObject;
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

// Ends the simulation in the pane first, so the flag is down even when there is no snapshot to
// publish from.
void CameraPaneController::resetEventSimulation() {
    _isEventSimulation = false;
    rebuild();
    const CelestialPositionsPtr latest = latestPositions();
    if (!latest) return;
    CelestialPositionsChanges changes;
    // What the pane tracks now comes before what was remembered at the start. With a star tracked
    // at both times the star returns; if the selection was cleared to none meanwhile, the
    // remembered object does.
    changes.trackedObject =
        _tracked.trackedObject != TrackedObject::none ? _tracked.trackedObject : _previousTrackedObject;
    changes.isEventSimulation = false;
    changes.isEventSimulationResult = false;
    changes.searchMode = SearchMode::none;
    publish(latest, changes);
}

// ---- The home panel ----

PaneHomePanelInputs CameraPaneController::homePanelInputs() const {
    const CelestialPositionsPtr input = inputPositions();
    PaneHomePanelInputs in;
    in.isHomeMode = _tracked.isHomeMode;
    in.isSyncMode = _homeSync->isSyncMode();
    in.lst = input ? input->currentLst : 0.0;
    in.latitude = input ? input->currentLatitude : _latitude;
    in.sunRA = input ? input->sunRA : _sunRA;
    in.sunDec = input ? input->sunDec : _sunDec;
    in.sunAlt = input ? input->sunAlt : _sunAlt;
    in.moonRA = input ? input->moonRA : _moonRA;
    in.moonDec = input ? input->moonDec : _moonDec;
    in.moonAlt = input ? input->moonAlt : _moonAlt;
    // The pane keeps no planet positions of its own, so without a snapshot these keep the struct's
    // defaults.
    if (input) {
        in.planetaryRA = input->planetaryRA;
        in.planetaryDec = input->planetaryDec;
        in.planetaryAlt = input->planetaryAlt;
    }
    return in;
}
