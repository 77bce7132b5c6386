/*
 * Checks the chart panel's model against a scripted pane and small catalogues read from JSON. The
 * fixture writes the files and loads the stars first; open() then builds a model with recording
 * callbacks and guards and waits for its catalogue loads. Tests act through handleTracking(),
 * handleObjectSelected() and setInputs(), and look at two sides: the model's selection, chart
 * centre and recentre token, and what reached the shared paneSide record. The callbacks read that
 * record when they are called, so a test can change the pane's replies after the model is built.
 */
#include "browser/stars_panel_model.h"
#include "catalogues/catalogue_fixture.h"
#include "models/mount_notifiers.h"
#include "support/meeus_precession_case.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* kStarsPanelMessier =
    R"([{"Name":"M31","Constellation":"Andromeda","Class":"Spiral Galaxy","Right ascension":"00h 42.7m",)"
    R"("Declination":"+41° 16'","Magnitude":3.4,"Angular size":"190x60"},)"
    R"({"Name":"M45","Constellation":"Taurus","Class":"Open cluster","Right ascension":"03h 47.0m",)"
    R"("Declination":"+24° 07'","Magnitude":1.6,"Angular size":"110"}])";
// Vega carries every field the tests look up: a proper name, an HR number and a distance. The
// second star has only a name, a place and a magnitude.
const char* kStarsPanelStars =
    R"([{"StarID":1,"ProperName":"Vega","BayerFlamsteed":"3Alp Lyr","HR":"7001","Hip":91262,"RA":18.6156,)"
    R"("Dec":38.7837,"Mag":0.03,"Distance":25.04},)"
    R"({"StarID":2,"ProperName":"Faint","RA":1,"Dec":1,"Mag":7.5}])";

// The pane's side of the panel: what it was asked, and what it answers to a start.
struct StarsPanelPane {
    bool acceptStart = true;
    bool slewControl = true;
    bool mountIdle = true;
    QStringList calls;
    // Three answers are possible: true for a catalogue object such as M31, false for a star, and
    // empty when the start names no kind, as for Home.
    std::optional<bool> knownDso;
    std::optional<double> startRa;
    std::optional<double> startDec;
    std::optional<double> starDistance;
};

class StarsPanelModelTest : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        // The files have to be in place before the first call to a service's instance(), since
        // that call starts the load.
        setFile("messier_objects.json", QString::fromUtf8(kStarsPanelMessier));
        setFile("bright_stars.json", QString::fromUtf8(kStarsPanelStars));
        setFile("constellation_lines.json", QStringLiteral("{}"));
        // As in the running application, the stars are loaded before the panel opens.
        BrightStarDataService::instance();
        EXPECT_TRUE(testing_support::waitUntil([] { return bool(BrightStarDataService::instance().brightStars()); }));
    }

    std::unique_ptr<StarsPanelModel> open(StarsPanelModel::Inputs in) {
        // The callbacks hold their own shared pointer to the record, so it lives as long as any
        // callback does, whatever becomes of the fixture.
        auto pane = paneSide;
        StarsPanelModel::Callbacks callbacks;
        callbacks.onStartTracking = [pane](bool, const QString& name, double ra, double dec,
                                           std::optional<bool> known, std::optional<double> distance) {
            // The call is recorded before the answer is given, so a refused start also shows up in
            // calls.
            pane->calls << QStringLiteral("start ") + name;
            pane->startRa = ra;
            pane->knownDso = known;
            pane->startDec = dec;
            pane->starDistance = distance;
            return pane->acceptStart;
        };
        callbacks.onStopTracking = [pane] { pane->calls << QStringLiteral("stop"); };
        callbacks.onTrackedObjectChanged = [pane](TrackedObject o) {
            pane->calls << QStringLiteral("tracked ") + trackedObjectName(o);
        };
        ObjectPanelGuards guards;
        guards.requireSlewControl = [pane](const QString&) { return pane->slewControl; };
        guards.requireMountIdle = [pane](const QString&) { return pane->mountIdle; };
        auto model = std::make_unique<StarsPanelModel>(std::move(in), std::move(callbacks), std::move(guards));
        StarsPanelModel* raw = model.get();
        // The restore by name depends on the catalogues, so the model is handed out only after its
        // loads are done and the queued events have run. Without this a test could see M31 still
        // taken for a star.
        EXPECT_TRUE(testing_support::waitUntil([raw] { return raw->catalogueLoadsDone(); }));
        testing_support::processEvents();
        return model;
    }

    // The Moon, the Sun and the sidereal time get fixed values that the tests expect back. ra and
    // dec are the place the pane last had for the target. The time is not set, and the restore
    // test expects catalogue places unchanged to 1e-9.
    static StarsPanelModel::Inputs named(const QString& name, std::optional<double> ra = std::nullopt,
                                         std::optional<double> dec = std::nullopt) {
        StarsPanelModel::Inputs in;
        in.lst = 6;
        in.moonRA = 3;
        in.moonDec = 15;
        in.sunRA = 17;
        in.sunDec = -20;
        in.objectName = name;
        in.initialRA = ra;
        in.initialDec = dec;
        return in;
    }

    std::shared_ptr<StarsPanelPane> paneSide = std::make_shared<StarsPanelPane>();
};

} // namespace

