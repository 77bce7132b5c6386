/*
 * Pairs each planet with the address of its series table and finds a table by walking those pairs
 * in list order.
 */
#include "astronomy/vsop87_coefficients.h"

#include "astronomy/tables/earth_vsop87.h"
#include "astronomy/tables/jupiter_vsop87.h"
#include "astronomy/tables/mars_vsop87.h"
#include "astronomy/tables/mercury_vsop87.h"
#include "astronomy/tables/neptune_vsop87.h"
#include "astronomy/tables/saturn_vsop87.h"
#include "astronomy/tables/uranus_vsop87.h"
#include "astronomy/tables/venus_vsop87.h"

const VSOP87SeriesTable* VSOP87CoefficientMap::value(TrackedObject body) const {
    for (const auto& [key, table] : _entries) {
        // The first match wins, so a later entry with the same key is never reached, though keys()
        // and size() still count it.
        if (key == body) return table;
    }
    // contains() tests for this null, so an entry holding a null table would also read as absent.
    return nullptr;
}

QList<TrackedObject> VSOP87CoefficientMap::keys() const {
    QList<TrackedObject> result;
    for (const auto& entry : _entries)
        result.append(entry.first);
    return result;
}

VSOP87CoefficientMap VSOP87Coefficients::coefficients() {
    // Addresses are stored because calculatePositionGeocentric compares its argument's address
    // with earthCoefficients(); a copied Earth table would miss that test and be computed as a
    // planet.
    return VSOP87CoefficientMap({
        {TrackedObject::mercury, &mercuryCoefficients()},
        {TrackedObject::venus, &venusCoefficients()},
        {TrackedObject::earth, &earthCoefficients()},
        {TrackedObject::mars, &marsCoefficients()},
        {TrackedObject::jupiter, &jupiterCoefficients()},
        {TrackedObject::saturn, &saturnCoefficients()},
        {TrackedObject::uranus, &uranusCoefficients()},
        {TrackedObject::neptune, &neptuneCoefficients()},
    });
}
