// What the pane's object panels and its sky chart are given, and what the panels' callbacks do to
// the pane's selection.

#include "camera_pane/pane_object_panels.h"

#include "camera_pane/pane_guarded.h"
#include "camera_pane/pane_home_sync.h"
#include "camera_pane/pane_panels.h"
#include "models/mount_notifiers.h"
#include "shell/celestial_positions_notifier.h"

namespace {

// The kinds the chart may show from the selection alone, with no tracking flag up. A planet is not
// among them: it reaches the chart only through isTrackingPlanet and trackedPlanet.
bool isChartableTracked(TrackedObject object) {
    return object == TrackedObject::home || object == TrackedObject::sun || object == TrackedObject::moon ||
           object == TrackedObject::star || object == TrackedObject::dso;
}

} // namespace

PaneObjectPanels::PaneObjectPanels(PaneTracking& tracking, PaneFollowing& following, const PanePanels& panels,
                                   const PaneHomeSync& homeSync, PaneFrame& frame)
    : _tracking(tracking), _following(following), _panels(panels), _homeSync(homeSync), _frame(frame) {}

// The first match wins: a running simulation hides the real selection, then the tracking flags are
// asked, and the plain selection comes last. With Jupiter selected but no flag up the result is
// none, while a selected star is charted even when it is not tracked.
std::optional<TrackedObject> PaneObjectPanels::chartObject() const {
    if (_isEventSimulation) return _simulationPerspective;
    if (tracked().isTrackingSun) return TrackedObject::sun;
    if (tracked().isTrackingMoon) return TrackedObject::moon;
    if (tracked().isTrackingPlanet && tracked().trackedPlanet) return tracked().trackedPlanet;
    if (tracked().isTrackingDso) return TrackedObject::dso;
    // The planet test matters when isTrackingPlanet is up without a trackedPlanet: the line above
    // then falls through, and the star flag must not take its place.
    if (tracked().isTrackingStar && !tracked().isTrackingPlanet) return TrackedObject::star;
    if (isChartableTracked(tracked().trackedObject)) return tracked().trackedObject;
    return std::nullopt;
}

// Gathers the chart's figures from three sources: the site, Sun and Moon from the tracking part's
// sky, the sidereal time and the planets from the input snapshot, and names and coordinates of a
// star or deep-sky object from the selection. Without a snapshot the sidereal time is 0 and the
// planet values stay as PaneChartFigures initialises them.
PaneChartFigures PaneObjectPanels::chartFigures() const {
    const CelestialPositionsPtr input = _tracking.inputPositions();
    const Sky& sky = _tracking.sky();
    PaneChartFigures f;
    f.trackedObject = chartObject();
    f.latitude = sky.latitude;
    f.longitude = sky.longitude;
    f.altitude = sky.altitude;
    f.lst = input ? input->currentLst : 0.0;
    f.sunRA = sky.sunRA;
    f.sunDec = sky.sunDec;
    f.sunAlt = sky.sunAlt;
    f.sunAz = sky.sunAz;
    f.sunSemiDiameter = sky.sunSemiDiameter;
    f.moonRA = sky.moonRA;
    f.moonDec = sky.moonDec;
    f.moonAlt = sky.moonAlt;
    f.moonAz = sky.moonAz;
    f.moonSemiDiameter = sky.moonSemiDiameter;
    f.moonIllumination = sky.moonPhase;
    f.moonElongation = sky.moonPhaseAngle;
    f.moonSignedElongation = sky.sunMoonLongitudeDelta;
    if (input) {
        f.planetaryRA = input->planetaryRA;
        f.planetaryDec = input->planetaryDec;
        f.planetaryAz = input->planetaryAz;
        f.planetaryAlt = input->planetaryAlt;
        // The chart's fields are plain numbers, so a position the snapshot does not have becomes
        // 0, the same as the fields' default.
        f.dsoAlt = input->dsoAlt.value_or(0.0);
        f.dsoAz = input->dsoAz.value_or(0.0);
        f.starAlt = input->starAlt.value_or(0.0);
        f.starAz = input->starAz.value_or(0.0);
    }
    // The details go along only while the object is tracked. chartObject can answer dso or star
    // for an object that is merely selected, so whoever draws the chart must accept that kind with
    // an empty name and empty coordinates.
    if (tracked().isTrackingDso) {
        f.dsoName = tracked().dsoName;
        f.dsoRA = tracked().dsoRA;
        f.dsoDec = tracked().dsoDec;
        f.dsoType = tracked().dsoType;
        f.dsoSize = tracked().dsoSize;
    }
    if (tracked().isTrackingStar) {
        f.starName = tracked().starName;
        f.starRA = tracked().starRA;
        f.starDec = tracked().starDec;
    }
    return f;
}

