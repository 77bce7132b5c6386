#pragma once

#include "models/search_mode.h"
#include "models/tracked_object.h"
#include "platform/date_time.h"

#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class CelestialPositions;
// Snapshots are shared by pointer and never changed: a new snapshot is always a new object, so
// listeners that compare identity see every publication.
using CelestialPositionsPtr = std::shared_ptr<const CelestialPositions>;

// Planet values keyed by TrackedObject mercury .. neptune; none where the engine has no value.
using PlanetValues = QMap<TrackedObject, std::optional<double>>;

// The fields copyWith may replace. An absent value keeps the snapshot's, except inside the
// rise/set groups when their replace flag is set, and for the event figures once the copy leaves
// event simulation.
struct CelestialPositionsChanges {
    std::optional<TrackedObject> trackedObject;
    std::optional<QString> dsoName;
    std::optional<double> dsoRA;
    std::optional<double> dsoDec;
    std::optional<double> dsoAlt;
    std::optional<double> dsoAz;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    std::optional<DateTime> dsoRiseTime;
    std::optional<DateTime> dsoSetTime;
    std::optional<DateTime> dsoTransitTime;
    std::optional<double> dsoRiseAz;
    std::optional<double> dsoSetAz;
    bool replaceDsoRiseSet = false;
    std::optional<QString> starName;
    std::optional<double> starRA;
    std::optional<double> starDec;
    std::optional<double> starDistance;
    std::optional<DateTime> starRiseTime;
    std::optional<DateTime> starSetTime;
    std::optional<DateTime> starTransitTime;
    std::optional<double> starRiseAz;
    std::optional<double> starSetAz;
    bool replaceStarRiseSet = false;
    std::optional<QString> serverTrackedObjectName;
    std::optional<double> serverTrackedObjectRA;
    std::optional<double> serverTrackedObjectDec;
    std::optional<double> serverTrackedObjectAlt;
    std::optional<double> serverTrackedObjectAz;
    std::optional<bool> serverTrackedObjectIsTracking;
    std::optional<bool> isEventSimulation;
    std::optional<bool> isEventSimulationResult;
    std::optional<DateTime> eventSimulationTime;
    std::optional<SearchMode> searchMode;
};

// Everything the ephemeris engine computed for one instant. Right ascensions in hours, every
// other angle in degrees; Sun and Moon rise, set and transit times on the site's local clock.
// Held as CelestialPositionsPtr; build one with designated initialisers and make().
class CelestialPositions {
public:
    // Moon and Sun now
    double moonRA = 0.0;
    double moonDec = 0.0;
    double moonAz = 0.0;
    double moonAlt = 0.0;
    double sunRA = 0.0;
    double sunDec = 0.0;
    double sunAz = 0.0;
    double sunAlt = 0.0;
    TrackedObject trackedObject = TrackedObject::none;

    // Planets
    PlanetValues planetaryRA;
    PlanetValues planetaryDec;
    PlanetValues planetaryAz;
    PlanetValues planetaryAlt;
    // Not filled by the engine; copies carry it unchanged.
    std::optional<PlanetValues> planetarySemiDiameter;

    // Moon details
    double moonPhase = 0.5;
    double moonElongation = 0.0;
    double moonWaxing = 0.0;
    double moonSemiDiameter = 0.25;
    double sunSemiDiameter = 0.266;

    // Rise and set geometry
    double moonRiseAz = 0.0;
    double moonRiseRA = 0.0;
    double moonRiseDec = 0.0;
    double moonSetAz = 0.0;
    double moonSetRA = 0.0;
    double moonSetDec = 0.0;
    double sunRiseAz = 0.0;
    double sunRiseRA = 0.0;
    double sunRiseDec = 0.0;
    double sunSetAz = 0.0;
    double sunSetRA = 0.0;
    double sunSetDec = 0.0;
    std::optional<DateTime> sunRiseTime;
    std::optional<DateTime> sunSetTime;
    std::optional<DateTime> sunTransitTime;
    std::optional<DateTime> moonRiseTime;
    std::optional<DateTime> moonSetTime;
    std::optional<DateTime> moonTransitTime;
    qint64 moonAgeDays = 0;
    qint64 moonAgeHours = 0;
    qint64 moonAgeMinutes = 0;

    // Site and clock (the instant itself, currentTime, follows searchMode)
    double currentLst = 0.0;
    double currentLongitude = 0.0;
    double currentLatitude = 0.0;
    double currentElevation = 0.0;

    // Deep-sky object being looked at
    std::optional<QString> dsoName;
    std::optional<double> dsoRA;
    std::optional<double> dsoDec;
    std::optional<double> dsoAz;
    std::optional<double> dsoAlt;
    std::optional<QString> dsoType;
    std::optional<double> dsoSize;
    std::optional<DateTime> dsoRiseTime;
    std::optional<DateTime> dsoSetTime;
    std::optional<DateTime> dsoTransitTime;
    std::optional<double> dsoRiseAz;
    std::optional<double> dsoSetAz;

    // Star being looked at
    std::optional<QString> starName;
    std::optional<double> starRA;
    std::optional<double> starDec;
    std::optional<double> starAz;
    std::optional<double> starAlt;
    std::optional<double> starDistance;
    std::optional<DateTime> starRiseTime;
    std::optional<DateTime> starSetTime;
    std::optional<DateTime> starTransitTime;
    std::optional<double> starRiseAz;
    std::optional<double> starSetAz;

    // What the server reports
    std::optional<QString> serverTrackedObjectName;
    std::optional<double> serverTrackedObjectRA;
    std::optional<double> serverTrackedObjectDec;
    std::optional<double> serverTrackedObjectAlt;
    std::optional<double> serverTrackedObjectAz;
    std::optional<bool> serverTrackedObjectIsTracking;

    // Event simulation
    bool isEventSimulation = false;
    bool isEventSimulationResult = false;
    std::optional<DateTime> eventSimulationTime;
    SearchMode searchMode = SearchMode::none;
    DateTime currentTime; // UTC; the simulated instant during an event simulation
    std::optional<DateTime> eclipseBegin;
    std::optional<DateTime> eclipsePeak;
    std::optional<DateTime> eclipseEnd;
    std::optional<QString> conjunctionLabel;
    std::optional<DateTime> conjunctionTime;
    std::optional<double> conjunctionSeparation;

    // Field by field; listeners compare snapshots by identity instead.
    bool operator==(const CelestialPositions&) const = default;

    static CelestialPositionsPtr make(CelestialPositions fields) {
        return std::make_shared<const CelestialPositions>(std::move(fields));
    }

    CelestialPositionsPtr copyWith(const CelestialPositionsChanges& changes = {}) const;
};
