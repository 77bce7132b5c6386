#pragma once

#include "models/celestial_positions.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"
#include "planner/ephemeris_cone_seed.h"
#include "planner/ephemeris_display_mode.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_screen_context.h"
#include "planner/ephemeris_screen_event_positions.h"
#include "planner/ephemeris_screen_events.h"
#include "planner/ephemeris_screen_fixed_objects.h"
#include "planner/ephemeris_screen_hour_angles.h"
#include "planner/ephemeris_screen_paths.h"
#include "planner/ephemeris_screen_planets.h"
#include "planner/ephemeris_screen_sun_moon.h"
#include "planner/ephemeris_sky.h"
#include "planner/ephemeris_view_set.h"
#include "platform/change_notifier.h"
#include "platform/date_time.h"
#include "platform/value_notifier.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Timer;

// What the ephemeris page reads and writes of the rest of the application.
struct EphemerisServices {
    // The process-wide latest snapshot: the engine publishes into it, displays copy from it.
    ValueNotifier<CelestialPositionsPtr>* positions = nullptr;
    // The series evaluations.
    const EphemerisSky* sky = nullptr;
};

// The page's inputs, as the workspace frame gives them each time it builds the page.
struct EphemerisScreenInputs {
    // The workspace frame's publisher on the engine; none on a display.
    std::function<void(const CelestialPositionsPtr&)> onPositionsUpdate;
    EphemerisDisplayMode displayMode = EphemerisDisplayMode::normal;
    double longitude = 0.0; // degrees east
    double latitude = 0.0;
    double elevation = 0.0; // metres
    DateTime time;          // UTC, when the workspace frame was created
    bool hasPreInitializedValues = false;
    bool isEngine = false;
};

// The state of one ephemeris page, without its views. Exactly one instance is the engine: once a
// second it advances its clock, refreshes what the tracked object needs and publishes one
// CelestialPositions snapshot; every other instance is a display that copies each published
// snapshot and refreshes only what its own views need. changed() is the page's rebuild request.
//
// The page is mounted from start() to remove() (or destruction); every operation, listener, tick
// and deferred step does nothing while it is not. Frames are event-loop turns: the after-frame
// steps run on zero-delay timers of the platform clock.
class EphemerisScreenState : public ChangeNotifier, private EphemerisScreenOutlet, private EphemerisEventFinderPage {
    Q_OBJECT
public:
    EphemerisScreenState(EphemerisScreenInputs inputs, EphemerisServices services, QObject* parent = nullptr);
    ~EphemerisScreenState() override;

    void start();
    void remove();
    bool isMounted() const { return _context.mounted; }
    // The frame rebuilt the page with new inputs; only the simulation follows them.
    void updateInputs(EphemerisScreenInputs inputs);

    bool isEngine() const { return _inputs.isEngine; }

    // Engine only: (re)starts the one-second tick.
    void startLstTimer();
    // One step of the engine: its clock, the tracked object's refresh, the snapshot. The timer
    // runs it once a second.
    void tick();
    void updateTrackedObject(const TrackedObjectUpdate& change);
    void updateFromCamera(const CelestialPositions& positions);
    // Both none clears the preview.
    void onHomePreviewSelected(std::optional<QString> name, std::optional<double> raHours);
    // The tap on either display: the next view set, with the placeholders for one second; a
    // rise/set view set builds its paths at once.
    void cycleViewSet();
    EphemerisViewSet viewSet() const { return _viewSet; }
    bool showGeocentric() const { return _viewSet == EphemerisViewSet::geocentricInfo; }
    bool isEquatorialRiseSet() const { return _viewSet == EphemerisViewSet::equatorialRiseSet; }
    bool showRiseSet() const { return _viewSet != EphemerisViewSet::geocentricInfo; }
    // The hour angle the geocentric view's telescope cone points at: the tracked body's, home's
    // for the mount's side, none for nothing tracked or the Earth.
    std::optional<double> telescopeTargetHA() const;
    // The home preview's hour angle in [-12, 12], none without a preview.
    std::optional<double> homeMessierHA() const;
    // Where the cone starts when the page is built while an announced slew is still running;
    // none when there is nothing to take over (see ephemeris_cone_seed.h).
    std::optional<ConeSeed> liveSlewConeSeed() const;

    // The seven planets' places; without onlyPlanet all of them, at most once per 15 minutes while
    // no planet is tracked. The Earth and every other non-planet are ignored as onlyPlanet.
    void updatePlanetaryPositions(std::optional<TrackedObject> onlyPlanet = std::nullopt) {
        _planets.update(onlyPlanet);
    }

    using CompanionPositions = EphemerisScreenEventPositions::CompanionPositions;
    std::optional<CompanionPositions> calculateCompanionPositionsAtEvent() {
        return _eventPositions.companionPositions();
    }
    using ElongationEventPositions = EphemerisScreenEventPositions::ElongationEventPositions;
    std::optional<ElongationEventPositions> calculatePositionsAtElongationEvent() {
        return _eventPositions.elongationEventPositions();
    }
    // The process-wide companion and per-hour elongation caches start empty (the event
    // simulation's reset, and tests).
    static void clearSharedEventPositionCaches() { EphemerisScreenEventPositions::clearSharedCaches(); }