// ---- The stars panel ----

std::optional<QString> PaneObjectPanels::initialObjectName() const {
    // The answer by tracking flags, used when the selection itself gives no name. The flags are
    // tried in a fixed order, deep-sky object first and Moon last, so that order decides if more
    // than one is up.
    const auto byFlags = [this]() -> std::optional<QString> {
        if (tracked().isTrackingDso) return tracked().dsoName;
        if (tracked().isTrackingStar) return tracked().starName;
        if (tracked().isTrackingPlanet && tracked().trackedPlanet) return trackedObjectName(*tracked().trackedPlanet);
        if (tracked().isTrackingSun) return QStringLiteral("Sun");
        if (tracked().isTrackingMoon) return QStringLiteral("Moon");
        return std::nullopt;
    };
    std::optional<QString> name;
    switch (tracked().trackedObject) {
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
        name = tracked().dsoName;
        break;
    case TrackedObject::star:
        name = tracked().starName;
        break;
    // These two give no name of their own and leave the answer to the flags.
    case TrackedObject::none:
    case TrackedObject::earth:
        break;
    // The remaining kinds are planets and are named as trackedObjectName spells them, which is
    // also the spelling namedBody compares with.
    default:
        name = trackedObjectName(tracked().trackedObject);
        break;
    }
    // The flags are also asked when a star or deep-sky object is selected but has no name stored,
    // not only for none and earth.
    return name ? name : byFlags();
}

// The right ascension to go with initialObjectName. The selection decides, and the tracking flags
// are asked only when it is none. Unlike the name, earth gives no value here, and a star or
// deep-sky object without coordinates is not replaced by what the flags say. Keep the cases in
// step with initialDec, or the panel would open with coordinates of two different objects.
std::optional<double> PaneObjectPanels::initialRA() const {
    const CelestialPositionsPtr input = _tracking.inputPositions();
    const Sky& sky = _tracking.sky();
    // Empty both without a snapshot and when the snapshot has no entry for the planet.
    const auto planetRa = [&](TrackedObject planet) -> std::optional<double> {
        return input ? input->planetaryRA.value(planet, std::nullopt) : std::nullopt;
    };
    switch (tracked().trackedObject) {
    case TrackedObject::home:
        // Home has no right ascension of its own: it is worked out from the sidereal time, with 0
        // used until there is a snapshot.
        return homeRaFromLst(input ? input->currentLst : 0.0);
    case TrackedObject::sun:
        return sky.sunRA;
    case TrackedObject::moon:
        return sky.moonRA;
    case TrackedObject::dso:
        return tracked().dsoRA;
    case TrackedObject::star:
        return tracked().starRA;
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::none:
        if (tracked().isTrackingDso) return tracked().dsoRA;
        if (tracked().isTrackingStar) return tracked().starRA;
        if (tracked().isTrackingPlanet && tracked().trackedPlanet) return planetRa(*tracked().trackedPlanet);
        if (tracked().isTrackingSun) return sky.sunRA;
        if (tracked().isTrackingMoon) return sky.moonRA;
        return std::nullopt;
    default:
        return planetRa(tracked().trackedObject);
    }
}

