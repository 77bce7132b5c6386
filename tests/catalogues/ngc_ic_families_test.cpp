/*
 * Checks the galaxy, nebula and star cluster records built from the NGC and IC files, and the
 * services that pick each family by its type code. Record tests cover positions, sizes and
 * descriptions. Loader tests share one small pair of files and compare names, order, log lines and
 * errors. The galaxy services load on first use and fail as a whole on a bad row, while the IC
 * nebula service logs such a row and goes on. Clusters come from both files, so one of them may be
 * unreadable.
 */
#include "catalogue_fixture.h"

#include <QJsonDocument>

using testing_support::runTask;

namespace {

// Text that is not valid JSON becomes an empty object here, so a slip in a test row shows up as
// default values and not as a parse error.
NGCGalaxy galaxy(const char* text) { return NGCGalaxy::fromJson(QJsonDocument::fromJson(QByteArray(text)).object()); }

TEST(NgcIcFamilyRecords, PositionsParseOrLogAndReadZero) {
    resetDebugLogForTests();
    // "-00:30:00" must keep its sign although the degrees are zero. "+41:16:08.6" gives 41 + 16/60
    // + 8.6/3600 = 41.2690556. The class name passed to the parser becomes the prefix of its log
    // lines.
    const std::tuple<const char*, double, const char*> decs[] = {
        {"-00:30:00", -0.5, nullptr},
        {"+41:16:08.6", 41.2690556, nullptr},
        {"91:00:00", 0, "NGCGalaxy: Invalid Dec values - degrees: 91.0, minutes: 0.0, seconds: 0.0"},
        {"12:30", 0, "NGCGalaxy: Invalid Dec format: 12:30"},
    };
    for (const auto& [text, degrees, line] : decs) {
        resetDebugLogForTests();
        EXPECT_NEAR(NgcIcObject::parseDec("NGCGalaxy", text), degrees, 1e-7) << text;
        if (line) { EXPECT_EQ(debugMessages().value()->last(), line); }
    }
    // All three parts are required, so "12:30" is a format error. "05:34:31.94" gives 5 + 34/60 +
    // 31.94/3600 = 5.5755389.
    const std::tuple<const char*, double, const char*> ras[] = {
        {"05:34:31.94", 5.5755389, nullptr},
        {"24:00:00", 0, "NGCGalaxy: Invalid RA values - hours: 24.0, minutes: 0.0, seconds: 0.0"},
        {"12:30", 0, "NGCGalaxy: Invalid RA format: 12:30"},
        {"12:xx:00", 0, "NGCGalaxy: Error parsing RA \"12:xx:00\": "},
    };
    for (const auto& [text, hours, line] : ras) {
        resetDebugLogForTests();
        EXPECT_NEAR(NgcIcObject::parseRA("NGCGalaxy", text), hours, 1e-7) << text;
        if (line) { EXPECT_TRUE(debugMessages().value()->last().startsWith(line)) << text; }
    }
    resetDebugLogForTests();
    // An empty row gets position texts that parse to zero, so nothing is logged. A bad text also
    // reads as zero, and only the log tells the two apart.
    const StarCluster unnamed = StarCluster::fromJson(QJsonObject());
    EXPECT_EQ(unnamed.name(), "Unknown");
    EXPECT_EQ(unnamed.raText(), "00:00:00");
    EXPECT_EQ(unnamed.decText(), "+00:00:00");
    EXPECT_EQ(unnamed.ra(), 0);
    EXPECT_TRUE(debugMessages().value()->isEmpty());
    EXPECT_EQ(unnamed.type(), "Cl");
}

TEST(NgcIcFamilyRecords, SizesDescriptionsAndText) {
    const NGCGalaxy sized = galaxy(R"({"Name":"NGC1","MajAx":7,"MinAx":5,"Hubble":"SBb","V-Mag":9.5})");
    // The size is the geometric mean of the two axes: the square root of 7 x 5 = 35 is about
    // 5.916. With one axis missing, or given as text, there is no size.
    EXPECT_NEAR(sized.angularSize(), 5.916, 1e-3);
    EXPECT_EQ(sized.getFormattedAngularSize(), "5.9'");
    EXPECT_EQ(galaxy(R"({"MajAx":7})").getFormattedAngularSize(), "Unknown");
    EXPECT_EQ(galaxy(R"({"MajAx":"7","MinAx":5})").angularSize(), 0);
    // "SBb" is tested for the bar before it can count as a plain spiral. "SABc" fits none of the
    // known classes and is returned as it stands.
    EXPECT_EQ(sized.hubbleDescription(), "Barred Spiral");
    EXPECT_EQ(galaxy(R"({"Hubble":"Sb"})").hubbleDescription(), "Spiral");
    EXPECT_EQ(galaxy(R"({"Hubble":"S0"})").hubbleDescription(), "Lenticular");
    EXPECT_EQ(galaxy(R"({"Hubble":"SABc"})").hubbleDescription(), "SABc");
    EXPECT_EQ(galaxy("{}").hubbleDescription(), "Unknown");
    EXPECT_EQ(galaxy(R"({"Type":""})").typeCode(), "G");
    EXPECT_EQ(sized.toString(), "NGCGalaxy{name: NGC1, type: NGCGalaxy, ra: 0.0, dec: 0.0, const: , mag: 9.5}");

    const auto cluster = [](const char* type) {
        return StarCluster::fromJson(QJsonObject{{"Type", QString::fromLatin1(type)}}).clusterDescription();
    };
    EXPECT_EQ(cluster("Cl"), "Cluster");
    EXPECT_EQ(cluster("OCl"), "Open Cluster");
    // An empty type is unknown, but a missing one defaults to "Cl", as the unnamed cluster above
    // shows.
    EXPECT_EQ(cluster(""), "Unknown");
    const auto nebula = [](const char* type) {
        return NGCNebula::fromJson(QJsonObject{{"Type", QString::fromLatin1(type)}}).nebulaDescription();
    };
    EXPECT_EQ(nebula("DN"), "Dark Nebula");
    EXPECT_EQ(nebula("DrkN"), "DrkN");
    EXPECT_THROW(NGCNebula::fromJson(QJsonObject{{"Name", 5}}), CatalogueError);
}

class NgcIcFamilyLoaderTest : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // The rows are out of name order, so a sorted list can be told from one in file order. In
        // the IC file, the last row has a numeric name and a nebula type, which makes it fail
        // while it is being parsed.
        setFile("ngc_objects.json", R"([
            {"Name":"NGC0003","Type":"G"},
            {"Name":"NGC0002","Type":"Cl+N"},
            {"Name":"NGC0001","Type":"OCl"},
            {"Name":"NGC0004","Type":"GPair"},
            {"Name":"NGC0005","Type":"NonEx"},
            {"Name":"NGC0006","Type":"HII"},
            {"Name":"NGC0007","Type":"**"},
            {"Name":"NGC0000","Type":"G","Hubble":"E"}])");
        setFile("ic_objects.json", R"([{"Name":"IC0002","Type":"*Ass"},{"Name":"IC0001","Type":"PN"},{"Name":7,"Type":"EmN"}])");
    }

    // Reads the names through whatever holds the list, pointer or optional. It does not check for
    // an empty holder, so callers assert the list first.
    template <typename List>
    static QStringList names(const List& list) {
        QStringList out;
        for (const auto& record : *list) out.append(record.name());
        return out;
    }
};

