/*
 * Pins how constellation figures and star kinds are read from JSON: which values are kept, cut or
 * skipped, and what a service holds after a failure. The tests set a text, run the load and judge
 * by the result, in places also by the log and the number of reads. The services differ after bad
 * input: the constellation lines settle on an empty map for good, while the star kinds return
 * nothing and can load again.
 */
#include "catalogue_fixture.h"

using testing_support::runTask;
using testing_support::startTask;

namespace {

class ConstellationLinesTest : public CatalogueFixture {};

TEST_F(ConstellationLinesTest, SegmentsKeepTheirFirstTwoNumbersAndShortOnesAreSkipped) {
    // [1,2,3] gives {1, 2}, [4] is dropped and [5,6] stays. "Ara" has no segments but remains a
    // key, hence the 2 constellations in the log.
    setFile("constellation_lines.json", R"({"Cru":[[1,2,3],[4],[5,6]],"Ara":[]})");
    // Keeps the first read in flight while the second load is asked, so that both must share it.
    hold("constellation_lines.json");
    ConstellationLinesDataService& service = ConstellationLinesDataService::instance();
    auto first = startTask(service.loadLines());
    auto second = startTask(service.loadLines());
    release("constellation_lines.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->result());
    EXPECT_EQ(first->result(), second->result());
    EXPECT_EQ(first->result()->value("Cru"), (QList<ConstellationSegment>{{1, 2}, {5, 6}}));
    EXPECT_TRUE(first->result()->contains("Ara"));
    EXPECT_TRUE(first->result()->value("Ara").isEmpty());
    EXPECT_EQ(service.changes().value(), 1);
    EXPECT_TRUE(logContains("ConstellationLinesDataService: Loaded 2 constellations"));
    EXPECT_EQ(reads("constellation_lines.json"), 1);
}

TEST_F(ConstellationLinesTest, AFailedLoadKeepsAnEmptyMapForGood) {
    // An id as a string, a fractional id, a figure that is no list and a root that is no object
    // each fail the whole load.
    for (const char* text : {R"({"Cru":[["12345",2]]})", R"({"Cru":[[1.5,2]]})", R"({"Cru":{}})", R"([])"}) {
        // Each text needs a service that has not loaded yet, so the fixture is cycled by hand
        // inside the loop.
        SetUp();
        setFile("constellation_lines.json", text);
        ConstellationLinesDataService& service = ConstellationLinesDataService::instance();
        const ConstellationLines lines = runTask(service.loadLines());
        ASSERT_TRUE(lines) << text;
        EXPECT_TRUE(lines->isEmpty()) << text;
        EXPECT_TRUE(logContains("ConstellationLinesDataService: Error loading: "));
        EXPECT_EQ(service.changes().value(), 0);
        setFile("constellation_lines.json", R"({"Cru":[[1,2]]})");
        EXPECT_TRUE(runTask(service.loadLines())->isEmpty()) << "never retried";
        EXPECT_EQ(reads("constellation_lines.json"), 1);
        TearDown();
    }
}

class StarKindsTest : public CatalogueFixture {};

TEST_F(StarKindsTest, IdSetsTakeIntegersAndCutFractions) {
    // 13.9 is cut to 13, the string and the null are skipped, and the second 12 merges in the set.
    // The absent "variables" gives an empty set.
    setFile("star_kinds.json", R"({"doubles":[12,13.9,"14",null,12],"other":[1]})");
    StarKindDataService& service = StarKindDataService::instance();
    EXPECT_EQ(reads("star_kinds.json"), 0);
    const StarKinds kinds = runTask(service.load());
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds->doubles, (QSet<qint64>{12, 13}));
    EXPECT_TRUE(kinds->variables.isEmpty());
    EXPECT_EQ(runTask(service.load()), kinds);
}

TEST_F(StarKindsTest, AStarIdPastAnyIntegerIsSkippedNotCast) {
    // The largest qint64 is about 9.22e18, so 9.3e18 lies just outside, and casting such a double
    // is undefined in C++.
    setFile("star_kinds.json", R"({"doubles":[1e300,-1e300,9.3e18,7],"variables":[-9.3e18]})");
    const StarKinds kinds = runTask(StarKindDataService::instance().load());
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds->doubles, QSet<qint64>{7});
    EXPECT_TRUE(kinds->variables.isEmpty());
}

TEST_F(StarKindsTest, ARootThatIsNoObjectGivesNothingAndIsReadAgain) {
    setFile("star_kinds.json", "[1,2]");
    StarKindDataService& service = StarKindDataService::instance();
    EXPECT_FALSE(runTask(service.load()));
    EXPECT_TRUE(logContains("StarKindDataService: root must be a Map, got List"));
    setFile("star_kinds.json", R"({"variables":[5]})");
    // Only the loader is reset, not the service, so the second load shows that the service kept no
    // failure.
    WebCatalogLoader::resetForTests();
    const StarKinds kinds = runTask(service.load());
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds->variables, QSet<qint64>{5});
}

} // namespace
