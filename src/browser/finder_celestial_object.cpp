/*
 * Sorts a pick into a tracked kind: an explicit planet wins, then a match by name, then the
 * Messier record, so that a bare position ends as a star.
 */
#include "browser/finder_celestial_object.h"

CelestialObject::CelestialObject(QString name, double ra, double dec, Parts parts)
    : _name(std::move(name)), _ra(ra), _dec(dec), _planet(parts.planet), _messier(std::move(parts.messier)),
      _selectedStar(std::move(parts.selectedStar)) {
    if (_messier) {
        _messierRA = _messier->ra();
        _messierDec = _messier->dec();
    }
    if (_selectedStar) _starDistance = _selectedStar->distance();
}

TrackedObject CelestialObject::trackedObject() const {
    if (_planet) return *_planet;
    const QString lower = _name.toLower();
    if (lower == QLatin1String("home")) return TrackedObject::home;
    if (lower == QLatin1String("sun")) return TrackedObject::sun;
    if (lower == QLatin1String("moon")) return TrackedObject::moon;
    return _messier ? TrackedObject::dso : TrackedObject::star;
}

// Not the same test as trackedObject(): a pick with both a Messier record and a bright star can be
// tracked as dso there, but answers false here.
bool CelestialObject::isDSO() const {
    const QString lower = _name.toLower();
    return _messier && lower != QLatin1String("sun") && lower != QLatin1String("moon") && !_planet && !_selectedStar;
}
