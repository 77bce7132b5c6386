// The sky browser's asteroid, comet and PGC screens over a scripted small-body service and account.

#include "sky_browser_fixture.h"

namespace {

// The kind matters beyond display: "asteroid" and "comet" are passed on as the GoTo's type, while
// "pgc" becomes "G" and asks for no ephemeris.
SmallBody browserSmallBody(const char* id, const char* name, const char* kind, double ra, double dec) {
    SmallBody b;
    b.id = QString::fromUtf8(id);
    b.name = QString::fromUtf8(name);
    b.kind = QString::fromUtf8(kind);
    b.raHours = ra;
    b.decDeg = dec;
    return b;
}

// Two samples one step apart, with times in whole seconds since the epoch. The declination runs
// from 10° to 11° while the right ascension goes from ra0 to ra1, so the place half an hour in is
// the mean of the two. The step has to match the spacing of the samples.
SmallBodyEphemeris browserTrack(const DateTime& at, double ra0, double ra1) {
    SmallBodyEphemeris e;
    e.name = QStringLiteral("track");
    e.t0 = at.millisecondsSinceEpoch() / 1000;
    e.stepSec = 3600;
    e.samples = {{e.t0, ra0, 10.0}, {e.t0 + 3600, ra1, 11.0}};
    return e;
}

class SkyBrowserSmallBodyTest : public SkyBrowserFixture {};

TEST_F(SkyBrowserSmallBodyTest, SignedOutTextsAskForNothing) {
    open();
    // The refusal comes before the service is asked, so no loading state is left behind.
    state->openAsteroidList();
    EXPECT_FALSE(state->loadingSmallBodies());
    EXPECT_EQ(state->smallBodyError(), "Sign in to load asteroids and comets");
    state->openSmallBodySearch();
    struct Row {
        const char* query;
        std::optional<QString> message;
    };
    // Input too short to search gives no message. A catalogue prefix without a number asks for the
    // number, even though nobody is signed in. The nine-digit number gets the general sign-in
    // text, unlike "PGC 99" in the next test, which gets the PGC one.
    const Row rows[] = {
        {"C", std::nullopt},
        {"  ", std::nullopt},
        {"pgc", QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\"")},
        {"LEDA", QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\"")},
        {"pgc #", QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\"")},
        {"Ceres", QStringLiteral("Sign in to search asteroids, comets, and PGC")},
        {"PGC 123456789", QStringLiteral("Sign in to search asteroids, comets, and PGC")},
    };
    for (const Row& row : rows) {
        state->setSmallBodySearchText(QString::fromUtf8(row.query));
        state->runSmallBodySearch();
        EXPECT_EQ(state->smallBodySearchMessage(), row.message) << row.query;
        EXPECT_FALSE(state->smallBodySearching()) << row.query;
    }
    EXPECT_TRUE(services->calls.filter("search").isEmpty());
    // The filter matches substrings, so this also covers the loadNgcIc call: neither opening the
    // browser nor these screens asked for the index.
    EXPECT_TRUE(services->calls.filter("load").isEmpty());
}

TEST_F(SkyBrowserSmallBodyTest, ALocalPgcGalaxyNeedsNoAccount) {
    SmallBody pgc = browserSmallBody("PGC 2557", "Andromeda Galaxy", "pgc", 0.712, 41.27);
    services->localPgc.answer = pgc;
    open();
    state->openSmallBodySearch();
    // Both spellings must reach the lookup as 2557: the LEDA prefix, the hyphen and the leading
    // zeros are all dropped.
    for (const char* query : {"PGC 2557", "LEDA-0002557"}) {
        state->setSmallBodySearchText(QString::fromUtf8(query));
        state->runSmallBodySearch();
        ASSERT_EQ(state->smallBodySearchResults().size(), 1) << query;
        EXPECT_TRUE(state->smallBodySearched());
    }
    EXPECT_EQ(services->calls.filter("lookupLocalPgc"), (QStringList{"lookupLocalPgc 2557", "lookupLocalPgc 2557"}));
    state->selectSmallBody(state->smallBodySearchResults()[0]);
    EXPECT_TRUE(services->calls.filter("ephemeris").isEmpty()) << "a galaxy has no track";
    state->gotoSmallBody(*state->selectedSmallBody());
    ASSERT_EQ(services->published.size(), 1);
    // A galaxy goes out under its id, not its name "Andromeda Galaxy". The test never set a size,
    // so the 5.0 is a value filled in for it.
    EXPECT_EQ(services->published[0].name, "PGC 2557");
    EXPECT_EQ(services->published[0].type, "G");
    EXPECT_EQ(services->published[0].size, 5.0);
    EXPECT_FALSE(services->published[0].ephemeris);
    // Going back must return to the search with its results intact, not to an empty field.
    state->backFromDetail();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::smallBodySearch);
    EXPECT_EQ(state->smallBodySearchResults().size(), 1);

    // With no local match the search would have to go online, and there the missing account stops
    // it.
    services->localPgc.answer = std::nullopt;
    state->setSmallBodySearchText("PGC 99");
    state->runSmallBodySearch();
    EXPECT_EQ(state->smallBodySearchMessage(), "Sign in to search PGC galaxies online");
}

