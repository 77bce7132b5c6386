/*
 * Derives a new snapshot from an old one and a set of changes. The whole object is copied first,
 * then each field goes through a helper that decides what an absent value means. Star distance and
 * the event simulation results depend on other fields, so their steps must run in the order
 * written.
 */
#include "models/celestial_positions.h"

namespace {

// A given value replaces; an absent one keeps the old value, so none never clears a field.
template <typename T>
void keepOrReplace(T& field, const std::optional<T>& given) {
    if (given) field = *given;
}
// Optional fields land here because the overload above would have to deduce T as both the optional
// and its content. Assigning the optional whole also fills a field that was empty.
template <typename T>
void keepOrReplace(std::optional<T>& field, const std::optional<T>& given) {
    if (given) field = given;
}

// Inside a rise/set group under its replace flag, the given values stand as they are, none included.
template <typename T>
void replaceOrKeep(std::optional<T>& field, const std::optional<T>& given, bool replaceGroup) {
    // With the flag set, a rise time left out clears the old one; with it unset, the old one
    // stays.
    if (replaceGroup)
        field = given;
    else
        keepOrReplace(field, given);
}

} // namespace

CelestialPositionsPtr CelestialPositions::copyWith(const CelestialPositionsChanges& c) const {
    // Fields the changes cannot name, such as the planet, Sun and Moon values, reach the new
    // snapshot through this copy.
    CelestialPositions copy = *this;
    keepOrReplace(copy.trackedObject, c.trackedObject);

    keepOrReplace(copy.dsoName, c.dsoName);
    keepOrReplace(copy.dsoRA, c.dsoRA);
    keepOrReplace(copy.dsoDec, c.dsoDec);
    keepOrReplace(copy.dsoAlt, c.dsoAlt);
    keepOrReplace(copy.dsoAz, c.dsoAz);
    keepOrReplace(copy.dsoType, c.dsoType);
    keepOrReplace(copy.dsoSize, c.dsoSize);
    // One flag governs all five fields, so a caller that sets it must give every value it wants to
    // keep.
    replaceOrKeep(copy.dsoRiseTime, c.dsoRiseTime, c.replaceDsoRiseSet);
    replaceOrKeep(copy.dsoSetTime, c.dsoSetTime, c.replaceDsoRiseSet);
    replaceOrKeep(copy.dsoTransitTime, c.dsoTransitTime, c.replaceDsoRiseSet);
    replaceOrKeep(copy.dsoRiseAz, c.dsoRiseAz, c.replaceDsoRiseSet);
    replaceOrKeep(copy.dsoSetAz, c.dsoSetAz, c.replaceDsoRiseSet);

    // Another star's distance is never kept for a star named anew, which may have none.
    if (c.starName && c.starName != copy.starName)
        copy.starDistance = c.starDistance;
    else
        keepOrReplace(copy.starDistance, c.starDistance);
    // Has to follow the distance step, which compares the given name with the old one; replaced
    // earlier, the names would match and the former star's distance would survive.
    keepOrReplace(copy.starName, c.starName);
    keepOrReplace(copy.starRA, c.starRA);
    keepOrReplace(copy.starDec, c.starDec);
    replaceOrKeep(copy.starRiseTime, c.starRiseTime, c.replaceStarRiseSet);
    replaceOrKeep(copy.starSetTime, c.starSetTime, c.replaceStarRiseSet);
    replaceOrKeep(copy.starTransitTime, c.starTransitTime, c.replaceStarRiseSet);
    replaceOrKeep(copy.starRiseAz, c.starRiseAz, c.replaceStarRiseSet);
    replaceOrKeep(copy.starSetAz, c.starSetAz, c.replaceStarRiseSet);

    keepOrReplace(copy.serverTrackedObjectName, c.serverTrackedObjectName);
    keepOrReplace(copy.serverTrackedObjectRA, c.serverTrackedObjectRA);
    keepOrReplace(copy.serverTrackedObjectDec, c.serverTrackedObjectDec);
    keepOrReplace(copy.serverTrackedObjectAlt, c.serverTrackedObjectAlt);
    keepOrReplace(copy.serverTrackedObjectAz, c.serverTrackedObjectAz);
    keepOrReplace(copy.serverTrackedObjectIsTracking, c.serverTrackedObjectIsTracking);

    // Replaced before the test below, so the branch follows the new state: a change that ends the
    // simulation and also gives a simulation time still loses that time.
    keepOrReplace(copy.isEventSimulation, c.isEventSimulation);
    if (copy.isEventSimulation) {
        keepOrReplace(copy.isEventSimulationResult, c.isEventSimulationResult);
        keepOrReplace(copy.eventSimulationTime, c.eventSimulationTime);
    } else {
        // Leaving (or staying out of) event simulation drops every result it found.
        copy.isEventSimulationResult = false;
        copy.eventSimulationTime.reset();
        copy.eclipseBegin.reset();
        copy.eclipsePeak.reset();
        copy.eclipseEnd.reset();
        copy.conjunctionLabel.reset();
        copy.conjunctionTime.reset();
        copy.conjunctionSeparation.reset();
    }
    keepOrReplace(copy.searchMode, c.searchMode);
    // Allocates even when no change was given, so the result never shares its identity with this
    // snapshot.
    return make(std::move(copy));
}
