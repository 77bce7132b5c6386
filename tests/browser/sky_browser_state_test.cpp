// The sky browser's windowless state over scripted catalogue, portrait and small-body services:
// loads, visible lists, navigation, preview and GoTo.

#include "sky_browser_fixture.h"

#include "astronomy/ephemeris_calculator.h"
#include "astronomy/rise_set_dso.h"
#include "astronomy/sky_list.h"
#include "catalogues/messier_catalogue.h"
#include "support/meeus_precession_case.h"

#include <chrono>
#include <cmath>

namespace {

// Scripts a small catalogue whose visibility is known in advance. At the sidereal time open() uses
// by default, M42 and M1 are up and M13 is not, and of the stars only Vega is down. A test that
// wants another answer, a held load or a failure has to change services before it calls open().
class SkyBrowserStateTest : public SkyBrowserFixture {
protected:
    void SetUp() override {
        SkyBrowserFixture::SetUp();
        services->messier.answer = std::make_shared<const QList<MessierCatalogue>>(QList<MessierCatalogue>{
            browserMessier("M42", "05h 35.4m", "-05° 27'", "Orion Nebula"),
            browserMessier("M1", "05h 34.5m", "+22° 01'", "Crab Nebula"),
            browserMessier("M13", "16h 41.7m", "+36° 28'"),
        });
        services->stars.answer = std::make_shared<const QList<BrightStar>>(QList<BrightStar>{
            browserStar(1, 18.6, 38.8, 0.03, "Vega", "3Alp Lyr"),
            browserStar(2, 5.28, 46.0, 0.08, "Capella", "13Alp Aur"),
            browserStar(3, 5.24, -8.2, 0.13, "Rigel", "19Bet Ori"),
            browserStar(4, 5.92, 7.4, 0.5, "Betelgeuse", "58Alp Ori"),
            browserStar(5, 5.6, 1.0, 7.5, nullptr, "Faint Ori"),
        });
        auto kinds = std::make_shared<StarKindCatalog>();
        // The ids point at the stars above: 3 is Rigel, 5 the faint star and 4 Betelgeuse. The
        // faint star is too dim for the bright list but still counts as a double.
        kinds->doubles = {3, 5, 99};
        kinds->variables = {4};
        services->kinds.answer = kinds;
    }

