/*
 * Checks how copyWith turns a source snapshot and a set of changes into a new snapshot. A table
 * pairs change sets with an edit that states the expected effect; the edit is applied to a plain
 * copy of the source, and the result must equal what copyWith returned. Fields a row does not
 * touch are therefore checked as well, which is why the source is filled so widely. Two rules run
 * through the rows: an absent value keeps the old one unless its group is being replaced, and
 * event results are kept only during event simulation.
 */
#include "models/celestial_positions.h"

#include <gtest/gtest.h>

#include <functional>

// The change tables name only the fields they set; GCC 12 warns of every field a designated
// initializer leaves out, which is what designated initializers are for.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Times share one fixed UTC day, so the results do not hang on the clock or the time zone of the
// machine.
DateTime at(int hour, int minute = 0) { return DateTime::utc(2025, 3, 1, hour, minute); }

// Sets the event times, eclipse and conjunction fields even when eventSimulation is false, so that
// such a source carries stray results for a copy to drop. The star's RA and set time and the
// server object's azimuth are not set here; rows that give them show an unset field being filled.
CelestialPositions fullSnapshot(bool eventSimulation) {
    CelestialPositions p;
    p.moonRA = 10.5;
    p.sunRA = 22.7;
    p.sunAlt = -12.0;
    p.trackedObject = TrackedObject::dso;
    // Venus is present without a value, which is not the same as a missing key, and a copy must
    // keep the difference.
    p.planetaryRA = {{TrackedObject::mars, 4.2}, {TrackedObject::venus, std::nullopt}};
    p.planetarySemiDiameter = PlanetValues{{TrackedObject::jupiter, 0.01}};
    p.moonPhase = 0.8;
    p.sunSetTime = at(17, 40);
    p.moonAgeDays = 9;
    p.currentLst = 7.25;
    p.currentLatitude = 48.2;
    p.currentLongitude = 16.4;
    p.currentElevation = 180.0;
    p.dsoName = QStringLiteral("M 42");
    p.dsoRA = 5.59;
    p.dsoDec = -5.39;
    p.dsoAlt = 30.0;
    p.dsoAz = 170.0;
    p.dsoType = QStringLiteral("NB");
    p.dsoSize = 65.0;
    p.dsoRiseTime = at(11);
    p.dsoSetTime = at(22);
    p.dsoTransitTime = at(16);
    p.dsoRiseAz = 97.0;
    p.dsoSetAz = 263.0;
    p.starName = QStringLiteral("Rigel");
    p.starAlt = 25.0;
    p.starAz = 190.0;
    p.starRiseTime = at(12);
    p.starSetAz = 250.0;
    p.serverTrackedObjectName = QStringLiteral("M 42");
    p.serverTrackedObjectIsTracking = true;
    p.isEventSimulation = eventSimulation;
    p.isEventSimulationResult = eventSimulation;
    p.eventSimulationTime = at(20);
    p.searchMode = SearchMode::lunarEclipse;
    p.currentTime = at(19, 30);
    p.eclipseBegin = at(20);
    p.eclipsePeak = at(21);
    p.eclipseEnd = at(22);
    p.conjunctionLabel = QStringLiteral("Moon - Mars");
    p.conjunctionTime = at(23);
    p.conjunctionSeparation = 1.5;
    return p;
}

// What a copy outside event simulation carries of the results: nothing.
void dropEventResults(CelestialPositions& e) {
    // The simulation flag and the search mode are left alone: a row that ends the simulation
    // clears the flag itself, and lunarEclipse stays.
    e.isEventSimulationResult = false;
    e.eventSimulationTime.reset();
    e.eclipseBegin.reset();
    e.eclipsePeak.reset();
    e.eclipseEnd.reset();
    e.conjunctionLabel.reset();
    e.conjunctionTime.reset();
    e.conjunctionSeparation.reset();
}

} // namespace

