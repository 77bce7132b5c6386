// The home panel's screens, texts and syncs through recording callbacks and device, and the sync
// star lists over small catalogues.

#include "pointing/home_sync_model.h"

#include "camera_pane/pointing_messages.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"
#include "support/fake_pointing_device.h"
#include "support/manual_clock.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QJsonObject>
#include <QPromise>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a star through the JSON reader, so that tests use the same field names as catalogue rows.
// The defaults place it anywhere, for tests that look only at designation and magnitude.
BrightStar homeSyncStar(qint64 id, const QString& designation, double mag, double ra = 1.0, double dec = 2.0,
                        const QString& name = {}) {
    QJsonObject row{{"StarID", id}, {"RA", ra}, {"Dec", dec}, {"Mag", mag}};
    // A null designation leaves the field out, while a text of spaces is kept, which lets a test
    // tell the two apart.
    if (!designation.isNull()) row.insert("BayerFlamsteed", designation);
    if (!name.isEmpty()) row.insert("ProperName", name);
    return BrightStar::fromJson(row);
}

// A catalogue whose loads the test answers one at a time.
struct ScriptedStarSource {
    QList<BrightStar> stars;
    // When false, each load waits until the test calls answer, so answers can arrive in any order.
    bool answerAtOnce = true;
    QList<std::shared_ptr<QPromise<BrightStarList>>> pending;
    // Counts each load when it starts, whether or not it has been answered.
    int loads = 0;

    // The returned functions keep a pointer to this object, so it has to outlive any model that
    // uses them.
    HomeSyncStarSource source() {
        return {[this]() -> QCoro::Task<BrightStarList> {
                    ++loads;
                    // The list is copied at the time of the load, so later changes to stars do not
                    // alter a result already given.
                    if (answerAtOnce) co_return std::make_shared<const QList<BrightStar>>(stars);
                    auto promise = std::make_shared<QPromise<BrightStarList>>();
                    promise->start();
                    // The promise is kept here until it is answered; destroying an unfinished one
                    // would cancel the future that the load awaits.
                    pending << promise;
                    QFuture<BrightStarList> future = promise->future();
                    co_return co_await future;
                },
                [] { return false; }, [] { return BrightStarList(); }};
    }
    // The index counts only the loads that were held back, in the order they started. Each may be
    // answered once.
    void answer(int index, QList<BrightStar> list) {
        pending[index]->addResult(std::make_shared<const QList<BrightStar>>(std::move(list)));
        // The result alone does not resume the waiting load; the future has to finish as well.
        pending[index]->finish();
    }
};

// One recorded call of the sync callback, with its arguments kept for later checks.
struct HomeSyncCall {
    QString name;
    double ra;
    double dec;
    bool notifyServer;
    // Empty when the object synced is a star from the catalogue.
    std::optional<TrackedObject> serverKind;
};

// The model is watched from three sides: callbacks write to calls and syncs, the fake device
// records gates and sends, and the status line keeps the messages. Tests change the device state
// or the inputs and then read the model's texts again.
class HomeSyncModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        resetMountNotifiersForTests();
        // The device and the test share one state, so what a test writes there is what the model
        // reads through the device.
        device->deviceState = &state;
    }
    // A test here changes the mount side, which would otherwise stay set for the tests that
    // follow.
    void TearDown() override { resetMountNotifiersForTests(); }

    // The callbacks and the star source point back into the fixture, so the model must not outlive
    // it. Tests keep it in a local variable for that reason.
    std::unique_ptr<HomeSyncModel> model(HomeSyncInputs inputs = {}) {
        HomeSyncCallbacks callbacks;
        callbacks.goHome = [this] { calls << "home"; };
        callbacks.startSync = [this] { calls << "startSync"; };
        callbacks.syncObject = [this](const QString& name, double ra, double dec, bool notify,
                                      std::optional<TrackedObject> kind) {
            // Syncs go to their own list because their arguments matter; the other callbacks leave
            // only a name.
            syncs.push_back({name, ra, dec, notify, kind});
        };
        callbacks.plateSolveSync = [this] { calls << "plateSolveSync"; };
        return std::make_unique<HomeSyncModel>(device, callbacks, inputs, catalogue.source());
    }

    ManualClock clock;
    StatusLineRecorder statusLine;
    PointingMessages messages;
    VantrelState state;
    std::shared_ptr<FakePointingDevice> device = std::make_shared<FakePointingDevice>();
    ScriptedStarSource catalogue;
    QStringList calls;
    std::vector<HomeSyncCall> syncs;
};