    QStringList visibleDsoIds() const {
        QStringList ids;
        for (const DsoCatalogueEntry& e : state->visibleDso()) ids << e.id();
        return ids;
    }
    // Labels use hourAngleOffset, which stays at the sidereal time of an open list, so they show
    // what the rows show and not the live hour angle.
    QStringList haLabels() const {
        QStringList labels;
        for (const DsoCatalogueEntry& e : state->visibleDso()) labels << skyListHaLabel(state->hourAngleOffset(e.ra(), e.dec()));
        return labels;
    }
};

TEST_F(SkyBrowserStateTest, MessierCountsAndListFillInWhenTheLoadArrives) {
    // A held load keeps its answer until release(), so the time in between can be checked. The
    // count is then an empty optional and not zero, which tells an unfinished load from a
    // catalogue with nothing up.
    services->messier.held = true;
    open();
    state->openCatalogueList();
    EXPECT_TRUE(state->isCatalogueLoading(DsoCatalogue::messier)) << "the row reads ...";
    EXPECT_FALSE(state->visibleDsoCount(DsoCatalogue::messier));
    services->messier.release();
    EXPECT_FALSE(state->isCatalogueLoading(DsoCatalogue::messier));
    EXPECT_EQ(state->visibleDsoCount(DsoCatalogue::messier), 2) << "M42 and M1 up, M13 not";

    // The script is reset so that the second state also meets a pending load. This time the list
    // is opened first, and the arrival alone has to fill its rows.
    services->messier = {};
    services->messier.held = true;
    services->messier.answer = std::make_shared<const QList<MessierCatalogue>>(
        QList<MessierCatalogue>{browserMessier("M42", "05h 35.4m", "-05° 27'")});
    open();
    state->openDsoList(DsoCatalogue::messier);
    EXPECT_TRUE(state->visibleDso().isEmpty());
    services->messier.release();
    EXPECT_EQ(visibleDsoIds(), QStringList{"M42"}) << "the open list fills in";
}

TEST_F(SkyBrowserStateTest, AnotherCallersMessierLoadIsReReadEvery50Ms) {
    // The service answers nothing while another caller's load runs; that load ends after two periods.
    services->messier.answer = nullptr;
    services->messierBusy = true;
    const MessierList arrived = std::make_shared<const QList<MessierCatalogue>>(
        QList<MessierCatalogue>{browserMessier("M1", "05h 34.5m", "+22° 01'")});
    // On the first sleep the hook returns early; on the second it delivers the list and clears the
    // busy flag, which ends the wait at a count of 2. It uses the local list by reference, so the
    // whole wait must run inside the test body.
    services->onSleep = [&] {
        if (services->sleeps < 2) return;
        services->messierHeld = arrived;
        services->messierBusy = false;
    };
    open();
    EXPECT_EQ(services->sleeps, 2);
    EXPECT_EQ(services->messier.calls, 1) << "no second load once the other one delivered";
    EXPECT_FALSE(state->isCatalogueLoading(DsoCatalogue::messier));
    ASSERT_EQ(state->catalogues().at(DsoCatalogue::messier).size(), 1);
}

TEST_F(SkyBrowserStateTest, ListsKeepOrderAndHourAnglesAsTheLstAdvancesAndResortOnReopen) {
    // By their places of date, M42 stands at 5.5 - 5.610 = -0.110 h and M1 at 5.5 - 5.600 = -0.100
    // h. Both round to the same label, so only the ids can show the order.
    open(5.5);
    state->openDsoList(DsoCatalogue::messier);
    const QStringList order = visibleDsoIds();
    const QStringList labels = haLabels();
    EXPECT_EQ(order, (QStringList{"M42", "M1"})) << "M42 at 5.59 h is east of M1 at 5.575 h";
    EXPECT_EQ(labels, (QStringList{"-0.1h", "-0.1h"}));

    // For M1, 23.605 - 5.600 = 18.005 h wraps to -5.995 h; for M42, 17.995 h wraps to -6.005 h.
    // The 6 h limit lies between them, so a rebuild now would drop M42, yet the open list must
    // keep both rows.
    setLst(23.605); // M1 (5.600 h of date) now just inside the eastern limit, M42 (5.610 h) beyond it
    EXPECT_EQ(visibleDsoIds(), order);
    EXPECT_EQ(haLabels(), labels) << "hour angles stay at the sidereal time the list was built at";

    // Opening the catalogue again is what takes up the new sidereal time. M1 alone remains, and
    // its -5.995 h is shown rounded.
    state->openCatalogueList();
    state->openDsoList(DsoCatalogue::messier);
    EXPECT_EQ(visibleDsoIds(), QStringList{"M1"});
    EXPECT_EQ(haLabels(), QStringList{"-6.0h"});
}

TEST_F(SkyBrowserStateTest, StarListsByKindAndConstellationCentres) {
    open();
    state->openStarKindList();
    EXPECT_EQ(state->visibleStarKindCount(SkyBrowserStarKind::bright), 3) << "Vega is down, the faint star too faint";
    EXPECT_EQ(state->visibleStarKindCount(SkyBrowserStarKind::doubles), 2) << "id 99 has no star";
    EXPECT_EQ(state->visibleStarKindCount(SkyBrowserStarKind::variables), 1);
    state->openStarsList(SkyBrowserStarKind::doubles);
    ASSERT_EQ(state->visibleStars().size(), 2);
    EXPECT_EQ(state->visibleStars()[0].starId(), 5) << "the faint star (5.6 h) stands east of Rigel (5.24 h)";

    QStringList centres;
    for (const auto& c : state->constellationCentres()) centres << c.name;
    // Centres come in order of name. Lyra is among them although Vega is down, so they do not
    // depend on what is up.
    EXPECT_EQ(centres, (QStringList{"Auriga", "Lyra", "Orion"}));
    // The centre is the place of the brightest star and not an average: magnitude 0.13 beats 0.5,
    // so Orion stands at Rigel's 5.24 h and not at Betelgeuse's 5.92 h.
    EXPECT_EQ(state->constellationCentre("Orion")->ra, 5.24) << "Rigel outshines Betelgeuse";
}

TEST_F(SkyBrowserStateTest, AStarKindFileThatFailsLeavesOnlyTheBrightList) {
    // The null answer plays the failed file. The bright list needs no kinds and keeps its three
    // rows, and loading still has to end or the spinner would run on.
    services->kinds.answer = nullptr;
    open();
    state->openStarKindList();
    EXPECT_EQ(state->visibleStarKindCount(SkyBrowserStarKind::bright), 3);
    EXPECT_EQ(state->visibleStarKindCount(SkyBrowserStarKind::doubles), 0);
    EXPECT_FALSE(state->loadingStars());
}

TEST_F(SkyBrowserStateTest, LoadsEndingAfterThePanelWentAwayChangeNothing) {
    services->messier.held = services->stars.held = services->catalogueLoad.held = true;
    open();
    // The state is destroyed with three loads pending, so each release delivers to a receiver that
    // has gone. An answer must notice this before it touches the state. The kinds are asked for
    // only after the stars arrive, which is why their call count shows how far the star answer
    // got.
    state.reset();
    services->messier.release();
    services->stars.release();
    services->catalogueLoad.release();
    EXPECT_EQ(services->kinds.calls, 0) << "the star load stopped at once";
}

TEST_F(SkyBrowserStateTest, DetailsReturnToTheScreenTheyCameFromWithItsRows) {
    open();
    state->openDsoList(DsoCatalogue::messier);
    state->setScrollOffset("home_dso_list_messier", 120);
    const QStringList rows = visibleDsoIds();
    state->selectDso(state->visibleDso()[1]);
    EXPECT_EQ(state->screen(), SkyBrowserScreen::dsoDetail);
    ASSERT_TRUE(state->selectedObjectRaDec());
    EXPECT_TRUE(state->detailEvents());
    // Going back restores the screen, its rows and its scroll offset together, but drops the
    // selection and its events, which belong to the detail alone.
    state->backFromDetail();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::dsoList);
    EXPECT_EQ(visibleDsoIds(), rows);
    EXPECT_EQ(state->scrollOffset("home_dso_list_messier"), 120);
    EXPECT_FALSE(state->selectedDso());
    EXPECT_FALSE(state->detailEvents());

