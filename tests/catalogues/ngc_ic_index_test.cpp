/*
 * Checks how NGC and IC rows become catalogue entries and how the search service indexes them by
 * compact name. Row parsing has three outcomes: an entry, nothing for a row to be skipped, or an
 * exception for a field of the wrong kind. The service builds its index once, shares it among
 * callers that arrive during the build, and finds nothing before then. An exception in one row
 * leaves an empty index that is kept, so later loads do not try again.
 */
#include "catalogue_fixture.h"

#include <QJsonDocument>

using testing_support::runTask;
using testing_support::startTask;

namespace {

// An empty result means that the row was skipped, while a CatalogueError passes through to the
// test. The catalogue argument is NGC even for the IC names used below.
std::optional<DsoCatalogueEntry> row(const char* text) {
    return parseOpenNgcRow(QJsonDocument::fromJson(QByteArray(text)).object(), DsoCatalogue::ngc);
}

TEST(NgcIcRows, AndromedaRowFillsEveryField) {
    // The first common name becomes the name and the rest become remarks. The identifiers lose
    // their outer spaces, and the name loses its leading zeros.
    const auto entry = row(R"({"Name":"NGC0224","Type":"G","RA":"00:42:44.35","Dec":"+41:16:08.6",)"
                           R"("Common names":"Andromeda Galaxy,Andromeda Nebula","M":31,"Const":"And","MajAx":177.83,)"
                           R"("V-Mag":3.44,"Identifiers":" PGC 002557 "})");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id(), "NGC 224");
    EXPECT_EQ(entry->name(), QString("Andromeda Galaxy"));
    EXPECT_EQ(entry->remarks(), QString("Andromeda Nebula"));
    EXPECT_EQ(entry->messier(), QString("M31"));
    EXPECT_EQ(entry->type(), "Galaxy");
    EXPECT_EQ(entry->constellation(), QString("Andromeda"));
    EXPECT_EQ(entry->designation(), QString("PGC 002557"));
    EXPECT_NEAR(entry->ra(), 0.7123194, 1e-7);
    EXPECT_NEAR(entry->dec(), 41.2690556, 1e-7);
    EXPECT_EQ(entry->mag(), 3.44);
    EXPECT_EQ(entry->size(), 177.83);
    EXPECT_EQ(entry->catalogue(), DsoCatalogue::ngc);
}

TEST(NgcIcRows, ColumnRules) {
    const char* base = R"("Name":"IC0342","RA":"03:46:48.5","Dec":"+68:05:46")";
    // The extra columns are appended straight after the base ones, so each has to start with a
    // comma. An empty string gives the bare row.
    auto with = [&](const char* extra) { return row((QByteArray("{") + base + extra + "}").constData()); };
    EXPECT_EQ(with(R"(,"Common names":"Hidden Galaxy")")->remarks(), std::nullopt);
    EXPECT_EQ(with(R"(,"Common names":"")")->name(), std::nullopt);
    EXPECT_EQ(with("")->type(), "Other");
    EXPECT_EQ(with(R"(,"Type":"DrkN")")->type(), "DrkN");
    EXPECT_EQ(with(R"(,"Const":"Se2")")->constellation(), QString("Serpens"));
    // The constellation code is not trimmed before the lookup, so a leading space leaves it
    // unknown, unlike the spaces around identifiers.
    EXPECT_EQ(with(R"(,"Const":" And")")->constellation(), std::nullopt);
    EXPECT_EQ(with(R"(,"Const":"Xyz")")->constellation(), std::nullopt);
    // The blue magnitude stands in when there is no V-Mag, and a number written as text is
    // accepted.
    EXPECT_EQ(with(R"(,"B-Mag":"9.1")")->mag(), 9.1);
    EXPECT_EQ(with(R"(,"M":0)")->messier(), std::nullopt);
    EXPECT_EQ(with(R"(,"M":"")")->messier(), std::nullopt);
    // The Messier number is cut to a whole number, so 31.7 gives M31, and leading zeros disappear.
    // Zero and empty text mean no Messier id.
    EXPECT_EQ(with(R"(,"M":31.7)")->messier(), QString("M31"));
    EXPECT_EQ(with(R"(,"M":"031")")->messier(), QString("M31"));
    EXPECT_EQ(with("")->designation(), QString("IC0342")) << "the name stands in for missing identifiers";
    EXPECT_EQ(with("")->id(), "IC 342");

    // Coordinates may be numbers, plain numeric text or three-part text. A right ascension of "12"
    // is taken as 12 hours.
    EXPECT_NEAR(row(R"({"Name":"NGC1","RA":12,"Dec":"-00:30:00"})")->dec(), -0.5, 1e-12);
    EXPECT_NEAR(row(R"({"Name":"NGC1","RA":"12","Dec":0})")->ra(), 12, 1e-12);
    EXPECT_NEAR(row(R"({"Name":"NGC1","RA":5.5,"Dec":0})")->ra(), 5.5, 1e-12);
    // These rows are left out without an error: a malformed or missing right ascension, a
    // duplicate, a nonexistent object, a name with a component suffix, and a name outside NGC and
    // IC.
    for (const char* skipped : {R"({"Name":"NGC1","RA":"12::00","Dec":0})", R"({"Name":"NGC1","Dec":0})",
                                R"({"Name":"NGC1","Type":"Dup","RA":1,"Dec":0})", R"({"Name":"NGC1","Type":"NonEx","RA":1,"Dec":0})",
                                R"({"Name":"NGC0224 NED01","RA":1,"Dec":0})", R"({"Name":"M031","RA":1,"Dec":0})"}) {
        EXPECT_FALSE(row(skipped)) << skipped;
    }
    EXPECT_THROW(row(R"({"Name":"NGC1","RA":1,"Dec":0,"Identifiers":5})"), CatalogueError);
}

