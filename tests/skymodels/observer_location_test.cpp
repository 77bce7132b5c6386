#include "services/observer_location.h"
#include "support/temporary_preferences.h"

#include "support/coro_sync.h"
#include <gtest/gtest.h>

#include <cmath>

using testing_support::runTask;

namespace {
void save(ObserverLocation location) {
    runTask([](ObserverLocation l) -> QCoro::Task<bool> {
        co_await ObserverLocation::saveCache(l);
        co_return true;
    }(std::move(location)));
}
} // namespace

TEST(ObserverLocation, UsableOnlyInsideRangesAndAwayFromZero) {
    struct Case {
        double lat, lon;
        bool usable;
    };
    const Case cases[] = {{47.0, 8.5, true},   {0.0, 8.5, false},   {47.0, 0.0, false},  {90.0, 180.0, true},
                          {-90.0, -180.0, true}, {90.1, 8.5, false}, {47.0, 200.0, false}, {std::nan(""), 8.5, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ObserverLocation(c.lat, c.lon, 0, "ip").isUsable(), c.usable) << c.lat << "," << c.lon;
}

TEST(ObserverLocation, CacheRoundTrip) {
    TemporaryPreferences prefs;
    EXPECT_FALSE(runTask(ObserverLocation::loadCache()));
    save(ObserverLocation(47.37, 8.54, 0.0, "ip"));
    EXPECT_EQ(*prefs.store().getDouble("observer_cache_alt"), 0.0);
    const auto loaded = runTask(ObserverLocation::loadCache());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->latitude(), 47.37);
    EXPECT_EQ(loaded->longitude(), 8.54);
    EXPECT_EQ(loaded->source(), "cache");

    // Reopening the store, as a restart would, keeps the copy.
    prefs.reopen();
    EXPECT_TRUE(runTask(ObserverLocation::loadCache()));
}

TEST(ObserverLocation, UnusableLocationsAreNeitherWrittenNorRead) {
    TemporaryPreferences prefs;
    save(ObserverLocation(0.0, 8.54, 400.0, "ip"));
    EXPECT_FALSE(prefs.store().contains("observer_cache_lat"));
    EXPECT_FALSE(prefs.store().contains("observer_cache_alt"));

    prefs.store().setDouble("observer_cache_lat", 0.0);
    prefs.store().setDouble("observer_cache_lon", 8.54);
    EXPECT_FALSE(runTask(ObserverLocation::loadCache()));

    // Without a saved altitude the copy reads back at sea level.
    prefs.store().setDouble("observer_cache_lat", -33.9);
    const auto loaded = runTask(ObserverLocation::loadCache());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->altitude(), 0.0);
}

TEST(ObserverLocation, StoreTypeErrorsReachTheCaller) {
    TemporaryPreferences prefs;
    prefs.store().setString("observer_cache_lat", "47.0");
    prefs.store().setDouble("observer_cache_lon", 8.5);
    EXPECT_THROW(runTask(ObserverLocation::loadCache()), PreferenceTypeError);
}