// The declination half of initialRA, with the same cases in the same order of flags.
std::optional<double> PaneObjectPanels::initialDec() const {
    const CelestialPositionsPtr input = _tracking.inputPositions();
    const Sky& sky = _tracking.sky();
    const auto planetDec = [&](TrackedObject planet) -> std::optional<double> {
        return input ? input->planetaryDec.value(planet, std::nullopt) : std::nullopt;
    };
    switch (tracked().trackedObject) {
    case TrackedObject::home:
        // Home lies on the celestial equator, so its declination needs neither the snapshot nor
        // the sky.
        return 0.0;
    case TrackedObject::sun:
        return sky.sunDec;
    case TrackedObject::moon:
        return sky.moonDec;
    case TrackedObject::dso:
        return tracked().dsoDec;
    case TrackedObject::star:
        return tracked().starDec;
    case TrackedObject::earth:
        return std::nullopt;
    case TrackedObject::none:
        if (tracked().isTrackingDso) return tracked().dsoDec;
        if (tracked().isTrackingStar) return tracked().starDec;
        if (tracked().isTrackingPlanet && tracked().trackedPlanet) return planetDec(*tracked().trackedPlanet);
        if (tracked().isTrackingSun) return sky.sunDec;
        if (tracked().isTrackingMoon) return sky.moonDec;
        return std::nullopt;
    default:
        return planetDec(tracked().trackedObject);
    }
}

// The Sun and Moon come from the tracking part's sky, so they are filled even before the first
// snapshot; the planets need the snapshot. The three initial values are worked out last by their
// own methods, each of which reads the same selection.
PaneStarsPanelInputs PaneObjectPanels::starsPanelInputs() const {
    const CelestialPositionsPtr input = _tracking.inputPositions();
    const Sky& sky = _tracking.sky();
    PaneStarsPanelInputs in;
    in.latitude = sky.latitude;
    in.lst = input ? input->currentLst : 0.0;
    in.moonRA = sky.moonRA;
    in.moonDec = sky.moonDec;
    in.sunRA = sky.sunRA;
    in.sunDec = sky.sunDec;
    in.moonAlt = sky.moonAlt;
    in.moonAz = sky.moonAz;
    in.sunAlt = sky.sunAlt;
    in.sunAz = sky.sunAz;
    in.moonPhase = sky.moonPhase;
    in.moonPhaseAngle = sky.moonPhaseAngle;
    in.sunMoonLongitudeDelta = sky.sunMoonLongitudeDelta;
    in.moonSemiDiameter = sky.moonSemiDiameter;
    in.sunSemiDiameter = sky.sunSemiDiameter;
    if (input) {
        in.planetaryRA = input->planetaryRA;
        in.planetaryDec = input->planetaryDec;
    }
    // Tells whether something is being tracked, not whether something is selected: an object
    // picked without activation leaves this false but still fills the initial name and
    // coordinates.
    in.trackingOn = tracked().isTrackingStar || tracked().isTrackingDso || tracked().isTrackingPlanet ||
                    tracked().isTrackingSun || tracked().isTrackingMoon;
    in.initialName = initialObjectName();
    in.initialRA = initialRA();
    in.initialDec = initialDec();
    return in;
}