TEST(NgcIcRows, AMessierNumberPastAnyIntegerLeavesTheMessierIdAbsent) {
    // A signed 64-bit integer ends near 9.22e18, so 9.3e18 does not fit while 9.2e18 below does.
    // Converting a double outside the range to an integer is undefined in C++, so the value must
    // be checked first.
    for (const char* m : {"1e300", "\"1e300\"", "9.3e18", "\"-1e300\""}) {
        const QByteArray text = QByteArray(R"({"Name":"NGC1","RA":1,"Dec":0,"M":)") + m + "}";
        const auto entry = row(text.constData());
        ASSERT_TRUE(entry) << m;
        EXPECT_EQ(entry->messier(), std::nullopt) << m;
    }
    EXPECT_EQ(row(R"({"Name":"NGC1","RA":1,"Dec":0,"M":9.2e18})")->messier(), QString("M9200000000000000000"));
}

TEST(NgcIcRows, IdForms) {
    EXPECT_EQ(formatOpenNgcId("NGC0224"), QString("NGC 224"));
    EXPECT_EQ(formatOpenNgcId("ic 0342"), QString("IC 342"));
    EXPECT_EQ(formatOpenNgcId("NGC 5194a"), QString("NGC 5194A"));
    // Stripping leading zeros has to leave one digit, so "0000" becomes 0 and not an empty number.
    EXPECT_EQ(formatOpenNgcId("NGC0000"), QString("NGC 0"));
    EXPECT_FALSE(formatOpenNgcId("NGC0224 NED01"));
    EXPECT_FALSE(formatOpenNgcId("Mel022"));
}

class NgcIcIndexTest : public CatalogueFixture {};

TEST_F(NgcIcIndexTest, BuildsOnceForAllCallersAndFindsByCompactName) {
    // The Dup row is dropped, which leaves three entries: NGC 224, IC 224 and IC 342. M31 appears
    // in both files, so the lookup has to choose between two entries.
    setFile("ngc_objects.json", R"([{"Name":"NGC0224","Type":"G","RA":"00:42:44","Dec":"+41:16:08","M":31},
                                    {"Name":"NGC0598","Type":"Dup","RA":"01:33:50","Dec":"+30:39:36"}])");
    setFile("ic_objects.json", R"([{"Name":"IC0224","Type":"G","RA":"01:00:00","Dec":"+01:00:00"},
                                   {"Name":"IC0342","Type":"G","RA":"03:46:48","Dec":"+68:05:46","M":31}])");
    NgcIcSearchService& service = NgcIcSearchService::instance();
    EXPECT_FALSE(service.findByName("NGC 224")) << "nothing before the first build";
    // With the read held, the second load() arrives while the first is still building, and
    // entries() must stay empty until the index is complete.
    hold("ngc_objects.json");
    auto first = startTask(service.load());
    auto second = startTask(service.load());
    EXPECT_FALSE(service.entries());
    release("ngc_objects.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->result(), second->result());
    ASSERT_EQ(first->result()->size(), 3);
    EXPECT_EQ(first->result()->at(2).id(), "IC 342");
    EXPECT_TRUE(logContains("NgcIcSearchService: indexed 3 NGC/IC objects"));
    // Two calls to load() caused one read, so the second joined the running build.
    EXPECT_EQ(reads("ngc_objects.json"), 1);

    // Names are compared without case, spaces, dots or hyphens, so "n.g.c 224" and "NGC-224" both
    // become "ngc224".
    for (const char* name : {"ngc224", "NGC-224", "n.g.c 224", "m 31", "M31"}) {
        const auto found = service.findByName(name);
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->id(), "NGC 224") << name << ": the NGC entry comes first";
    }
    EXPECT_EQ(service.findByName("ic_224")->id(), "IC 224");
    // Zeros are kept in the compact form, so "NGC 0224" does not equal "ngc224". Names made of
    // separators alone find nothing, and the match is on the whole name, so neither 22 nor 2244
    // finds 224.
    for (const char* name : {"NGC 0224", "", " _-. ", "NGC 22", "NGC 2244"}) EXPECT_FALSE(service.findByName(name)) << name;
}

TEST_F(NgcIcIndexTest, AFailedBuildKeepsAnEmptyIndexAndReadsNothingMore) {
    setFile("ngc_objects.json", "[]");
    setFile("ic_objects.json", R"([{"Name":"IC1","RA":1,"Dec":1,"Type":7}])");
    NgcIcSearchService& service = NgcIcSearchService::instance();
    const NgcIcIndex index = runTask(service.load());
    // A failed build still hands back an index, empty but not null, so callers need no separate
    // case for it.
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->isEmpty());
    EXPECT_TRUE(logContains("NgcIcSearchService: Error loading NGC/IC search index: "));
    EXPECT_TRUE(logContains("NgcIcSearchService: Stack trace: "));
    // Even with a readable file and a reset loader, the next load() returns the kept empty index,
    // and the read count stays at 1.
    setFile("ic_objects.json", "[]");
    WebCatalogLoader::resetForTests();
    EXPECT_TRUE(runTask(service.load())->isEmpty());
    EXPECT_EQ(reads("ic_objects.json"), 1);
}

} // namespace