TEST_F(SkyBrowserSmallBodyTest, AsteroidAndCometGoToCarryTheirEphemeris) {
    services->signedIn = true;
    open();
    const DateTime now = state->inputs().time;
    struct Row {
        const char* kind;
        bool comets;
    };
    for (const Row& row : {Row{"asteroid", false}, Row{"comet", true}}) {
        // Both kinds run over the same services, so the request from the first round has to go
        // before the count is checked again.
        services->published.clear();
        const SmallBody body = browserSmallBody("1P", "1P/Halley", row.kind, 6.0, 5.0);
        (row.comets ? services->comets : services->asteroids).answer = {body};
        // The track begins at the browser's present time, so its first sample, 6.5 h, replaces the
        // listed 6.0 h as soon as the body is selected.
        services->ephemeris.answer = browserTrack(now, 6.5, 6.6);
        row.comets ? state->openCometList() : state->openAsteroidList();
        ASSERT_EQ(state->smallBodies().size(), 1) << row.kind;
        EXPECT_EQ(state->cacheLst(), 5.5);
        previews.clear();
        state->selectSmallBody(state->smallBodies()[0]);
        ASSERT_TRUE(state->smallBodyEphemeris()) << row.kind;
        EXPECT_EQ(state->selectedSmallBody()->raHours, 6.5) << "moved to the track's place now";
        EXPECT_EQ(state->selectedObjectRaDec()->ra, 6.5);
        EXPECT_EQ(previews.last(), "1P/Halley 6.5");
        state->gotoSmallBody(*state->selectedSmallBody());
        ASSERT_EQ(services->published.size(), 1);
        const GotoRequest& request = services->published[0];
        EXPECT_EQ(request.name, "1P/Halley");
        EXPECT_EQ(request.type, row.kind);
        EXPECT_EQ(request.ra, 6.5);
        ASSERT_TRUE(request.ephemeris) << "the pane sends the track before the GoTo";
        EXPECT_EQ(request.ephemeris->samples.size(), 2);
        EXPECT_FALSE(request.size);

        // Half an hour later the body and the preview move along; the rise and set stay.
        const std::optional<DSOEvents> events = state->detailEvents();
        SkyBrowserInputs later = inputs();
        // 1800 s is half of the 3600 s step, so the right ascension is 6.5 + 0.5 × 0.1 = 6.55 h.
        // Interpolation is not exact in doubles, hence the tolerance below.
        later.time = DateTime::fromMillisecondsSinceEpoch(now.millisecondsSinceEpoch() + 1800 * 1000, true);
        state->setInputs(later);
        EXPECT_NEAR(state->selectedSmallBody()->raHours, 6.55, 1e-9);
        // Formatted by the same call as the recorder, so rounding cannot make the texts differ.
        EXPECT_EQ(previews.last(), "1P/Halley " + QString::number(state->selectedSmallBody()->raHours));
        EXPECT_EQ(state->detailEvents()->rise, events->rise);
        // Puts the time back, so that the next kind's track starts at the present again.
        state->setInputs(inputs());
        state->backFromDetail();
    }
}