// Makes the picked object the pane's selection, rebuilds the pane, and then tells the rest of the
// program through a new snapshot and an update. The kind of object decides which details are kept;
// those of the other kinds are wiped, so an old star's name cannot turn up beside a new deep-sky
// object.
void PaneObjectPanels::starsObjectSelected(const PaneStarsSelection& selection) {
    paneGuarded("selecting an object", [&] {
        const TrackedObject object = selection.object;
        const bool activate = selection.shouldActivateTracking;
        const auto clearDso = [this] {
            tracked().dsoName.reset();
            tracked().dsoRA.reset();
            tracked().dsoDec.reset();
            tracked().dsoType.reset();
            tracked().dsoSize.reset();
        };
        // The star's distance is held by the tracking part and not among the tracked fields, so it
        // has to be cleared through its setter along with the rest.
        const auto clearStar = [this] {
            tracked().starName.reset();
            tracked().starRA.reset();
            tracked().starDec.reset();
            _tracking.setStarDistance(std::nullopt);
        };
        tracked().trackedObject = object;
        // All five flags go down before the switch, and each case raises at most its own. That
        // keeps a pick from leaving two kinds tracked at once, which chartObject and
        // initialObjectName would settle by their order of tests.
        tracked().isTrackingSun = tracked().isTrackingMoon = tracked().isTrackingDso = tracked().isTrackingStar =
            tracked().isTrackingPlanet = false;
        // Emptied for every kind; only the planet case fills it again.
        tracked().trackedPlanet.reset();
        switch (object) {
        // One case serves both bodies: the conditional expression picks which flag is assigned.
        // With activation off, the flag stays down and the active button keeps its former value.
        case TrackedObject::sun:
        case TrackedObject::moon:
            (object == TrackedObject::sun ? tracked().isTrackingSun : tracked().isTrackingMoon) = activate;
            clearDso();
            clearStar();
            if (activate)
                tracked().activeButton = object == TrackedObject::sun ? ActiveButton::sun : ActiveButton::moon;
            break;
        case TrackedObject::dso:
            tracked().isTrackingDso = activate;
            tracked().dsoName = selection.dsoName;
            tracked().dsoRA = selection.dsoRA;
            tracked().dsoDec = selection.dsoDec;
            tracked().dsoType = selection.dsoType;
            tracked().dsoSize = selection.dsoSize;
            clearStar();
            if (activate) tracked().activeButton = ActiveButton::dso;
            break;
        case TrackedObject::star:
            tracked().isTrackingStar = activate;
            tracked().starName = selection.starName;
            tracked().starRA = selection.starRA;
            tracked().starDec = selection.starDec;
            _tracking.setStarDistance(selection.starDistance);
            clearDso();
            if (activate) tracked().activeButton = ActiveButton::stars;
            break;
        // Nothing can be tracked for these three, so activate is not looked at and the button is
        // always set. An open stars panel keeps its own button lit; with it closed, home lights
        // the home button and the others light none.
        case TrackedObject::home:
        case TrackedObject::none:
        case TrackedObject::earth:
            clearDso();
            clearStar();
            tracked().activeButton = _panels.isObjectPanelOpen(ObjectPanel::stars) ? ActiveButton::stars
                                     : object == TrackedObject::home               ? ActiveButton::home
                                                                                   : ActiveButton::none;
            break;
        // Every kind not named above is taken for a planet. A new TrackedObject that is not a
        // planet needs its own case here, and in initialRA, initialDec and initialObjectName too.
        default:
            tracked().isTrackingPlanet = activate;
            tracked().trackedPlanet = object;
            clearDso();
            clearStar();
            if (activate) tracked().activeButton = ActiveButton::planetary;
            break;
        }
        // Rebuilt before the snapshot is asked for, so the pane shows the new selection even when
        // there is nothing to publish yet.
        _frame.rebuild();
        const CelestialPositionsPtr input = _tracking.inputPositions();
        if (!input) return;
        // Carries details only of the kind that was picked. For the Sun, the Moon, a planet or
        // home the deep-sky and star fields stay as the update initialises them.
        TrackedObjectUpdate update;
        update.trackedObject = object;
        update.shouldActivateTracking = activate;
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
        // The snapshot goes out before the update. Only the update tells whether tracking was
        // asked for; the snapshot's changes have no such field set.
        _tracking.publish(input, changes);
        _tracking.notifyTrackedObjectChanged(update);
    });
}

// Ends tracking and drops the selection, except that a deep-sky object stays selected.
// trackedObject is left alone until the end, because both the button logic and the published
// details depend on what was selected.
void PaneObjectPanels::starsClear() {
    paneGuarded("clearing the selection", [this] {
        // For a selected star only this flag matters here: none of the branches below applies to
        // it unless a planet is tracked, so the active button stays as it was.
        tracked().isTrackingStar = false;
        if (tracked().trackedObject == TrackedObject::sun) {
            tracked().isTrackingSun = false;
            tracked().activeButton = ActiveButton::none;
        } else if (tracked().trackedObject == TrackedObject::moon) {
            tracked().isTrackingMoon = false;
            tracked().activeButton = ActiveButton::none;
        } else if (tracked().isTrackingPlanet || tracked().trackedObject == TrackedObject::dso) {
            tracked().activeButton = ActiveButton::none;
        }
        // These flags go down only now, because the last branch above still had to read
        // isTrackingPlanet.
        tracked().isTrackingDso = false;
        tracked().isTrackingPlanet = false;
        tracked().trackedPlanet.reset();
        if (const CelestialPositionsPtr input = _tracking.inputPositions()) {
            const Sky& sky = _tracking.sky();
            CelestialPositionsChanges changes;
            // The snapshot says that nothing is tracked but still carries the name and position of
            // what has just been let go. A planet or home falls to the default case and publishes
            // none without such details.
            changes.trackedObject = TrackedObject::none;
            switch (tracked().trackedObject) {
            case TrackedObject::sun:
                // The Sun and the Moon have no name fields of their own in the changes, so they
                // travel in the deep-sky ones.
                changes.dsoName = QStringLiteral("Sun");
                changes.dsoRA = sky.sunRA;
                changes.dsoDec = sky.sunDec;
                break;
            case TrackedObject::moon:
                changes.dsoName = QStringLiteral("Moon");
                changes.dsoRA = sky.moonRA;
                changes.dsoDec = sky.moonDec;
                break;
            case TrackedObject::dso:
                changes.dsoName = tracked().dsoName;
                changes.dsoRA = tracked().dsoRA;
                changes.dsoDec = tracked().dsoDec;
                break;
            case TrackedObject::star:
                changes.starName = tracked().starName;
                changes.starRA = tracked().starRA;
                changes.starDec = tracked().starDec;
                changes.starDistance = _tracking.starDistance();
                break;
            default:
                break;
            }
            _tracking.publish(input, changes);
            _tracking.notifyTrackedObjectChanged(TrackedObjectUpdate{});
        }
        // A deep-sky object stays selected with its flag down, so the panel still starts from its
        // name and coordinates and chartObject still answers dso.
        if (tracked().trackedObject != TrackedObject::dso) tracked().trackedObject = TrackedObject::none;
        _frame.rebuild();
    });
}

