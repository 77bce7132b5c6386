// The encyclopedia portrait finder against a fake encyclopedia on loopback: title order, page
// acceptance, the cache and what is sent.

#include "browser/object_portrait_finder.h"
#include "browser/object_portrait_model.h"

#include "sky_browser_fixture.h"
#include "support/fake_encyclopedia_server.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <QUrlQuery>

namespace {

using testing_support::runTask;
using EncyclopediaReply = FakeEncyclopediaServer::Reply;

// Drives the real finder against a server on this machine. The finder is one shared instance, so
// without the resets in SetUp and TearDown its cache would carry answers from test to test.
class ObjectPortraitFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        WikipediaPortrait::resetForTests();
        prefs.store().setString(kEncyclopediaUrlKey, server.baseUrl());
        prefs.store().setString(kMakerWebUrlKey, QStringLiteral("https://maker.example"));
    }
    void TearDown() override {
        // Lets queued work finish while the server and the preferences still exist; both are
        // destroyed after TearDown.
        testing_support::processEvents();
        WikipediaPortrait::resetForTests();
    }

    static EncyclopediaReply page(const char* title, const char* description, const char* extract, const char* thumbnail = "",
                      const char* type = "standard") {
        return {200, FakeEncyclopediaServer::summaryPage(QString::fromUtf8(title), QString::fromUtf8(description),
                                                         QString::fromUtf8(extract), QString::fromUtf8(thumbnail),
                                                         QString::fromUtf8(type))};
    }
    // The title must already be percent-encoded just as the finder sends it, because replies are
    // found by request target. Scripting a title again replaces its reply, which is how a test
    // lets the server recover.
    void script(const char* encodedTitle, EncyclopediaReply reply) {
        server.replies.insert(FakeEncyclopediaServer::summaryTarget(encodedTitle), reply);
    }
    static BrightStar sirius() { return browserStar(7, 6.75, -16.7, -1.46, "Sirius", "9Alp CMa"); }
    static QList<QByteArray> summaries(const QList<QByteArray>& titles) {
        QList<QByteArray> out;
        for (const QByteArray& t : titles) out << FakeEncyclopediaServer::summaryTarget(t);
        return out;
    }

    TemporaryPreferences prefs;
    FakeEncyclopediaServer server;
};

TEST_F(ObjectPortraitFinderTest, TitleCandidates) {
    QJsonObject siriusJson{{"StarID", 7}, {"RA", 6.75}, {"Dec", -16.7}, {"Mag", -1.46}, {"ProperName", "Sirius"},
                           {"BayerFlamsteed", "9Alp CMa"}, {"HR", "2491"}, {"Hip", 32349}};
    // The proper name marked as a star comes first, then the bare name, the Bayer name and the
    // catalogue numbers. 9Alp CMa loses its Flamsteed number 9, Alp becomes Alpha and CMa the
    // genitive Canis Majoris. HR arrives as text and Hip as a number, and both are accepted.
    EXPECT_EQ(WikipediaPortrait::starTitles(BrightStar::fromJson(siriusJson)),
              (QStringList{"Sirius (star)", "Sirius", "Alpha Canis Majoris", "HR 2491", "HIP 32349"}));
    EXPECT_EQ(WikipediaPortrait::bayerLatin("Mu Cep"), "Mu Cephei");
    EXPECT_EQ(WikipediaPortrait::bayerLatin("Mu CEP"), std::nullopt) << "the abbreviation's case matters";

    struct Row {
        const char* id;
        QStringList titles;
    };
    const Row rows[] = {
        {"M31", {"Messier 31", "M31"}},
        {"M 31", {"Messier 31", "M 31"}},
        {"C 14", {"Caldwell 14", "C 14"}},
        {"Sh2-155", {"Sharpless 155", "Sh2-155"}},
        {"Xyz 5", {"Xyz 5"}},
    };
    for (const Row& row : rows) {
        // The entry says Caldwell in all rows, yet M31 becomes Messier 31: the id's own prefix
        // decides. The id as written comes last, and an unknown prefix such as Xyz leaves it as
        // the only title.
        EXPECT_EQ(WikipediaPortrait::dsoTitles(browserEntry(DsoCatalogue::caldwell, row.id, 0, 0)), row.titles) << row.id;
    }

    SmallBody comet;
    comet.id = comet.name = QStringLiteral("C/2020 F3 (NEOWISE)");
    comet.kind = QStringLiteral("comet");
    // The bare name is the part in brackets at the end for this comet, the part after a leading
    // number such as (433), or the part after the slash in 1P/Halley. Brackets alone do not
    // decide: Ceres (dwarf planet) stays whole.
    EXPECT_EQ(WikipediaPortrait::bareWikiName(comet.name), "NEOWISE");
    EXPECT_EQ(WikipediaPortrait::smallBodyTitles(comet).first(5),
              (QStringList{"C/2020 F3 (NEOWISE) (comet)", "Comet C/2020 F3 (NEOWISE)", "NEOWISE (comet)", "Comet NEOWISE",
                           "C/2020 F3 (NEOWISE)"}));
    EXPECT_EQ(WikipediaPortrait::bareWikiName("(433) Eros"), "Eros");
    EXPECT_EQ(WikipediaPortrait::bareWikiName("1P/Halley"), "Halley");
    EXPECT_EQ(WikipediaPortrait::bareWikiName("Ceres (dwarf planet)"), "Ceres (dwarf planet)");
}

