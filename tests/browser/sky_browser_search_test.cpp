// The sky browser's name ranking and its number texts.

#include "sky_browser_fixture.h"

#include "browser/sky_browser_formats.h"
#include "browser/sky_browser_search.h"
#include "catalogues/bayer_designation.h"

#include "support/event_loop.h"

#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Type and position are the same for each entry. The type shows in the title of an entry without a
// name: "NGC 700" is listed as "NGC 700  ·  Nebula".
DsoCatalogueEntry browserSearchEntry(DsoCatalogue catalogue, const char* id, std::optional<QString> name = std::nullopt,
                              std::optional<QString> designation = std::nullopt,
                              std::optional<QString> remarks = std::nullopt, std::optional<QString> messier = std::nullopt) {
    DsoCatalogueEntry::Fields f;
    f.catalogue = catalogue;
    f.id = QString::fromUtf8(id);
    f.name = std::move(name);
    f.designation = std::move(designation);
    f.remarks = std::move(remarks);
    f.messier = std::move(messier);
    f.type = QStringLiteral("Nebula");
    f.ra = 5.5;
    f.dec = -5;
    return DsoCatalogueEntry(std::move(f));
}

class SkyBrowserSearchTest : public ::testing::Test {
protected:
    // The lists overlap on purpose of the ranking: M42 also carries the designation NGC 1976, and
    // C 20 carries NGC 7000, so one query can reach an object through two catalogues.
    void SetUp() override {
        SkyBrowserSearchSources sources;
        sources.catalogues[DsoCatalogue::messier] = {
            browserSearchEntry(DsoCatalogue::messier, "M42", "Orion Nebula", "NGC 1976", std::nullopt, "M42"),
            browserSearchEntry(DsoCatalogue::messier, "M43", "De Mairan's Nebula", "NGC 1982", std::nullopt, "M43"),
        };
        sources.catalogues[DsoCatalogue::caldwell] = {
            browserSearchEntry(DsoCatalogue::caldwell, "C 99", "Coalsack Nebula"),
            browserSearchEntry(DsoCatalogue::caldwell, "C 20", std::nullopt, "NGC 7000"),
            browserSearchEntry(DsoCatalogue::caldwell, "C 41", std::nullopt, std::nullopt,
                        QStringLiteral("Large cluster in Taurus, known as the Hyades")),
        };
        sources.catalogues[DsoCatalogue::barnard] = {browserSearchEntry(DsoCatalogue::barnard, "B 33", "Horsehead")};
        QList<DsoCatalogueEntry> index;
        index << browserSearchEntry(DsoCatalogue::ngc, "NGC 7000", "North America Nebula")
              << browserSearchEntry(DsoCatalogue::ngc, "NGC 700")
              << browserSearchEntry(DsoCatalogue::ic, "IC 7012") << browserSearchEntry(DsoCatalogue::ngc, "NGC 1976", "Orion Nebula")
              << browserSearchEntry(DsoCatalogue::ngc, "NGC 2244", "Rosette", "Caldwell 50, Cone");
        sources.ngcIc = std::make_shared<const QList<DsoCatalogueEntry>>(index);
        sources.brightStars = {browserStar(1, 14.26, 19.2, -0.05, "Arcturus", "16Alp Boo"),
                               browserStar(2, 5.92, 7.4, 0.5, "Betelgeuse", "58Alp Ori")};
        // Id 2 is Betelgeuse in the star list above, which is why its subtitle begins with
        // "Variable".
        sources.variableStarIds = {2};
        sources.constellations = {{QString::fromUtf8("Boötes"), 14.26, 19.2}, {"Orion", 5.24, -8.2},
                                  {"Corvus", 12.26, -17.5}};
        search.setSources(std::move(sources));
    }

    // Puts the score before the title, so one comparison checks which results came, in what order
    // and with what score.
    QStringList titles(const QString& query) const {
        QStringList out;
        for (const SkyBrowserSearchResult& r : search.run(query)) out << QStringLiteral("%1 %2").arg(r.score).arg(r.title);
        return out;
    }