// ---- The deep-sky and planetary panels ----

void PaneObjectPanels::dsoObjectSelected(std::optional<QString> name, std::optional<double> ra,
                                         std::optional<double> dec, std::optional<QString> type,
                                         std::optional<double> size) {
    // Only stores the pick: neither trackedObject nor isTrackingDso changes, and nothing is
    // published. With the flag down, chartFigures leaves these details out until dsoStart raises
    // it.
    tracked().dsoName = std::move(name);
    tracked().dsoRA = ra;
    tracked().dsoDec = dec;
    tracked().dsoType = std::move(type);
    tracked().dsoSize = size;
    _frame.rebuild();
}

void PaneObjectPanels::dsoStart() {
    // The object itself must already have been stored by dsoObjectSelected; nothing here checks
    // that one was chosen.
    tracked().isTrackingDso = true;
    _frame.rebuild();
}

void PaneObjectPanels::dsoStop() {
    // The stored name and coordinates remain, so dsoStart can take the same object up again.
    tracked().isTrackingDso = false;
    _frame.rebuild();
}

// The snapshot's object is passed on unchanged, so the answer need not be a planet: it may be the
// Sun, a star or none.
std::optional<TrackedObject> PaneObjectPanels::planetarySelection() const {
    if (tracked().trackedPlanet) return tracked().trackedPlanet;
    if (const CelestialPositionsPtr input = _tracking.inputPositions()) return input->trackedObject;
    return std::nullopt;
}

void PaneObjectPanels::planetarySelected(TrackedObject planet) {
    // isTrackingPlanet is not touched. If a planet is already being tracked, chartObject follows
    // the new choice at once; otherwise the choice waits for planetaryStart.
    tracked().trackedPlanet = planet;
    _frame.rebuild();
}

// False without a chosen planet; otherwise the answer is whatever followPlanet reports.
bool PaneObjectPanels::planetaryStart() {
    if (!tracked().trackedPlanet) return false;
    return _following.followPlanet(true, tracked().trackedPlanet);
}

void PaneObjectPanels::planetaryStop() {
    _following.followPlanet(false, tracked().trackedPlanet);
}

// ---- The events panel and event simulation ----

void PaneObjectPanels::setSearchMode(SearchMode mode) {
    // Only remembered here. startEventSimulation reads it to choose the body the events are viewed
    // from.
    _searchMode = mode;
    _frame.rebuild();
}

