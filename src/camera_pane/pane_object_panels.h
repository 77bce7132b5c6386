#pragma once

#include "camera_pane/pane_tracked.h"
#include "models/celestial_positions.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"

#include <QString>

#include <functional>
#include <optional>

// The figures the pane's sky chart is drawn from (hours and degrees; the site's height in metres).
struct PaneChartFigures {
    std::optional<TrackedObject> trackedObject;
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double lst = 0;
    double sunRA = 0, sunDec = 0, sunAlt = 0, sunAz = 0, sunSemiDiameter = 0;
    double moonRA = 0, moonDec = 0, moonAlt = 0, moonAz = 0, moonSemiDiameter = 0;
    double moonIllumination = 0, moonElongation = 0, moonSignedElongation = 0;
    PlanetValues planetaryRA, planetaryDec, planetaryAz, planetaryAlt;
    double dsoAlt = 0, dsoAz = 0, starAlt = 0, starAz = 0;
    std::optional<QString> dsoName;
    std::optional<double> dsoRA, dsoDec;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    std::optional<QString> starName;
    std::optional<double> starRA, starDec;
};

// What the stars panel is given besides its callbacks.
struct PaneStarsPanelInputs {
    double latitude = 0;
    double lst = 0;
    double moonRA = 0, moonDec = 0, sunRA = 0, sunDec = 0, moonAlt = 0, moonAz = 0, sunAlt = 0, sunAz = 0;
    double moonPhase = 0, moonPhaseAngle = 0, sunMoonLongitudeDelta = 0, moonSemiDiameter = 0, sunSemiDiameter = 0;
    PlanetValues planetaryRA, planetaryDec;
    bool trackingOn = false;
    std::optional<QString> initialName;
    std::optional<double> initialRA;
    std::optional<double> initialDec;
};

// An object picked in the stars panel.
struct PaneStarsSelection {
    TrackedObject object = TrackedObject::none;
    std::optional<QString> dsoName = {};
    std::optional<double> dsoRA = {};
    std::optional<double> dsoDec = {};
    std::optional<QString> dsoType = {};
    std::optional<double> dsoSize = {};
    std::optional<QString> starName = {};
    std::optional<double> starRA = {};
    std::optional<double> starDec = {};
    std::optional<double> starDistance = {};
    bool shouldActivateTracking = false;
};

// What the home panel is given besides its callbacks.
struct PaneHomePanelInputs {
    bool isHomeMode = false;
    bool isSyncMode = false;
    double lst = 0;
    double latitude = 0;
    double sunRA = 0, sunDec = 0, sunAlt = 0;
    double moonRA = 0, moonDec = 0, moonAlt = 0;
    PlanetValues planetaryRA, planetaryDec, planetaryAlt;
};

// The pane's object panels (stars, deep sky, planets, events and home) and its sky chart: what they
// are given, what their callbacks do to the pane's selection, and the event simulation with its
// search mode, whose state it owns. The selection itself stays the pane's and is reached, with the
// tracking flows, through the hooks.
class PaneObjectPanels {
public:
    // The snapshot's figures as the pane copied them (hours and degrees; the site's height in metres).
    struct Sky {
        double latitude = 0, longitude = 0, altitude = 0;
        double sunRA = 0, sunDec = 0, sunAlt = 0, sunAz = 0, sunSemiDiameter = 0;
        double moonRA = 0, moonDec = 0, moonAlt = 0, moonAz = 0, moonSemiDiameter = 0;
        double moonPhase = 0, moonPhaseAngle = 0, sunMoonLongitudeDelta = 0;
    };
    struct Hooks {
        std::function<void()> rebuild;
        std::function<bool()> shown;
        std::function<PaneTracked&()> tracked;
        // The distance of the star the pane follows, which the selection keeps beside it.
        std::function<std::optional<double>&()> starDistance;
        std::function<Sky()> sky;
        // The pane's input snapshot, and the notifier's latest else the input.
        std::function<CelestialPositionsPtr()> inputPositions;
        std::function<CelestialPositionsPtr()> latestPositions;
        std::function<bool()> syncMode;
        std::function<bool()> starsPanelOpen;
        // A copy of base with the changes into the positions notifier.
        std::function<void(const CelestialPositionsPtr& base, const CelestialPositionsChanges& changes)> publish;
        std::function<void(const TrackedObjectUpdate&)> trackedObjectChanged;
        // The pane's planetary tracking; false when it did not begin.
        std::function<bool(bool isTracking, std::optional<TrackedObject> planet)> trackPlanet;
    };

    explicit PaneObjectPanels(Hooks hooks);

    // ---- The pane chart ----
    std::optional<TrackedObject> chartObject() const;
    PaneChartFigures chartFigures() const;

    // ---- The stars panel ----
    PaneStarsPanelInputs starsPanelInputs() const;
    std::optional<QString> initialObjectName() const;
    std::optional<double> initialRA() const;
    std::optional<double> initialDec() const;
    void starsObjectSelected(const PaneStarsSelection& selection);
    void starsClear();

    // ---- The deep-sky and planetary panels ----
    void dsoObjectSelected(std::optional<QString> name, std::optional<double> ra, std::optional<double> dec,
                           std::optional<QString> type, std::optional<double> size);
    void dsoStart();
    void dsoStop();
    // The planetary panel's selected planet: the pane's, else the snapshot's tracked object.
    std::optional<TrackedObject> planetarySelection() const;
    void planetarySelected(TrackedObject planet);
    bool planetaryStart();
    void planetaryStop();

    // ---- The events panel and the event simulation ----
    void setSearchMode(SearchMode mode);
    void startEventSimulation();
    void stopEventSimulation();
    bool isEventSimulation() const { return _isEventSimulation; }
    SearchMode searchMode() const { return _searchMode; }
    TrackedObject simulationPerspective() const { return _simulationPerspective; }
    // The simulation as a new snapshot tells it; its search mode only while it runs.
    void adoptSnapshotSimulation(bool isEventSimulation, SearchMode mode);
    // The body the simulation is viewed from; nothing else changes and nothing is rebuilt.
    void setSimulationPerspective(TrackedObject kind) { _simulationPerspective = kind; }

    // ---- The home panel ----
    PaneHomePanelInputs homePanelInputs() const;

private:
    PaneTracked& tracked() const { return _hooks.tracked(); }
    void resetEventSimulation();

    Hooks _hooks;
    bool _isEventSimulation = false;
    SearchMode _searchMode = SearchMode::none;
    TrackedObject _simulationPerspective = TrackedObject::moon;
    TrackedObject _previousTrackedObject = TrackedObject::home;
};