TEST_F(ObjectPortraitFinderTest, PageAcceptance) {
    // The word galaxy in the extract is not enough, because the description says the page is about
    // a person.
    EXPECT_FALSE(WikipediaPortrait::isAstronomicalPage(QStringLiteral("American astronomer"),
                                                       QStringLiteral("He found a galaxy."), "Edwin Hubble"));
    EXPECT_FALSE(WikipediaPortrait::isAstronomicalPage(QStringLiteral("Town in Texas"), QStringLiteral("A small town."),
                                                       "Sirius"));
    EXPECT_TRUE(WikipediaPortrait::isAstronomicalPage(std::nullopt, QStringLiteral("Sirius is the brightest star"), "Sirius"));
    EXPECT_TRUE(WikipediaPortrait::isAstronomicalPage(QStringLiteral("Star in the constellation Lyra"), std::nullopt, "Vega"));
    // Plain http is rewritten to https; the other schemes, an address without a scheme and a value
    // that is not a string give no picture. httpx is there because a check for the letters http at
    // the start would let it in.
    EXPECT_EQ(WikipediaPortrait::secureThumbnail(QJsonValue("http://upload.example/a.jpg")), "https://upload.example/a.jpg");
    EXPECT_EQ(WikipediaPortrait::secureThumbnail(QJsonValue("https://upload.example/a.jpg")), "https://upload.example/a.jpg");
    EXPECT_FALSE(WikipediaPortrait::secureThumbnail(QJsonValue("ftp://upload.example/a.jpg")));
    EXPECT_FALSE(WikipediaPortrait::secureThumbnail(QJsonValue("httpx://upload.example/a.jpg")));
    EXPECT_FALSE(WikipediaPortrait::secureThumbnail(QJsonValue("//upload.example/a.jpg")));
    EXPECT_FALSE(WikipediaPortrait::secureThumbnail(QJsonValue(5)));
}

TEST_F(ObjectPortraitFinderTest, TitlesAreTriedInOrderAndTheAnswerIsKept) {
    // Three titles, three outcomes: a disambiguation page, a page about a person that does have a
    // picture, and an accepted page. The second shows that a picture alone does not end the
    // search.
    script("Sirius%20%28star%29", page("Sirius", "", "", "", "disambiguation"));
    script("Sirius", page("Sirius Black", "American astronomer", "He loved the galaxy.", "https://img.example/person.jpg"));
    script("Alpha%20Canis%20Majoris",
           page("Sirius", "Brightest star in the night sky", "Sirius is a binary star.", "http://img.example/sirius.jpg"));
    const std::optional<QString> url = runTask(WikipediaPortrait::instance().forStar(sirius()));
    EXPECT_EQ(url, "https://img.example/sirius.jpg") << "upgraded to https";
    EXPECT_EQ(server.targets(), summaries({"Sirius%20%28star%29", "Sirius", "Alpha%20Canis%20Majoris"}));
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_EQ(server.requests[0].header("Accept"), "application/json");
    EXPECT_EQ(server.requests[0].header("User-Agent"), "KorvoTelescope/1.0 (https://maker.example)");

    EXPECT_EQ(runTask(WikipediaPortrait::instance().forStar(sirius())), url);
    EXPECT_EQ(server.requests.size(), 3) << "the second lookup asks nothing";
}