// Publishes a copy of the latest snapshot marked as a simulation, with the viewed body as its
// tracked object. _isEventSimulation is not raised here but by adoptSnapshotSimulation, so
// chartObject keeps showing the real selection until then.
void PaneObjectPanels::startEventSimulation() {
    paneGuarded("starting the event simulation", [this] {
        const CelestialPositionsPtr latest = _tracking.latestPositions();
        // With the pane hidden or no snapshot there is nothing to build on, and this returns
        // before any state has changed.
        if (!_tracking.shown() || !latest) return;
        // A solar eclipse is viewed on the Sun and a planet conjunction on Jupiter; every other
        // mode, none included, gets the Moon.
        const TrackedObject perspective = _searchMode == SearchMode::solarEclipse        ? TrackedObject::sun
                                          : _searchMode == SearchMode::planetConjunction ? TrackedObject::jupiter
                                                                                         : TrackedObject::moon;
        _simulationPerspective = perspective;
        // Remembers what to return to when the simulation ends. It has to be read before
        // publishing, since the new snapshot's tracked object is the simulated body. For example,
        // with nothing selected in the pane and Mars in the snapshot, Mars is kept.
        _previousTrackedObject =
            tracked().trackedObject != TrackedObject::none ? tracked().trackedObject : latest->trackedObject;
        _frame.rebuild();
        CelestialPositionsChanges changes;
        changes.isEventSimulation = true;
        changes.isEventSimulationResult = false;
        changes.searchMode = _searchMode;
        changes.trackedObject = perspective;
        // The copy keeps the snapshot's simulation time unless told; a fresh simulation has none.
        CelestialPositions fields = *latest->copyWith(changes);
        fields.eventSimulationTime.reset();
        // The finished copy goes straight to the notifier, because publish takes a snapshot with
        // changes and the simulation time was cleared on the copy itself.
        celestialPositionsNotifier().setValue(CelestialPositions::make(std::move(fields)));
    });
}

// Clears the search mode and leaves the flag and the snapshot to resetEventSimulation.
// _simulationPerspective keeps its last value, which chartObject ignores once the flag is down.
void PaneObjectPanels::stopEventSimulation() {
    paneGuarded("stopping the event simulation", [this] {
        _searchMode = SearchMode::none;
        _frame.rebuild();
        resetEventSimulation();
    });
}

void PaneObjectPanels::adoptSnapshotSimulation(bool isEventSimulation, SearchMode mode) {
    _isEventSimulation = isEventSimulation;
    // Outside a simulation the snapshot's mode is ignored; otherwise a snapshot arriving between
    // setSearchMode and startEventSimulation would wipe the mode just chosen.
    if (isEventSimulation) _searchMode = mode;
}

// The pane leaves the simulation even when there is no snapshot; only the publishing is skipped
// then.
void PaneObjectPanels::resetEventSimulation() {
    _isEventSimulation = false;
    _frame.rebuild();
    const CelestialPositionsPtr latest = _tracking.latestPositions();
    if (!latest) return;
    CelestialPositionsChanges changes;
    // A selection held by the pane goes first, including one made during the simulation. Only when
    // there is none does the object remembered at the start come back, or home if no simulation
    // was ever started.
    changes.trackedObject =
        tracked().trackedObject != TrackedObject::none ? tracked().trackedObject : _previousTrackedObject;
    changes.isEventSimulation = false;
    changes.isEventSimulationResult = false;
    changes.searchMode = SearchMode::none;
    _tracking.publish(latest, changes);
}

// ---- The home panel ----

PaneHomePanelInputs PaneObjectPanels::homePanelInputs() const {
    // Here the snapshot is preferred for every figure it has, the Sun and Moon included, and the
    // sky only fills in while there is none. starsPanelInputs differs: it takes the Sun, the Moon
    // and the latitude from the sky in either case.
    const CelestialPositionsPtr input = _tracking.inputPositions();
    const Sky& sky = _tracking.sky();
    PaneHomePanelInputs in;
    in.isHomeMode = tracked().isHomeMode;
    in.isSyncMode = _homeSync.isSyncMode();
    in.lst = input ? input->currentLst : 0.0;
    in.latitude = input ? input->currentLatitude : sky.latitude;
    in.sunRA = input ? input->sunRA : sky.sunRA;
    in.sunDec = input ? input->sunDec : sky.sunDec;
    in.sunAlt = input ? input->sunAlt : sky.sunAlt;
    in.moonRA = input ? input->moonRA : sky.moonRA;
    in.moonDec = input ? input->moonDec : sky.moonDec;
    in.moonAlt = input ? input->moonAlt : sky.moonAlt;
    if (input) {
        in.planetaryRA = input->planetaryRA;
        in.planetaryDec = input->planetaryDec;
        in.planetaryAlt = input->planetaryAlt;
    }
    return in;
}