TEST_F(HomeSyncModelTest, ScreensTitlesAndBackButtons) {
    auto home = model();
    EXPECT_EQ(home->title(), "Home Controls");
    EXPECT_EQ(home->screenText(), "Select go to home, or sync to a star or planet");
    EXPECT_EQ(home->homeLabel(), "Home: East");
    // The label is read from the notifier each time, so the same model shows the new side without
    // new inputs.
    mountSideNotifier().setValue(MountSide::west);
    EXPECT_EQ(home->homeLabel(), "Home: West");

    home->goHome();
    EXPECT_EQ(calls, QStringList{"home"});
    EXPECT_EQ(home->screen(), HomeViewScreen::selection) << "the pane closes the panel, not the panel itself";

    // The start-sync callback runs even when the user backs out straight away.
    home->openSyncChooser();
    EXPECT_EQ(calls.last(), "startSync");
    EXPECT_EQ(home->title(), "Sync");
    EXPECT_EQ(home->screenText(), "By name or plate solve");
    home->back();
    EXPECT_EQ(home->screen(), HomeViewScreen::selection);

    struct Step {
        std::function<void(HomeSyncModel&)> action;
        HomeViewScreen screen;
        const char* title;
    };
    home->openSyncChooser();
    // The steps share one model and each starts where the one before ended, so their order
    // matters. Going back from a body leads to the list, then to the choice by name, then to the
    // sync chooser, not straight to the first screen.
    const std::vector<Step> steps = {
        {[](HomeSyncModel& m) { m.openByName(); }, HomeViewScreen::syncByName, "Sync Target"},
        {[](HomeSyncModel& m) { m.openSolarSystem(); }, HomeViewScreen::solarList, "Select Object"},
        {[](HomeSyncModel& m) { m.selectBody(TrackedObject::mars); }, HomeViewScreen::solarDetail, "Mars"},
        {[](HomeSyncModel& m) { m.back(); }, HomeViewScreen::solarList, "Select Object"},
        {[](HomeSyncModel& m) { m.back(); }, HomeViewScreen::syncByName, "Sync Target"},
        {[](HomeSyncModel& m) { m.back(); }, HomeViewScreen::syncTarget, "Sync"},
        {[](HomeSyncModel& m) { m.openPlateSolve(); }, HomeViewScreen::plateSolve, "Plate solve"},
        {[](HomeSyncModel& m) { m.back(); }, HomeViewScreen::syncTarget, "Sync"},
    };
    for (const Step& step : steps) {
        step.action(*home);
        EXPECT_EQ(home->screen(), step.screen) << step.title;
        EXPECT_EQ(home->title(), step.title);
    }
    EXPECT_FALSE(home->selectedBody().has_value()) << "going back from the list clears the body";
}

