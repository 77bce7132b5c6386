/*
 * Loads the built-in catalogues through their services and checks row counts, id forms, positions
 * and cross-references against fixed figures. No reader is substituted, so the services go to the
 * real resources, and resetting them around each test gives every test its own first load of the
 * singletons. A test drives a load to its end with runTask or waits for isLoading to drop, then
 * walks the result. Most tests finish by scanning the shared debug log for complaints, and those
 * that look up names load the NGC/IC index before calling findByName.
 */
#include "catalogue_fixture.h"

#include "platform/assets.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numbers>

using testing_support::runTask;

// The generated assets, read through the real loaders from the built-in resources. The expected
// counts are the ones the catalogue generator prints; a regenerated asset that changes them must
// change them here too.
namespace {

// Derives straight from testing::Test, because CatalogueFixture's own SetUp would install the
// reader of fixture texts. Only its public static resetAll is borrowed, before and after each
// test.
class CatalogueAssetsTest : public ::testing::Test {
protected:
    void SetUp() override { CatalogueFixture::resetAll(); }
    void TearDown() override { CatalogueFixture::resetAll(); }

    // No failure, parse or format complaint of any loader.
    static void expectNoFailureLines() {
        // A service can log a failure and still return a value, as the constellation lines do with
        // an empty map, so the log is checked besides the result. The match is case-sensitive and
        // on substrings: any message that merely holds one of these words fails the test too.
        for (const QString& line : *debugMessages().value()) {
            EXPECT_FALSE(line.contains("Error") || line.contains("Invalid") || line.contains("Stack trace"))
                << line.toStdString();
        }
    }
};

// One expected catalogue: its exact row count and the pattern each id must match. The patterns
// carry their own ^ and $, since hasMatch would accept a match anywhere in the id.
struct CatalogueCount {
    DsoCatalogue catalogue;
    int rows;
    const char* idPattern;
};

TEST_F(CatalogueAssetsTest, BrightStarsConstellationFiguresAndStarKindsLoadCompleteAndConsistent) {
    const BrightStarList stars = runTask(BrightStarDataService::instance().loadBrightStars());
    ASSERT_TRUE(stars);
    EXPECT_EQ(stars->size(), 5113);
    // Both sets outlive this loop: the segments further down are checked against hips and the star
    // kinds against ids, which ties all three assets to one star list.
    QSet<qint64> ids;
    QSet<qint64> hips;
    // These point into the list behind stars, which lives to the end of the test, so they can be
    // used after the loop.
    const BrightStar* sirius = nullptr;
    const BrightStar* polaris = nullptr;
    for (const BrightStar& star : *stars) {
        ids.insert(star.starId());
        if (star.hip()) hips.insert(*star.hip());
        if (star.properName() == QString("Sirius")) sirius = &star;
        if (star.properName() == QString("Polaris")) polaris = &star;
    }
    EXPECT_EQ(ids.size(), stars->size()) << "star ids are unique";
    EXPECT_EQ(stars->first().properName(), QString("Sirius")) << "brightest first";
    // Stops the test here if either star is missing, before the pointers are dereferenced.
    ASSERT_TRUE(sirius && polaris);
    EXPECT_EQ(sirius->starId(), 32349);
    // Right ascension is in hours and declination in degrees: 6.7525 is 6h 45m 9s. The same 1e-3
    // therefore means 3.6 seconds of time here and 3.6 arc seconds for the declinations.
    EXPECT_NEAR(sirius->ra(), 6.7525, 1e-3);
    EXPECT_NEAR(sirius->dec(), -16.716, 1e-3);
    EXPECT_EQ(sirius->formattedDistance(), QString("8.60 ly"));
    EXPECT_EQ(sirius->bayerFlamsteed(), QString("9Alp CMa"));
    EXPECT_NEAR(polaris->dec(), 89.264, 1e-3);
    EXPECT_EQ(polaris->shortName(), "Polaris");

    const ConstellationLines lines = runTask(ConstellationLinesDataService::instance().loadLines());
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 88);
    EXPECT_TRUE(lines->contains("Ori") && lines->contains("Ser") && lines->contains("CMa"));
    // Counted over all figures, because the size of the map would not show a segment lost from
    // inside one.
    int segments = 0;
    for (const auto& figure : *lines) {
        for (const ConstellationSegment& segment : figure) {
            ++segments;
            EXPECT_TRUE(hips.contains(segment[0]) && hips.contains(segment[1]))
                << "HIP " << segment[0] << "-" << segment[1] << " has no bright star";
        }
    }
    EXPECT_EQ(segments, 676);