    SkyBrowserSearch search;
};

// The score tells how the query matched: 100 for an exact designation or a constellation's
// abbreviation, 90 for a whole name, 70 for the start of a name, 60 for a later word in it, 50 for
// the start of a catalogue number, 40 for "mairans", which fits only once the apostrophe is
// dropped, and 20 for a word in the remarks.
TEST_F(SkyBrowserSearchTest, RankingTable) {
    struct Row {
        QString query;
        QStringList expected; // the whole result list, best first
    };
    // "7000" finds NGC 7000 alone, while "NGC 7000" also brings C 20, which lists it as a
    // designation. "boo" scores 100 as the abbreviation but "bootes" 90 as the name; case and the
    // diaeresis do not matter. "nebula" leaves out NGC 700 and B 33, since their type is shown but
    // not searched. "hyades" reaches the remarks of C 41, "hya" does not.
    const Row rows[] = {
        {"m42", {"100 M42  ·  Orion Nebula"}},
        {"7000", {"100 NGC 7000  ·  North America Nebula"}},
        {"70", {"50 NGC 7000  ·  North America Nebula", "50 NGC 700  ·  Nebula", "50 IC 7012  ·  Nebula"}},
        // Two letters: name and word starts only, nothing of the index.
        {"co", {"70 C 99  ·  Coalsack Nebula", "70 Corvus"}},
        {"bootes", {QString::fromUtf8("90 Boötes")}},
        {QString::fromUtf8("BOÖTES"), {QString::fromUtf8("90 Boötes")}},
        {"boo", {QString::fromUtf8("100 Boötes")}},
        {"hyades", {"20 C 41  ·  Nebula"}},
        {"hya", {}},
        {"nebula", {"60 M42  ·  Orion Nebula", "60 M43  ·  De Mairan's Nebula", "60 C 99  ·  Coalsack Nebula",
                    "60 NGC 7000  ·  North America Nebula", "60 NGC 1976  ·  Orion Nebula"}},
        {"mairan", {"60 M43  ·  De Mairan's Nebula"}},
        {"mairans", {"40 M43  ·  De Mairan's Nebula"}},
        {"cone", {"90 NGC 2244  ·  Rosette"}},
        {"caldwell50", {"100 NGC 2244  ·  Rosette"}},
        // An exact designation ties with the entries that list it among their names: the entry that
        // is it comes first.
        {"NGC 7000", {"100 NGC 7000  ·  North America Nebula", "100 C 20  ·  Nebula"}},
        {"ngc1976", {"100 NGC 1976  ·  Orion Nebula", "100 M42  ·  Orion Nebula"}},
        {"C 20", {"100 C 20  ·  Nebula"}},
        // A designation is matched from its start only.
        {"ori", {"100 Orion", "70 M42  ·  Orion Nebula", "70 NGC 1976  ·  Orion Nebula"}},
        {"  ", {}},
        {"--", {}},
        {"", {}},
    };
    // Queries that are empty, blank or just dashes must give no results, not the whole catalogue.
    for (const Row& row : rows) {
        EXPECT_EQ(titles(row.query), row.expected) << qPrintable(row.query);
    }
}

TEST_F(SkyBrowserSearchTest, EqualScoresKeepCatalogueIndexStarConstellationOrder) {
    // "orion" starts the names of M42, NGC 1976 and the constellation Orion, and is a word of none else.
    EXPECT_EQ(titles("orion"), (QStringList{"90 Orion", "70 M42  ·  Orion Nebula", "70 NGC 1976  ·  Orion Nebula"}));
    // The subtitle joins the variable flag, the magnitude with two decimals and the catalogue's
    // designation.
    const QList<SkyBrowserSearchResult> results = search.run("betel");
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].subtitle, "Variable · mag 0.50 · 58Alp Ori");
    EXPECT_EQ(results[0].kind, SkyBrowserTargetKind::star);
    EXPECT_EQ(search.run("m42")[0].subtitle, "Messier · Nebula");
}

