#pragma once

#include "astronomy/vsop87_series_table.h"
#include "models/tracked_object.h"

#include <QList>
#include <utility>

// The planets' series tables by body, in the order Mercury, Venus, Earth, Mars, Jupiter, Saturn,
// Uranus, Neptune. The tables are the process-wide ones, so the Earth's keeps its identity.
class VSOP87CoefficientMap {
public:
    using Entry = std::pair<TrackedObject, const VSOP87SeriesTable*>;

    explicit VSOP87CoefficientMap(QList<Entry> entries) : _entries(std::move(entries)) {}

    // No table for a body without series (none, home, sun, moon, star, dso).
    const VSOP87SeriesTable* value(TrackedObject body) const;
    bool contains(TrackedObject body) const { return value(body) != nullptr; }
    QList<TrackedObject> keys() const;
    qsizetype size() const { return _entries.size(); }
    const QList<Entry>& entries() const { return _entries; }

private:
    QList<Entry> _entries;
};

class VSOP87Coefficients {
public:
    // A new map on every call; reading it builds every table not yet built.
    static VSOP87CoefficientMap coefficients();
};
