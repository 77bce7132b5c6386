#include "browser/deep_sky_panel_model.h"
#include "catalogues/dso_catalogue_entry.h"
#include "catalogues/messier_catalogue.h"
#include "catalogues/ngc_ic_families.h"
#include "platform/debug_log.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The pane's deep-sky values and flag, as its callbacks change them; a refused GoTo changes nothing.
struct DeepSkyPane {
    DeepSkyPanelModel::Inputs values;
    bool acceptGoto = true;
    bool slewControl = true;
    bool mountIdle = true;
    QStringList calls;
    // A plain pointer to the model, which the test owns. It stays null while the constructor runs,
    // so a callback raised that early changes the values but sends nothing back.
    DeepSkyPanelModel* panel = nullptr;

    void rebuild() {
        if (panel) panel->setInputs(values);
    }
};

class DeepSkyPanelModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
    }

    std::unique_ptr<DeepSkyPanelModel> open() {
        // The callbacks hold their own share of the pane, so it lives as long as they do even if a
        // test replaces paneSide. The pane's pointer back to the model owns nothing, so there is
        // no ownership cycle.
        auto pane = paneSide;
        DeepSkyPanelModel::Callbacks callbacks;
        callbacks.onObjectSelected = [pane](TrackedObject, const DeepSkyPanelModel::Selection& s) {
            pane->calls << QStringLiteral("selected ") + s.dsoName.value_or(QStringLiteral("none"));
            pane->values.dsoName = s.dsoName;
            pane->values.dsoRA = s.dsoRA;
            pane->values.dsoDec = s.dsoDec;
            pane->values.dsoType = s.dsoType;
            pane->values.dsoSize = s.dsoSize;
            pane->rebuild();
        };
        callbacks.onTrackingStarted = [pane] {
            pane->calls << QStringLiteral("started");
            pane->values.isTracking = true;
            pane->rebuild();
        };
        callbacks.onTrackingStopped = [pane] {
            pane->calls << QStringLiteral("stopped");
            pane->values.isTracking = false;
            pane->rebuild();
        };
        // Logs the request before deciding, so a refused start still leaves a "changed" entry. The
        // flag prints as 1 or 0, a missing name or declination as "-", and number() keeps six
        // significant digits.
        callbacks.onTrackingChanged = [pane](bool active, std::optional<QString> name, std::optional<double>,
                                             std::optional<double> dec) {
            pane->calls << QStringLiteral("changed %1 %2 %3")
                               .arg(active)
                               .arg(name.value_or(QStringLiteral("-")))
                               .arg(dec ? QString::number(*dec) : QStringLiteral("-"));
            // A stop has active false, so it passes whatever acceptGoto says.
            if (active && !pane->acceptGoto) return false;
            pane->values.isTracking = active;
            pane->rebuild();
            return true;
        };
        ObjectPanelGuards guards;
        guards.requireSlewControl = [pane](const QString&) { return pane->slewControl; };
        guards.requireMountIdle = [pane](const QString&) { return pane->mountIdle; };
        auto model = std::make_unique<DeepSkyPanelModel>(paneSide->values, callbacks, guards);
        paneSide->panel = model.get();
        testing_support::processEvents();
        return model;
    }

    // Changes the pane alone: the model sees the values when open() follows, or after an explicit
    // rebuild(). An empty type becomes no type at all, which is how the rows without one reach the
    // model.
    void give(const QString& name, double ra, double dec, const QString& type = QString()) {
        paneSide->values.dsoName = name;
        paneSide->values.dsoRA = ra;
        paneSide->values.dsoDec = dec;
        paneSide->values.dsoType = type.isEmpty() ? std::nullopt : std::optional(type);
        paneSide->values.dsoSize = 5;
    }

    ManualClock clock;
    std::shared_ptr<DeepSkyPane> paneSide = std::make_shared<DeepSkyPane>();
};

} // namespace