TEST_F(StarsPanelModelTest, RestoresThePanesTargetByNameInRuleOrder) {
    auto planets = std::make_shared<const PlanetValues>(PlanetValues{{TrackedObject::jupiter, 4.25}});
    auto planetDecs = std::make_shared<const PlanetValues>(PlanetValues{{TrackedObject::jupiter, 21.5}});
    struct Row {
        QString name;
        bool withPlanets;
        QString shown;
        double ra, dec;
        TrackedObject tracked;
    };
    // Each row is opened with the pane's place at 9 h and -9°, which matches no catalogue entry or
    // body here. A row that expects 9 and -9 therefore shows that the pane's place was used, and
    // the other rows show that it was overruled. M31, for example, gives 42.7 / 60, about 0.712 h,
    // and 41 + 16 / 60, about 41.267°.
    const Row rows[] = {
        {QStringLiteral("Home"), false, QStringLiteral("Home"), homeRaFromLst(6), 0, TrackedObject::home},
        {QStringLiteral("moon"), false, QStringLiteral("Moon"), 3, 15, TrackedObject::moon},
        {QStringLiteral("jupiter"), true, QStringLiteral("Jupiter"), 4.25, 21.5, TrackedObject::jupiter},
        // Without the maps a planet stands where the pane put it.
        {QStringLiteral("jupiter"), false, QStringLiteral("Jupiter"), 9, -9, TrackedObject::jupiter},
        {QStringLiteral("M31"), false, QStringLiteral("M31"), 42.7 / 60, 41 + 16.0 / 60, TrackedObject::dso},
        // Not Messier numbers: searched as stars, shown under the pane's name and position.
        {QStringLiteral("m31"), false, QStringLiteral("m31"), 9, -9, TrackedObject::star},
        {QStringLiteral("M1000"), false, QStringLiteral("M1000"), 9, -9, TrackedObject::star},
        {QStringLiteral("vEgA"), false, QStringLiteral("Vega"), 18.6156, 38.7837, TrackedObject::star},
        {QStringLiteral("HR 7001"), false, QStringLiteral("Vega"), 18.6156, 38.7837, TrackedObject::star},
    };
    for (const Row& row : rows) {
        StarsPanelModel::Inputs in = named(row.name, 9, -9);
        if (row.withPlanets) {
            in.planetRA = planets;
            in.planetDec = planetDecs;
        }
        auto model = open(in);
        ASSERT_TRUE(model->selectedObject()) << row.name.toStdString();
        EXPECT_EQ(model->selectedObject()->name(), row.shown) << row.name.toStdString();
        EXPECT_NEAR(model->chartCenterRA(), row.ra, 1e-9) << row.name.toStdString();
        EXPECT_NEAR(model->chartCenterDec(), row.dec, 1e-9) << row.name.toStdString();
        EXPECT_EQ(model->selectedObject()->trackedObject(), row.tracked) << row.name.toStdString();
        // The model is new for each row, so a token of 1 means that the restore recentred the
        // chart exactly once.
        EXPECT_EQ(model->recenterToken(), 1);
    }
    EXPECT_TRUE(logContains(QStringLiteral("StarsView: No bright star found for M1000")));
}

