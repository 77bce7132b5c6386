/*
 * Checks how Messier rows are parsed and how the service loads and keeps them. Position texts that
 * cannot be read give 0 and a log line, whereas some fields of the wrong kind make the whole
 * record throw. The service starts loading as soon as its instance is first requested, so the
 * tests prepare the file, and any hold on it, before that call. Calls during this load get
 * nothing, and calls after a success share the kept list.
 */
#include "catalogue_fixture.h"

#include <QJsonDocument>

using testing_support::runTask;

namespace {

TEST(MessierCatalogueRecord, RightAscensionAndDeclinationTexts) {
    resetDebugLogForTests();
    // The third value is the start of the expected log line, or null for a text that must parse.
    // "05h 34.5m" gives 5 + 34.5 / 60 = 5.575, and the final m may be missing. Hour 24 is already
    // out of range.
    const std::tuple<const char*, double, const char*> ras[] = {
        {"05h 34.5m", 5.575, nullptr},
        {"5h 34.5", 5.575, nullptr},
        {"24h 00m", 0, "MessierCatalogue: Invalid RA values - hours: 24.0, minutes: 0.0"},
        {"05 34.5", 0, "MessierCatalogue: Invalid RA format: 05 34.5"},
        {"xxh 10m", 0, "MessierCatalogue: Error parsing RA \"xxh 10m\": "},
    };
    for (const auto& [text, hours, line] : ras) {
        // Clearing the log for each case makes sure that the last message belongs to this text and
        // not to an earlier one.
        resetDebugLogForTests();
        EXPECT_NEAR(MessierCatalogue::parseRA(text), hours, 1e-9) << text;
        if (line) {
            ASSERT_FALSE(debugMessages().value()->isEmpty()) << text;
            // Only the beginning is compared, because the parsing error line goes on with the
            // reason for the failure.
            EXPECT_TRUE(debugMessages().value()->last().startsWith(line)) << debugMessages().value()->last().toStdString();
        }
    }
    // In "-00° 49'" the degrees are zero, so the minus has to be taken from the text: the result
    // is -(49 / 60) = -0.8166667. A sign test on the number alone would lose it.
    const std::tuple<const char*, double, const char*> decs[] = {
        {"+22° 01'", 22.0166667, nullptr},
        {"-05° 23'", -5.3833333, nullptr},
        {"-00° 49'", -0.8166667, nullptr},
        {"22 01", 0, "MessierCatalogue: Invalid Dec format (missing °): 22 01"},
        {"95° 00'", 0, "MessierCatalogue: Invalid Dec values - degrees: 95.0, minutes: 0.0"},
    };
    for (const auto& [text, degrees, line] : decs) {
        resetDebugLogForTests();
        EXPECT_NEAR(MessierCatalogue::parseDec(QString::fromUtf8(text)), degrees, 1e-6) << text;
        if (line) {
            // The test has to stop here when nothing was logged, since last() must not be called
            // on an empty list.
            ASSERT_FALSE(debugMessages().value()->isEmpty()) << text;
            EXPECT_EQ(debugMessages().value()->last(), QString::fromUtf8(line));
        }
    }
}

// The extra text goes in just before the closing brace, so it has to begin with a comma. An empty
// result means that fromJson threw a CatalogueError; other exceptions pass through and fail the
// test.
std::optional<MessierCatalogue> tryRow(const QString& extra) {
    const QString text = QStringLiteral(R"({"Name":"M1","Constellation":"Taurus","Class":"Spiral Galaxy",)"
                                        R"("Right ascension":"05h 34.5m","Declination":"+22° 01'","Magnitude":8.4)") +
                         extra + QStringLiteral("}");
    try {
        return MessierCatalogue::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
    } catch (const CatalogueError&) {
        return std::nullopt;
    }
}

TEST(MessierCatalogueRecord, SizesTypesAndKeys) {
    // "8x6" is not read as 8 or as an average but gives 5, while a null size gives 0. Text with no
    // number in it is refused altogether.
    EXPECT_DOUBLE_EQ(tryRow(R"(,"Angular size":"8x6")")->angularSize(), 5);
    EXPECT_DOUBLE_EQ(tryRow(R"(,"Angular size":7.5)")->angularSize(), 7.5);
    EXPECT_DOUBLE_EQ(tryRow(R"(,"Angular size":"10")")->angularSize(), 10);
    EXPECT_DOUBLE_EQ(tryRow(R"(,"Angular size":null)")->angularSize(), 0);
    EXPECT_FALSE(tryRow(R"(,"Angular size":"abc")"));
    EXPECT_FALSE(tryRow(R"(,"Burnham":3)"));
    // A text NGC number is ignored and the record survives, unlike the numeric Burnham value
    // above, which makes the row fail.
    EXPECT_FALSE(tryRow(R"(,"NGC":"1952")")->ngc());
    EXPECT_EQ(tryRow(R"(,"NGC":1952)")->ngc(), 1952);

    // "Spiral Galaxy" is shortened to "Galaxy" with code G, whereas "Supernova remnant" comes back
    // unchanged from both methods.
    const auto galaxy = tryRow(R"(,"Angular size":5)");
    EXPECT_EQ(galaxy->typeCode(), "G");
    EXPECT_EQ(galaxy->objectType(), "Galaxy");
    EXPECT_EQ(galaxy->getFormattedAngularSize(), "5.0'");
    const MessierCatalogue remnant("M1", "Taurus", "Supernova remnant", "05h 34.5m", "+22° 01'", 7, 8.4);
    EXPECT_EQ(remnant.typeCode(), "Supernova remnant");
    EXPECT_EQ(remnant.objectType(), "Supernova remnant");
    // The conversion turns NGC number 224 into the designation "NGC 224", and the Messier id also
    // selects the image path.
    const DsoCatalogueEntry entry = DsoCatalogueEntry::fromMessier(
        MessierCatalogue("M31", "Andromeda", "Spiral Galaxy", "00h 42.7m", "+41° 16'", 95, 3.4, 224, std::nullopt,
                         QString("Andromeda Galaxy")));
    EXPECT_EQ(entry.id(), "M31");
    EXPECT_EQ(entry.designation(), QString("NGC 224"));
    EXPECT_EQ(entry.type(), "Galaxy");
    EXPECT_EQ(entry.messier(), QString("M31"));
    EXPECT_EQ(entry.imageAsset(), QString("assets/messier/M31.png"));
}

class MessierServiceTest : public CatalogueFixture {};

TEST_F(MessierServiceTest, ACallDuringTheFirstLoadGetsNothingAndLaterCallsTheSameList) {
    setFile("messier_objects.json",
            QString::fromUtf8(R"([{"Name":"M1","Constellation":"Taurus","Class":"Supernova remnant",)"
                              R"("Right ascension":"05h 34.5m","Declination":"+22° 01'","Magnitude":8.4}])"));
    // The hold must come before instance(), which starts the first load; otherwise that load could
    // finish before the check below.
    hold("messier_objects.json");
    MessierDataService& service = MessierDataService::instance();
    EXPECT_TRUE(service.isLoading());
    EXPECT_FALSE(runTask(service.loadMessierData())) << "turned away while the first load runs";
    release("messier_objects.json");
    ASSERT_TRUE(testing_support::waitUntil([&] { return !service.isLoading(); }));
    const MessierList list = runTask(service.loadMessierData());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1);
    EXPECT_EQ(runTask(service.loadMessierData()), list);
    // The count stays at 1 because the later calls return the kept list instead of reading the
    // file again.
    EXPECT_EQ(reads("messier_objects.json"), 1);
}

TEST_F(MessierServiceTest, AFailedLoadLogsAndTheNextCallReadsAgain) {
    // The row lacks its other fields, so the load started by instance() fails without any explicit
    // call.
    setFile("messier_objects.json", R"([{"Name":"M1"}])");
    MessierDataService& service = MessierDataService::instance();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !service.isLoading(); }));
    EXPECT_FALSE(service.messierObjects());
    ASSERT_TRUE(service.lastError());
    EXPECT_TRUE(service.lastError()->startsWith("Error loading Messier data: "));
    EXPECT_TRUE(logContains("MessierDataService: Error loading Messier data: "));
    EXPECT_TRUE(logContains("MessierDataService: Stack trace: "));
    // An empty array is a valid file, so the retry succeeds with an empty list, which differs from
    // having no list.
    setFile("messier_objects.json", "[]");
    EXPECT_TRUE(runTask(service.loadMessierData()));
    EXPECT_EQ(reads("messier_objects.json"), 2) << "the Messier text is never kept";
}

} // namespace