    const StarKinds kinds = runTask(StarKindDataService::instance().load());
    ASSERT_TRUE(kinds);
    EXPECT_EQ(kinds->doubles.size(), 1789);
    EXPECT_EQ(kinds->variables.size(), 840);
    EXPECT_TRUE(kinds->doubles.contains(65378)) << "Mizar";
    EXPECT_TRUE(kinds->variables.contains(27989)) << "Betelgeuse";
    // The union visits a star that is both double and variable once. An id without a bright star
    // fails and is printed.
    for (qint64 id : kinds->doubles + kinds->variables) EXPECT_TRUE(ids.contains(id)) << id;
    expectNoFailureLines();
}

TEST_F(CatalogueAssetsTest, MessierObjectsAndTheirPictures) {
    MessierDataService& service = MessierDataService::instance();
    // Reaching the instance is enough to start this service's load, so the test lets that load end
    // before asking for the data.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !service.isLoading(); }));
    const MessierList messier = runTask(service.loadMessierData());
    ASSERT_TRUE(messier);
    ASSERT_EQ(messier->size(), 110);
    int pictures = 0;
    for (int i = 0; i < messier->size(); ++i) {
        const MessierCatalogue& m = messier->at(i);
        // Index i must hold M(i+1). Picking at(30) for M31 relies on this, and one missing row
        // would shift every later name.
        EXPECT_EQ(m.name(), QStringLiteral("M%1").arg(i + 1));
        // With a right ascension that is not negative, the sum is 0 only if both coordinates are
        // 0, as in a row whose position was never filled in. Either one may be 0 alone.
        EXPECT_GT(m.ra() + std::abs(m.dec()), 0) << m.name().toStdString();
        // The picture's path is taken from the converted entry, so the conversion and the file
        // names are tested together. Of the 110 rows, 4 have no file.
        const DsoCatalogueEntry entry = DsoCatalogueEntry::fromMessier(m);
        if (AssetReader::exists(*entry.imageAsset())) ++pictures;
    }
    EXPECT_EQ(pictures, 106);
    const MessierCatalogue& m31 = messier->at(30);
    EXPECT_NEAR(m31.ra(), 0.712, 1e-3);
    EXPECT_NEAR(m31.dec(), 41.27, 1e-2);
    EXPECT_EQ(m31.typeCode(), "G");
    EXPECT_EQ(m31.commonName(), QString("Andromeda Galaxy"));
    EXPECT_FALSE(AssetReader::exists("assets/messier/M40.png")) << "no picture, so none is shipped";
    const auto png = AssetReader::readBytes("assets/messier/M42.png");
    ASSERT_TRUE(png);
    // A PNG file begins with byte 0x89 and the letters PNG. The escape ends after 89 because P is
    // no hex digit.
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    expectNoFailureLines();
}

