/*
 * Checks the constellation abbreviation table, the rule that decides whether a star belongs to a
 * constellation, and the search for the brightest star of each constellation. Hand-made stars pass
 * through the JSON parser just as catalogue rows do. The earlier tests pin fixed answers, and the
 * last one rebuilds the brightest-star list from the table and the membership rule and compares it
 * with the one-pass result over the shipped catalogue.
 */
#include "catalogues/constellations.h"
#include "catalogues/catalogue_support.h"
#include "platform/assets.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

namespace {

BrightStar constellationTestStar(qint64 id, const QString& designation, double mag) {
    QJsonObject row{{"StarID", id}, {"RA", 1.0}, {"Dec", 2.0}, {"Mag", mag}};
    // A null designation leaves the key out of the row, while an empty one is inserted as empty
    // text, so the two cases can be tested apart.
    if (!designation.isNull()) row.insert("BayerFlamsteed", designation);
    return BrightStar::fromJson(row);
}

TEST(Constellations, TableHoldsTheEightyEightOnceInOrder) {
    const auto& table = constellationAbbreviations();
    QSet<QString> names, abbreviations;
    for (const auto& entry : table) {
        names.insert(entry.name.toString());
        // Lower-casing first makes abbreviations that differ only in case collapse into one, which
        // would bring the count below 88.
        abbreviations.insert(entry.abbreviation.toString().toLower());
        EXPECT_EQ(entry.abbreviation.size(), 3) << entry.name.toString().toStdString();
    }
    EXPECT_EQ(names.size(), 88);
    EXPECT_EQ(abbreviations.size(), 88);
    EXPECT_EQ(table.front().name, u"Andromeda");
    EXPECT_EQ(table.back().name, u"Vulpecula");
    EXPECT_EQ(table[8].name, u"Boötes");
    EXPECT_TRUE(names.contains("Serpens"));
    EXPECT_FALSE(names.contains("Serpens Caput"));
    for (std::size_t i = 1; i < table.size(); ++i) {
        // Latin order, reading the diaeresis as its plain letter.
        QString previous = table[i - 1].name.toString().replace(u'ö', u'o');
        QString current = table[i].name.toString().replace(u'ö', u'o');
        EXPECT_LT(previous, current) << current.toStdString();
    }
}

TEST(Constellations, MembershipReadsTheDesignationSuffixAndMagnitude) {
    // The magnitude limit is inclusive: 6.0 belongs and 6.01 does not. Case, outer spaces and the
    // digits before the Greek letter make no difference, and a blank designation matches nothing
    // however bright the star is.
    struct Case {
        const char* designation;
        double mag;
        bool member;
    } cases[] = {
        {"3Alp Lyr", 0.03, true},  {"  10Bet LYR  ", 3.5, true}, {"eps lyr", 6.0, true},
        {"eps Lyr", 6.01, false},  {"alp Lyn", 3.1, false},      {"", 1.0, false},
        {"   ", 1.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isConstellationMember(constellationTestStar(1, c.designation, c.mag), u"Lyr"), c.member)
            << c.designation << " " << c.mag;
    EXPECT_FALSE(isConstellationMember(constellationTestStar(1, QString(), 1.0), u"Lyr"));
}

TEST(Constellations, BrightestStarPerConstellationKeepsTableOrderAndFirstOfEqual) {
    // Stars 2 and 3 tie at 0.5, so the earlier one wins for Orion. Star 5 is fainter than the
    // limit, so Andromeda gets no entry at all.
    const QList<BrightStar> stars{
        constellationTestStar(1, "Gam Lyr", 3.2), constellationTestStar(2, "Alp Ori", 0.5),
        constellationTestStar(3, "Bet Ori", 0.5), constellationTestStar(4, "Alp Lyr", 0.03),
        constellationTestStar(5, "Alp And", 7.0),
    };
    const auto result = brightestStarPerConstellation(stars);
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].constellation, "Lyra");
    EXPECT_EQ(result[0].star.starId(), 4);
    EXPECT_EQ(result[1].constellation, "Orion");
    EXPECT_EQ(result[1].star.starId(), 2);
    EXPECT_TRUE(brightestStarPerConstellation({}).isEmpty());
}

// The one-pass list against the membership rule applied constellation by constellation, over the
// shipped catalogue and designations in other cases or with surrounding spaces.
TEST(Constellations, BrightestStarPerConstellationMatchesTheMembershipRule) {
    AssetReader::registerBuiltIn();
    const std::optional<QString> text = AssetReader::readText(QStringLiteral("assets/database/bright_stars.json"));
    ASSERT_TRUE(text);
    QList<BrightStar> stars;
    for (const QJsonValue& row : decodeCatalogueJson(*text).array()) stars.append(BrightStar::fromJson(row.toObject()));
    ASSERT_GT(stars.size(), 5000);
    // The first two tie at -2.0 for Crux, so 900001 wins by position. A bare "Ori" counts as a
    // suffix, while "Or" is brighter still but too short to match.
    stars << constellationTestStar(900001, " alp cru ", -2.0) << constellationTestStar(900002, "BET CRU", -2.0)
          << constellationTestStar(900003, "Ori", -3.0) << constellationTestStar(900004, "Or", -4.0);
    QStringList expected;
    for (const ConstellationAbbreviation& entry : constellationAbbreviations()) {
        const BrightStar* best = nullptr;
        // The strict comparison keeps the first of equally bright stars, and the outer loop over
        // the table fixes the order of the expected list.
        for (const BrightStar& star : stars)
            if (isConstellationMember(star, entry.abbreviation) && (!best || star.mag() < best->mag())) best = &star;
        if (best) expected << entry.name.toString() + ":" + QString::number(best->starId());
    }
    QStringList actual;
    for (const ConstellationBrightestStar& entry : brightestStarPerConstellation(stars))
        actual << entry.constellation + ":" + QString::number(entry.star.starId());
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(actual.contains("Crux:900001"));
    EXPECT_TRUE(actual.contains("Orion:900003"));
}

} // namespace