    state->backToSelection();
    state->openSearch();
    state->setSearchText("m42");
    ASSERT_TRUE(testing_support::waitUntil([&] { return !state->searchResults().isEmpty(); }))
        << "the results come once the texts are prepared on a worker";
    const int results = int(state->searchResults().size());
    state->openResult(state->searchResults()[0]);
    EXPECT_EQ(state->selectedDso()->id(), "M42");
    state->backFromDetail();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::search);
    EXPECT_EQ(state->searchText(), "m42");
    EXPECT_EQ(state->searchResults().size(), results);
}

TEST_F(SkyBrowserStateTest, ThePreviewIsSetBySelectionsAndClearedByOpenersAndBacks) {
    open();
    state->openStarKindList();
    state->openStarsList(SkyBrowserStarKind::bright);
    state->selectStar(state->visibleStars()[0]);
    state->backFromDetail();
    state->openConstellationList();
    state->openConstellationDetail("Orion");
    state->backFromDetail();
    state->openConstellationDetail("Andromeda"); // no centre among these stars
    state->backToSelection();
    state->openManualCoord();
    state->setManualText("05:34:32", "+22 00 52");
    state->applyManualCoord();
    // In order: the kind list and the star list clear, the star sets its place, its back and the
    // constellation list clear, Orion sets its centre and its back clears. Andromeda has no
    // position, so opening it clears too, as do the return to the selection and the manual page.
    // The typed position comes last, at 5 + 34/60 + 32/3600, about 5.5756 h. Neither open() nor
    // setManualText adds an entry.
    EXPECT_EQ(previews, (QStringList{"clear", "clear", "Betelgeuse 5.92", "clear", "clear", "Orion 5.24", "clear", "clear",
                                     "clear", "clear", QStringLiteral("Manual ") + QString::number(*state->manualRa())}));
}