TEST_F(CatalogueAssetsTest, DeepSkyCataloguesHoldEveryRowInTheirIdForms) {
    const DsoCatalogueMap map = runTask(DsoCatalogueDataService::instance().loadCatalogues());
    ASSERT_TRUE(map);
    // The order of the rows matters: present is filled from this table and compared as a list with
    // map->keys(), so a new catalogue belongs at the place where keys() returns it.
    const CatalogueCount expected[] = {
        {DsoCatalogue::caldwell, 109, "^C\\d+$"},       {DsoCatalogue::bennett, 152, "^Ben \\d+$"},
        {DsoCatalogue::melotte, 245, "^Mel \\d+$"},      {DsoCatalogue::collinder, 468, "^Cr \\d+$"},
        {DsoCatalogue::barnard, 349, "^B \\d+a?$"},      {DsoCatalogue::hickson, 89, "^HCG \\d+$"},
        {DsoCatalogue::sharpless, 313, "^Sh2-\\d+$"},    {DsoCatalogue::herschel, 400, "^Hes \\d+$"},
        {DsoCatalogue::arp, 338, "^Arp \\d+$"},          {DsoCatalogue::pgc, 10142, "^PGC [1-9]\\d*$"},
    };
    QList<DsoCatalogue> present;
    for (const CatalogueCount& c : expected) {
        present.append(c.catalogue);
        const QList<DsoCatalogueEntry>* entries = map->find(c.catalogue);
        ASSERT_TRUE(entries) << dsoCatalogueLabel(c.catalogue).toStdString();
        EXPECT_EQ(entries->size(), c.rows) << dsoCatalogueLabel(c.catalogue).toStdString();
        const QRegularExpression form(QString::fromLatin1(c.idPattern));
        QSet<QString> ids;
        for (const DsoCatalogueEntry& entry : *entries) {
            EXPECT_TRUE(form.match(entry.id()).hasMatch()) << entry.id().toStdString();
            ids.insert(entry.id());
            // Right ascension is half-open, since 24h is 0h again and must be written as 0. Both
            // poles are valid declinations.
            EXPECT_TRUE(entry.ra() >= 0 && entry.ra() < 24 && entry.dec() >= -90 && entry.dec() <= 90)
                << entry.id().toStdString();
        }
        EXPECT_EQ(ids.size(), entries->size()) << "ids unique in " << dsoCatalogueLabel(c.catalogue).toStdString();
    }
    // Fails on a wrong order and on a catalogue the table does not name, which would show up as an
    // extra key.
    EXPECT_EQ(map->keys(), present) << "Dunlop and Gum have no source, so no rows";

    // Returns a copy of the first entry with that id, or nullopt. It dereferences map->find
    // directly, which holds for the catalogues in the table because the loop above has asserted
    // each of them present.
    auto find = [&](DsoCatalogue catalogue, const QString& id) -> std::optional<DsoCatalogueEntry> {
        for (const DsoCatalogueEntry& entry : *map->find(catalogue)) {
            if (entry.id() == id) return entry;
        }
        return std::nullopt;
    };
    const auto coalsack = find(DsoCatalogue::caldwell, "C99");
    ASSERT_TRUE(coalsack);
    EXPECT_TRUE(coalsack->name()->contains("Coalsack"));
    EXPECT_EQ(coalsack->typeCode(), "NB");
    const auto pgc = find(DsoCatalogue::pgc, "PGC 2557");
    ASSERT_TRUE(pgc);
    EXPECT_EQ(pgc->messier(), QString("M31"));
    EXPECT_EQ(find(DsoCatalogue::hickson, "HCG 92")->name(), QString("Stephan's Quintet"));
    EXPECT_EQ(find(DsoCatalogue::barnard, "B 33")->name(), QString("Horsehead Nebula"));
    EXPECT_EQ(find(DsoCatalogue::sharpless, "Sh2-155")->typeCode(), "NB");
    EXPECT_EQ(find(DsoCatalogue::arp, "Arp 244")->typeCode(), "G");
    EXPECT_TRUE(find(DsoCatalogue::melotte, "Mel 45") && find(DsoCatalogue::collinder, "Cr 399"));
    expectNoFailureLines();
}

