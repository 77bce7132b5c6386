/*
 * Moves the pane's selection to the object of a GoTo request and tells the rest of the pane about
 * it. follow() writes the object's name and place into the shared PaneTracked record and then
 * switches the mode flags; followed() comes after the send and starts polling, publishes the new
 * object and rebuilds the pane. The note steps set the star or deep-sky flag that the matching
 * select step leaves alone, so a note has to come with its select. The Sun and the Moon are
 * published during selection, the other kinds in followed().
 */
#include "camera_pane/pane_follower.h"

#include "camera_pane/pane_following.h"
#include "camera_pane/pane_object_names.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/pane_watchdog.h"

namespace {

// Both coordinates are needed, and a pair of exact zeros means no place; 0 and 12 is still a valid
// one.
bool placeGiven(std::optional<double> ra, std::optional<double> dec) {
    return ra && dec && !(*ra == 0.0 && *dec == 0.0);
}

} // namespace

PaneFollower::PaneFollower(PaneTracking& tracking, PanePositionPolling& polling, PaneWatchdog& watchdog,
                           PaneFrame& frame)
    : _tracking(tracking), _polling(polling), _watchdog(watchdog), _frame(frame) {}

void PaneFollower::follow(TrackedObject kind, const GotoRequest& request) {
    if (!request.isStar) {
        noteDso(true, request.name, request.ra, request.dec, request.type, request.size);
        selectDso();
        return;
    }
    // The card shows the distance the object screen showed, and none left from another star.
    noteStar(true, request.name, request.ra, request.dec);
    _tracking.setStarDistance(request.distance);
    // noteStar() has set isTrackingStar by now; the body, planet and deep-sky branches clear it
    // again, and the star branch keeps it.
    if (kind == TrackedObject::sun || kind == TrackedObject::moon) {
        selectBody(kind);
    } else if (isSolarSystemPlanet(kind)) {
        selectPlanet(kind);
    } else if (kind == TrackedObject::dso) {
        // The request came as a star, so type and size are taken from the catalogue by name, while
        // the place stays the request's own.
        const PaneDsoLookup found = lookupDsoCatalogue(request.name);
        noteDso(true, request.name, request.ra, request.dec, found.typeCode, found.size);
        selectDso();
    } else {
        selectStar();
    }
}

void PaneFollower::followed(TrackedObject kind, bool poll) {
    if (poll) _polling.startPositionPolling();
    // selectBody() has already published these two, so nothing is sent again here; the Moon just
    // has its disc check refreshed.
    if (kind == TrackedObject::sun || kind == TrackedObject::moon) {
        if (kind == TrackedObject::moon) _watchdog.refreshMoonDiscDryRun();
    } else if (kind == TrackedObject::star || kind == TrackedObject::dso) {
        _tracking.publishTrackedFixedObject(kind);
    } else {
        CelestialPositionsChanges changes;
        changes.trackedObject = kind;
        PaneTracking::publish(_tracking.latestPositions(), changes);
        // A planet's place comes from the input positions, and its update stays without
        // coordinates when there are none. Name and place travel in the dso fields of the update.
        const CelestialPositionsPtr input = _tracking.inputPositions();
        TrackedObjectUpdate update = PaneTracking::trackedUpdate(kind);
        update.dsoName = trackedObjectName(kind);
        update.dsoRA = input ? input->planetaryRA.value(kind, std::nullopt) : std::nullopt;
        update.dsoDec = input ? input->planetaryDec.value(kind, std::nullopt) : std::nullopt;
        _tracking.notifyTrackedObjectChanged(update);
    }
    _frame.rebuild();
}

void PaneFollower::noteStar(bool isTracking, const std::optional<QString>& name, std::optional<double> ra,
                            std::optional<double> dec) {
    PaneTracked& t = _tracking.tracked();
    t.isTrackingStar = isTracking;
    t.starName = name;
    if (placeGiven(ra, dec)) {
        t.starRA = ra;
        t.starDec = dec;
    }
}

void PaneFollower::noteDso(bool isTracking, const std::optional<QString>& name, std::optional<double> ra,
                           std::optional<double> dec, const std::optional<QString>& type, std::optional<double> size) {
    PaneTracked& t = _tracking.tracked();
    t.isTrackingDso = isTracking;
    t.dsoName = name;
    if (placeGiven(ra, dec)) {
        t.dsoRA = ra;
        t.dsoDec = dec;
    }
    // Unlike the place, type and size are overwritten even when absent, so those of the previous
    // object do not linger.
    t.dsoType = type;
    t.dsoSize = size;
}

void PaneFollower::selectBody(TrackedObject body) {
    PaneTracked& t = _tracking.tracked();
    t.isHomeMode = false;
    t.trackedObject = body;
    t.isTrackingMoon = body == TrackedObject::moon;
    t.isTrackingSun = body == TrackedObject::sun;
    t.isTrackingStar = t.isTrackingDso = t.isTrackingPlanet = false;
    t.trackedPlanet.reset();
    t.activeButton = body == TrackedObject::moon ? ActiveButton::moon : ActiveButton::sun;
    // Published after the fields are set, so listeners that read the tracked record find the new
    // body there.
    CelestialPositionsChanges changes;
    changes.trackedObject = body;
    PaneTracking::publish(_tracking.latestPositions(), changes);
    _tracking.notifyTrackedObjectChanged(PaneTracking::trackedUpdate(body));
}

// Changes the record only; the snapshot and the listeners hear of the planet from followed().
void PaneFollower::selectPlanet(TrackedObject planet) {
    PaneTracked& t = _tracking.tracked();
    t.isTrackingPlanet = true;
    t.trackedPlanet = planet;
    t.isHomeMode = t.isTrackingDso = t.isTrackingStar = t.isTrackingSun = t.isTrackingMoon = false;
    t.activeButton = ActiveButton::planetary;
    t.trackedObject = planet;
}

void PaneFollower::selectDso() {
    PaneTracked& t = _tracking.tracked();
    t.isHomeMode = t.isTrackingPlanet = t.isTrackingStar = t.isTrackingSun = t.isTrackingMoon = false;
    t.trackedPlanet.reset();
    t.activeButton = ActiveButton::dso;
    t.trackedObject = TrackedObject::dso;
}

// Leaves isTrackingStar to noteStar(), which has to run as well.
void PaneFollower::selectStar() {
    PaneTracked& t = _tracking.tracked();
    t.isHomeMode = false;
    t.trackedObject = TrackedObject::star;
    t.activeButton = ActiveButton::stars;
}
