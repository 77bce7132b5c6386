#pragma once

#include "camera_pane/pane_following.h"
#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_tracking.h"
#include "models/celestial_positions.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"

#include <QString>

#include <functional>
#include <optional>

class PaneHomeSync;
class PanePanels;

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
// search mode, whose state it owns. The selection is the tracking part's, changed there directly.
class PaneObjectPanels {
public:
    using Sky = PaneSky;
    PaneObjectPanels(PaneTracking& tracking, PaneFollowing& following, const PanePanels& panels,
                     const PaneHomeSync& homeSync, PaneFrame& frame);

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
    PaneTracked& tracked() const { return _tracking.tracked(); }
    void resetEventSimulation();

    PaneTracking& _tracking;
    PaneFollowing& _following;
    const PanePanels& _panels;
    const PaneHomeSync& _homeSync;
    PaneFrame& _frame;
    bool _isEventSimulation = false;
    SearchMode _searchMode = SearchMode::none;
    TrackedObject _simulationPerspective = TrackedObject::moon;
    TrackedObject _previousTrackedObject = TrackedObject::home;
};