TEST_F(CatalogueAssetsTest, NgcIcIndexAndFamiliesReadEveryRow) {
    const NgcIcIndex index = runTask(NgcIcSearchService::instance().load());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->size(), 12944);
    const NgcIcSearchService& search = NgcIcSearchService::instance();
    const auto america = search.findByName("NGC 7000");
    ASSERT_TRUE(america);
    EXPECT_EQ(america->name(), QString("North America Nebula"));
    EXPECT_EQ(america->constellation(), QString("Cygnus"));
    // Names are also found by Messier number, in lower case and without the space: "m31" leads to
    // NGC 224, and "ic434" to an IC row.
    EXPECT_EQ(search.findByName("M42")->id(), "NGC 1976");
    EXPECT_EQ(search.findByName("m31")->id(), "NGC 224");
    EXPECT_EQ(search.findByName("ic434")->catalogue(), DsoCatalogue::ic);

    NGCGalaxyDataService& ngcGalaxies = NGCGalaxyDataService::instance();
    ICGalaxyDataService& icGalaxies = ICGalaxyDataService::instance();
    // Neither galaxy service is asked to load. Reaching the instances starts them, so the test
    // waits until both are idle and then reads galaxies().
    ASSERT_TRUE(testing_support::waitUntil([&] { return !ngcGalaxies.isLoading() && !icGalaxies.isLoading(); }));
    ASSERT_TRUE(ngcGalaxies.galaxies() && icGalaxies.galaxies());
    EXPECT_EQ(ngcGalaxies.galaxies()->size(), 6402);
    EXPECT_EQ(icGalaxies.galaxies()->size(), 4079);
    // These families load on request, so local instances serve as well as shared ones.
    NGCNebulaDataService ngcNebulae;
    ICNebulaDataService icNebulae;
    StarClusterDataService clusters;
    EXPECT_EQ(runTask(ngcNebulae.loadNGCNebulaData())->size(), 240);
    EXPECT_EQ(runTask(icNebulae.loadICNebulaData())->size(), 121);
    EXPECT_EQ(runTask(clusters.loadStarClusterData())->size(), 1774);
    expectNoFailureLines();
}

// Angle between two places (hours, degrees), arc minutes; the haversine keeps milliarcseconds.
double separationArcmin(double ra1, double dec1, double ra2, double dec2) {
    // d turns degrees into radians, and the factor 15 below turns hours into degrees: on the
    // equator, 1 minute of time comes out as 15'. No wrap at 24h is needed, as a full turn shifts
    // the sine's argument by 180 degrees and leaves its square unchanged; 23.9h and 0.1h are 0.2h
    // apart.
    const double d = std::numbers::pi / 180;
    const double a = std::pow(std::sin((dec2 - dec1) * d / 2), 2) +
                     std::cos(dec1 * d) * std::cos(dec2 * d) * std::pow(std::sin((ra2 - ra1) * 15 * d / 2), 2);
    // Rounding can lift a slightly above 1 for opposite places, where asin would return NaN.
    return 2 * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0))) / d * 60;
}

// "NGC 7828+29" names NGC 7828 and NGC 7829: a number after "+" replaces as many trailing digits.
QStringList designationNames(const QString& designation) {
    QStringList names;
    // Both carry over from part to part, so a short part is completed from the name before it, and
    // the first part has to be a full name. "NGC 7828+29+30" gives 7828, 7829 and 7830.
    QString prefix, digits;
    for (const QString& part : designation.split(QRegularExpression("[+,]"))) {
        const QRegularExpressionMatch full = QRegularExpression("^\\s*(NGC|IC)\\s*(\\d+)\\s*$").match(part);
        if (full.hasMatch()) {
            prefix = full.captured(1);
            digits = full.captured(2);
        } else {
            // For "29" after "7828", left(4 - 2) keeps "78" and the result is "7829".
            digits = digits.left(digits.size() - part.trimmed().size()) + part.trimmed();
        }
        // Going through toInt drops leading zeros, so "IC 0042" becomes "IC 42".
        names << prefix + " " + QString::number(digits.toInt());
    }
    return names;
}