TEST_F(ObjectPortraitFinderTest, ADefiniteMissIsKeptAndTheSearchIsTriedLast) {
    // The town has a picture too, so it has to be passed over for its text. The pair has an empty
    // extract and is accepted on its description.
    server.searchReply = [](const QByteArray&) {
        return EncyclopediaReply{200, R"({"query":{"pages":{"9":{"title":"Plus Town","description":"Town","extract":"A town.",
                       "thumbnail":{"source":"https://img.example/town.jpg"}},
                       "3":{"title":"NGC 1+2","description":"Pair of galaxies","extract":"",
                       "thumbnail":{"source":"https://img.example/pair.jpg"}}}}})"};
    };
    const DsoCatalogueEntry pair = browserEntry(DsoCatalogue::arp, "Arp 1", 0, 0, QStringLiteral("NGC 1+2"));
    EXPECT_EQ(runTask(WikipediaPortrait::instance().forDso(pair)), "https://img.example/pair.jpg")
        << "pages in the answer's own order; the town is passed over";
    ASSERT_EQ(server.requests.size(), 3) << "the name, the expanded id (the id itself once), the search";
    EXPECT_EQ(server.requests[0].target, FakeEncyclopediaServer::summaryTarget("NGC%201%2B2")) << "a + is sent encoded";
    const QUrlQuery query(QUrl::fromEncoded(server.requests[2].target));
    // In a query string a bare + is commonly read as a space, which would turn NGC 1+2 into NGC 1
    // 2. The search also adds the word Galaxy to the name.
    EXPECT_TRUE(server.requests[2].target.contains("gsrsearch=NGC%201%2B2%20Galaxy"));
    EXPECT_EQ(query.queryItemValue("gsrlimit"), "5");
    EXPECT_EQ(query.queryItemValue("prop", QUrl::FullyDecoded), "pageimages|extracts|description");
    EXPECT_TRUE(server.requests[2].target.startsWith("/w/api.php?action=query&format=json&origin="));

    server.searchReply = {};
    const BrightStar nameless = browserStar(8, 1, 1, 5);
    EXPECT_EQ(runTask(WikipediaPortrait::instance().forStar(nameless)), std::nullopt);
    const qsizetype asked = server.requests.size();
    EXPECT_EQ(runTask(WikipediaPortrait::instance().forStar(nameless)), std::nullopt);
    EXPECT_EQ(server.requests.size(), asked) << "404s and an empty search are a definite miss";
}

TEST_F(ObjectPortraitFinderTest, ATimeOutIsNotRememberedAsAMiss) {
    ManualClock clock;
    clock.install();
    script("Sirius%20%28star%29", EncyclopediaReply{200, {}, true});
    auto outcome = testing_support::startTask(WikipediaPortrait::instance().forStar(sirius()));
    // The request must be out and its time limit running before the clock moves; time advanced
    // earlier would not count against the limit.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.requests.size() == 1; }));
    testing_support::settle();
    clock.advance(WikipediaPortrait::kRequestTimeoutMs);
    ASSERT_TRUE(testing_support::waitUntil([&] { return outcome->done; }));
    // To the caller a time-out looks just like a miss. The difference shows in the cache, where
    // nothing may be stored for star:7.
    EXPECT_EQ(outcome->result(), std::nullopt);
    EXPECT_FALSE(WikipediaPortrait::instance().isCached("star:7"));

    // Online again: the next lookup finds the picture.
    script("Sirius%20%28star%29", page("Sirius", "Star", "Sirius is a star in Canis Major.", "https://img.example/s.jpg"));
    EXPECT_EQ(runTask(WikipediaPortrait::instance().forStar(sirius())), "https://img.example/s.jpg");
}