TEST_F(StarsPanelModelTest, FirstUserOfTheMessierServiceWaitsForItsLoadInsteadOfTakingM31ForAStar) {
    hold("messier_objects.json");
    MessierDataService::instance(); // the service's first load is running
    auto pane = paneSide;
    StarsPanelModel::Callbacks callbacks;
    callbacks.onStartTracking = [pane](bool, const QString&, double, double, std::optional<bool> known,
                                       std::optional<double>) {
        pane->knownDso = known;
        return true;
    };
    ObjectPanelGuards guards{[](const QString&) { return true; }, [](const QString&) { return true; }};
    // The model is built here and not by open(), which would wait for loads that the held file
    // keeps from ending.
    StarsPanelModel model(named(QStringLiteral("M31"), 9, -9), callbacks, guards);
    testing_support::processEvents();
    ASSERT_TRUE(model.selectedObject());
    EXPECT_FALSE(model.selectedObject()->messier()) << "restored before the Messier list arrived";
    release("messier_objects.json");
    // The late list has to replace the star guess with the real entry. The centre moves from the
    // pane's -9° to 41.267°, and the next start reports a known catalogue object.
    ASSERT_TRUE(testing_support::waitUntil([&] { return model.selectedObject()->messier().has_value(); }));
    EXPECT_NEAR(model.chartCenterDec(), 41 + 16.0 / 60, 1e-9);
    ASSERT_TRUE(model.chartInputs().messierObjects);
    EXPECT_EQ(model.chartInputs().messierObjects->size(), 2);
    model.handleTracking();
    EXPECT_EQ(paneSide->knownDso, std::optional<bool>(true));
}

TEST_F(StarsPanelModelTest, StartAndStopPassTheGuardsAndARefusedStartChangesNothing) {
    auto model = open(named(QStringLiteral("Vega")));
    // A viewer, a slewing mount or a running autoguider: the slew control refuses.
    paneSide->slewControl = false;
    model->handleTracking();
    EXPECT_TRUE(paneSide->calls.isEmpty());
    paneSide->slewControl = true;
    // The pane's GoTo checks refuse: nothing changes.
    paneSide->acceptStart = false;
    // The token is noted before the refused start, because a change would make the chart jump
    // although nothing was started.
    const int token = model->recenterToken();
    model->handleTracking();
    EXPECT_EQ(paneSide->calls, QStringList{QStringLiteral("start Vega")});
    EXPECT_FALSE(model->isTracking());
    EXPECT_EQ(model->recenterToken(), token);
    // Accepted: a star with its distance.
    paneSide->acceptStart = true;
    model->handleTracking();
    EXPECT_TRUE(model->isTracking());
    EXPECT_EQ(paneSide->knownDso, std::optional<bool>(false));
    EXPECT_EQ(paneSide->starDistance, std::optional<double>(25.04));
    // Taps on the chart are ignored while tracking.
    model->handleObjectSelected(CelestialObject(QStringLiteral("Sun"), 17, -20));
    EXPECT_EQ(model->selectedObject()->name(), QStringLiteral("Vega"));
    // A stop while the mount slews, or by a viewer, is refused like a start.
    paneSide->calls.clear();
    // The two guards are closed one at a time, first the idle mount and then the slew control, so
    // each is shown to block a stop alone. The tracking flag must stay set, since the mount is
    // still following.
    paneSide->mountIdle = false;
    model->handleTracking();
    paneSide->mountIdle = true;
    paneSide->slewControl = false;
    model->handleTracking();
    EXPECT_TRUE(paneSide->calls.isEmpty());
    EXPECT_TRUE(model->isTracking());
    paneSide->slewControl = true;
    model->handleTracking();
    // The pane is told to stop first and only then that nothing is tracked.
    EXPECT_EQ(paneSide->calls, (QStringList{QStringLiteral("stop"), QStringLiteral("tracked none")}));
    EXPECT_FALSE(model->isTracking());
}