TEST_F(SkyBrowserSmallBodyTest, AFailedEphemerisLeavesTheListedPosition) {
    services->signedIn = true;
    services->asteroids.answer = {browserSmallBody("433", "(433) Eros", "asteroid", 6.0, 5.0)};
    // The error is thrown in place of an answer. The selection must survive it, and the GoTo still
    // goes out, with the listed 6.0 h and no track.
    services->ephemeris.error = std::make_exception_ptr(AccountException("network", "down"));
    open();
    state->openAsteroidList();
    state->selectSmallBody(state->smallBodies()[0]);
    state->gotoSmallBody(*state->selectedSmallBody());
    ASSERT_EQ(services->published.size(), 1);
    EXPECT_EQ(services->published[0].ra, 6.0);
    EXPECT_FALSE(services->published[0].ephemeris);
}

TEST_F(SkyBrowserSmallBodyTest, ListsSortEastToWestAndDropAnswersOfAnotherScreen) {
    services->signedIn = true;
    // Keeps the asteroid answer back until the comet list is open, so that it arrives for a screen
    // already left.
    services->asteroids.held = true;
    services->asteroids.answer = {browserSmallBody("1", "Ceres", "asteroid", 5.0, 0)};
    // At sidereal time 5.5 h, an object at 7.0 h is 1.5 h east of the meridian and one at 4.0 h is
    // 1.5 h west. The list is given out of order, so the sort has to do the work.
    services->comets.answer = {browserSmallBody("a", "West", "comet", 4.0, 0), browserSmallBody("b", "East", "comet", 7.0, 0),
                               browserSmallBody("c", "Meridian", "comet", 5.5, 0)};
    open();
    state->openAsteroidList();
    EXPECT_TRUE(state->loadingSmallBodies());
    state->openCometList();
    services->asteroids.release();
    EXPECT_EQ(state->screen(), SkyBrowserScreen::cometList);
    QStringList names;
    for (const SmallBody& b : state->smallBodies()) names << b.name;
    EXPECT_EQ(names, (QStringList{"East", "Meridian", "West"})) << "the asteroid answer was dropped";

    // An account error carries a text meant for the user, which is shown as it is; another
    // exception, such as "socket", is replaced by a fixed sentence. Opening the list again asks
    // the service anew.
    services->comets.error = std::make_exception_ptr(AccountException("not_found", "Server says no"));
    state->openCometList();
    EXPECT_EQ(state->smallBodyError(), "Server says no");
    services->comets.error = std::make_exception_ptr(std::runtime_error("socket"));
    state->openCometList();
    EXPECT_EQ(state->smallBodyError(), QString::fromUtf8("Could not load the list — check the internet"));
}

TEST_F(SkyBrowserSmallBodyTest, EditingTheQueryEndsTheSpinnerAndDropsTheOldAnswer) {
    services->signedIn = true;
    services->search.held = true;
    services->search.answer = browserSmallBody("1", "Ceres", "asteroid", 5.0, 0);
    open();
    state->openSmallBodySearch();
    state->setSmallBodySearchText("Ceres");
    state->runSmallBodySearch();
    EXPECT_TRUE(state->smallBodySearching());
    // Changing the text gives up the running search at once, without waiting for its answer.
    state->setSmallBodySearchText("Cere");
    EXPECT_FALSE(state->smallBodySearching());
    services->search.release();
    EXPECT_TRUE(state->smallBodySearchResults().isEmpty()) << "the answer to Ceres no longer matches the field";
    // The browser must not count as having searched, or the empty list would read as "nothing
    // found" for a query never sent.
    EXPECT_FALSE(state->smallBodySearched());

    // The field still holds "Cere", so these runs send that query. Errors are told apart as in the
    // lists: the account's own text, or a fixed one.
    services->search.held = false;
    services->search.error = std::make_exception_ptr(AccountException("not_found", "No asteroid or comet matches that name"));
    state->runSmallBodySearch();
    EXPECT_EQ(state->smallBodySearchMessage(), "No asteroid or comet matches that name");
    services->search.error = std::make_exception_ptr(std::runtime_error("socket"));
    state->runSmallBodySearch();
    EXPECT_EQ(state->smallBodySearchMessage(), QString::fromUtf8("Search failed — check the internet"));
}

} // namespace
