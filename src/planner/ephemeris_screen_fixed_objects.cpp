/*
 * Keeps a deep-sky object and a star side by side and refreshes whichever of them the context
 * tracks. Names and places arrive through adoptUpdate(), adoptFollowed() or adoptSnapshot();
 * update() then turns the followed one's place into altitude, azimuth and hour angle, and computes
 * its rise, transit and set again when the refresh policy asks for it. The refreshedAt stamp links
 * the two halves: adoptUpdate() clears it when coordinates arrive, and _update() writes it after a
 * new calculation. Nothing is computed until the context is mounted and initialized.
 */
#include "planner/ephemeris_screen_fixed_objects.h"

#include "astronomy/angle_reduction.h"
#include "astronomy/polar_align_math.h"
#include "astronomy/rise_set_dso.h"
#include "planner/ephemeris_rise_set.h"

// With any other body tracked neither condition holds and both states stay as they are.
void EphemerisScreenFixedObjects::update() {
    if (_context.trackedObject == TrackedObject::dso) _update(_dso);
    if (_context.trackedObject == TrackedObject::star) _update(_star);
}

void EphemerisScreenFixedObjects::forgetRefreshStamps() {
    _dso.refreshedAt.reset();
    _star.refreshedAt.reset();
}

void EphemerisScreenFixedObjects::forgetTheOneNotFollowed() {
    const auto forget = [](FixedObjectState& other) {
        other.name.reset();
        other.ra.reset();
        other.dec.reset();
        other.alt.reset();
        other.az.reset();
        other.type.reset();
        other.size.reset();
        other.distance.reset();
    };
    if (_context.trackedObject == TrackedObject::dso) forget(_star);
    if (_context.trackedObject == TrackedObject::star) forget(_dso);
}

void EphemerisScreenFixedObjects::adoptUpdate(const TrackedObjectUpdate& c) {
    const auto adoptCoordinates = [](FixedObjectState& object, std::optional<double> ra, std::optional<double> dec) {
        // Both exactly 0 is what a caller without coordinates sends: keep the previous ones.
        if (!ra || !dec || (*ra == 0 && *dec == 0)) return;
        // The old event times belong to the old place. Clearing them makes _update() see them as
        // missing, and clearing the stamp removes the record of a calculation made for other
        // coordinates.
        object.ra = ra;
        object.dec = dec;
        object.riseTime.reset();
        object.transitTime.reset();
        object.setTime.reset();
        object.refreshedAt.reset();
    };
    if (_context.trackedObject == TrackedObject::dso) {
        // A field the caller left empty keeps its earlier value, so a partial update does not
        // erase what is already known.
        if (c.dsoName) _dso.name = c.dsoName;
        adoptCoordinates(_dso, c.dsoRA, c.dsoDec);
        if (c.dsoType) _dso.type = c.dsoType;
        if (c.dsoSize) _dso.size = c.dsoSize;
        // The object no longer followed loses its stamp, so its next turn is not judged by a
        // calculation from before the switch.
        _star.refreshedAt.reset();
    } else if (_context.trackedObject == TrackedObject::star) {
        if (c.starName) _star.name = c.starName;
        adoptCoordinates(_star, c.starRA, c.starDec);
        if (c.starDistance) _star.distance = c.starDistance;
        _dso.refreshedAt.reset();
    }
}

// Unlike adoptUpdate(), this copies empty fields too, so a value absent from the snapshot is
// cleared here. Event times, hour angle and stamp are left alone.
void EphemerisScreenFixedObjects::adoptFollowed(const CelestialPositions& positions) {
    if (_context.trackedObject == TrackedObject::dso) {
        _dso.name = positions.dsoName;
        _dso.ra = positions.dsoRA;
        _dso.dec = positions.dsoDec;
        _dso.az = positions.dsoAz;
        _dso.alt = positions.dsoAlt;
        _dso.type = positions.dsoType;
        _dso.size = positions.dsoSize;
    } else if (_context.trackedObject == TrackedObject::star) {
        _star.name = positions.starName;
        _star.ra = positions.starRA;
        _star.dec = positions.starDec;
        _star.az = positions.starAz;
        _star.alt = positions.starAlt;
        _star.distance = positions.starDistance;
    }
}

