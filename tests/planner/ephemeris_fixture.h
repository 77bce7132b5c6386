#pragma once

#include "astronomy/site_clock.h"
#include "models/mount_notifiers.h"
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
    MoonPosition moon(double jd, double latitude, double longitude, double heightKm) const override {
        ++moonEvaluations;
        return _core.moon(jd, latitude, longitude, heightKm);
    }
    const VSOP87CoefficientMap& planetTables() const override {
        return tables ? *tables : corePlanetTables();
    }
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