TEST_F(NgcIcFamilyLoaderTest, TypeFiltersPickEachFamily) {
    // The hold has to be in place before instance(), because that call starts the load that the
    // next one is turned away from.
    hold("ngc_objects.json");
    NGCGalaxyDataService& galaxies = NGCGalaxyDataService::instance();
    EXPECT_FALSE(runTask(galaxies.loadNGCGalaxyData())) << "the load started by first use still runs";
    release("ngc_objects.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return !galaxies.isLoading(); }));
    const auto galaxyList = runTask(galaxies.loadNGCGalaxyData());
    ASSERT_TRUE(galaxyList);
    // The type must be exactly G: "GPair" contains the letter but is left out.
    EXPECT_EQ(names(galaxyList), (QStringList{"NGC0003", "NGC0000"})) << "file order";
    EXPECT_EQ(runTask(galaxies.loadNGCGalaxyData()), galaxyList);
    EXPECT_TRUE(logContains("NGCGalaxyDataService: Loaded 2 galaxies from NGC catalogue"));

    NGCNebulaDataService nebulae;
    const auto nebulaList = runTask(nebulae.loadNGCNebulaData());
    ASSERT_TRUE(nebulaList);
    // A capital N anywhere in the type is enough, so "Cl+N" is picked, and so is "NonEx".
    EXPECT_EQ(names(nebulaList), (QStringList{"NGC0002", "NGC0005"})) << "sorted; HII has no capital N";
    EXPECT_TRUE(logContains("NGCNebulaDataService: Loaded 2 nebula objects"));

    ICNebulaDataService icNebulae;
    const auto icList = runTask(icNebulae.loadICNebulaData());
    ASSERT_TRUE(icList);
    EXPECT_EQ(names(icList), (QStringList{"IC0001"}));
    // The row with the numeric name is logged and skipped, and IC0001 still comes through.
    EXPECT_TRUE(logContains("ICNebulaDataService: Error parsing nebula 7: "));

    StarClusterDataService clusters;
    const auto clusterList = runTask(clusters.loadStarClusterData());
    ASSERT_TRUE(clusterList);
    // Names are sorted across both files, which puts IC before NGC. NGC0002 is in this list and in
    // the nebula list, because "Cl+N" passes both filters.
    EXPECT_EQ(names(clusterList), (QStringList{"IC0002", "NGC0001", "NGC0002", "NGC0007"}));
    EXPECT_TRUE(logContains("StarClusterDataService: Loaded 4 star cluster objects"));
}

TEST_F(NgcIcFamilyLoaderTest, FailuresLogAndLeaveTheReason) {
    removeFile("ic_objects.json");
    StarClusterDataService clusters;
    const auto clusterList = runTask(clusters.loadStarClusterData());
    ASSERT_TRUE(clusterList) << "one unreadable file still gives the other's clusters";
    // These are NGC0001, NGC0002 and NGC0007; the fourth cluster was in the removed file.
    EXPECT_EQ(clusterList->size(), 3);
    EXPECT_TRUE(logContains("StarClusterDataService: Error loading IC data: Unable to load asset"));

    ICNebulaDataService nebulae;
    EXPECT_FALSE(runTask(nebulae.loadICNebulaData()));
    ASSERT_TRUE(nebulae.lastError());
    EXPECT_TRUE(nebulae.lastError()->startsWith("Failed to load IC nebula data: "));
    EXPECT_TRUE(logContains("ICNebulaDataService: Error loading data: "));
    EXPECT_TRUE(logContains("ICNebulaDataService: Stack trace: "));

    ICGalaxyDataService& galaxies = ICGalaxyDataService::instance();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !galaxies.isLoading(); }));
    EXPECT_FALSE(galaxies.galaxies());
    ASSERT_TRUE(galaxies.lastError());
    EXPECT_TRUE(galaxies.lastError()->startsWith("Error loading galaxy data: "));
    EXPECT_TRUE(logContains("ICGalaxyDataService: Error loading galaxy data: "));
    setFile("ic_objects.json", R"([{"Name":"IC0003","Type":"G"},{"Name":"IC0004","Type":"G","Hubble":3}])");
    EXPECT_FALSE(runTask(galaxies.loadICGalaxyData())) << "a row of the wrong kind fails the whole galaxy load";
    setFile("ic_objects.json", R"([{"Name":"IC0003","Type":"G"}])");
    // The previous text was readable and only one of its rows failed, so the loader is reset to
    // keep the retry from depending on text it may still hold.
    WebCatalogLoader::resetForTests();
    const auto list = runTask(galaxies.loadICGalaxyData());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1);
    // A successful load clears the error left by the failed ones.
    EXPECT_FALSE(galaxies.lastError());
}

} // namespace