TEST_F(ObjectPortraitFinderTest, ABusyOrFailingServerIsNotRememberedAsAMiss) {
    const struct {
        int status;
        // True when the status settles that there is no picture, so the miss may be kept; among
        // these rows that is 404.
        bool definite;
    } rows[] = {{500, false}, {503, false}, {429, false}, {502, false}, {403, false}, {404, true}};
    for (const auto& row : rows) {
        // A row whose server recovers ends with a cached picture, which would otherwise answer the
        // next row without a request.
        WikipediaPortrait::resetForTests();
        server.replies.clear();
        // The search fails with the same status as the first title. The star's other titles are
        // not scripted and give plain 404s, so these failures have to keep the miss out of the
        // cache.
        server.searchReply = [&](const QByteArray&) { return EncyclopediaReply{row.status, "{}"}; };
        script("Sirius%20%28star%29", EncyclopediaReply{row.status, "{}"});
        EXPECT_EQ(runTask(WikipediaPortrait::instance().forStar(sirius())), std::nullopt) << row.status;
        EXPECT_EQ(WikipediaPortrait::instance().isCached("star:7"), row.definite) << row.status;
        if (row.definite) continue;
        // The server recovers: the next lookup asks again and finds the picture.
        server.searchReply = {};
        script("Sirius%20%28star%29",
               page("Sirius", "Star", "Sirius is a star in Canis Major.", "https://img.example/s.jpg"));
        EXPECT_EQ(runTask(WikipediaPortrait::instance().forStar(sirius())), "https://img.example/s.jpg") << row.status;
    }
}

// The data card's portrait box: finds the object, then the picture; the newest name wins.
TEST_F(ObjectPortraitFinderTest, ThePortraitBoxFindsTheObjectAndOnlyTheNewestReloadApplies) {
    ObjectPortraitModel::Services services;
    QStringList asked;
    Completion<std::monostate> gate;
    services.findStar = [&](QString name) -> QCoro::Task<std::optional<BrightStar>> {
        asked << "star " + name;
        co_return std::optional<BrightStar>(sirius());
    };
    services.findDso = [&](QString name) -> QCoro::Task<std::optional<DsoCatalogueEntry>> {
        asked << "dso " + name;
        DsoCatalogueEntry::Fields f;
        f.id = QStringLiteral("M42");
        f.messier = QStringLiteral("M42");
        co_return std::optional<DsoCatalogueEntry>(DsoCatalogueEntry(f));
    };
    // Waits on the gate, so the test chooses when the star's picture arrives: here, after a newer
    // name has been set.
    services.starPortrait = [&](BrightStar) -> QCoro::Task<std::optional<QString>> {
        Completion<std::monostate> g = gate;
        co_await g.wait(-1);
        co_return std::optional<QString>(QStringLiteral("https://img.example/star.jpg"));
    };
    // Finds nothing, so a URL in the box could only be the star's late one.
    services.dsoPortrait = [&](DsoCatalogueEntry) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    services.smallBodyPortrait = [&](SmallBody body) -> QCoro::Task<std::optional<QString>> {
        asked << "small body " + body.kind;
        co_return std::nullopt;
    };
    ObjectPortraitModel box(services);
    box.setObject(QStringLiteral(""), QStringLiteral("star"));
    EXPECT_FALSE(box.loading());
    // Names are trimmed, lower-cased and stripped of inner spaces before the lookup: " Sirius " is
    // asked as sirius and "M 42" as m42. The kind ignores case too.
    box.setObject(QStringLiteral(" Sirius "), QStringLiteral("STAR"));
    EXPECT_TRUE(box.loading());
    box.setObject(QStringLiteral("M 42"), QStringLiteral("G"));
    gate.complete({});
    EXPECT_FALSE(box.loading());
    EXPECT_FALSE(box.url()) << "the star's late picture does not replace the new name's";
    EXPECT_EQ(box.assetPath(), "assets/messier/M42.png");
    // A comet goes to the portrait service as a small body, with no star or deep-sky lookup before
    // it.
    box.setObject(QStringLiteral("Halley"), QStringLiteral("Comet"));
    EXPECT_EQ(asked, (QStringList{"star sirius", "dso m42", "small body comet"}));
}

} // namespace