TEST_F(HomeSyncModelTest, PlateSolveStatusTexts) {
    auto home = model();
    home->openSyncChooser();
    home->openPlateSolve();
    struct Row {
        qint64 code;
        bool synced;
        const char* message;
        const char* status;
    };
    // Code 0 is split by the synced flag. Codes 2 and 3 have their own texts, while 1 shows the
    // device's message and falls back to a general one when that is empty.
    const Row rows[] = {
        {-1, false, "", "Point at the sky, then Solve"},
        {0, false, "ok", "Solved — click Solve to apply"},
        {0, true, "ok", "Synced — GoTo a target"},
        {2, false, "", "ASTAP missing on Pi"},
        {3, false, "", "No guider frame"},
        {1, false, "timeout", "timeout"},
        {1, false, "", "Solve failed"},
    };
    for (const Row& row : rows) {
        // Only the shared state changes between rows; the model must pick it up without being
        // told.
        state.updatePlateSolveResult(row.message, row.code, row.synced, 1, 2, 0, 0, 0);
        EXPECT_EQ(home->plateSolveStatus(), row.status) << row.code << " " << row.message;
        EXPECT_EQ(home->screenText(), home->plateSolveStatus());
    }
    // A running solve takes precedence over the last result, which is still the failure from the
    // final row.
    state.setPlateSolveInProgress();
    EXPECT_EQ(home->plateSolveStatus(), "Solving guider frame…");
    EXPECT_EQ(home->solveButtonLabel(), "Solving") << "a solve started elsewhere disables Solve";
}

TEST_F(HomeSyncModelTest, PlateSolveSyncReachesThePaneAndMarksItself) {
    auto home = model();
    home->openSyncChooser();
    home->openPlateSolve();
    // Without control of the mount the solve is refused before the device is asked, so the count
    // of solves stays at 0.
    device->connected = false;
    testing_support::runTask(home->runPlateSolveSync());
    EXPECT_EQ(statusLine.texts(), QStringList{"Plate solve is for the master"});
    EXPECT_EQ(device->solves, 0);

    device->connected = true;
    // The solve's answer: a solution in the state, then success.
    state.updatePlateSolveResult("ok", 0, false, 5.5, 22.0, 0, 0, 0);
    device->solveAnswers = {true};
    testing_support::runTask(home->runPlateSolveSync());
    EXPECT_EQ(device->guards.last(), "mount:Plate solving");
    ASSERT_EQ(device->sent.size(), 1u);
    // A successful solve goes on to sync by itself, with no second click.
    EXPECT_EQ(device->sent[0].name, "sync:ASTAP");
    EXPECT_TRUE(home->plateSolveSynced());
    EXPECT_EQ(calls.last(), "plateSolveSync");
    EXPECT_EQ(statusLine.texts().last(), "Synced — GoTo a target");
    EXPECT_EQ(home->plateSolveStatus(), "Synced — GoTo a target");
    EXPECT_TRUE(home->solveButtonActive());

    // A failed solve shows the device's text, or its own when there is none.
    state.updatePlateSolveResult("no stars", 1, false, 0, 0, 0, 0, 0);
    device->solveAnswers = {false};
    testing_support::runTask(home->runPlateSolveSync());
    EXPECT_EQ(statusLine.texts().last(), "no stars");
    state.updatePlateSolveResult("", 1, false, 0, 0, 0, 0, 0);
    device->solveAnswers = {false};
    testing_support::runTask(home->runPlateSolveSync());
    EXPECT_EQ(statusLine.texts().last(), "Plate solve failed");
}

