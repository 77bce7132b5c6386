/*
 * Runs the catalogue list model through loading, sorting, row texts and taps. The fixture supplies
 * catalogue files that can be set, held back and released, while the model's callbacks write taps
 * and finished loads into fixture members. Loading is asynchronous, so a test sets its file, calls
 * load() and waits for the state to leave loading before it reads rows. Tests of the tap guard
 * install a manual clock before they build the model.
 */
#include "browser/catalogue_list_model.h"
#include "catalogues/catalogue_fixture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Deliberately out of order: sorted by number this gives C2, C14, C100, sorted as text C100, C14,
// C2. Only C14 has a name, constellation, magnitude and size; the others bring out the
// placeholders.
const char* kListCatalogues =
    R"([{"catalogue":"Caldwell","id":"C14","name":"Double Cluster","type":"Open Cluster","constellation":"Perseus",)"
    R"("ra":2.33,"dec":57.13,"mag":3.7,"size":60},)"
    R"({"catalogue":"Caldwell","id":"C2","type":"Planetary Nebula","ra":0.2,"dec":72.5},)"
    R"({"catalogue":"Caldwell","id":"C100","type":"Nebula","ra":11.6,"dec":-63.0}])";

class CatalogueListModelTest : public CatalogueFixture {
protected:
    // The callbacks capture the fixture, so the model must not outlive it; the tests keep the
    // result in a local variable.
    std::unique_ptr<CatalogueListModel> list(CatalogueListKind kind, std::optional<DsoCatalogue> catalogue,
                                             DeepSkyRecord selected = {}) {
        auto model = std::make_unique<CatalogueListModel>(
            kind, catalogue, [this](DeepSkyRecord r) { taps << (r ? r->recordName() : QStringLiteral("none")); },
            std::move(selected), [this] { ++loaded; });
        return model;
    }
    // Failed and empty end the wait too, so the state has to be checked afterwards. A failed
    // ASSERT leaves only this helper, not the calling test.
    static void waitLoaded(CatalogueListModel& model) {
        ASSERT_TRUE(testing_support::waitUntil([&] { return model.state() != CatalogueListModel::State::loading; }));
    }

    // Names in the order reported, with "none" for a null record.
    QStringList taps;
    // Counts finished loads, failed ones included.
    int loaded = 0;
};

} // namespace

TEST(CatalogueListFormatsTest, PositionsCarryAndNegativeZeroReadsAsZero) {
    // 23.9995 h is 23h 59.97m; the minutes round to 60.0, carry into the hour and wrap at 24 to 0h
    // 0.0m.
    const std::pair<double, const char*> ras[] = {
        {5.5, "5h 30.0m"}, {12.999, "12h 59.9m"}, {23.9995, "0h 0.0m"}, {0, "0h 0.0m"}, {11.99999, "12h 0.0m"}};
    for (const auto& [hours, text] : ras) EXPECT_EQ(CatalogueListModel::formatRA(hours), QString::fromUtf8(text)) << hours;
    // The sign comes from the value, not from the rounded figures: -0.004 keeps its minus although
    // it shows 0° 0', while -0.0 is not below zero and reads as plus.
    const std::pair<double, const char*> decs[] = {{41.2692, "+41° 16'"}, {-5.5, "-5° 30'"},  {-0.25, "-0° 15'"},
                                                   {89.9999, "+90° 0'"},  {0.0, "+0° 0'"},    {-0.0, "+0° 0'"},
                                                   {-0.004, "-0° 0'"}};
    for (const auto& [degrees, text] : decs)
        EXPECT_EQ(CatalogueListModel::formatDec(degrees), QString::fromUtf8(text)) << degrees;
}

TEST_F(CatalogueListModelTest, AFailedLoadOffersRetryAndARetryShowsTheSortedList) {
    auto model = list(CatalogueListKind::dsoCatalogue, DsoCatalogue::caldwell);
    // No file has been set yet, which makes this load fail.
    model->load();
    waitLoaded(*model);
    EXPECT_EQ(model->state(), CatalogueListModel::State::failed);
    EXPECT_EQ(model->failureText(), QStringLiteral("Failed to load Caldwell objects"));
    EXPECT_EQ(loaded, 1);

    setFile("dso_catalogues.json", QString::fromUtf8(kListCatalogues));
    model->load();
    waitLoaded(*model);
    ASSERT_EQ(model->state(), CatalogueListModel::State::listed);
    EXPECT_EQ(loaded, 2);
    ASSERT_EQ(model->count(), 3);
    EXPECT_EQ(model->row(0).title, QStringLiteral("C2"));
    EXPECT_EQ(model->row(1).title, QStringLiteral("C14"));
    EXPECT_EQ(model->row(2).title, QStringLiteral("C100"));
    // A row without name, constellation, magnitude or size.
    EXPECT_EQ(model->row(0).subtitle, QStringLiteral("Planetary Nebula"));
    EXPECT_EQ(model->row(0).info, QString::fromUtf8("-- • -- • --"));
    EXPECT_EQ(model->row(1).info, QString::fromUtf8("Perseus • Mag: 3.7 • Size: 60.0'"));
    // 0.33 h is 19.8 minutes.
    EXPECT_EQ(model->row(1).ra, QStringLiteral("2h 19.8m"));

    // A catalogue the file does not hold is empty, not failed.
    auto other = list(CatalogueListKind::dsoCatalogue, DsoCatalogue::gum);
    other->load();
    waitLoaded(*other);
    EXPECT_EQ(other->state(), CatalogueListModel::State::empty);
    EXPECT_EQ(other->emptyText(), QStringLiteral("No Gum objects found"));
}

