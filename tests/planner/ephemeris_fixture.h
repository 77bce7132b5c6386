#pragma once

#include "astronomy/site_clock.h"
#include "models/mount_notifiers.h"
#include "planner/ephemeris_routines.h"
#include "planner/ephemeris_screen_state.h"
#include "platform/device_time_zone.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// The astronomy core's Sun and Moon, counted, and its planet tables unless a test gives others.
class CountingSky final : public EphemerisSky {
public:
    SunPosition sun(double jd) const override {
        ++sunEvaluations;
        return _core.sun(jd);
    }
    MoonPosition moon(double jd, const std::optional<TopocentricSite>& site) const override {
        ++moonEvaluations;
        return _core.moon(jd, site);
    }
    const VSOP87CoefficientMap& planetTables() const override { return tables ? *tables : corePlanetTables(); }
    mutable int sunEvaluations = 0;
    mutable int moonEvaluations = 0;
    std::optional<VSOP87CoefficientMap> tables;

private:
    CoreEphemerisSky _core;
};

// Ephemeris pages on the manual clock, with a snapshot notifier of their own, the device and the
// site on UTC unless a test sets a site offset.
class EphemerisFixture : public ::testing::Test {
protected:
    static qint64 micros(const DateTime& t) { return t.microsecondsSinceEpoch(); }
    // The inputs of a page showing the alt-az chart with rise and set.
    static EphemerisScreenInputs altAzDisplayInputs() {
        EphemerisScreenInputs inputs;
        inputs.displayMode = EphemerisDisplayMode::altAzAndRiseSet;
        return inputs;
    }

public:
    static TrackedObjectUpdate tracking(TrackedObject object) {
        TrackedObjectUpdate change;
        change.trackedObject = object;
        return change;
    }

    // A snapshot as the engine publishes it at an instant for a site at 10° E, 50° N: the Sun and
    // the topocentric Moon with their altitudes and azimuths.
    static CelestialPositions snapshotAt(const DateTime& instant, TrackedObject tracked) {
        using R = EphemerisRoutines;
        CelestialPositions p;
        p.currentTime = instant;
        const double jd = R::calculateJulianDate(instant);
        p.currentLst = R::localSiderealTime(jd, 10);
        p.currentLongitude = 10;
        p.currentLatitude = 50;
        p.trackedObject = tracked;
        const SunPosition sun = EphemerisCalculator::calculateSunPosition(jd);
        p.sunRA = sun.raHours;
        p.sunDec = sun.decDeg;
        const Horizontal sunHere = R::calculateSunAltAz(sun.raHours, sun.decDeg, p.currentLst, 50);
        p.sunAlt = sunHere.altDeg;
        p.sunAz = sunHere.azDeg;
        const MoonPosition moon = EphemerisCalculator::_computeMoonPosition(jd, 50, 10, 0);
        p.moonRA = moon.raHours;
        p.moonDec = moon.decDeg;
        const Horizontal moonHere = R::calculateSunAltAz(moon.raHours, moon.decDeg, p.currentLst, 50);
        p.moonAlt = moonHere.altDeg;
        p.moonAz = moonHere.azDeg;
        return p;
    }

protected:
    // The Moon near the equator, so that its rise, transit and set come at plausible intervals.
    explicit EphemerisFixture(DateTime start = DateTime::utc(2025, 3, 14, 12)) : clock(micros(start)) {
        clock.install();
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
        resetMountNotifiersForTests();
    }
    ~EphemerisFixture() override {
        pages.clear();
        SiteClock::setOffsetHours(std::nullopt);
        DeviceTimeZone::reset();
    }

    EphemerisServices services() { return {&positions, &sky}; }

    EphemerisScreenInputs engineInputs(double longitude = 10, double latitude = 50) {
        EphemerisScreenInputs inputs;
        inputs.onPositionsUpdate = [this](const CelestialPositionsPtr& p) {
            published.push_back(p);
            positions.setValue(p);
        };
        inputs.displayMode = EphemerisDisplayMode::geoAndData;
        inputs.longitude = longitude;
        inputs.latitude = latitude;
        inputs.elevation = 200;
        inputs.time = DateTime::nowUtc();
        inputs.hasPreInitializedValues = true;
        inputs.isEngine = true;
        return inputs;
    }

    EphemerisScreenState& startPage(EphemerisScreenInputs inputs) {
        pages.push_back(std::make_unique<EphemerisScreenState>(std::move(inputs), services()));
        pages.back()->start();
        return *pages.back();
    }
    // An engine whose site and clock are set, before its timer starts.
    EphemerisScreenState& initializedEngine(double longitude = 10, double latitude = 50) {
        EphemerisScreenState& engine = startPage(engineInputs(longitude, latitude));
        clock.advance(0);
        return engine;
    }

    ManualClock clock;
    ValueNotifier<CelestialPositionsPtr> positions;
    CountingSky sky;
    std::vector<CelestialPositionsPtr> published;
    std::vector<std::unique_ptr<EphemerisScreenState>> pages;
};
