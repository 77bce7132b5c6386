/*
 * Checks deep-sky catalogue entries and the service that loads them grouped by catalogue. The
 * record tests call parsing, type coding and id comparison directly. The service tests supply the
 * JSON text through the fixture, hold its read open to make calls overlap, and look at the
 * results, the last error and the log. A row with an unlisted catalogue label is dropped quietly,
 * whereas a row of the wrong shape fails the whole load, and a later call can then succeed.
 */
#include "catalogue_fixture.h"

#include <QJsonDocument>

using testing_support::runTask;
using testing_support::startTask;

namespace {

DsoCatalogueEntry entryOfType(const QString& type) {
    DsoCatalogueEntry::Fields f;
    f.id = "X 1";
    f.type = type;
    return DsoCatalogueEntry(f);
}

TEST(DsoCatalogueEntryRecord, TypeCodesAndLabels) {
    // Case does not matter and extra words are allowed, but "Globular" without "Cluster" does not
    // reach GC. It ends up as OC, the same code that "Other" gets.
    const std::pair<const char*, const char*> cases[] = {
        {"Galaxy Pair", "G"},   {"galaxy", "G"},           {"Supernova remnant", "NB"}, {"Dark Nebula", "NB"},
        {"Globular Cluster", "GC"}, {"Globular", "OC"},     {"Planetary Nebula", "PN"}, {"Double Star", "**"},
        {"Other", "OC"},       {"Galaxy (peculiar)", "G"},
    };
    for (const auto& [type, code] : cases) EXPECT_EQ(entryOfType(type).typeCode(), code) << type;
    EXPECT_EQ(DsoCatalogueEntry::typeLabelForCode("GC"), "Globular Cluster");
    // An unknown code comes back unchanged as its own label.
    EXPECT_EQ(DsoCatalogueEntry::typeLabelForCode("X"), "X");
}

TEST(DsoCatalogueEntryRecord, CompareIdsOrdersByPrefixNumberAndSuffix) {
    // Reduces a comparison result to -1, 0 or 1, since its size carries no meaning here: 7 gives 1
    // - 0 = 1 and -3 gives 0 - 1 = -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    // Numbers compare by value, so 7 comes before 40 although it sorts later as text. The part
    // after the hyphen in "Sh2-155" does not, so it precedes "Sh2-27". The last pair has 20 and 21
    // digits, more than a 64-bit integer can hold, and must still order by value.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"NGC 7", "NGC 40", -1}, {"Arp 2", "Arp 10", -1}, {"M 31", "M31", 0},        {"IC 1", "NGC 1", -1},
        {"Sh2-155", "Sh2-27", -1}, {"Abell", "Arp 1", -1}, {"B 44", "B 44a", -1},
        {"PGC 99999999999999999999", "PGC 100000000000000000000", -1},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(sign(DsoCatalogueEntry::compareIds(a, b)), expected) << a << " vs " << b;
        EXPECT_EQ(sign(DsoCatalogueEntry::compareIds(b, a)), -expected) << b << " vs " << a;
    }
}

// "a5" ~ "a 5" by parts but "a!" sat between them by plain text: sorting with that is undefined.
TEST(DsoCatalogueEntryRecord, CompareIdsIsAStrictWeakOrderOverMixedIds) {
    const QStringList ids = {"a5", "a 5", "a!", "a", "a 05", "b", "a5x", "!", "", "a 10", "A5", "a!5", "5", " 5"};
    auto text = [](const QString& id) { return id.toStdString(); };
    auto less = [](const QString& x, const QString& y) { return DsoCatalogueEntry::compareIds(x, y) < 0; };
    // Two ids are equivalent when neither is less than the other. std::sort needs this relation to
    // be transitive as well as the order itself, and both are checked below.
    auto equivalent = [&](const QString& x, const QString& y) { return !less(x, y) && !less(y, x); };
    // The nested loops try each combination of three ids, 14 x 14 x 14 = 2744, because a break in
    // transitivity shows up only across three values.
    for (const QString& x : ids) {
        EXPECT_FALSE(less(x, x)) << text(x);
        for (const QString& y : ids) {
            // This compares the values themselves and not just their signs, so swapping the
            // arguments has to give the exact negative.
            EXPECT_EQ(DsoCatalogueEntry::compareIds(x, y), -DsoCatalogueEntry::compareIds(y, x)) << text(x) << " / " << text(y);
            for (const QString& z : ids) {
                if (less(x, y) && less(y, z)) {
                    EXPECT_TRUE(less(x, z)) << text(x) << " < " << text(y) << " < " << text(z);
                }
                if (equivalent(x, y) && equivalent(y, z)) {
                    EXPECT_TRUE(equivalent(x, z)) << text(x) << " ~ " << text(y) << " ~ " << text(z);
                }
            }
        }
    }
    EXPECT_LT(DsoCatalogueEntry::compareIds("a", "a 5"), 0);
    EXPECT_EQ(DsoCatalogueEntry::compareIds("a5", "a 5"), 0);
    EXPECT_LT(DsoCatalogueEntry::compareIds("a5", "a!"), 0);
    QStringList sorted = ids;
    std::sort(sorted.begin(), sorted.end(), less);
    EXPECT_TRUE(std::is_sorted(sorted.cbegin(), sorted.cend(), less));
}

