/*
 * Checks the connect screen's controller step by step against fake services and a hand-driven
 * clock. make() builds the controller, publish() feeds it an online list, clock.advance() runs its
 * timers, and the fake's calls and the debug log show what it did. The server list starts with six
 * placeholders, indexes 0 to 5; listed telescopes are bound to them by name or appended from index
 * 6. Delays that recur are 800 ms before an automatic connection, 500 ms before the calendar and
 * 10000 ms before a retry. Preferences outlive a controller, so a saved selection carries over to
 * the next one.
 */
#include "platform/preferences.h"
#include "support/connect_state_fixture.h"

namespace {

QStringList names(const ConnectScreenState& state) {
    QStringList result;
    for (const ServerEntryPtr& entry : state.servers())
        result << entry->name;
    return result;
}

// --- The online-list merge --------------------------------------------------------------------

TEST_F(ConnectStateTest, MergeBindsByNameKeyThenByRelayIdAndAppendsTheRest) {
    ConnectScreenState& s = make(false);
    // Setups a and b both reduce to the key ramenridge. The first takes placeholder 1; the second
    // finds it bound and is appended at index 6. Setup c matches no placeholder and follows at 7.
    publish({onlineSetup("a", "ramen-RIDGE!", true, false, 46.5, 7.25), onlineSetup("b", "Ramen Ridge"),
             onlineSetup("c", "Élan Dome", false)});
    EXPECT_EQ(names(s).mid(6), (QStringList{"Ramen Ridge", "Élan Dome"}));
    const ServerEntryPtr ramen = s.servers()[1];
    EXPECT_EQ(ramen->address, "relay:a");
    EXPECT_EQ(ramen->siteLat, 46.5);
    EXPECT_FALSE(ramen->relayAdded);
    EXPECT_TRUE(s.servers()[6]->relayAdded);
    EXPECT_EQ(s.servers()[6]->address, "relay:b");

    // Renamed on the server: the entries are found by relay id and keep their places and identity.
    publish({onlineSetup("a", "Other name"), onlineSetup("b", "Ramen Ridge", false),
             onlineSetup("c", "Élan Dome", true, true)});
    EXPECT_EQ(s.servers().size(), 8);
    EXPECT_EQ(s.servers()[1], ramen);
    // The placeholder keeps its own name although setup a is now called Other name, while the site
    // follows the list and is cleared, because this time a brings none.
    EXPECT_EQ(ramen->name, "Ramen Ridge");
    EXPECT_FALSE(ramen->siteLat.has_value());
    EXPECT_FALSE(s.servers()[6]->online);

    // Only plain ASCII letters and digits survive, in lower case: É is dropped rather than turned
    // into e, and so are the hyphen and the space.
    EXPECT_EQ(ConnectScreenState::nameKey("Élan-Dome 2"), "landome2");
}

TEST_F(ConnectStateTest, StaleEntriesAreUnboundOrRemovedAndTheSelectionFollowsItsEntry) {
    ConnectScreenState& s = make(false);
    publish({onlineSetup("p", "Cube Station"), onlineSetup("x", "Extra 1"), onlineSetup("y", "Extra 2"),
             onlineSetup("z", "Extra 3")});
    // Six placeholders plus three additions. Setup p adds nothing, since it is bound to
    // placeholder 2, so Extra 3 ends up at index 8.
    ASSERT_EQ(s.servers().size(), 9);
    const ServerEntryPtr extra3 = s.servers()[8];
    selectIndex(8);

    // Nothing listed any more: the placeholder is unbound, unlisted added entries go, the selected
    // one stays offline with its address, and the selection moves with it.
    publish({});
    EXPECT_EQ(names(s), (QStringList{"Pellor", "Ramen Ridge", "Cube Station", "Loop Dome", "Rocket Field", "Soft Focus",
                                     "Extra 3"}));
    const ServerEntryPtr cube = s.servers()[2];
    EXPECT_TRUE(cube->address.isEmpty());
    EXPECT_FALSE(cube->relay.has_value());
    EXPECT_FALSE(cube->online);
    EXPECT_EQ(s.selectedEntry(), extra3);
    // Extra 1 and Extra 2 stood before it and were removed, so 8 becomes 6. Keeping the number 8
    // would point past the end of a list of seven.
    EXPECT_EQ(s.selectedServerIndex(), 6);
    EXPECT_EQ(extra3->address, "relay:z");
    EXPECT_FALSE(extra3->online);
    // An address alone does not make an entry reachable; it must also be online.
    EXPECT_FALSE(s.isReachable(*extra3));
}

TEST_F(ConnectStateTest, SuspendedTelescopeIsReachableOnlyForAnAdministrator) {
    ConnectScreenState& s = make(false);
    // The last two flags are online and suspended, so this telescope is up but closed to an
    // ordinary account.
    publish({onlineSetup("a", "Pellor", true, true)});
    EXPECT_FALSE(s.isReachable(*s.servers()[0]));
    services->admin = true;
    EXPECT_TRUE(s.isReachable(*s.servers()[0]));
    EXPECT_FALSE(s.isReachable(*s.servers()[1])); // an unbound placeholder never is
}

TEST_F(ConnectStateTest, SelectedEntryBecomingReachableConnectsOnceAfterTheDelay) {
    ConnectScreenState& s = make();
    ASSERT_EQ(s.selectedServerIndex(), ConnectScreenState::kInitialSelection);
    publish({onlineSetup("r", "Rocket Field", false)});
    ASSERT_EQ(s.selectedServerName(), "Rocket Field");
    clock.advance(1000);
    EXPECT_EQ(connects(), 0); // bound but offline

    // Going from offline to reachable starts the 800 ms delay. It counts from this refresh and not
    // from the time the entry was selected, which is more than 1000 ms ago.
    publish({onlineSetup("r", "Rocket Field")});
    clock.advance(799);
    EXPECT_EQ(connects(), 0);
    clock.advance(1);
    // The trailing space in the filter matters: without it the disconnect calls would match too.
    EXPECT_EQ(services->calls.filter("connect "), QStringList{"connect relay:r"});
    EXPECT_TRUE(s.isConnected());

    // Already reachable: a further refresh schedules nothing.
    publish({onlineSetup("r", "Rocket Field")});
    clock.advance(2000);
    EXPECT_EQ(connects(), 1);
}

TEST_F(ConnectStateTest, TwoRefreshTriggersAtOnceMakeOneRequest) {
    // An unfinished Completion in listGate holds the list request open, so the later triggers
    // arrive while one is still running.
    services->listGate = Completion<std::monostate>();
    ConnectScreenState& s = make(); // the start-up refresh is held
    EXPECT_TRUE(s.isRefreshingOnline());
    Q_EMIT services->accountsChanged();
    clock.advance(ConnectScreenState::kRefreshIntervalMs);
    EXPECT_EQ(services->listRequests, 1);

    services->setups = {onlineSetup("s", "Soft Focus")};
    // The gate is copied and taken out of the fake before it is completed. The held request then
    // goes on, and the next refresh finds no gate and runs straight through.
    Completion<std::monostate> gate = *services->listGate;
    services->listGate.reset();
    gate.complete({});
    EXPECT_FALSE(s.isRefreshingOnline());
    EXPECT_EQ(s.servers()[5]->address, "relay:s");

    // A failed refresh must not be taken for an empty list, which would unbind the placeholders.
    // The error is logged and the entries stay.
    services->setupsError = QStringLiteral("Account server error (500) - try again later");
    clock.advance(ConnectScreenState::kRefreshIntervalMs);
    EXPECT_EQ(services->listRequests, 2);
    EXPECT_EQ(loggedLines("Online telescopes not refreshed: "),
              QStringList{"Online telescopes not refreshed: Account server error (500) - try again later"});
    EXPECT_EQ(s.servers()[5]->address, "relay:s"); // kept as it was
}

TEST_F(ConnectStateTest, RestoresTheSavedSelectionOrTheLegacyHostsEntry) {
    Preferences::instance().setInt("selected_server_index", 2);
    EXPECT_EQ(make().selectedServerIndex(), 2);
    EXPECT_EQ(loggedLines("Loaded vordale server connection settings").size(), 1);

    state.reset();
    // Placeholders end at index 5 and no telescope is listed, so there is nothing at 6 and the
    // initial selection is used instead.
    Preferences::instance().setInt("selected_server_index", 6); // beyond the placeholders
    EXPECT_EQ(make().selectedServerIndex(), ConnectScreenState::kInitialSelection);
}

TEST_F(ConnectStateTest, ASavedOnlineTelescopeAfterThePlaceholdersIsSelectedOnceListed) {
    // The account server's second telescope, chosen in an earlier session.
    Preferences::instance().setInt("selected_server_index", 7);
    // Neither name matches a placeholder, so they are appended at 6 and 7, and the saved 7 means
    // Backyard. The index has no entry until the list has arrived.
    services->setups = {onlineSetup("a", "Élan Dome"), onlineSetup("b", "Backyard")};
    ConnectScreenState& s = make();
    EXPECT_EQ(s.selectedServerName(), "Backyard");
    clock.advance(ConnectScreenState::kAutoConnectDelayMs);
    EXPECT_EQ(services->calls.filter("connect "), QStringList{"connect relay:b"});

    // The saved position applies to the first list only: a later refresh keeps the user's choice.
    s.selectPreviousServer();
    EXPECT_EQ(s.selectedServerName(), "Élan Dome");
    clock.advance(ConnectScreenState::kRefreshIntervalMs);
    EXPECT_EQ(services->listRequests, 2);
    EXPECT_EQ(s.selectedServerName(), "Élan Dome");
    EXPECT_EQ(s.servers().size(), 8);

    // Gone from the account server: the first telescope listed is offered.
    state.reset();
    services = std::make_shared<FakeConnectServices>();
    // Now a single telescope is listed, at index 6. The saved 7 has no entry, so the selection
    // falls to the first listed one.
    Preferences::instance().setInt("selected_server_index", 7);
    services->setups = {onlineSetup("a", "Élan Dome")};
    EXPECT_EQ(make().selectedServerName(), "Élan Dome");
}

TEST_F(ConnectStateTest, PlaceholdersNoTelescopeIsBoundToAreNeverOffered) {
    // Before the list arrives, or with an account that lists nothing: no made-up telescope.
    ConnectScreenState& s = make();
    EXPECT_EQ(s.selectedServerName(), "No telescope listed");
    EXPECT_EQ(s.selectedMascot(), ServerMascot::crescentMoon);
    s.selectNextServer();
    s.selectPreviousServer();
    // Only the shown name is replaced. The index stays on the initial placeholder, and the arrow
    // presses neither move it nor store a selection.
    EXPECT_EQ(s.selectedServerIndex(), ConnectScreenState::kInitialSelection);
    EXPECT_FALSE(Preferences::instance().getInt("selected_server_index").value.has_value());

    // The user's own telescope, listed after the placeholders, is selected and connected at once;
    // the chooser steps between the listed ones only.
    publish({onlineSetup("m", "My Scope")});
    EXPECT_EQ(s.selectedServerName(), "My Scope");
    clock.advance(ConnectScreenState::kAutoConnectDelayMs);
    EXPECT_EQ(services->calls.filter("connect "), QStringList{"connect relay:m"});
    publish({onlineSetup("m", "My Scope"), onlineSetup("c", "cube-station", false)});
    EXPECT_EQ(s.selectedServerName(), "My Scope");
    // My Scope sits at 6 and Cube Station at 2, bound through the key cubestation. Next from 6
    // wraps to 2, then skips the unbound 3, 4 and 5 to reach 6 again.
    s.selectNextServer();
    EXPECT_EQ(s.selectedServerName(), "Cube Station");
    EXPECT_EQ(s.selectedMascot(), ServerMascot::cube);
    s.selectNextServer();
    EXPECT_EQ(s.selectedServerName(), "My Scope");
    s.selectPreviousServer();
    s.selectPreviousServer();
    EXPECT_EQ(s.selectedServerName(), "My Scope");
}

// --- Connecting ---------------------------------------------------------------------------------

TEST_F(ConnectStateTest, QuickSelectionChangesLeadToOneAutomaticConnectionForTheLast) {
    ConnectScreenState& s = make();
    publish({onlineSetup("a", "Pellor"), onlineSetup("b", "Ramen Ridge"), onlineSetup("c", "Cube Station"),
             onlineSetup("d", "Loop Dome", false)});
    // The selection changes at 0, 300 and 600 ms, and each change starts the 800 ms anew, so the
    // one connection comes at 1400 ms. Without the restart an attempt would already begin at 800
    // ms.
    selectIndex(0);
    clock.advance(300);
    s.selectNextServer();
    clock.advance(300);
    s.selectNextServer(); // Cube Station
    clock.advance(799);
    EXPECT_EQ(connects(), 0);
    clock.advance(1);
    EXPECT_EQ(services->calls.filter("connect "), QStringList{"connect relay:c"});
    EXPECT_EQ(s.connectedServer(), s.servers()[2]);
    EXPECT_EQ(loggedLines("Auto-connection successful: "), QStringList{"Auto-connection successful: Guest Connected"});
    EXPECT_EQ(Preferences::instance().getInt("selected_server_index").value, 2);

    // To an entry that does not qualify (offline): nothing.
    s.selectNextServer();
    clock.advance(5000);
    EXPECT_EQ(connects(), 1);
    EXPECT_FALSE(s.isConnected());
}

TEST_F(ConnectStateTest, SelectionChangeDuringAnAutomaticAttemptDropsItAndTriesTheNewEntry) {
    ConnectScreenState& s = make();
    publish({onlineSetup("r", "Rocket Field"), onlineSetup("f", "Soft Focus")});
    // Holding connections keeps the attempt in flight, which lets the test change the selection
    // between its start and its result.
    services->holdConnections();
    clock.advance(800);
    EXPECT_TRUE(s.isAutoConnecting());
    EXPECT_EQ(s.statusButton().label, "Auto-connecting...");
    EXPECT_FALSE(s.statusButton().enabled);

    s.selectNextServer(); // Soft Focus, while the attempt to Rocket Field runs
    // The link to Rocket Field opens only now, after the selection has moved. Its result belongs
    // to another entry, so the link is closed and counts neither as a connection nor as a failure;
    // a failure would arm the retry.
    services->releaseConnections();
    EXPECT_TRUE(services->calls.contains("disconnect"));
    EXPECT_EQ(loggedLines("Dropped auto-connection to "),
              QStringList{"Dropped auto-connection to Rocket Field: another server was selected"});
    EXPECT_FALSE(s.isConnected());
    EXPECT_FALSE(s.connectionFailed());
    EXPECT_FALSE(s.isAutoConnecting());

    clock.advance(800);
    EXPECT_EQ(services->calls.filter("connect ").last(), "connect relay:f");
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(s.connectedServer(), s.selectedEntry());
    clock.advance(60000);
    EXPECT_EQ(connects(), 2); // no retry was armed
}

TEST_F(ConnectStateTest, FailedAttemptsAreRetriedEveryTenSecondsUntilOneSucceeds) {
    ConnectScreenState& s = make();
    publish({onlineSetup("r", "Rocket Field", true, true)}); // suspended still qualifies
    services->accepts = [](const QString&) { return false; };
    clock.advance(800);
    EXPECT_EQ(connects(), 0); // not reachable for this account, so the merge schedules nothing
    s.selectNextServer();
    s.selectPreviousServer(); // a change of selection does
    clock.advance(800);
    EXPECT_EQ(connects(), 1);
    EXPECT_TRUE(s.connectionFailed());
    EXPECT_EQ(s.statusButton(), (ButtonLook{"Connection error", ButtonIcon::globe, ButtonColour::red, true}));
    EXPECT_EQ(loggedLines("Auto-connection failed").size(), 1);

    // Attempts come exactly 10000 ms apart. The automatic one has already been made, so after pass
    // n there are n + 1, and 6 when the loop ends.
    for (int retry = 1; retry <= 5; ++retry) {
        clock.advance(9999);
        EXPECT_EQ(connects(), retry);
        clock.advance(1);
        EXPECT_EQ(connects(), retry + 1);
    }
    EXPECT_EQ(loggedTimesWithPrefix("Retrying connection after error..."), 5);
    EXPECT_EQ(Preferences::instance().getBool("simulator_mode").value, false);

    services->accepts = [](const QString&) { return true; };
    clock.advance(10000);
    EXPECT_TRUE(s.isConnected());
    EXPECT_FALSE(s.connectionFailed());
    clock.advance(60000);
    // That is 1 automatic attempt, 5 failed retries and 1 that succeeds. The 60 s after it add
    // none, so success ends the cycle.
    EXPECT_EQ(connects(), 7);
}

TEST_F(ConnectStateTest, ChangingTheSelectionAfterAFailureStopsTheRetry) {
    ConnectScreenState& s = make();
    services->accepts = [](const QString&) { return false; };
    // Soft Focus has to be offline: moving to it then starts no automatic connection, so a second
    // attempt could only come from a retry left running.
    publish({onlineSetup("r", "Rocket Field"), onlineSetup("f", "Soft Focus", false)});
    clock.advance(800);
    ASSERT_TRUE(s.connectionFailed());
    s.selectNextServer();
    EXPECT_FALSE(s.connectionFailed());
    EXPECT_EQ(s.statusButton().label, "Connect");
    clock.advance(60000);
    EXPECT_EQ(connects(), 1);
}

TEST_F(ConnectStateTest, UnboundPlaceholderFailsAndIsConnectedOnceARefreshBindsIt) {
    ConnectScreenState& s = make();
    s.connectPressed();
    EXPECT_EQ(loggedLines("Rocket Field"), QStringList{"Rocket Field has no server address yet"});
    EXPECT_EQ(s.statusButton().label, "Connection error");
    // With no address the attempt fails before the services are asked to connect. It still counts
    // as a failure and arms the retry, which logs the same line again 10 s later.
    EXPECT_EQ(connects(), 0);
    clock.advance(10000);
    EXPECT_EQ(loggedTimesWithPrefix("Rocket Field"), 2);

    publish({onlineSetup("r", "rocket field")});
    clock.advance(800); // the merge's automatic connection comes first
    EXPECT_EQ(services->calls.filter("connect "), QStringList{"connect relay:r"});
    EXPECT_TRUE(s.isConnected());
    EXPECT_EQ(Preferences::instance().getInt("global_ssh_port").value, 22);
    EXPECT_TRUE(services->calls.contains("ssh relay:r"));
    EXPECT_TRUE(services->calls.contains("vps Rocket Field relay:r"));
}

TEST_F(ConnectStateTest, HandshakeThatNeverDecidesARoleIsAFailure) {
    ConnectScreenState& s = make();
    // The link opens but no role is ever decided. That has to end as a failure with the open link
    // closed, hence exactly one disconnect.
    services->decidesRole = false;
    publish({onlineSetup("r", "Rocket Field")});
    clock.advance(800);
    EXPECT_TRUE(s.connectionFailed());
    EXPECT_EQ(loggedLines("Pi did not complete the handshake").size(), 1);
    EXPECT_EQ(services->calls.filter("disconnect").size(), 1);
}

TEST_F(ConnectStateTest, MainButtonSuccessForAnEntryNoLongerSelectedIsClosed) {
    ConnectScreenState& s = make();
    publish({onlineSetup("r", "Rocket Field"), onlineSetup("f", "Soft Focus", false)});
    // Failing the automatic attempt first leaves the screen unconnected, so the press that follows
    // has to open a new link instead of keeping one.
    services->accepts = [](const QString&) { return false; };
    clock.advance(800); // the automatic attempt fails
    ASSERT_TRUE(s.connectionFailed());
    services->accepts = [](const QString&) { return true; };
    services->holdConnections();
    s.connectPressed();
    EXPECT_TRUE(s.isConnecting());
    EXPECT_EQ(s.statusButton(), (ButtonLook{"Connecting...", ButtonIcon::globe, ButtonColour::yellow, false}));
    s.selectNextServer();
    services->releaseConnections();
    EXPECT_FALSE(s.isConnecting());
    EXPECT_FALSE(s.isConnected());
    // Looks at the fake's own link as well as the screen's flag: a link left open to a telescope
    // that is no longer selected would otherwise go unnoticed.
    EXPECT_FALSE(services->connected);
    EXPECT_EQ(loggedLines("Dropped connection to "),
              QStringList{"Dropped connection to Rocket Field: another server was selected"});
    EXPECT_TRUE(calendarPushes.isEmpty());
}

TEST_F(ConnectStateTest, ConnectingGoesToTheCalendarWithTheRelaySiteAndStartsDiscoveryOnEachReturn) {
    ConnectScreenState& s = make();
    publish({onlineSetup("r", "Rocket Field", true, false, -33.5, 151.25),
             onlineSetup("f", "Soft Focus", true, false, 0.0, 10.0)});
    clock.advance(800);
    ASSERT_TRUE(s.isConnected());

    s.connectPressed(); // connected, same guest login, decided role: no reconnection
    clock.advance(500);
    EXPECT_EQ(connects(), 1);
    // Latitude and longitude come from the listed setup. It gives no altitude here, so the
    // controller's own 408 is used with them.
    EXPECT_EQ(calendarPushes, QStringList{"-33.5 151.25 408"});
    EXPECT_TRUE(services->calls.contains("siteHint -33.5 151.25 408"));
    EXPECT_EQ(services->discoveryStarts, 0);
    popCalendar();
    EXPECT_EQ(services->discoveryStarts, 1);

    s.selectNextServer(); // Soft Focus, whose site latitude is 0
    clock.advance(800);
    s.connectPressed();
    clock.advance(500);
    // A site latitude of 0 is treated as no site, even with longitude 10, so the calendar gets the
    // controller's own place and the earlier hint is cleared.
    EXPECT_EQ(calendarPushes.last(), "47.37 8.54 408");
    // The filter is case-sensitive: SiteHint with a capital S matches clearSiteHint but not the
    // siteHint calls.
    EXPECT_EQ(services->calls.filter("SiteHint").last(), "clearSiteHint");
    popCalendar();
    EXPECT_EQ(services->discoveryStarts, 2);
}

TEST_F(ConnectStateTest, TheCalendarOpensWithAnotherTelescopesSite) {
    // An arrow press within the half second before the calendar opens, after the main button
    // connected anew and after it kept the link of a connected entry.
    for (const bool alreadyConnected : {false, true}) {
        SCOPED_TRACE(alreadyConnected ? "kept link" : "new link");
        services = std::make_shared<FakeConnectServices>();
        calendarPushes.clear();
        // The arrow press in the first pass stores a selection, which would make the second pass
        // start on another telescope.
        Preferences::instance().remove(QStringLiteral("selected_server_index"));
        ConnectScreenState& s = make();
        publish({onlineSetup("r", "Rocket Field", true, false, -33.5, 151.25),
                 onlineSetup("f", "Soft Focus", true, false, 12.0, 20.0)});
        if (alreadyConnected) {
            clock.advance(800);
            ASSERT_TRUE(s.isConnected());
        }
        s.connectPressed();
        ASSERT_TRUE(s.isConnected());
        clock.advance(200);
        s.selectNextServer(); // Soft Focus
        // 200 + 300 ms is the moment the calendar was due. The selection no longer matches the
        // connection, so the opening is given up: no page, no site hint and one log line.
        clock.advance(300);
        EXPECT_TRUE(calendarPushes.isEmpty());
        EXPECT_TRUE(services->calls.filter("siteHint").isEmpty()) << services->calls.join(", ").toStdString();
        EXPECT_EQ(loggedLines("Not opening the calendar").size(), 1);
        // The new selection gets its own connection.
        clock.advance(800);
        EXPECT_EQ(services->calls.filter("connect ").last(), "connect relay:f");
        EXPECT_EQ(s.connectedServer(), s.selectedEntry());
        state.reset();
        resetDebugLogForTests();
    }
}

TEST_F(ConnectStateTest, ANewSelectionDuringAManualAttemptOrRetryIsNeverConnected) {
    for (const bool byRetry : {false, true}) {
        SCOPED_TRACE(byRetry ? "retry" : "main button");
        services = std::make_shared<FakeConnectServices>();
        Preferences::instance().remove(QStringLiteral("selected_server_index"));
        ConnectScreenState& s = make();
        publish({onlineSetup("r", "Rocket Field"), onlineSetup("f", "Soft Focus")});
        services->accepts = [](const QString&) { return false; };
        clock.advance(800);
        ASSERT_TRUE(s.connectionFailed());
        services->accepts = [](const QString&) { return true; };
        services->holdConnections();
        if (byRetry) {
            clock.advance(10000);
        } else {
            s.connectPressed();
        }
        ASSERT_TRUE(s.isConnecting());
        s.selectNextServer(); // Soft Focus, while the attempt to Rocket Field runs
        clock.advance(800);   // its automatic connection finds the attempt running
        services->releaseConnections();
        EXPECT_FALSE(s.isConnected());
        // The automatic connection for Soft Focus came due while the old attempt ran. It is put
        // off and not lost: within 800 ms of the release the new entry is connected.
        clock.advance(800);
        EXPECT_EQ(services->calls.filter("connect ").last(), "connect relay:f");
        EXPECT_TRUE(s.isConnected());
        EXPECT_EQ(s.connectedServer(), s.selectedEntry());
        state.reset();
    }
}

TEST_F(ConnectStateTest, LoggingInAgainWhileConnected) {
    services->savedAccounts = {"ada", "bob"};
    services->active = "ada";
    ConnectScreenState& s = make();
    ASSERT_EQ(s.selectedUsernameOption(), "ada");
    publish({onlineSetup("r", "Rocket Field")});
    clock.advance(800);
    ASSERT_TRUE(s.isConnected());
    EXPECT_TRUE(s.isMaster());
    EXPECT_EQ(s.statusButton(), (ButtonLook{"Connect as Master", ButtonIcon::globe, ButtonColour::green, true}));
    EXPECT_EQ(s.connectionStatus(), "Master Connected");

    // Another signed-in name: ask for control.
    s.selectNextUsername(); // bob (the store switches, the options follow the active name)
    EXPECT_EQ(s.selectedUsernameOption(), "bob");
    EXPECT_EQ(s.statusButton().label, "Log in as bob");
    s.connectPressed();
    EXPECT_TRUE(services->calls.contains("requestControl"));
    EXPECT_EQ(services->loginName, "bob");
    clock.advance(500);
    EXPECT_EQ(calendarPushes.size(), 1);
    popCalendar();

    // Guest while the link is up: the same connection and role are kept.
    s.selectNextUsername();
    ASSERT_EQ(s.selectedUsernameOption(), "Guest User");
    EXPECT_EQ(s.statusButton().label, "Connect as Guest");
    // Counting disconnects before and after the press shows that going to guest clears the login
    // name without dropping the link.
    const int before = services->calls.filter("disconnect").size();
    s.connectPressed();
    EXPECT_EQ(services->loginName, std::nullopt);
    EXPECT_EQ(services->calls.filter("disconnect").size(), before);
    EXPECT_TRUE(s.isConnected());
    clock.advance(500);
    EXPECT_EQ(calendarPushes.size(), 2);
}

TEST_F(ConnectStateTest, ChangingTheServerWhileConnectedShowsConnectAndKeepsTheLinkUntilTheNext) {
    ConnectScreenState& s = make();
    // Soft Focus is offline, so no automatic connection follows the change. Were it reachable, a
    // new connection would take the place of the link that is checked at the end.
    publish({onlineSetup("r", "Rocket Field"), onlineSetup("f", "Soft Focus", false)});
    services->deviceController = true;
    clock.advance(800);
    ASSERT_TRUE(s.masterActive());
    s.selectNextServer();
    EXPECT_EQ(s.statusButton().label, "Connect");
    EXPECT_FALSE(s.masterActive());
    EXPECT_EQ(loggedLines("Server changed").size(), 1);
    EXPECT_TRUE(services->connected);
}

TEST_F(ConnectStateTest, DeviceRoleChangesRebuildOnlyWhenSomethingShownChanged) {
    ConnectScreenState& s = make();
    publish({onlineSetup("r", "Rocket Field")});
    clock.advance(800);
    int rebuilds = 0;
    QObject::connect(&s, &ConnectScreenState::changed, [&] { ++rebuilds; });
    // Role and user are the same as before, so nothing is announced. Of the two signals further
    // down only the first brings a new user name, which is why the count stops at 1.
    Q_EMIT services->deviceStateChanged();
    EXPECT_EQ(rebuilds, 0);
    services->deviceUser = "guest-7";
    Q_EMIT services->deviceStateChanged();
    Q_EMIT services->deviceStateChanged();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(s.connectionStatus(), "Guest Connected (guest-7)");
}

// --- The main button and the user options -------------------------------------------------------

TEST_F(ConnectStateTest, UserOptionsFollowTheStoreOnlyWhenItsAccountsOrActiveNameChange) {
    ConnectScreenState& s = make();
    EXPECT_EQ(s.usernameOptions(), (QStringList{"Guest User", "Add New User"}));
    EXPECT_EQ(s.selectedUsernameOption(), "Guest User");
    EXPECT_FALSE(s.loginUsername().has_value());

    services->setAccounts({"ada", "bob"}, QString()); // active account without a pass: none active
    EXPECT_EQ(s.usernameOptions(), (QStringList{"ada", "bob", "Guest User", "Add New User"}));
    EXPECT_EQ(s.selectedUsernameOption(), "Guest User");

    s.selectPreviousUsername(); // bob: the store switches to it
    EXPECT_EQ(services->calls.filter("switchTo"), QStringList{"switchTo bob"});
    s.selectNextUsername(); // Guest User: the store keeps bob
    s.selectNextUsername(); // Add New User
    EXPECT_EQ(s.statusButton(), (ButtonLook{"Create User", ButtonIcon::personAdd, ButtonColour::white, true}));
    // Resetting the chooser on each signal would throw the user off Add New User for no reason.
    // Only a changed account list or active name may move it.
    Q_EMIT services->accountsChanged(); // nothing changed in the store: the chooser stays
    EXPECT_EQ(s.selectedUsernameOption(), "Add New User");
    s.selectNextUsername();
    EXPECT_EQ(s.selectedUsernameOption(), "ada"); // wraps to the first
    services->setAccounts({"ada", "bob"}, "bob");
    EXPECT_EQ(s.selectedUsernameOption(), "bob");
}

TEST_F(ConnectStateTest, CreateUserOpensTheNewUserPageUnlessAnAttemptRuns) {
    ConnectScreenState& s = make();
    // With no accounts the options are Guest User and Add New User, so one step back from the
    // first wraps to the last.
    s.selectPreviousUsername(); // Add New User
    s.connectPressed();
    EXPECT_EQ(newUserPages, 1);
    EXPECT_EQ(s.selectedUsernameOption(), "Add New User"); // left without an account

    // The store is filled before the press, so that the name the page returns is among the options
    // and can be selected.
    services->savedAccounts = {"cleo"};
    services->active = "cleo";
    newUserResult = QStringLiteral("cleo");
    s.connectPressed();
    EXPECT_EQ(s.selectedUsernameOption(), "cleo");

    publish({onlineSetup("r", "Rocket Field")});
    services->holdConnections();
    clock.advance(800);
    s.selectPreviousUsername(); // Add New User while the automatic connection runs
    ASSERT_EQ(s.statusButton().label, "Create User");
    ASSERT_TRUE(s.isAutoConnecting());
    // The label alone does not decide what a press does: it still reads Create User, but the
    // running automatic attempt blocks it.
    s.connectPressed();
    EXPECT_EQ(newUserPages, 2); // no third page
    // Lets the held attempt finish before the fixture is torn down.
    services->releaseConnections();
}

TEST_F(ConnectStateTest, UpdateButtonShowsProgressAndComesBackAfterAFailure) {
    services->offer = AppUpdateOffer{};
    ConnectScreenState& s = make();
    ASSERT_TRUE(s.hasAppUpdate());
    EXPECT_EQ(s.updateButton(), (ButtonLook{"Update App", ButtonIcon::systemUpdate, ButtonColour::lightGreen, true}));

    QStringList shown;
    QObject::connect(&s, &ConnectScreenState::changed, [&] {
        // Only changes during the update are recorded, so the change that brings the button back
        // is left out.
        if (s.isUpdating()) shown << s.updateButton().label;
    });
    // 0.426 is rounded to 43% and 1.2 is cut to 100%. Downloading... is shown before the first
    // step and Updating... after the last, which makes five labels for three steps.
    services->progressSteps = {0.0, 0.426, 1.2};
    s.updatePressed();
    EXPECT_EQ(shown,
              (QStringList{"Downloading...", "Downloading 0%", "Downloading 43%", "Downloading 100%", "Updating..."}));
    EXPECT_EQ(snackBars, QStringList{"Download failed (404)"});
    EXPECT_FALSE(s.isUpdating());
    EXPECT_EQ(s.updateButton().label, "Update App");
    EXPECT_TRUE(s.hasAppUpdate());
}

TEST_F(ConnectStateTest, NoUpdateOfferedShowsNoButton) {
    // Nothing is put into services->offer here, and that alone keeps the button away.
    EXPECT_FALSE(make().hasAppUpdate());
}

} // namespace
