#pragma once

#include "models/celestial_positions.h"
#include "models/search_mode.h"
#include "models/tracked_object.h"
#include "platform/change_notifier.h"
#include "platform/date_time.h"
#include "platform/value_notifier.h"
#include "planner/ephemeris_display_mode.h"
#include "planner/ephemeris_rise_set.h"
#include "planner/ephemeris_sky.h"

#include <QMap>
#include <QString>

#include <functional>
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
class EphemerisScreenState : public ChangeNotifier {
    Q_OBJECT
public:
    EphemerisScreenState(EphemerisScreenInputs inputs, EphemerisServices services, QObject* parent = nullptr);
    ~EphemerisScreenState() override;

    void start();
    void remove();
    bool isMounted() const { return _mounted; }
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

    // Read-only views of the state for the page's views and the tests.
    TrackedObject trackedObject() const { return _trackedObject; }
    DateTime currentTime() const { return _currentTime; }
    double lst() const { return _lst; }
    double longitude() const { return _longitude; }
    double latitude() const { return _latitude; }
    double elevation() const { return _elevation; }
    bool isInitialized() const { return _isInitialized; }
    bool isMainDisplayLoading() const { return _isMainDisplayLoading; }
    bool isSubDisplayLoading() const { return _isSubDisplayLoading; }
    std::optional<QString> homeMessierPreviewName() const { return _homeMessierPreviewName; }
    std::optional<double> homeMessierPreviewRA() const { return _homeMessierPreviewRA; }

    struct SunState {
        std::optional<double> ra, dec, lambda, semiDiameter, alt, az, ha;
        std::optional<DateTime> riseTime, transitTime, setTime, lastRefresh;
        std::optional<double> riseAz, setAz, riseRA, setRA, riseDec, setDec;
    };
    struct MoonState {
        std::optional<double> ra, dec, distanceKm, semiDiameter, lambda, alt, az, ha;
        std::optional<double> phase, elongation, sunMoonLongitudeDifference;
        std::optional<qint64> ageDays, ageHours, ageMinutes;
        std::optional<DateTime> riseTime, transitTime, setTime, lastRefresh;
        std::optional<double> riseAz, setAz, riseRA, setRA, riseDec, setDec;
    };
    // A tracked star or deep-sky object; type and size belong to the object, distance to the star.
    struct FixedObjectState {
        std::optional<QString> name;
        std::optional<double> ra, dec, alt, az, ha;
        std::optional<QString> type;
        std::optional<double> size, distance;
        std::optional<DateTime> riseTime, transitTime, setTime, refreshedAt;
        std::optional<double> riseAz, setAz;
    };
    struct ServerTracked {
        std::optional<QString> name;
        std::optional<double> ra, dec, alt, az;
        std::optional<bool> isTracking;
    };
    const SunState& sun() const { return _sun; }
    const MoonState& moon() const { return _moon; }
    std::optional<double> altDifference() const { return _altDifference; }
    std::optional<double> azDifference() const { return _azDifference; }
    const FixedObjectState& dso() const { return _dso; }
    const FixedObjectState& star() const { return _star; }
    const ServerTracked& serverTracked() const { return _serverTracked; }
    const PlanetValues& planetaryRA() const { return _planetaryRA; }
    bool homeSnapshotReady() const { return _homeSnapshotReady; }
    bool isEventSimulation() const { return _isEventSimulation; }
    SearchMode searchMode() const { return _searchMode; }
    std::optional<DateTime> eventSimulationTime() const { return _eventSimulationTime; }

    // The snapshot the engine would publish now.
    CelestialPositionsPtr buildSnapshot() const;

private:
    // Runs the change and requests one rebuild, when mounted.
    void _setState(const std::function<void()>& change);
    void _runAfterFrame(std::function<void()> callback);
    void _runAfterPageSettled(std::function<void()> callback);
    void _checkForPreInitializedValues();
    void _startDeferredCalculations();
    void _updateWidget();
    void _clearHomeMessierPreview();
    void _afterTrackedObjectUpdated(bool forceHomeSnapshot);

    // Listeners.
    void _handleSimulationUpdate();
    void _handleServerTrackingUpdate();
    void _handleMountSideChanged();
    void _handleMountSlewChanged();
    void _handleDisplayPositionsUpdate();
    void _applyDisplayPositions(const CelestialPositions& positions);
    void _copyServerTracked(const CelestialPositions& positions);

    // Sun and Moon now.
    double _julianDateNow() const;
    void _updateSunPosition();
    void _updateMoonPosition();
    void _convertSunRADecToAltAz(double ra, double dec, double lst);
    void _convertMoonRADecToAltAz(double ra, double dec, double lst);
    void _calculateDifferences();
    void _updateHourAnglesFromAltAz();
    void _updateMoonPhaseAndElongation();
    void _updateMoonAge();
    MoonPosition _computeMoonPosition(double jd) const;

    // Rise, transit and set.
    DateTime _referenceNow() const;
    void _calculateFutureSunRiseSet(double ra, double dec);
    void _calculateFutureMoonRiseSet();

    // The all-body snapshot and the hour angles that follow the clock.
    void _ensureHomeSolarSystemSnapshot(bool force);
    void _applyHomeGeocentricHourAngles();
    void _applyBackgroundHourAnglesSkippingTracked();
    void _refreshHorizontalFromEquatorial(std::optional<TrackedObject> skip);

    // Fixed objects.
    void _updateDSOData();
    void _updateStarData();
    void _updateFixedObject(FixedObjectState& object);

    // Steps whose work the planets, paths, event finder and moon alarm bring.
    void _updatePlanetaryPositions(TrackedObject onlyPlanet);
    void _calculateCelestialPaths();
    void _calculatePlanetEventPositions(TrackedObject planet);
    void _updateAlarms();

    EphemerisScreenInputs _inputs;
    EphemerisServices _services;
    bool _mounted = false;
    bool _started = false;

    TrackedObject _trackedObject = TrackedObject::home;
    DateTime _currentTime;
    double _lst = 0.0;
    double _longitude = 0.0;
    double _latitude = 0.0;
    double _elevation = 0.0;
    Timer* _lstTimer = nullptr;
    bool _isInitialized = false;
    bool _isMainDisplayLoading = false;
    bool _isSubDisplayLoading = false;
    bool _showGeocentric = true;
    std::optional<QString> _homeMessierPreviewName;
    std::optional<double> _homeMessierPreviewRA;
    ServerTracked _serverTracked;

    SunState _sun;
    MoonState _moon;
    std::optional<double> _altDifference;
    std::optional<double> _azDifference;

    PlanetValues _planetaryRA, _planetaryDec, _planetaryAz, _planetaryAlt;
    std::optional<PlanetValues> _planetarySemiDiameter;
    QMap<TrackedObject, double> _planetHourAngles;
    QMap<TrackedObject, std::optional<DateTime>> _planetaryRiseTime, _planetarySetTime, _planetaryRiseSetRefreshedAt;
    bool _homeSnapshotReady = false;

    FixedObjectState _dso;
    FixedObjectState _star;

    bool _isEventSimulation = false;
    SearchMode _searchMode = SearchMode::none;
    std::optional<DateTime> _eventSimulationTime;
    bool _isFindingEvent = false;
    std::optional<DateTime> _eclipseFirstContact, _eclipsePeak, _eclipseLastContact;
    std::optional<DateTime> _conjunctionTime;
    std::optional<double> _conjunctionSeparation;
    std::optional<QString> _conjunctionLabel;
};