TEST_F(HomeSyncModelTest, SolarListOrderLabelsAndDetail) {
    HomeSyncInputs in;
    in.latitude = 50;
    in.sunRA = 10.0, in.sunDec = 10.0, in.sunAlt = -20;
    // An RA and Dec of 0 together count as not yet known, so the altitude of 30 must not be shown.
    in.moonRA = 0.0, in.moonDec = 0.0, in.moonAlt = 30; // no coordinates yet
    in.planetaryRA[TrackedObject::mars] = 12.0;
    in.planetaryDec[TrackedObject::mars] = 0.0;
    in.planetaryAlt[TrackedObject::mars] = -0.3;
    in.planetaryRA[TrackedObject::jupiter] = 14.0;
    in.planetaryDec[TrackedObject::jupiter] = -5.0;
    in.planetaryAlt[TrackedObject::jupiter] = 12.4;

    // Without a sidereal time: the fixed order, no side labels, the pane's altitudes.
    auto home = model(in);
    QStringList names, rights, sides;
    for (const HomeSolarRow& row : home->solarRows()) {
        names << row.name;
        rights << row.rightLabel;
        sides << row.sideLabel;
    }
    EXPECT_EQ(names, QStringList({"Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune"}));
    // Altitudes are rounded to whole degrees: 12.4 gives +12° and -0.3 gives 0° without a sign.
    // The Moon's label stays empty because its position is not known.
    EXPECT_EQ(rights, QStringList({"-20°", "", "", "", "0°", "+12°", "", "", ""}));
    EXPECT_EQ(sides.join(""), "");

    // Mars at -0.3° is above the -0.5667° floor.
    home->openSyncChooser();
    home->openByName();
    home->openSolarSystem();
    home->selectBody(TrackedObject::mars);
    ASSERT_TRUE(home->solarDetail());
    // The detail line signs the rounded value, so the same -0.3° that the list shows as 0° reads
    // +0° here.
    EXPECT_EQ(home->solarDetail()->altitudeLine, "Alt +0°");
    EXPECT_EQ(home->solarDetail()->hint, "Center Mars, then click Sync");
    home->back();
    home->selectBody(TrackedObject::sun);
    // At -20° the Sun is under the floor. That changes the texts only; a body without a position
    // is the one that cannot be synced.
    EXPECT_EQ(home->solarDetail()->altitudeLine, "Below horizon (-20°)");
    EXPECT_TRUE(home->solarDetail()->belowHorizon);
    EXPECT_EQ(home->solarDetail()->hint, "Sun is below the horizon");
    home->back();
    home->selectBody(TrackedObject::moon);
    EXPECT_EQ(home->solarDetail()->altitudeLine, "Position unavailable");
    EXPECT_EQ(home->solarDetail()->hint, "Waiting for ephemeris…");
    home->syncSelectedBody();
    EXPECT_EQ(statusLine.texts().last(), "Position not ready yet — wait for coordinates");
    // The sync stops at the missing position and the callback is not reached.
    EXPECT_TRUE(syncs.empty());

    // With a sidereal time: east to west by hour angle, those without one last; Mars on the meridian.
    in.lst = 12.01;
    home->setInputs(in);
    names.clear();
    sides.clear();
    for (const HomeSolarRow& row : home->solarRows()) {
        names << row.name;
        sides << row.sideLabel;
    }
    // The Moon's RA of 0 h is a known RA: it has an hour angle though no coordinates.
    EXPECT_EQ(names.mid(0, 4), QStringList({"Moon", "Jupiter", "Mars", "Sun"}));
    EXPECT_EQ(sides.mid(0, 4), QStringList({"East", "East", "Meridian", "West"}));
    EXPECT_EQ(sides.mid(4).join(""), "");
}

TEST_F(HomeSyncModelTest, SyncingABodyAndAStarGoesThroughTheCallback) {
    HomeSyncInputs in;
    in.sunRA = 17.5, in.sunDec = -23.0, in.sunAlt = -40;
    // The two designations differ in form, with and without a space before the constellation, and
    // both begin with a number.
    catalogue.stars = {homeSyncStar(1, "3Alp Lyr", 0.03, 18.6, 38.8, "Vega"), homeSyncStar(2, "6Zet1Lyr", 4.3)};
    auto home = model(in);
    home->openSyncChooser();
    home->openByName();
    home->openSolarSystem();
    home->selectBody(TrackedObject::sun);
    home->syncSelectedBody(); // no confirmation, whatever the altitude
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].name, "Sun");
    EXPECT_EQ(syncs[0].ra, 17.5);
    EXPECT_TRUE(syncs[0].notifyServer);
    // The model marks the body as synced as soon as it has called the callback; no reply is
    // awaited.
    EXPECT_EQ(home->syncedObjectName(), "Sun");
    EXPECT_EQ(home->solarRows()[0].label, "Sun ✓");
    EXPECT_EQ(device->guards.last(), "mount:Syncing the mount");

    // Two steps back lead from the body through the list to the choice by name, where the stars
    // can be opened.
    home->back();
    home->back();
    testing_support::runTask(home->openStars());
    testing_support::runTask(home->openConstellation(QStringLiteral("Lyra")));
    EXPECT_FALSE(home->selectedStarIsSynced());
    // With no star selected the call does nothing, so the number of syncs stays at one.
    home->confirmSyncSelectedStar(); // nothing selected yet
    EXPECT_EQ(syncs.size(), 1u);
    home->selectStar(home->constellationStars()[0]);
    home->confirmSyncSelectedStar();
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[1].name, "Vega");
    EXPECT_EQ(syncs[1].dec, 38.8);
    EXPECT_FALSE(syncs[1].serverKind.has_value());
    EXPECT_TRUE(home->selectedStarIsSynced());
    // Syncing the star takes the mark off the Sun, since the mount is aligned to one object at a
    // time.
    EXPECT_FALSE(home->syncedObjectName().has_value()) << "one synced marker at a time";

    // A refused gate syncs nothing.
    device->mountIdle = false;
    home->confirmSyncSelectedStar();
    EXPECT_EQ(syncs.size(), 2u);
}