TEST_F(SkyBrowserStateTest, AConstellationWithoutCentreOrStarsHasNoPosition) {
    open();
    state->openConstellationDetail("Andromeda");
    EXPECT_EQ(state->screen(), SkyBrowserScreen::constellationDetail);
    EXPECT_FALSE(state->selectedObjectRaDec()) << "the header keeps latitude and longitude";
    EXPECT_FALSE(state->detailEvents());
    state->openConstellationDetail("Orion");
    // These stars come brightest first, Rigel at 0.13 before Betelgeuse at 0.5, whereas the
    // visible lists run from east to west.
    EXPECT_EQ(state->constellationStars().size(), 2);
    EXPECT_EQ(state->constellationStars()[0].properName(), "Rigel");
}

TEST_F(SkyBrowserStateTest, PortraitAnswersApplyOnlyToTheSameSelection) {
    open();
    state->openStarsList(SkyBrowserStarKind::bright);
    const BrightStar first = state->visibleStars()[0];
    const BrightStar second = state->visibleStars()[1];
    const QString firstUrl = "https://img/" + first.displayName() + ".jpg";
    const QString secondUrl = "https://img/" + second.displayName() + ".jpg";
    // The first star's lookup stays pending while the second star's is answered at once. The late
    // answer has to be checked against the current selection, or the second star would get the
    // first one's picture.
    services->starPortraitLoad.held = true;
    state->selectStar(first);
    EXPECT_TRUE(state->loadingStarPortrait());
    state->backFromDetail();
    services->starPortraitLoad.held = false;
    state->selectStar(second);
    EXPECT_EQ(state->starPortraitUrl(), secondUrl);
    services->starPortraitLoad.release();
    EXPECT_EQ(state->starPortraitUrl(), secondUrl) << "the first star's late answer is dropped";

    // Here the selection leaves the star and comes back to it before the answer arrives. What
    // counts is which star is selected and not which visit asked, so the answer is still good.
    services->starPortraitLoad.held = true;
    state->backFromDetail();
    state->selectStar(first);
    state->backFromDetail();
    state->selectStar(first);
    services->starPortraitLoad.release();
    EXPECT_EQ(state->starPortraitUrl(), firstUrl) << "the earlier lookup of the same star applies";
    EXPECT_FALSE(state->loadingStarPortrait());

    services->dsoPortraitLoad.error = std::make_exception_ptr(std::runtime_error("offline"));
    state->backToSelection();
    state->openDsoList(DsoCatalogue::messier);
    state->selectDso(state->visibleDso()[0]);
    EXPECT_FALSE(state->loadingDsoPortrait()) << "a failed lookup only ends the spinner";
    EXPECT_FALSE(state->dsoPortraitUrl());
}

TEST_F(SkyBrowserStateTest, EveryGotoGoesToTheRoadWhichAnswersForIt) {
    open();
    // starsOfKind is not limited to what is up: its first entry is Vega, which the visible list
    // leaves out at this sidereal time.
    state->gotoStar(state->starsOfKind(SkyBrowserStarKind::bright)[0]);
    const DsoCatalogueEntry sizeless = browserEntry(DsoCatalogue::caldwell, "C 14", 2.3, 57.1, std::nullopt, "Open cluster");
    state->gotoDso(sizeless);
    state->gotoDso(sizeless);
    ASSERT_EQ(services->published.size(), 3) << "a second GoTo of the same object is a second request";
    const GotoRequest& star = services->published[0];
    EXPECT_EQ(star.name, "Vega");
    EXPECT_TRUE(star.isStar);
    EXPECT_EQ(star.ra, 18.6);
    EXPECT_FALSE(star.type || star.size || star.ephemeris);
    const GotoRequest& dso = services->published[1];
    EXPECT_EQ(dso.name, "C 14");
    EXPECT_FALSE(dso.isStar);
    EXPECT_EQ(dso.type, sizeless.typeCode());
    // The entry was built without a size, and the request carries 5.0 in its place. A star's
    // request leaves the field empty instead.
    EXPECT_EQ(dso.size, 5.0);
    EXPECT_EQ(state->lastGotoOutcome(), GotoOutcome::begun());

    // The road checks control and says why it refuses; the browser keeps the answer and stays put.
    services->road.outcome = GotoOutcome::refusedFor(GotoRefusal::control);
    state->gotoStar(state->starsOfKind(SkyBrowserStarKind::bright)[0]);
    // A refused request still reaches the road, so the count grows to 4. The browser learns of the
    // refusal from the answer and does not decide it beforehand.
    EXPECT_EQ(services->published.size(), 4);
    EXPECT_EQ(state->lastGotoOutcome(), GotoOutcome::refusedFor(GotoRefusal::control));
    EXPECT_EQ(state->screen(), SkyBrowserScreen::selection);
}

