/*
 * Checks that a PGC number looked up through the small-body service is answered from the shipped
 * deep-sky catalogue. Both services are reset around each test, and the source that links them is
 * installed anew each time.
 */
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/local_pgc_source.h"
#include "catalogues/small_body_service.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using testing_support::runTask;

class LocalPgcSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        DsoCatalogueDataService::resetForTests();
        SmallBodyService::resetForTests();
        installLocalPgcSource();
    }
    void TearDown() override {
        // Setting an empty source takes the installed one out, so later tests in the same process
        // do not inherit it.
        SmallBodyService::setLocalPgcSource({});
        SmallBodyService::resetForTests();
        DsoCatalogueDataService::resetForTests();
    }
};

// The shipped deep-sky catalogue answers a PGC number with its galaxy, named as the service names it.
TEST_F(LocalPgcSourceTest, FindsAGalaxyOfTheShippedCatalogue) {
    const std::optional<SmallBody> body = runTask(SmallBodyService::instance().lookupLocalPgc(2557));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->id, QStringLiteral("PGC 2557"));
    EXPECT_EQ(body->name, QStringLiteral("Andromeda Galaxy"));
    EXPECT_EQ(body->kind, QStringLiteral("pgc"));
    ASSERT_TRUE(body->designation.has_value());
    EXPECT_EQ(*body->designation, QStringLiteral("PGC 2557, NGC 224"));
    // Right ascension is in hours, not degrees: 0.7123194 h is 42 min 44.35 s, or about 10.685
    // degrees.
    EXPECT_NEAR(body->raHours, 0.7123194, 1e-9);
    EXPECT_NEAR(body->decDeg, 41.269056, 1e-9);
}

TEST_F(LocalPgcSourceTest, UnknownNumberGivesNothing) {
    EXPECT_FALSE(runTask(SmallBodyService::instance().lookupLocalPgc(999999999)).has_value());
}