TEST_F(HomeSyncModelTest, ConstellationListFollowsTheSiderealTime) {
    // Brightest stars: Lyra's at RA 18 h and Dec +60 (listed from 12 h to 24 h of LST), Centaurus'
    // far south at Dec -40 (never up at +50°).
    catalogue.stars = {homeSyncStar(1, "Alp Lyr", 0.0, 18.0, 60.0), homeSyncStar(2, "Bet Lyr", 3.5, 18.8, 33.0),
                       homeSyncStar(3, "Alp Cen", -0.1, 14.0, -40.0), homeSyncStar(4, "Alp Cyg", 1.2, 20.0, 45.0)};
    HomeSyncInputs in;
    in.latitude = 50.0;
    auto home = model(in);
    testing_support::runTask(home->openStars());
    EXPECT_EQ(home->constellationListTitle(), "Select Constellation");
    // The full list does not depend on the catalogue, which holds just three constellations here.
    EXPECT_EQ(home->constellationList().size(), 88) << "without a sidereal time all 88, alphabetical";
    EXPECT_EQ(home->constellationList().front().name, "Andromeda");

    struct Row {
        double lst;
        QStringList names;
    };
    // The window is 6 h on either side of the meridian with the limit included: 12.0 - 18 = -6 is
    // in, and 11.99 - 18 = -6.01 is out. The last two rows cross 24 h, so the difference has to be
    // wrapped.
    const Row rows[] = {
        {12.0, {"Lyra"}},             // Lyra 6 h east: in; Cygnus 8 h east: out
        {11.99, {}},                  // 6.01 h: out
        {14.0, {"Cygnus", "Lyra"}},   // Centaurus on the meridian, but never above the horizon
        {23.99, {"Cygnus", "Lyra"}},  // Lyra 5.99 h west
        {0.01, {"Cygnus"}},           // Lyra 6.01 h west: out
    };
    for (const Row& row : rows) {
        in.lst = row.lst;
        home->setInputs(in);
        // The screen is left and opened again so that the list is made afresh for the new sidereal
        // time.
        home->back();
        testing_support::runTask(home->openStars());
        QStringList names;
        for (const SyncConstellationEntry& entry : home->constellationList()) names << entry.name;
        EXPECT_EQ(names, row.names) << row.lst;
        // The title gives the count only when a sidereal time has narrowed the list.
        EXPECT_EQ(home->constellationListTitle(),
                  QStringLiteral("Select Constellation (%1)").arg(row.names.size()));
    }
    EXPECT_EQ(catalogue.loads, 1) << "the brightest-star map is built once per panel";
}