TEST_F(CatalogueListModelTest, TapsReportTheRecordOrNoneAndTheGuardHoldsBackASecondTap) {
    ManualClock clock;
    clock.install();
    setFile("dso_catalogues.json", QString::fromUtf8(kListCatalogues));
    auto model = list(CatalogueListKind::dsoCatalogue, DsoCatalogue::caldwell);
    model->load();
    waitLoaded(*model);
    model->handleTap(1);
    // A different row at the same clock time is held back as well.
    model->handleTap(2);
    EXPECT_EQ(taps, QStringList{QStringLiteral("C14")});
    clock.advance(100);
    model->setSelectedObject(model->record(1));
    EXPECT_TRUE(model->isSelected(1));
    // Tapping the selected row clears the selection, reported as a null record.
    model->handleTap(1);
    EXPECT_EQ(taps.last(), QStringLiteral("none"));
}

TEST_F(CatalogueListModelTest, ACallbackThatThrowsLeavesTheListUsable) {
    ManualClock clock;
    clock.install();
    setFile("dso_catalogues.json", QString::fromUtf8(kListCatalogues));
    int calls = 0;
    // Built directly because it needs its own tap callback; the load callback is left empty.
    CatalogueListModel model(
        CatalogueListKind::dsoCatalogue, DsoCatalogue::caldwell,
        [&](DeepSkyRecord) {
            ++calls;
            throw std::runtime_error("pane gone");
        },
        {}, {});
    model.load();
    waitLoaded(model);
    model.handleTap(0);
    EXPECT_TRUE(logContains(QStringLiteral("DsoCatalogueObject: Error in onObjectSelected callback: ")));
    // Moves past the guard, so a second call shows that the exception did not leave it closed.
    clock.advance(100);
    model.handleTap(0);
    EXPECT_EQ(calls, 2);
}

TEST_F(CatalogueListModelTest, TheFirstGalaxyListWaitsForTheRunningLoadAndNebulaListsReportEveryTap) {
    setFile("ngc_objects.json",
            QStringLiteral(R"([{"Name":"NGC0001","Type":"G","RA":"00:07:15.84","Dec":"+27:42:29.1","Const":"Peg",)"
                           R"("MajAx":1.57,"MinAx":1.07,"V-Mag":12.93,"Hubble":"Sb"},)"
                           R"({"Name":"NGC7293","Type":"PN","RA":"22:29:38.55","Dec":"-20:50:13.6","Const":"Aqr"}])"));
    // Must come before load(), or the result could arrive before the loading state is checked.
    hold("ngc_objects.json");
    auto galaxies = list(CatalogueListKind::ngcGalaxy, std::nullopt);
    galaxies->load();
    testing_support::processEvents();
    EXPECT_EQ(galaxies->state(), CatalogueListModel::State::loading);
    EXPECT_EQ(galaxies->loadingTexts(),
              (QStringList{QStringLiteral("Loading galaxies..."), QStringLiteral("This may take a few seconds")}));
    release("ngc_objects.json");
    waitLoaded(*galaxies);
    ASSERT_EQ(galaxies->state(), CatalogueListModel::State::listed);
    ASSERT_EQ(galaxies->count(), 1);
    // The size draws on both axes: 1.57 alone would print as 1.6, 1.07 as 1.1.
    EXPECT_EQ(galaxies->row(0).info, QString::fromUtf8("Peg • Mag: 12.9 • Size: 1.3'"));
    EXPECT_EQ(galaxies->row(0).dec, QStringLiteral("+27:42:29.1"));

    auto nebulae = list(CatalogueListKind::ngcNebula, std::nullopt);
    nebulae->load();
    waitLoaded(*nebulae);
    ASSERT_EQ(nebulae->count(), 1);
    // Missing values read differently here from the "--" of the Caldwell list.
    EXPECT_EQ(nebulae->row(0).info, QString::fromUtf8("Aqr • Mag: N/A • Size: Unknown"));
    nebulae->handleTap(0);
    nebulae->handleTap(0);
    EXPECT_EQ(taps.size(), 2);
}

TEST_F(CatalogueListModelTest, AListClosedWhileLoadingCallsNothing) {
    setFile("dso_catalogues.json", QString::fromUtf8(kListCatalogues));
    hold("dso_catalogues.json");
    auto model = list(CatalogueListKind::dsoCatalogue, DsoCatalogue::caldwell);
    model->load();
    // Destroys the model while its load is still pending.
    model.reset();
    release("dso_catalogues.json");
    EXPECT_TRUE(testing_support::waitUntil([] { return catalogueWorkInFlight() == 0; }));
    // Delivers results still queued; without this, a count of 0 could just mean that nothing had
    // arrived yet.
    testing_support::processEvents();
    EXPECT_EQ(loaded, 0);
}