TEST_F(StarsPanelModelTest, TheChartCentresACatalogueObjectAtItsPlaceOfDateAndStartsWithTheListedOne) {
    StarsPanelModel::Inputs in = named(QStringLiteral("Sun"));
    // Without a name there is nothing to restore, so the chart's centre comes from the tap below.
    in.objectName.reset();
    in.time = MeeusThetaPersei::time();
    auto model = open(in);
    EXPECT_EQ(model->chartInputs().time, in.time) << "the chart precesses its catalogues to the same instant";
    model->handleObjectSelected(
        CelestialObject(QStringLiteral("13The Per"), MeeusThetaPersei::j2000Ra, MeeusThetaPersei::j2000Dec));
    // The tolerance is 0.001° in both axes; right ascension is in hours, hence the division by 15.
    EXPECT_NEAR(model->chartCenterRA(), MeeusThetaPersei::ofDateRa, 0.001 / 15);
    EXPECT_NEAR(model->chartCenterDec(), MeeusThetaPersei::ofDateDec, 0.001);
    model->handleTracking();
    ASSERT_TRUE(model->isTracking());
    EXPECT_EQ(paneSide->startRa, MeeusThetaPersei::j2000Ra) << "the device is sent the catalogue's place";
    EXPECT_EQ(paneSide->startDec, MeeusThetaPersei::j2000Dec);
    EXPECT_NEAR(model->chartCenterDec(), MeeusThetaPersei::ofDateDec, 0.001);
    // The Sun's place is of date already: the chart takes it as given.
    model->handleTracking();
    model->handleObjectSelected(CelestialObject(QStringLiteral("Sun"), 17, -20));
    EXPECT_EQ(model->chartCenterRA(), 17);
    EXPECT_EQ(model->chartCenterDec(), -20);
}

TEST_F(StarsPanelModelTest, HomeStartsWithoutAKnownKind) {
    auto model = open(named(QStringLiteral("Home")));
    model->handleTracking();
    // An accepted start reports no tracked object to the pane, so the start is the only entry.
    EXPECT_EQ(paneSide->calls, QStringList{QStringLiteral("start Home")});
    EXPECT_FALSE(paneSide->knownDso);
}

TEST_F(StarsPanelModelTest, TrackingTheMoonFollowsItAtEveryNewSiderealTime) {
    StarsPanelModel::Inputs in = named(QStringLiteral("Moon"));
    in.isTracking = true;
    auto model = open(in);
    ASSERT_TRUE(model->isTracking());
    const int token = model->recenterToken();
    in.lst = 6.1;
    in.moonRA = 3.2;
    in.moonDec = 16;
    // New inputs move the centre along with the Moon, from 3 h to 3.2 h and from 15° to 16°, but
    // leave the token alone: following a target is not a request to recentre.
    model->setInputs(in);
    EXPECT_DOUBLE_EQ(model->chartCenterRA(), 3.2);
    EXPECT_DOUBLE_EQ(model->chartCenterDec(), 16);
    EXPECT_EQ(model->recenterToken(), token);
    // The pane's target going away clears the choice and the tracking.
    in.objectName.reset();
    in.isTracking = false;
    model->setInputs(in);
    // The choice is checked only after the queued events have run, so that clearing which is put
    // off to the event loop is also seen.
    testing_support::processEvents();
    EXPECT_FALSE(model->selectedObject());
    EXPECT_FALSE(model->isTracking());
    EXPECT_EQ(model->objectLabel(), QStringLiteral("Object: inactive"));
}

TEST(StarsPanelFormatsTest, SiderealTimeCarriesItsSecondsAndNamesAreCapitalized) {
    // Seconds are rounded and carried upward: 1.9999 h is 01:59:59.64 and becomes 02:00:00, and
    // 23.99999 h rounds up to a full day and wraps to 00:00:00. In 12.5125 h the fraction is 30.75
    // minutes, which gives 30:45.
    EXPECT_EQ(StarsPanelModel::formatLST(1.9999), QStringLiteral("LST: 02:00:00"));
    EXPECT_EQ(StarsPanelModel::formatLST(0.5), QStringLiteral("LST: 00:30:00"));
    EXPECT_EQ(StarsPanelModel::formatLST(23.99999), QStringLiteral("LST: 00:00:00"));
    EXPECT_EQ(StarsPanelModel::formatLST(12.5125), QStringLiteral("LST: 12:30:45"));
    EXPECT_EQ(StarsPanelModel::capitalize(QStringLiteral("jUPITER")), QStringLiteral("Jupiter"));
    EXPECT_EQ(StarsPanelModel::capitalize(QString()), QString());
    for (const char* yes : {"M1", "M110"}) EXPECT_TRUE(StarsPanelModel::isMessierName(QString::fromLatin1(yes))) << yes;
    // The number must lie in the catalogue's range, with a capital M and nothing after it. The
    // line endings are here because a regular expression's dollar anchor also matches before a
    // final newline, which would let such a name through.
    for (const char* no : {"M1000", "M0", "m31", "M31a", "M1\n", "M1\r\n"})
        EXPECT_FALSE(StarsPanelModel::isMessierName(QString::fromLatin1(no))) << no;
}