TEST_F(SkyBrowserStateTest, TheSearchAsksForTheNgcIcIndexOnceAndRerunsWhenItArrives) {
    services->ngcIc.held = true;
    services->ngcIc.answer = std::make_shared<const QList<DsoCatalogueEntry>>(
        QList<DsoCatalogueEntry>{browserEntry(DsoCatalogue::ngc, "NGC 7000", 20.98, 44.3, "North America Nebula")});
    open();
    state->openSearch();
    state->setSearchText("7000");
    EXPECT_TRUE(state->searchResults().isEmpty());
    EXPECT_TRUE(state->anyCatalogueLoading()) << "the spinner shows while the index loads";
    state->backToSelection();
    state->openSearch();
    EXPECT_EQ(services->calls.filter("loadNgcIc").size(), 1) << "one request while it runs";
    state->setSearchText("7000");
    // The text was set before the index arrived, so the arrival alone has to run the search again.
    // The results come from a worker, hence the wait.
    services->ngcIc.release();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !state->searchResults().isEmpty(); }));
    ASSERT_EQ(state->searchResults().size(), 1);
    EXPECT_FALSE(state->anyCatalogueLoading());
    EXPECT_EQ(state->searchResults()[0].title, "NGC 7000  ·  North America Nebula");
    EXPECT_EQ(state->searchResults()[0].score, 100);
    state->backToSelection();
    state->openSearch();
    EXPECT_EQ(services->calls.filter("loadNgcIc").size(), 1) << "a built index is not asked for again";
}

// Typed positions.

TEST_F(SkyBrowserStateTest, TypedCoordinatesOpenTheirDetailAndGoToByName) {
    open();
    state->openManualCoord();
    // Each field is broken once: abc is no right ascension, and +95 lies past the pole at 90
    // degrees. Either one keeps the page open.
    state->setManualText("abc", "+22 00 52");
    state->applyManualCoord();
    EXPECT_EQ(state->manualError(), SkyBrowserState::kManualCoordError);
    EXPECT_EQ(state->screen(), SkyBrowserScreen::manualCoord);
    state->setManualText("05:34:32", "+95");
    state->applyManualCoord();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::manualCoord);

    state->setManualText("05:34:32", "+22 00 52");
    state->applyManualCoord();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::manualCoordDetail);
    EXPECT_FALSE(state->manualError());
    state->gotoManual();
    ASSERT_EQ(services->published.size(), 1);
    // The declination is formatted anew for the name: +22 00 52 loses its plus and gains the
    // degree, minute and second marks.
    EXPECT_EQ(services->published[0].name, "Manual 05:34:32 22° 00' 52\"");
    EXPECT_EQ(services->published[0].type, "manual");
    EXPECT_FALSE(services->published[0].size);
    state->backFromDetail();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::manualCoord);
    EXPECT_EQ(state->raText(), "05:34:32") << "the fields keep their text";
}

} // namespace