// The catalogue writes "58Alp Ori"; observers type the Greek letter by its abbreviation, its name
// or its symbol, with the constellation and without the Flamsteed number.
TEST_F(SkyBrowserSearchTest, BayerDesignationsFindTheirStarByLetterAbbreviationNameOrSymbol) {
    SkyBrowserSearchSources sources;
    sources.brightStars = {browserStar(1, 14.26, 19.2, -0.05, "Arcturus", "16Alp Boo"),
                           browserStar(2, 5.92, 7.4, 0.5, "Betelgeuse", "58Alp Ori"),
                           browserStar(3, 14.66, -60.8, -0.01, nullptr, "Alp1 Cen"),
                           browserStar(4, 14.66, -60.8, 1.33, nullptr, "Alp2 Cen"),
                           browserStar(5, 5.6, 9.9, 4.4, nullptr, "39Lam Ori"), browserStar(6, 5.4, 2.9, 5.9, nullptr, "19 Ori")};
    // Replaces the sources from SetUp, so M42 and the constellation Orion cannot appear among the
    // answers below.
    search.setSources(std::move(sources));
    struct Row {
        QString query;
        QStringList expected;
    };
    // "Bet Ori" must stay empty: no star here is Beta Orionis, and the query may not slip through
    // as the start of "Betelgeuse". "58 Alp Ori" shows that the Flamsteed number is accepted too,
    // with or without the space.
    const Row rows[] = {
        {"Alp Ori", {"100 Betelgeuse"}},
        {"alpha Ori", {"100 Betelgeuse"}},
        {QString::fromUtf8("α Ori"), {"100 Betelgeuse"}},
        {QString::fromUtf8("Α ORI"), {"100 Betelgeuse"}},
        {"58 Alp Ori", {"100 Betelgeuse"}},
        {QString::fromUtf8("λ Ori"), {"100 39Lam Ori"}},
        {"lambda ori", {"100 39Lam Ori"}},
        // An index names one star; without it both.
        {QString::fromUtf8("α1 Cen"), {"100 Alp1 Cen"}},
        {"alpha cen", {"100 Alp1 Cen", "100 Alp2 Cen"}},
        {"Bet Ori", {}},
        {"19 Ori", {"100 19 Ori"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(titles(row.query), row.expected) << qPrintable(row.query);
    }
    // A number without a Greek letter is no Bayer designation, so "19 Ori" above is found by its
    // catalogue text instead. An unknown letter name is turned down as well.
    EXPECT_FALSE(BayerDesignation::parse("19 Ori"));
    EXPECT_FALSE(BayerDesignation::parse("Foo Ori"));
}

TEST_F(SkyBrowserSearchTest, OnlyTheBestHundredRemain) {
    SkyBrowserSearchSources sources;
    QList<DsoCatalogueEntry> many;
    // The text behind qPrintable lives until the end of the full statement, long enough for the
    // helper to copy it.
    for (int i = 0; i < 150; ++i) many << browserSearchEntry(DsoCatalogue::pgc, qPrintable(QStringLiteral("PGC %1").arg(1000 + i)));
    // Added last, so it survives the cut only if ranking comes before trimming.
    many << browserSearchEntry(DsoCatalogue::pgc, "PGC 1");
    sources.catalogues[DsoCatalogue::pgc] = many;
    search.setSources(std::move(sources));
    const QList<SkyBrowserSearchResult> results = search.run("pgc1");
    ASSERT_EQ(results.size(), SkyBrowserSearch::kMaxResults);
    EXPECT_EQ(results[0].title, "PGC 1  ·  Nebula") << "the exact id first";
    EXPECT_EQ(results[1].title, "PGC 1000  ·  Nebula") << "then the id starts in list order";
    // 151 entries match "pgc1". The exact one takes the first place and 99 remain for the others,
    // PGC 1000 to PGC 1098.
    EXPECT_EQ(results.last().title, "PGC 1098  ·  Nebula");
}

// Freeing a large list can take a while, so the search hands its reference to a worker when
// replaced or destroyed. A custom deleter records the thread on which each list really goes.
TEST(SkyBrowserSearchRelease, APreparedListLastHeldByTheSearchIsFreedOnAWorker) {
    // Who freed each list: a thread other than this one, or this one.
    struct Freed {
        std::mutex lock;
        std::vector<bool> onWorker;
    };
    // Each deleter holds its own reference, so the record lasts as long as a list that may still
    // be freed on another thread.
    const auto freed = std::make_shared<Freed>();
    const QThread* loop = QThread::currentThread();
    const auto tracked = [&] {
        return std::shared_ptr<const SkyBrowserSearch::Prepared>(new SkyBrowserSearch::Prepared, [freed, loop](auto* p) {
            // The deleter may run on a worker while the test reads the count, hence the lock on
            // both sides.
            const std::lock_guard<std::mutex> hold(freed->lock);
            freed->onWorker.push_back(QThread::currentThread() != loop);
            delete p;
        });
    };
    const auto freedCount = [&] {
        const std::lock_guard<std::mutex> hold(freed->lock);
        return freed->onWorker.size();
    };
    {
        SkyBrowserSearch search;
        search.setPrepared(tracked());
        std::shared_ptr<const SkyBrowserSearch::Prepared> stillHeld = tracked();
        search.setPrepared(stillHeld); // the first list goes
        EXPECT_TRUE(testing_support::waitUntil([&] { return freedCount() == 1; }));
        search.setPrepared(tracked()); // the second is still held here
        // Once the pool is idle, a release handed to it has run. The count staying at 1 then shows
        // that only a reference was dropped, not the list itself.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(freedCount(), 1u);
        // The search has let go by now, so this is the last reference and the list is deleted on
        // the test's thread, recorded as false.
        stillHeld.reset(); // freed here, by its last holder
        EXPECT_EQ(freedCount(), 2u);
    } // the third goes with the search
    EXPECT_TRUE(testing_support::waitUntil([&] { return freedCount() == 3; }));
    const std::lock_guard<std::mutex> hold(freed->lock);
    // In order of freeing: the first list replaced, the second dropped by the test, the third left
    // when the search was destroyed.
    EXPECT_EQ(freed->onWorker, (std::vector<bool>{true, false, true}));
}

// The two formatters share the rounding but treat negative values differently.
TEST(SkyBrowserFormatsTest, HoursDegreesAndFields) {
    struct Row {
        double value;
        const char* hours;
        const char* degrees;
    };
    // Values round to the nearest second and carry upward: 5.99999 h is 5:59:59.96 and prints as
    // 06:00:00, never with 60 seconds. 7.08583 × 3600 is 25508.99, so 25509 s or 07:05:09. The
    // carry does not wrap at 24 h. Negative hours print as zero, while negative degrees keep their
    // sign even when the whole degrees are 0.
    const Row rows[] = {
        {5.99999, "06:00:00", "06° 00' 00\""},
        {0, "00:00:00", "00° 00' 00\""},
        {-0.5, "00:00:00", "-00° 30' 00\""},
        {7.08583, "07:05:09", "07° 05' 09\""},
        {23.999999, "24:00:00", "24° 00' 00\""},
        {1.9999999, "02:00:00", "02° 00' 00\""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(skyBrowserHours(row.value), QString::fromUtf8(row.hours)) << row.value;
        EXPECT_EQ(skyBrowserDegrees(row.value), QString::fromUtf8(row.degrees)) << row.value;
    }
    // A missing value prints as zero here, but as dashes in the field and event texts below.
    EXPECT_EQ(skyBrowserDegrees(std::nullopt), QString::fromUtf8("00° 00' 00\""));
    // Sizes are in arc minutes with one decimal, whereas "Alt" goes through the degree format.
    EXPECT_EQ(skyBrowserFieldValue("Size", 12.345), "12.3'");
    EXPECT_EQ(skyBrowserFieldValue("Alt", -0.5), QString::fromUtf8("-00° 30' 00\""));
    EXPECT_EQ(skyBrowserFieldValue("Size", std::nullopt), "--");
    EXPECT_EQ(skyBrowserEventTime(std::nullopt), "--:--:--");
}

} // namespace