TEST(DsoCatalogueEntryRecord, FromJsonDefaultsAndImage) {
    // The row has no type or size and a null Messier id, so the entry falls back to "Other", a
    // size of 5 and its own id as record name, with no image.
    const QJsonObject row = QJsonDocument::fromJson(R"({"id":"C 99","ra":12.5,"dec":-63.7,"messier":null})").object();
    const DsoCatalogueEntry entry = DsoCatalogueEntry::fromJson(DsoCatalogue::caldwell, row);
    EXPECT_EQ(entry.type(), "Other");
    EXPECT_EQ(entry.typeCode(), "OC");
    EXPECT_DOUBLE_EQ(entry.angularSize(), 5);
    EXPECT_EQ(entry.recordName(), "C 99");
    EXPECT_FALSE(entry.imageAsset());
    const QJsonObject m = QJsonDocument::fromJson(R"({"id":"Ben 1","ra":1,"dec":2,"messier":"M31","size":9})").object();
    EXPECT_EQ(DsoCatalogueEntry::fromJson(DsoCatalogue::bennett, m).imageAsset(), QString("assets/messier/M31.png"));
    // A regular expression that ends in $ also matches before a final line feed, so an id check
    // written that way would accept "M31\n". Both endings have to leave the entry without an
    // image.
    for (const char* id : {"M31\n", "M31\r\n"}) {
        QJsonObject withBreak = m;
        withBreak.insert("messier", QString::fromLatin1(id));
        EXPECT_FALSE(DsoCatalogueEntry::fromJson(DsoCatalogue::bennett, withBreak).imageAsset())
            << "a line break reaches no path";
    }
    EXPECT_EQ(dsoCatalogueLabel(DsoCatalogue::pgc), "PGC");
    EXPECT_EQ(dsoCatalogueName(DsoCatalogue::sharpless), "sharpless");
    EXPECT_EQ(listedDsoCatalogues().size(), 13);
    EXPECT_EQ(listedDsoCatalogues().last(), DsoCatalogue::pgc);
}

class DsoCatalogueServiceTest : public CatalogueFixture {};

TEST_F(DsoCatalogueServiceTest, GroupsRowsByLabelInFirstOccurrenceOrder) {
    // Barnard appears before and after Caldwell, which shows that a group keeps the place of its
    // first row and the file order inside it. Null type and magnitude are accepted.
    setFile("dso_catalogues.json", R"([
        {"catalogue":"Barnard","id":"B 33","ra":5.68,"dec":-2.45},
        {"catalogue":"messier","id":"M 1","ra":1,"dec":1},
        {"catalogue":"Caldwell","id":"C 14","ra":2.3,"dec":57.1,"type":null,"mag":null},
        {"catalogue":"Barnard","id":"B 1","ra":3.5,"dec":31.1,"size":30}])");
    DsoCatalogueDataService& service = DsoCatalogueDataService::instance();
    EXPECT_EQ(reads("dso_catalogues.json"), 0) << "creating the instance loads nothing";
    // Holding the read keeps the first load unfinished while the second call starts, so both calls
    // overlap and must end with the same result.
    hold("dso_catalogues.json");
    auto first = startTask(service.loadCatalogues());
    auto second = startTask(service.loadCatalogues());
    release("dso_catalogues.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->result());
    EXPECT_EQ(first->result(), second->result());
    EXPECT_EQ(first->result()->keys(), (QList<DsoCatalogue>{DsoCatalogue::barnard, DsoCatalogue::caldwell}));
    const QList<DsoCatalogueEntry>* barnard = first->result()->find(DsoCatalogue::barnard);
    ASSERT_TRUE(barnard);
    ASSERT_EQ(barnard->size(), 2);
    EXPECT_EQ(barnard->at(0).id(), "B 33");
    EXPECT_EQ(barnard->at(1).id(), "B 1");
    EXPECT_FALSE(first->result()->find(DsoCatalogue::messier));
    EXPECT_TRUE(log().isEmpty()) << "a successful load and dropped rows write nothing";
}

TEST_F(DsoCatalogueServiceTest, ARowOfTheWrongShapeFailsTheLoadUntilTheNextCall) {
    // Each text breaks one expectation: a text coordinate, a numeric or missing id, a text
    // magnitude, a numeric catalogue, an element that is no object, and a top level that is no
    // array.
    const char* bad[] = {
        R"([{"catalogue":"Arp","id":"Arp 1","ra":"1","dec":2}])",
        R"([{"catalogue":"Arp","id":7,"ra":1,"dec":2}])",
        R"([{"catalogue":"Arp","ra":1,"dec":2}])",
        R"([{"catalogue":"Arp","id":"Arp 1","ra":1,"dec":2,"mag":"9"}])",
        R"([{"catalogue":5,"id":"Arp 1","ra":1,"dec":2}])",
        R"([3])",
        R"({"catalogue":"Arp"})",
    };
    for (const char* text : bad) {
        // SetUp and TearDown run by hand to give each text a fresh fixture. The test framework
        // also calls them around the whole body, so both must bear being repeated.
        SetUp();
        setFile("dso_catalogues.json", text);
        DsoCatalogueDataService& service = DsoCatalogueDataService::instance();
        EXPECT_FALSE(runTask(service.loadCatalogues())) << text;
        ASSERT_TRUE(service.lastError());
        EXPECT_TRUE(service.lastError()->startsWith("Error loading DSO catalogues: "));
        EXPECT_TRUE(logContains("DsoCatalogueDataService: Error loading DSO catalogues: "));
        EXPECT_TRUE(logContains("DsoCatalogueDataService: Stack trace: "));
        setFile("dso_catalogues.json", R"([{"catalogue":"Arp","id":"Arp 1","ra":1,"dec":2}])");
        // The loader is reset after the text is swapped, so the retry does not depend on text it
        // may still hold from the failed attempt.
        WebCatalogLoader::resetForTests();
        EXPECT_TRUE(runTask(service.loadCatalogues())) << text;
        TearDown();
    }
}

} // namespace