    // The site, the clock, what the page follows and whether the clock is a simulation's (see the
    // event finder below), and the parts, read-only, for the page's views and the tests.
    const EphemerisScreenContext& context() const { return _context; }
    const EphemerisScreenSunMoon& sunMoon() const { return _sunMoon; }
    const EphemerisScreenPlanets& planets() const { return _planets; }
    const EphemerisScreenFixedObjects& fixedObjects() const { return _fixedObjects; }
    const EphemerisScreenPaths& paths() const { return _paths; }
    const EphemerisScreenEventPositions& eventPositions() const { return _eventPositions; }
    // The event finder (engine only). It follows the published snapshot: a copy with
    // isEventSimulation true and a searchMode starts the search of that mode from the present
    // instant on the site clock; a copy with another searchMode drops the running search (at its
    // next slice) and starts the new one; a copy with isEventSimulation false stops everything and
    // returns the engine to the device clock (the camera pane publishes these copies). The
    // lunar-phase searches finish at once; the eclipse and conjunction searches run in slices, one
    // per event-loop turn on zero-delay timers of the process clock. When a search ends the
    // simulated clock starts at its result (eventSimulationTime) and advances by 60 s (eclipses)
    // or 15 s on each tick; the snapshot then carries isEventSimulationResult and the eclipse or
    // conjunction fields. A search that finds nothing starts the clock at the present instant and
    // leaves the result fields absent.
    const EphemerisScreenEvents& events() const { return _events; }

    // Read-only views of the page's own state.
    // The sidereal time is the clock's own: the engine has ticked, or a display has copied the
    // engine's snapshot. The start-up's sidereal time is that of the frame's creation, which may
    // be long past.
    bool hasTicked() const { return _hasTicked; }
    bool isMainDisplayLoading() const { return _isMainDisplayLoading; }
    bool isSubDisplayLoading() const { return _isSubDisplayLoading; }
    std::optional<QString> homeMessierPreviewName() const { return _homeMessierPreviewName; }
    std::optional<double> homeMessierPreviewRA() const { return _homeMessierPreviewRA; }

    using SunState = EphemerisScreenSunMoon::SunState;
    using MoonState = EphemerisScreenSunMoon::MoonState;
    using FixedObjectState = EphemerisScreenFixedObjects::FixedObjectState;
    struct ServerTracked {
        std::optional<QString> name;
        std::optional<double> ra, dec, alt, az;
        std::optional<bool> isTracking;
    };
    const ServerTracked& serverTracked() const { return _serverTracked; }
    using PlanetEventState = EphemerisScreenPlanets::EventState;
    // The Sun's and the Moon's tracks near now: one kind filled at a time.
    using CelestialPaths = EphemerisScreenPaths::CelestialPaths;
    // The snapshot the engine would publish now.
    CelestialPositionsPtr buildSnapshot() const;

private:
    // What the parts report to the page.
    void pageChanged() override { notifyListeners(); }
    void publishSnapshot() override { _updateWidget(); }
    void computeAtEventInstant() override { _computeSimulationEventGeometryOnce(); }
    void startClock() override { startLstTimer(); }

    void _runAfterFrame(std::function<void()> callback);
    void _runAfterPageSettled(std::function<void()> callback);
    void _checkForPreInitializedValues();
    void _startDeferredCalculations();
    void _updateWidget();
    void _clearHomeMessierPreview();
    // Follows `object` from now on: the home preview goes unless it is home, the all-body snapshot
    // is due again, and of the star and the deep-sky object the one not followed is forgotten.
    void _switchTrackedObject(TrackedObject object);
    void _afterTrackedObjectUpdated(bool forceHomeSnapshot);
    void _applyViewSet(EphemerisViewSet viewSet);
    void _adoptLateSite();
    // Everything computed for another site (or for none) is due again.
    void _forgetSiteResults();
    // The tracked star, deep-sky object, Sun or Moon computed again for the page's site.
    void _refreshTrackedForTheSite();

    // Listeners.
    void _handleSimulationUpdate();
    void _handleServerTrackingUpdate();
    void _handleMountSideChanged();
    void _handleMountSlewChanged();
    void _handleDisplayPositionsUpdate();
    // The published snapshot when every number in it is sound; none (logged once) otherwise.
    CelestialPositionsPtr _soundPublishedSnapshot() const;
    void _applyDisplayPositions(const CelestialPositions& positions);
    void _copyServerTracked(const CelestialPositions& positions);

    // The tick's refresh of the Sun's and the Moon's events while neither is tracked.
    void _refreshUntrackedSunAndMoonEvents();

    // The rise/set charts' tracks of the view set shown.
    void _calculateCelestialPaths() { _paths.update(_viewSet == EphemerisViewSet::equatorialRiseSet); }

    // The simulation around the event finder: its start and stop, and the page at its instant.
    void _computeSimulationEventGeometryOnce();
    void _refreshPlanetsAtCurrentTime();
    void _restartAllCalculation();
    void _resetSimulationValues();

    EphemerisScreenInputs _inputs;
    EphemerisServices _services;
    EphemerisScreenContext _context;
    EphemerisScreenSunMoon _sunMoon{_context};
    EphemerisScreenPlanets _planets{_context};
    EphemerisScreenPaths _paths{_context, _sunMoon};
    EphemerisScreenHourAngles _hourAngles{_context, _sunMoon, _planets};
    EphemerisScreenFixedObjects _fixedObjects{_context};
    EphemerisScreenEventPositions _eventPositions{_context, _sunMoon};
    EphemerisScreenEvents _events{_context, *this};
    bool _started = false;

    Timer* _lstTimer = nullptr;
    bool _hasTicked = false;
    bool _isMainDisplayLoading = false;
    bool _isSubDisplayLoading = false;
    bool _showGeocentric = true;
    std::optional<QString> _homeMessierPreviewName;
    std::optional<double> _homeMessierPreviewRA;
    ServerTracked _serverTracked;
    mutable CelestialPositionsPtr _checkedSnapshot;
    mutable bool _checkedSnapshotSound = false;

    EphemerisViewSet _viewSet = EphemerisViewSet::geocentricInfo;
};