TEST_F(DeepSkyPanelModelTest, ThePanesValuesOpenTheirCatalogue) {
    struct Row {
        QString name;
        QString type;
        // The button number. 0 to 5 are families picked by name and, for NGC and IC, by type as
        // well: type G opens 1 for NGC 224 but 2 for IC 342. From 6 on come the extra catalogues.
        int index;
        QString header;
    };
    const Row rows[] = {
        {QStringLiteral("M31"), QStringLiteral("G"), 0, QStringLiteral("Messier: M31: Inactive")},
        {QStringLiteral("Mars-crosser"), QString(), 0, QStringLiteral("Messier: Mars-crosser: Inactive")},
        {QStringLiteral("C14"), QString(), 6, QStringLiteral("Caldwell: C14: Inactive")},
        {QStringLiteral("Sh2-101"), QString(), 14, QStringLiteral("Sharpless: Sh2-101: Inactive")},
        {QStringLiteral("Sh2 101"), QString(), 14, QStringLiteral("Sharpless: Sh2 101: Inactive")},
        {QStringLiteral("Hes 123"), QString(), 15, QStringLiteral("Herschel: Hes 123: Inactive")},
        {QStringLiteral("NGC 224"), QStringLiteral("G"), 1, QStringLiteral("NGC Galaxy: NGC 224: Inactive")},
        {QStringLiteral("NGC 869"), QStringLiteral("OCl"), 5, QStringLiteral("Star Cluster: NGC 869: Inactive")},
        {QStringLiteral("NGC 7293"), QStringLiteral("PN"), 3, QStringLiteral("NGC Nebula: NGC 7293: Inactive")},
        {QStringLiteral("IC 342"), QStringLiteral("G"), 2, QStringLiteral("IC Galaxy: IC 342: Inactive")},
        {QStringLiteral("IC 434"), QStringLiteral("DN"), 4, QStringLiteral("IC Nebula: IC 434: Inactive")},
    };
    for (const Row& row : rows) {
        paneSide = std::make_shared<DeepSkyPane>();
        give(row.name, 1, 2, row.type);
        auto model = open();
        EXPECT_EQ(model->selectedCatalogIndex(), row.index) << row.name.toStdString();
        EXPECT_EQ(model->headerText(), row.header) << row.name.toStdString();
    }
    paneSide = std::make_shared<DeepSkyPane>();
    auto empty = open();
    EXPECT_EQ(empty->headerText(), QStringLiteral("DSO: Inactive"));
    EXPECT_EQ(empty->contentText(), QStringLiteral("Please select a catalogue from the left side"));
}

TEST_F(DeepSkyPanelModelTest, ARebuiltRecordKeepsTheDeclinationAtFullPrecision) {
    auto model = open();
    model->onCatalogueButtonPressed(1);
    give(QStringLiteral("NGC 224"), 0.712, 41.269, QStringLiteral("G"));
    paneSide->rebuild();
    ASSERT_TRUE(dynamic_cast<const NGCGalaxy*>(model->selectedObject().get()));
    EXPECT_DOUBLE_EQ(model->selectedObject()->dec(), 41.269);
    EXPECT_DOUBLE_EQ(model->selectedObject()->ra(), 0.712);
    // Messier minutes that round to 60 carry into the degree instead of reading as 0°.
    give(QStringLiteral("M99"), 12.3, 12.9999, QStringLiteral("G"));
    paneSide->rebuild();
    // Type G is the same as for NGC 224 above, so the change of record class comes from the name.
    ASSERT_TRUE(dynamic_cast<const MessierCatalogue*>(model->selectedObject().get()));
    // 0.9999° is 59.994 minutes, which rounds to 60. The tolerance admits neither 12° nor 13°, so
    // the value must come through unrounded.
    EXPECT_NEAR(model->selectedObject()->dec(), 12.9999, 1e-9);
    // Less than a degree south of the equator: the whole degrees are 0, which carries no sign of
    // its own, so the minus has to survive separately.
    give(QStringLiteral("M98"), 12.2, -0.25);
    paneSide->rebuild();
    EXPECT_NEAR(model->selectedObject()->dec(), -0.25, 1e-9);
    model->handleStartStop();
    // "started" comes last because the model first asks through onTrackingChanged, whose answer
    // may still be no.
    EXPECT_EQ(paneSide->calls.last(), QStringLiteral("started"));
    EXPECT_TRUE(paneSide->calls.contains(QStringLiteral("changed 1 M98 -0.25")));
}

TEST_F(DeepSkyPanelModelTest, ARefusedStartShowsNothingStarted) {
    give(QStringLiteral("M31"), 0.712, 41.269, QStringLiteral("G"));
    auto model = open();
    paneSide->acceptGoto = false;
    model->handleStartStop();
    EXPECT_FALSE(model->isDSOActive());
    EXPECT_FALSE(paneSide->values.isTracking);
    EXPECT_FALSE(paneSide->calls.contains(QStringLiteral("started")));
    EXPECT_EQ(model->headerText(), QStringLiteral("Messier: M31: Inactive"));
    // A viewer or a slewing mount: nothing is asked of the pane at all.
    paneSide->calls.clear();
    // With the GoTo accepted again, the missing slew control is the one thing left to stop the
    // start.
    paneSide->acceptGoto = true;
    paneSide->slewControl = false;
    model->handleStartStop();
    EXPECT_TRUE(paneSide->calls.isEmpty());
}