TEST(CelestialPositions, CopyWithResolvesEachField) {
    struct Case {
        // Shown with a failed check, to tell which row it came from.
        const char* what;
        bool eventSimulation;
        CelestialPositionsChanges changes;
        std::function<void(CelestialPositions&)> expectedEdit; // applied to the source
    };
    const Case cases[] = {
        {"no arguments copy every field", false, {}, [](CelestialPositions& e) {
             // Outside event simulation the source's stray results do not survive a copy.
             dropEventResults(e);
         }},
        {"no arguments during a simulation", true, {}, [](CelestialPositions&) {}},
        {"none keeps the name", true, {.dsoName = std::nullopt}, [](CelestialPositions&) {}},
        {"a given value replaces", true, {.trackedObject = TrackedObject::star, .dsoName = QStringLiteral("M 43"),
                                          .starRA = 5.24, .serverTrackedObjectAz = 181.0},
         [](CelestialPositions& e) {
             e.trackedObject = TrackedObject::star;
             e.dsoName = QStringLiteral("M 43");
             e.starRA = 5.24;
             e.serverTrackedObjectAz = 181.0;
         }},
        {"replacing the DSO rise/set group clears it, keeps coordinates", true, {.replaceDsoRiseSet = true},
         [](CelestialPositions& e) {
             e.dsoRiseTime.reset();
             e.dsoSetTime.reset();
             e.dsoTransitTime.reset();
             e.dsoRiseAz.reset();
             e.dsoSetAz.reset();
         }},
        {"replacing the DSO group with some values", true,
         {.dsoRiseTime = at(1), .dsoSetAz = 200.0, .replaceDsoRiseSet = true},
         [](CelestialPositions& e) {
             // Rise time becomes 1:00 and set azimuth 200. The set time, transit time and rise
             // azimuth that the source had are cleared, because the flag replaces the group as a
             // whole.
             e.dsoRiseTime = at(1);
             e.dsoSetTime.reset();
             e.dsoTransitTime.reset();
             e.dsoRiseAz.reset();
             e.dsoSetAz = 200.0;
         }},
        {"DSO rise/set values without the flag replace one by one", true, {.dsoTransitTime = at(2)},
         [](CelestialPositions& e) { e.dsoTransitTime = at(2); }},
        {"replacing the star group leaves the DSO group", true, {.starSetTime = at(3), .replaceStarRiseSet = true},
         [](CelestialPositions& e) {
             // The rise time of 12:00 and the azimuth of 250 go because the change does not name
             // them.
             e.starRiseTime.reset();
             e.starSetTime = at(3);
             e.starSetAz.reset();
         }},
        {"leaving simulation drops its results", true,
         {.isEventSimulation = false, .isEventSimulationResult = true, .eventSimulationTime = at(4)},
         [](CelestialPositions& e) {
             // The change also brings a result flag and a time of 4:00. Neither survives, since
             // switching the simulation off outweighs results given in the same call.
             e.isEventSimulation = false;
             dropEventResults(e);
         }},
        {"during simulation a tracked-object change keeps the events", true,
         {.trackedObject = TrackedObject::sun}, [](CelestialPositions& e) { e.trackedObject = TrackedObject::sun; }},
        {"starting simulation takes the result and time", false,
         {.isEventSimulation = true, .isEventSimulationResult = true, .eventSimulationTime = at(5),
          .searchMode = SearchMode::planetConjunction},
         [](CelestialPositions& e) {
             // The eclipse and conjunction values of the source stay, as the copy is now inside a
             // simulation.
             e.isEventSimulation = true;
             e.isEventSimulationResult = true;
             e.eventSimulationTime = at(5);
             e.searchMode = SearchMode::planetConjunction;
         }},
    };
    for (const Case& c : cases) {
        const CelestialPositionsPtr source = CelestialPositions::make(fullSnapshot(c.eventSimulation));
        // Taken from the finished source rather than from fullSnapshot, so the comparison covers
        // only what copyWith does.
        CelestialPositions expected = *source;
        c.expectedEdit(expected);
        const CelestialPositionsPtr copy = source->copyWith(c.changes);
        // Even a copy with no changes must be a new object.
        EXPECT_NE(copy.get(), source.get()) << c.what;
        EXPECT_TRUE(*copy == expected) << c.what;
        // The site, clock, Sun, Moon and planet fields never change.
        EXPECT_EQ(copy->currentTime, source->currentTime) << c.what;
        // Compared with the source, not with expected, so a mistaken edit in the table could not
        // hide a change here.
        EXPECT_EQ(copy->currentLst, source->currentLst) << c.what;
        EXPECT_EQ(copy->planetarySemiDiameter, source->planetarySemiDiameter) << c.what;
    }
}

