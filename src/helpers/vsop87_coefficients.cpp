/*
 * Ties each of the eight planets, Earth included, to its table of series terms. The map holds
 * pointers to the tables, not copies, so building one is cheap and lookups hand out the shared
 * tables.
 */
#include "helpers/vsop87_coefficients.h"

#include "helpers/earth_vsop87.h"
#include "helpers/jupiter_vsop87.h"
#include "helpers/mars_vsop87.h"
#include "helpers/mercury_vsop87.h"
#include "helpers/neptune_vsop87.h"
#include "helpers/saturn_vsop87.h"
#include "helpers/uranus_vsop87.h"
#include "helpers/venus_vsop87.h"

// A linear search, short enough for eight entries. A body without an entry gives nullptr, so check
// before dereferencing.
const VSOP87SeriesTable* VSOP87CoefficientMap::value(TrackedObject body) const {
    for (const auto& [key, table] : _entries) {
        if (key == body) return table;
    }
    return nullptr;
}

QList<TrackedObject> VSOP87CoefficientMap::keys() const {
    QList<TrackedObject> result;
    for (const auto& entry : _entries)
        result.append(entry.first);
    return result;
}

VSOP87CoefficientMap VSOP87Coefficients::coefficients() {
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