namespace {

// Meeus, Astronomical Algorithms, example 21.b: θ Persei from J2000.0 to 2028 November 13.19 TD,
// α 2h46m11.331s, δ +49°20′54.54″ with its proper motion; without it (0.988 s and −2.58″ over the
// 28.86 years) the precession alone gives α 2h46m10.343s, δ +49°20′57.12″. Tolerances: 0.001° in
// altitude and azimuth (the example's rounding and the ΔT of the date, well under that); the
// catalogue place unprecessed stands some 0.3° off, which is what the browser showed.
class SkyBrowserPrecessionTest : public SkyBrowserFixture {
protected:
    static constexpr double kJ2000Ra = MeeusThetaPersei::j2000Ra, kJ2000Dec = MeeusThetaPersei::j2000Dec;
    static constexpr double kOfDateRa = MeeusThetaPersei::ofDateRa, kOfDateDec = MeeusThetaPersei::ofDateDec;
    // Only the instant is replaced, so the sidereal time need not agree with the date. A test can
    // turn the sky while the precession stays the same.
    SkyBrowserInputs meeusInputs(double lst) {
        SkyBrowserInputs in = inputs(lst);
        in.time = MeeusThetaPersei::time();
        return in;
    }
};

} // namespace

TEST_F(SkyBrowserPrecessionTest, CatalogueObjectsAreSeenAtTheirPlaceOfDateAndSentAsCatalogued) {
    services->stars.answer = std::make_shared<const QList<BrightStar>>(
        QList<BrightStar>{browserStar(1, kJ2000Ra, kJ2000Dec, 4.1, nullptr, "13The Per")});
    state = std::make_unique<SkyBrowserState>(services, meeusInputs(3.0));
    state->start();
    // With the star near 2.77 h of date, these sidereal times give hour angles of about -2.27,
    // 0.23, 6.23 and -6.77 h, on both sides of the meridian, close to it and far from it.
    for (double lst : {0.5, 3.0, 9.0, 20.0}) {
        state->setInputs(meeusInputs(lst));
        SCOPED_TRACE(testing::Message() << "LST " << lst);
        const Horizontal expected = EphemerisCalculator::calculateAltAz(kOfDateRa, kOfDateDec, lst, 47.0);
        const Horizontal seen = state->liveAltAz(kJ2000Ra, kJ2000Dec);
        EXPECT_NEAR(seen.altDeg, expected.altDeg, 0.001);
        // Azimuth grows sensitive near the zenith, so its tolerance is divided by the cosine of
        // the altitude. At LST 3.0 the star is nearly 87° up and the allowance becomes about
        // 0.017°.
        EXPECT_NEAR(seen.azDeg, expected.azDeg, 0.001 / std::cos(expected.altDeg * M_PI / 180));
        const Horizontal unprecessed = EphemerisCalculator::calculateAltAz(kJ2000Ra, kJ2000Dec, lst, 47.0);
        EXPECT_GT(std::hypot(unprecessed.altDeg - expected.altDeg, unprecessed.azDeg - expected.azDeg), 0.1);
        // Hour angles are in hours and one hour is 15°, so the 0.001° tolerance is divided by 15.
        EXPECT_NEAR(state->hourAngleOffset(kJ2000Ra, kJ2000Dec), reducedHourAngle(lst, kOfDateRa), 0.001 / 15);
    }
    // Rise, transit and set of the detail come from the place of date; GoTo sends the catalogue's.
    const BrightStar star = browserStar(1, kJ2000Ra, kJ2000Dec, 4.1, nullptr, "13The Per");
    state->selectStar(star);
    ASSERT_TRUE(state->detailEvents());
    // The site, 47.0 and 8.5, has to match the one in the fixture's inputs. The 20.0 has no effect
    // here, since only the instant is read.
    const DSOEvents expected = RiseSetDSO::calculateDSOEvents(meeusInputs(20.0).time, kOfDateRa, kOfDateDec, 47.0, 8.5);
    ASSERT_TRUE(expected.transit && state->detailEvents()->transit);
    EXPECT_LE(std::chrono::abs(*state->detailEvents()->transit - *expected.transit), std::chrono::seconds(1));
    state->gotoStar(star);
    ASSERT_EQ(services->published.size(), 1);
    // The comparison is exact, because the catalogue's numbers must pass through without being
    // precessed or rounded.
    EXPECT_EQ(services->published[0].ra, kJ2000Ra);
    EXPECT_EQ(services->published[0].dec, kJ2000Dec);
}
