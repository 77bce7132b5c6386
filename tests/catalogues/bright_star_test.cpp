/*
 * Checks how one bright star record is read from JSON and how the data service loads the whole
 * list. Record tests go through tryStar, which turns a rejected record into an empty optional.
 * Service tests hold the file back, start two loads, release it and then compare what both callers
 * received. The hold matters, because it guarantees that the second call arrives while the first
 * is still loading.
 */
#include "catalogue_fixture.h"

#include <QJsonDocument>

using testing_support::runTask;
using testing_support::startTask;

namespace {

// Text that does not parse yields an empty object, not an error, so a typing slip in a row shows
// up as missing fields.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Catches CatalogueError alone. Any other exception still fails the test that caused it.
std::optional<BrightStar> tryStar(const char* text) {
    try {
        return BrightStar::fromJson(json(text));
    } catch (const CatalogueError&) {
        return std::nullopt;
    }
}

std::optional<BrightStar> tryStar(const QByteArray& text) { return tryStar(text.constData()); }

// Both names try the proper name, the Bayer or Flamsteed name, HR and then HD. They part after
// that: the display name still tries the Hipparcos number, while the short name goes straight to
// the StarID. An empty proper name counts as missing.
TEST(BrightStarRecord, NamesFollowTheirFallbackOrder) {
    struct Case {
        const char* row;
        const char* shortName;
        const char* displayName;
    } cases[] = {
        {R"({"StarID":1,"ProperName":"Sirius","BayerFlamsteed":"9Alp CMa","HR":"2491"})", "Sirius", "Sirius"},
        {R"({"StarID":2,"BayerFlamsteed":"58Alp Ori","HR":"2061"})", "58Alp Ori", "58Alp Ori"},
        {R"({"StarID":3,"HR":"1708","Hip":24608})", "HR 1708", "HR 1708"},
        {R"({"StarID":4,"HD":48915,"Hip":32349})", "HD 48915", "HD 48915"},
        {R"({"StarID":5,"Hip":33165})", "Star 5", "HIP 33165"},
        {R"({"StarID":6,"ProperName":""})", "Star 6", "Star 6"},
    };
    for (const Case& c : cases) {
        const auto star = tryStar(c.row);
        ASSERT_TRUE(star) << c.row;
        EXPECT_EQ(star->shortName(), c.shortName) << c.row;
        EXPECT_EQ(star->displayName(), c.displayName) << c.row;
    }
}

// Empty text means something different per field: 0 for the magnitude and the distance, absent for
// the Hipparcos number and the spectrum. Numbers written as text are accepted, a leading plus
// included.
TEST(BrightStarRecord, ValuesFollowTheNumberIntegerAndTextRules) {
    const auto star = tryStar(R"({"StarID":7,"RA":"+5.5","Mag":"","Hip":"","HD":12.0,"HR":1708,"Spectrum":""})");
    ASSERT_TRUE(star);
    EXPECT_DOUBLE_EQ(star->ra(), 5.5);
    EXPECT_DOUBLE_EQ(star->mag(), 0);
    EXPECT_DOUBLE_EQ(star->dec(), 0) << "a missing declination reads as 0";
    EXPECT_FALSE(star->hip()) << "an empty Hipparcos text is no number";
    // The JSON reader cannot tell 12.0 from 12, so a whole-valued fraction counts as an integer.
    EXPECT_EQ(star->hd(), 12);
    EXPECT_EQ(star->hr(), QString("1708"));
    EXPECT_FALSE(star->spectralType());
    EXPECT_FALSE(star->distance());
    EXPECT_FALSE(tryStar(R"({"StarID":7,"HD":12.5})")->hd()) << "a number with a fraction is no integer";
    EXPECT_EQ(tryStar(R"({"StarID":7,"Distance":""})")->distance(), 0.0) << "an empty distance text is 0, not absent";
}

// StarID is stricter than the other fields. Text or a fraction there rejects the record, whereas a
// fractional HD is merely dropped. For the optional numbers, text that is not a number rejects it
// too.
TEST(BrightStarRecord, MalformedValuesFailTheRecordWithALogLine) {
    resetDebugLogForTests();
    for (const char* row : {R"({"StarID":"1"})", R"({"StarID":1.5})", R"({"StarID":1,"Hip":"12a"})",
                            R"({"StarID":1,"AbsMag":"bright"})", R"({"StarID":1,"RA":"five"})"}) {
        EXPECT_FALSE(tryStar(row)) << row;
    }
    ASSERT_FALSE(debugMessages().value()->isEmpty());
    EXPECT_TRUE(debugMessages().value()->last().startsWith("BrightStar.fromJson error: "));
    EXPECT_TRUE(debugMessages().value()->last().contains("for data: {")) << debugMessages().value()->last().toStdString();
}

// Small distances show two decimals and larger ones none. 549 is still shown but 549.5 is not, so
// the limit is tested on the value before rounding.
TEST(BrightStarRecord, DistanceSpectrumAndText) {
    struct Case {
        const char* distance;
        const char* shown;
    } distances[] = {{"8.6", "8.60 ly"}, {"25.3", "25 ly"}, {"549", "549 ly"}, {"549.5", nullptr}};
    for (const Case& c : distances) {
        // The distance is spliced in without quotes, so the record sees a JSON number and not
        // text.
        const auto star = tryStar(QByteArray(R"({"StarID":1,"Distance":)") + c.distance + "}");
        const auto shown = star->formattedDistance();
        if (c.shown) {
            EXPECT_EQ(shown, QString(c.shown));
        } else {
            EXPECT_FALSE(shown) << c.distance;
        }
    }
    // The class letter is read in either case. A class without a colour of its own, such as DA,
    // gets the same white as a missing spectrum.
    EXPECT_EQ(tryStar(R"({"StarID":1,"Spectrum":"k2III"})")->starColor(), QColor::fromRgba(0xFFFF5722));
    EXPECT_EQ(tryStar(R"({"StarID":1,"Spectrum":"B8Ia"})")->starColor(), QColor::fromRgba(0xFF03A9F4));
    EXPECT_EQ(tryStar(R"({"StarID":1,"Spectrum":"DA"})")->starColor(), QColor::fromRgba(0xFFFFFFFF));
    EXPECT_EQ(tryStar(R"({"StarID":1})")->starColor(), QColor::fromRgba(0xFFFFFFFF));
    EXPECT_EQ(tryStar(R"({"StarID":1,"ProperName":"Vega","RA":18.5,"Dec":38,"Mag":0.03})")->toString(),
              "BrightStar{name: Vega, ra: 18.5, dec: 38.0, mag: 0.03}");
}

class BrightStarServiceTest : public CatalogueFixture {};

// Three things ask for the list here, the first use of the service and two explicit calls, yet the
// file is read once and one change is announced. All of them join the load already running.
TEST_F(BrightStarServiceTest, LoadsSortsStablyAndSharesOneList) {
    setFile("bright_stars.json", R"([{"StarID":1,"Mag":2},{"StarID":2,"Mag":-1},7,"x",{"StarID":3,"Mag":2},{"StarID":4,"Mag":2}])");
    hold("bright_stars.json");
    BrightStarDataService& service = BrightStarDataService::instance();  // first use starts the load
    EXPECT_TRUE(service.isLoading());
    auto first = startTask(service.loadBrightStars());
    auto second = startTask(service.loadBrightStars());
    release("bright_stars.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
    ASSERT_TRUE(first->result());
    EXPECT_EQ(first->result(), second->result()) << "every caller gets the same list object";
    QList<qint64> ids;
    for (const BrightStar& star : *first->result()) ids.append(star.starId());
    // Star 2 leads with magnitude -1. The other three share magnitude 2 and keep their file order,
    // which needs a stable sort.
    EXPECT_EQ(ids, (QList<qint64>{2, 1, 3, 4})) << "non-objects skipped, equal magnitudes in file order";
    EXPECT_EQ(reads("bright_stars.json"), 1);
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.changes().value(), 1);
    EXPECT_EQ(service.brightStars(), first->result());
    EXPECT_TRUE(logContains("BrightStarDataService: Loaded 4 bright stars"));
}

// A failed load must leave nothing half done: both callers get an empty result, the error is kept
// and logged, no change is announced and loading ends, so that a later call can start afresh.
TEST_F(BrightStarServiceTest, FailuresGiveNothingToEveryCallerAndTheNextCallRetries) {
    // The last row has one valid star and one bad StarID. Entries that are not objects are
    // skipped, but a malformed object fails the whole list.
    struct Case {
        const char* text;  // null: the file is missing
        const char* error;
    } cases[] = {
        {nullptr, "Error loading bright stars data: Unable to load asset: assets/database/bright_stars.json"},
        {"{}", "Error loading bright stars data: bright_stars.json root must be a List, got Map"},
        {"[{", "Error loading bright stars data: FormatException"},
        {R"([{"StarID":1},{"StarID":"2"}])", "Error loading bright stars data: StarID must be an integer"},
    };
    for (const Case& c : cases) {
        // Every row runs through the fixture's set-up and tear-down, as a test of its own would.
        SetUp();
        if (c.text) setFile("bright_stars.json", c.text);
        hold("bright_stars.json");
        BrightStarDataService& service = BrightStarDataService::instance();
        auto first = startTask(service.loadBrightStars());
        auto second = startTask(service.loadBrightStars());
        release("bright_stars.json");
        ASSERT_TRUE(testing_support::waitUntil([&] { return first->done && second->done; }));
        EXPECT_FALSE(first->result());
        EXPECT_FALSE(second->result());
        ASSERT_TRUE(service.lastError());
        EXPECT_TRUE(service.lastError()->startsWith(c.error)) << service.lastError()->toStdString();
        EXPECT_TRUE(logContains(QStringLiteral("BrightStarDataService: ") + c.error));
        EXPECT_TRUE(logContains("BrightStarDataService: Stack trace: "));
        EXPECT_EQ(service.changes().value(), 0);
        EXPECT_FALSE(service.isLoading());

        setFile("bright_stars.json", R"([{"StarID":9}])");
        WebCatalogLoader::resetForTests();  // a decoding failure would repeat on the kept text
        const BrightStarList retried = runTask(service.loadBrightStars());
        ASSERT_TRUE(retried);
        EXPECT_EQ(retried->size(), 1);
        // A successful retry clears the earlier error, so lastError describes the latest load.
        EXPECT_FALSE(service.lastError());
        TearDown();
    }
}

} // namespace
