/*
 * Builds the stars and deep-sky panel widgets and ties each to a CameraPaneController in both
 * directions. State flows down as a plain Inputs struct, filled once for the constructor and again
 * on each of the pane's changed signals. User actions flow up through callbacks into the pane or
 * its object panels, and guards put the slew and mount checks to the pane's pointing device. The
 * callbacks and guards hold references rather than copies, so the pane must stay alive for as long
 * as a panel can call them.
 */
#include "pane/object_panels_factory.h"

#include "camera_pane/camera_pane_controller.h"
#include "pane/deep_sky_panel_view.h"
#include "pane/stars_view.h"
#include "pointing/pointing_device.h"

namespace {

// The pointing device is looked up on each call instead of being captured, so a guard asks
// whichever device the pane holds at that moment.
ObjectPanelGuards paneGuards(CameraPaneController& pane) {
    ObjectPanelGuards guards;
    guards.requireSlewControl = [&pane](const QString& reason) { return pane.pointing()->requireSlewControl(reason); };
    guards.requireMountIdle = [&pane](const QString& reason) { return pane.pointing()->requireMountIdle(reason); };
    return guards;
}

// Keeps the previous map while the values stay, so the chart does not repaint for nothing.
FinderPlanetValues sharedPlanetValues(const PlanetValues& values, const FinderPlanetValues& previous) {
    // Equality is by content, but the old pointer itself is returned. The null test has to come
    // first, since the first build has no previous map to dereference.
    if (previous && *previous == values) return previous;
    return std::make_shared<const PlanetValues>(values);
}

// Only the planet maps use previous; the other fields are copied afresh each time. It is null on
// the first build.
StarsPanelModel::Inputs starsInputs(const CameraPaneController& pane, const StarsPanelModel::Inputs* previous) {
    const PaneStarsPanelInputs p = pane.objectPanels().starsPanelInputs();
    StarsPanelModel::Inputs in;
    in.latitude = p.latitude;
    in.lst = p.lst;
    // The snapshot's instant, the one its sidereal time and planet places are of.
    if (const CelestialPositionsPtr positions = pane.inputPositions()) in.time = positions->currentTime;
    in.moonRA = p.moonRA;
    in.moonDec = p.moonDec;
    in.sunRA = p.sunRA;
    in.sunDec = p.sunDec;
    // Without a positions snapshot there are no planet maps.
    if (pane.inputPositions()) {
        // The two maps are compared separately, so if only the declinations change, the right
        // ascension map keeps its pointer.
        in.planetRA = sharedPlanetValues(p.planetaryRA, previous ? previous->planetRA : nullptr);
        in.planetDec = sharedPlanetValues(p.planetaryDec, previous ? previous->planetDec : nullptr);
    }
    in.moonPhase = p.moonPhase;
    in.moonSemiDiameter = p.moonSemiDiameter;
    in.sunSemiDiameter = p.sunSemiDiameter;
    in.isTracking = p.trackingOn;
    in.objectName = p.initialName;
    in.initialRA = p.initialRA;
    in.initialDec = p.initialDec;
    return in;
}

} // namespace

QWidget* createStarsPanel(CameraPaneController& pane, QWidget* parent) {
    StarsPanelModel::Callbacks callbacks;
    callbacks.onStartTracking = [&pane](bool active, const QString& name, double ra, double dec,
                                        std::optional<bool> knownDso, std::optional<double> starDistance) {
        CameraPaneController::StarsTrackingOptions options;
        options.knownDso = knownDso;
        options.starDistance = starDistance;
        return pane.handleStarsTracking(active, name, ra, dec, options);
    };
    PaneObjectPanels& panels = pane.objectPanels();
    // Capturing this local reference by reference binds to the panels object itself, so the lambda
    // stays valid after the function returns.
    callbacks.onStopTracking = [&panels] { panels.starsClear(); };
    callbacks.onTrackedObjectChanged = [&panels](TrackedObject object) {
        PaneStarsSelection selection;
        selection.object = object;
        panels.starsObjectSelected(selection);
    };
    auto* view = new StarsView(starsInputs(pane, nullptr), std::move(callbacks), paneGuards(pane), parent);
    // Passing view as the context drops the connection when the view is destroyed. The new inputs
    // are complete before setInputs runs, so reading the view's current ones through a pointer is
    // fine here.
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane] { view->setInputs(starsInputs(pane, &view->model().inputs())); });
    return view;
}

namespace {

DeepSkyPanelModel::Inputs deepSkyInputs(const CameraPaneController& pane) {
    DeepSkyPanelModel::Inputs in;
    in.isTracking = pane.tracked().isTrackingDso;
    in.dsoName = pane.tracked().dsoName;
    in.dsoRA = pane.tracked().dsoRA;
    in.dsoDec = pane.tracked().dsoDec;
    in.dsoType = pane.tracked().dsoType;
    in.dsoSize = pane.tracked().dsoSize;
    return in;
}

} // namespace

QWidget* createDeepSkyPanel(CameraPaneController& pane, QWidget* parent) {
    DeepSkyPanelModel::Callbacks callbacks;
    PaneObjectPanels& panels = pane.objectPanels();
    // The object argument is ignored; the selection carries the fields that the pane's panels
    // need.
    callbacks.onObjectSelected = [&panels](TrackedObject, const DeepSkyPanelModel::Selection& s) {
        panels.dsoObjectSelected(s.dsoName, s.dsoRA, s.dsoDec, s.dsoType, s.dsoSize);
    };
    callbacks.onTrackingStarted = [&panels] { panels.dsoStart(); };
    callbacks.onTrackingStopped = [&panels] { panels.dsoStop(); };
    callbacks.onTrackingChanged = [&pane](bool active, std::optional<QString> name, std::optional<double> ra,
                                          std::optional<double> dec) {
        // The callback brings no type or size, so both come from the pane's tracked state. This
        // call must precede the return, which reads the flag it may have changed: a stop yields
        // true, a start yields true only if the flag is now set.
        pane.handleDsoTracking(active, std::move(name), ra, dec, pane.tracked().dsoType, pane.tracked().dsoSize);
        // A refused GoTo leaves the pane's flag as it was.
        return !active || pane.tracked().isTrackingDso;
    };
    auto* view =
        new DSOView(deepSkyInputs(pane), std::move(callbacks), paneGuards(pane), pane.panels().pageStorage(), parent);
    QObject::connect(&pane, &CameraPaneController::changed, view,
                     [view, &pane] { view->setInputs(deepSkyInputs(pane)); });
    return view;
}