TEST_F(HomeSyncModelTest, ConstellationStarsMapAndAStaleLoad) {
    // The designation's ending decides the constellation, and magnitude 6.0 is the faintest that
    // is listed.
    catalogue.stars = {homeSyncStar(1, "Alp Lyr", 0.0), homeSyncStar(2, "Bet lyr", 3.5),
                       homeSyncStar(3, "12 LYR", 6.0), homeSyncStar(4, "13 Lyr", 6.01),
                       homeSyncStar(5, "   ", 1.0), homeSyncStar(6, "Alp Cyg", 1.2)};
    auto home = model();
    testing_support::runTask(home->openStars());
    testing_support::runTask(home->openConstellation(QStringLiteral("Lyra")));
    QList<qint64> ids;
    for (const BrightStar& star : home->constellationStars()) ids << star.starId();
    EXPECT_EQ(ids, QList<qint64>({1, 2, 3})) << "any case of the suffix; 6.0 in, 6.01 out; blank none";

    // The map's limit cycles 6, 5, 4, 3, 6 and keeps the selected star at every limit.
    home->selectStar(home->constellationStars()[2]);
    QList<int> limits;
    for (int i = 0; i < 4; ++i) {
        home->cycleMiniMapMagnitude();
        limits << home->magnitudeLimit();
        bool selectedShown = false;
        for (const BrightStar& star : home->miniMapStars()) selectedShown |= star.starId() == 3;
        EXPECT_TRUE(selectedShown) << home->magnitudeLimit();
    }
    EXPECT_EQ(limits, QList<int>({5, 4, 3, 6}));
    // Back at limit 6 the whole list shows, and the selected star is not counted twice.
    EXPECT_EQ(home->miniMapStars().size(), 3);

    // Lyra's load answers after Cygnus was opened: only Cygnus' stars show.
    home->back();
    // From here on loads are held back, so the one for Lyra gets index 0 and the one for Cygnus
    // index 1.
    catalogue.answerAtOnce = false;
    auto lyra = testing_support::startTask(home->openConstellation(QStringLiteral("Lyra")));
    auto cygnus = testing_support::startTask(home->openConstellation(QStringLiteral("Cygnus")));
    EXPECT_TRUE(home->loadingStars());
    home->cycleMiniMapMagnitude();
    // The four steps above ended at 6, so an accepted step would show as 5.
    EXPECT_EQ(home->magnitudeLimit(), 6) << "no cycling while loading";
    // The later request is answered first. Both answers carry the same full catalogue, so only the
    // constellation each load was started for tells them apart.
    catalogue.answer(1, catalogue.stars);
    ASSERT_TRUE(testing_support::waitUntil([&] { return cygnus->done; }));
    catalogue.answer(0, catalogue.stars);
    // The outdated load has to run to its end before the check, or its harm would not show yet. If
    // accepted, it would put Lyra's three stars in place of the single one of Cygnus.
    ASSERT_TRUE(testing_support::waitUntil([&] { return lyra->done; }));
    ASSERT_EQ(home->constellationStars().size(), 1);
    EXPECT_EQ(home->constellationStars()[0].starId(), 6);
    EXPECT_EQ(home->selectedConstellation(), "Cygnus");
}

TEST_F(HomeSyncModelTest, AFailedCatalogueGivesEmptyLists) {
    HomeSyncInputs in;
    in.lst = 6.0;
    in.latitude = 50.0;
    HomeSyncCallbacks none;
    // A failed load gives a null list pointer, not an empty list, so the model has to test it
    // before reading.
    HomeSyncStarSource failing{[]() -> QCoro::Task<BrightStarList> { co_return BrightStarList(); }, [] { return false; },
                               [] { return BrightStarList(); }};
    HomeSyncModel home(device, none, in, failing);
    testing_support::runTask(home.openStars());
    // With a sidereal time set and no star to judge by, no constellation qualifies, and the list
    // does not fall back to all 88.
    EXPECT_TRUE(home.constellationList().isEmpty());
    EXPECT_EQ(home.constellationListTitle(), "Select Constellation (0)");
    testing_support::runTask(home.openConstellation(QStringLiteral("Lyra")));
    EXPECT_TRUE(home.constellationStars().isEmpty());
    // The loading flag must be cleared after a failure too, since it blocks the map's magnitude
    // steps.
    EXPECT_FALSE(home.loadingStars());
}

} // namespace