void EphemerisScreenFixedObjects::adoptSnapshot(const CelestialPositions& p) {
    // Copies from before the overwrite; the comparison at the end needs the old name and
    // coordinates.
    const FixedObjectState dsoBefore = _dso;
    const FixedObjectState starBefore = _star;
    // A display shows hour angles of fixed objects in [−12, 12] until their own refresh.
    _dso.name = p.dsoName;
    _dso.ra = p.dsoRA;
    _dso.dec = p.dsoDec;
    _dso.az = p.dsoAz;
    _dso.alt = p.dsoAlt;
    _dso.type = p.dsoType;
    _dso.size = p.dsoSize;
    _dso.riseTime = p.dsoRiseTime;
    _dso.setTime = p.dsoSetTime;
    _dso.transitTime = p.dsoTransitTime;
    _dso.riseAz = p.dsoRiseAz;
    _dso.setAz = p.dsoSetAz;
    // With a sidereal time of 20 h and a right ascension of 2 h the difference is 18 h, shown here
    // as −6 h; _update() would store it as 18 h. Without a right ascension the previous hour angle
    // stays.
    if (p.dsoRA) _dso.ha = EphemerisRoutines::wrapHours(_context.lst - *p.dsoRA);

    _star.name = p.starName;
    _star.ra = p.starRA;
    _star.dec = p.starDec;
    _star.az = p.starAz;
    _star.alt = p.starAlt;
    _star.distance = p.starDistance;
    _star.riseTime = p.starRiseTime;
    _star.setTime = p.starSetTime;
    _star.transitTime = p.starTransitTime;
    _star.riseAz = p.starRiseAz;
    _star.setAz = p.starSetAz;
    if (p.starRA) _star.ha = EphemerisRoutines::wrapHours(_context.lst - *p.starRA);

    // Altitude and azimuth are left out of the comparison because they change with the clock for
    // one and the same object.
    const auto isNewObject = [](const FixedObjectState& before, const FixedObjectState& now) {
        return now.name != before.name || now.ra != before.ra || now.dec != before.dec;
    };
    // A new object that comes with a rise time keeps the stamp, since the snapshot has brought its
    // events along. Without one the stamp is dropped so that the next update() does not rely on
    // the earlier object's calculation.
    if (_context.trackedObject == TrackedObject::dso && isNewObject(dsoBefore, _dso) && !p.dsoRiseTime)
        _dso.refreshedAt.reset();
    if (_context.trackedObject == TrackedObject::star && isNewObject(starBefore, _star) && !p.starRiseTime)
        _star.refreshedAt.reset();
}

// The hour angle and the stamp are not written out; adoptSnapshot() derives the hour angle again
// from right ascension and sidereal time.
void EphemerisScreenFixedObjects::fillSnapshot(CelestialPositions& p) const {
    p.dsoName = _dso.name;
    p.dsoRA = _dso.ra;
    p.dsoDec = _dso.dec;
    p.dsoType = _dso.type;
    p.dsoSize = _dso.size;
    p.dsoAlt = _dso.alt;
    p.dsoAz = _dso.az;
    p.dsoRiseTime = _dso.riseTime;
    p.dsoTransitTime = _dso.transitTime;
    p.dsoSetTime = _dso.setTime;
    p.dsoRiseAz = _dso.riseAz;
    p.dsoSetAz = _dso.setAz;

    p.starName = _star.name;
    p.starRA = _star.ra;
    p.starDec = _star.dec;
    p.starDistance = _star.distance;
    p.starAlt = _star.alt;
    p.starAz = _star.az;
    p.starRiseTime = _star.riseTime;
    p.starTransitTime = _star.transitTime;
    p.starSetTime = _star.setTime;
    p.starRiseAz = _star.riseAz;
    p.starSetAz = _star.setAz;
}

void EphemerisScreenFixedObjects::_update(FixedObjectState& object) {
    // Without the site there is no horizon to rise over: the site's arrival computes it.
    if (!object.name || !object.ra || !object.dec || !_context.mounted || !_context.isInitialized) return;
    // The catalogue's place is of J2000.0; the sky the site sees is of date. The card goes on
    // showing the catalogue's right ascension and declination.
    const double jd = _context.julianDateNow();
    // The place of date stays in a local: writing it back to ra and dec would precess an already
    // precessed place on the next call.
    const RaDec ofDate = precessJ2000ToDate(*object.ra, *object.dec, jd);
    const Horizontal h = EphemerisRoutines::calculateHorizontalCoordinates(ofDate.raHours, ofDate.decDeg, jd,
                                                                           _context.latitude, _context.longitude);
    const DateTime reference = _context.referenceNow();
    // One absent time is enough, so an object with a transit but no rise or set counts as missing
    // at each call; the policy weighs that together with the stamp.
    const bool missing = !object.riseTime || !object.setTime || !object.transitTime;
    // Stays empty when no refresh is due, and the stored times then survive the state change
    // below.
    std::optional<DSOEvents> events;
    if (EphemerisRiseSet::shouldRefreshRiseSet({object.riseTime, object.setTime, object.transitTime},
                                               object.refreshedAt, missing, reference)) {
        events = RiseSetDSO::calculateDSOEvents(_context.currentTime, ofDate.raHours, ofDate.decDeg, _context.latitude,
                                                _context.longitude);
        // Stamped after the calculation has returned, so one that throws leaves the old stamp in
        // place.
        object.refreshedAt = reference;
    }
    // Place and events change in one step. The lambda holds locals by reference, so it has to run
    // before this method returns.
    _context.setState([&] {
        object.alt = h.altDeg;
        object.az = h.azDeg;
        // Uses the right ascension of date, like the altitude and azimuth beside it. A sidereal
        // time of 3 h and a right ascension of 22 h give −19 h, stored as 5 h.
        object.ha = reduceHours(_context.lst - ofDate.raHours);
        if (events) {
            object.riseTime = events->rise;
            object.setTime = events->set;
            object.transitTime = events->transit;
            object.riseAz = events->riseAz;
            object.setAz = events->setAz;
        }
    });
}