// Messier rows were written rounded (right ascension to 0.1 minute, declination to 1'): M66 sat
// 0.87' off its source. They now carry the source's figures, the same place as the object's own
// NGC row.
TEST_F(CatalogueAssetsTest, MessierPositionsKeepTheSourcePrecision) {
    MessierDataService& service = MessierDataService::instance();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !service.isLoading(); }));
    const MessierList messier = runTask(service.loadMessierData());
    ASSERT_TRUE(messier);
    ASSERT_TRUE(runTask(NgcIcSearchService::instance().load()));
    // The list runs from M1 without gaps, so index 65 is M66.
    const MessierCatalogue& m66 = messier->at(65);
    // OpenNGC's NGC 3627: 11:20:14.96, +12:59:29.5.
    EXPECT_NEAR(m66.ra(), 11 + 20 / 60.0 + 14.96 / 3600, 0.001 / 3600);
    // The tolerances are 0.001 seconds of time above and 0.01 arc seconds here. A declination
    // rounded to 12°59' would miss by 29.5 arc seconds.
    EXPECT_NEAR(m66.dec(), 12 + 59 / 60.0 + 29.5 / 3600, 0.01 / 3600);
    int compared = 0;
    for (const MessierCatalogue& m : *messier) {
        // Rows without an NGC number, or with one the index does not list, are passed over. The
        // lower bound on compared keeps the test from passing with next to nothing compared.
        if (!m.ngc()) continue;
        const auto ngc = NgcIcSearchService::instance().findByName(QStringLiteral("NGC %1").arg(*m.ngc()));
        if (!ngc) continue;
        ++compared;
        // 0.001 / 60 arc minutes is one thousandth of an arc second.
        EXPECT_LT(separationArcmin(m.ra(), m.dec(), ngc->ra(), ngc->dec()), 0.001 / 60) << m.name().toStdString();
    }
    EXPECT_GT(compared, 100);
    expectNoFailureLines();
}

// Two cross-identifications came verbatim from the Arp table and named objects far away: Arp 89
// named NGC 1648 (the object is NGC 2648), Arp 40 named IC 4241 (643' away; it is IC 4271). Every
// name must now lie by its entry: within the widest Arp group, the Leo Triplet, 25' across.
TEST_F(CatalogueAssetsTest, ArpCrossIdentificationsNameTheObjectsAtTheirPlace) {
    const DsoCatalogueMap map = runTask(DsoCatalogueDataService::instance().loadCatalogues());
    ASSERT_TRUE(map);
    ASSERT_TRUE(runTask(NgcIcSearchService::instance().load()));
    int checked = 0;
    for (const DsoCatalogueEntry& entry : *map->find(DsoCatalogue::arp)) {
        // Both checks stand before the skip below, so a row that lost its designation altogether
        // fails as well.
        if (entry.id() == "Arp 89") { EXPECT_EQ(entry.designation(), QString("NGC 2648")); }
        if (entry.id() == "Arp 40") { EXPECT_EQ(entry.designation(), QString("IC 4271")); }
        if (!entry.designation()) continue;
        for (const QString& name : designationNames(*entry.designation())) {
            const auto named = NgcIcSearchService::instance().findByName(name);
            // The index leaves out second names of one object (NGC 3190 is NGC 3189).
            if (!named) continue;
            ++checked;
            EXPECT_LT(separationArcmin(entry.ra(), entry.dec(), named->ra(), named->dec()), 25.0)
                << entry.id().toStdString() << " " << name.toStdString();
        }
    }
    // Names that do not resolve are skipped above, so without this bound a broken index or parser
    // would leave the test passing.
    EXPECT_GT(checked, 250);
}

// Caldwell ids were written "C 14", which the deep-sky panel's test for a Caldwell name (C and
// digits, nothing between) never matches.
TEST_F(CatalogueAssetsTest, CaldwellIdsTakeTheFormTheDeepSkyPanelMatches) {
    const DsoCatalogueMap map = runTask(DsoCatalogueDataService::instance().loadCatalogues());
    ASSERT_TRUE(map);
    // Written out here and not shared with the panel, so a change to the panel's test has to be
    // repeated by hand.
    const QRegularExpression panelForm("^C\\d+$");
    QStringList ids;
    for (const DsoCatalogueEntry& entry : *map->find(DsoCatalogue::caldwell)) {
        EXPECT_TRUE(panelForm.match(entry.id()).hasMatch()) << entry.id().toStdString();
        ids << entry.id();
    }
    // The pattern alone would accept a padded "C014". These three pin ids of one, two and three
    // digits without padding.
    EXPECT_TRUE(ids.contains("C14") && ids.contains("C1") && ids.contains("C109"));
}

} // namespace