TEST_F(DeepSkyPanelModelTest, StopsAndCatalogueSwitchesWhileTracking) {
    give(QStringLiteral("M31"), 0.712, 41.269, QStringLiteral("G"));
    auto model = open();
    model->handleStartStop();
    ASSERT_TRUE(model->isDSOActive());
    EXPECT_EQ(model->headerText(), QStringLiteral("Messier: M31: Tracking"));
    // A switch whose stop is refused (the mount slews) keeps the catalogue and the tracking.
    paneSide->mountIdle = false;
    model->onCatalogueButtonPressed(6);
    EXPECT_EQ(model->selectedCatalogIndex(), 0);
    EXPECT_TRUE(model->isDSOActive());
    ASSERT_TRUE(model->selectedObject());
    // Allowed: the stop runs, the new catalogue waits 500 ms, then shows its list.
    paneSide->mountIdle = true;
    paneSide->calls.clear();
    model->onCatalogueButtonPressed(6);
    EXPECT_EQ(paneSide->calls.first(), QStringLiteral("stopped"));
    EXPECT_FALSE(model->isDSOActive());
    EXPECT_EQ(model->selectedCatalogIndex(), 6);
    EXPECT_EQ(model->contentText(), QStringLiteral("Loading Caldwell..."));
    // While the loading text shows there is no list, and after the delay it is the reverse: at
    // both points just one of contentText() and openList() has a value.
    EXPECT_FALSE(model->openList());
    clock.advance(DeepSkyPanelModel::kLoadingMs);
    EXPECT_FALSE(model->contentText());
    ASSERT_TRUE(model->openList());
    EXPECT_EQ(model->openList()->second, std::optional(DsoCatalogue::caldwell));
    // The open catalogue's button closes it.
    model->onCatalogueButtonPressed(6);
    EXPECT_EQ(model->selectedCatalogIndex(), -1);
}

TEST_F(DeepSkyPanelModelTest, ListTapsReachThePaneAfterTheFrame) {
    auto model = open();
    model->onCatalogueButtonPressed(0);
    // Messier positions are given as text: +24° 07' is 24 + 7/60 = 24.11666 degrees, logged below
    // as 24.1167.
    auto record = std::make_shared<const MessierCatalogue>(QStringLiteral("M45"), QStringLiteral("Taurus"),
                                                           QStringLiteral("Open cluster"), QStringLiteral("03h 47.0m"),
                                                           QStringLiteral("+24° 07'"), 110, 1.6);
    model->handleObjectSelected(record);
    EXPECT_TRUE(paneSide->calls.isEmpty()) << "deferred to the end of the frame";
    testing_support::processEvents();
    // The selection goes out first, then a tracking change with active 0, since picking an object
    // does not start a GoTo.
    EXPECT_EQ(paneSide->calls, (QStringList{QStringLiteral("selected M45"), QStringLiteral("changed 0 M45 24.1167")}));
    EXPECT_EQ(model->selectedForOpenList()->recordName(), QStringLiteral("M45"));
    paneSide->calls.clear();
    // Null is a valid argument and means deselect: the pane gets the same two calls, with name and
    // declination empty.
    model->handleObjectSelected(nullptr);
    testing_support::processEvents();
    EXPECT_EQ(paneSide->calls, (QStringList{QStringLiteral("selected none"), QStringLiteral("changed 0 - -")}));
    EXPECT_TRUE(debugMessages().value()->contains(QStringLiteral("Deselected DSO")));
}

// A prefix counts when its exact spelling and case are followed by a number: C alone, c14 and
// Barnard 33 give nothing. NGC 224 gives nothing either, as it belongs to the families below index
// 6. The rows with a line break matter because $ in a regular expression also matches just before
// a final newline, so "C14\n" could pass for C14.
TEST(DeepSkyPanelNamesTest, ExtraCataloguePrefixes) {
    const std::pair<const char*, std::optional<DsoCatalogue>> rows[] = {
        {"C14", DsoCatalogue::caldwell},
        {"C", std::nullopt},
        {"c14", std::nullopt},
        {"Ben 12", DsoCatalogue::bennett},
        {"Dun 5", DsoCatalogue::dunlop},
        {"Gum 1", DsoCatalogue::gum},
        {"Mel 20", DsoCatalogue::melotte},
        {"Cr 399", DsoCatalogue::collinder},
        {"B 33", DsoCatalogue::barnard},
        {"HCG 92", DsoCatalogue::hickson},
        {"Sh2-101", DsoCatalogue::sharpless},
        {"Sh2 101", DsoCatalogue::sharpless},
        {"Hes 123", DsoCatalogue::herschel},
        {"Arp 244", DsoCatalogue::arp},
        {"PGC 2557", DsoCatalogue::pgc},
        {"Barnard 33", std::nullopt},
        {"NGC 224", std::nullopt},
        {"C14\n", std::nullopt},
        {"C14\r\n", std::nullopt},
    };
    for (const auto& [name, catalogue] : rows)
        EXPECT_EQ(DeepSkyPanelModel::extraCatalogueForName(QString::fromLatin1(name)), catalogue) << name;
    // The two lookups have to be inverses from 6 up. The dereference also needs extraCatalogueAt()
    // to give a value for each index in that range.
    for (int i = 6; i < DeepSkyPanelModel::kCatalogueCount; ++i)
        EXPECT_EQ(DeepSkyPanelModel::indexOfExtraCatalogue(*DeepSkyPanelModel::extraCatalogueAt(i)), i);
    // Pins one fixed number, since the loop above would also hold if two catalogues traded places
    // in both lookups.
    EXPECT_EQ(DeepSkyPanelModel::extraCatalogueAt(17), std::optional(DsoCatalogue::pgc));
}
