/*
 * Exercises a ConnectScreenState over fake services, with a manual clock and temporary
 * preferences. SetUp() only prepares the surroundings; make() builds the controller, points its
 * hooks at the fixture's lists and counters, and starts it on request. A calendar pushed through
 * its hook stays open until popCalendar() completes it, which lets a test look at the state in
 * between.
 */
#pragma once

#include "platform/debug_log.h"
#include "shell/connect_screen_state.h"
#include "support/fake_connect_services.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <gtest/gtest.h>

#include <memory>

// googletest finds PrintTo by argument-dependent lookup, so this must stand in the global
// namespace, where QString lives. Without it a failed comparison would print the string as a
// container of characters.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const ButtonLook& look, std::ostream* os) {
    *os << '{' << look.label.toStdString() << ", icon " << int(look.icon) << ", colour " << int(look.colour)
        << (look.enabled ? ", enabled}" : ", disabled}");
}

inline OnlineSetupInfo onlineSetup(const QString& id, const QString& name, bool online = true, bool suspended = false,
                                   std::optional<double> lat = std::nullopt, std::optional<double> lon = std::nullopt) {
    return OnlineSetupInfo{id, name, online, suspended, lat, lon};
}

// A connection-screen controller over the fake services, on a manual clock and fresh preferences.
class ConnectStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        services = std::make_shared<FakeConnectServices>();
    }
    void TearDown() override {
        state.reset();
        resetDebugLogForTests();
    }

    // The hooks are set before start(), so that starting can already use them. Pass false to
    // change something between building and starting; the test then calls start() itself.
    ConnectScreenState& make(bool start = true) {
        state = std::make_unique<ConnectScreenState>(47.37, 8.54, 408.0, services);
        ConnectScreenState::Hooks hooks;
        hooks.pushCalendar = [this](double lat, double lon, double alt) -> QCoro::Task<> {
            calendarPushes << QStringLiteral("%1 %2 %3").arg(lat).arg(lon).arg(alt);
            // Each push gets a completion of its own, as one that was already completed could not
            // hold a second calendar open.
            calendarOpen = Completion<std::monostate>();
            co_await calendarOpen->wait(-1);
        };
        hooks.openNewUserPage = [this]() -> QCoro::Task<std::optional<QString>> {
            ++newUserPages;
            std::optional<QString> result = newUserResult;
            co_return result;
        };
        hooks.showUpdateError = [this](const QString& text) { snackBars << text; };
        state->setHooks(hooks);
        if (start) state->start();
        return *state;
    }

    // The member is emptied before completing: if the waiting code resumes inside complete() and
    // pushes another calendar, that new completion must not be wiped.
    void popCalendar() {
        ASSERT_TRUE(calendarOpen);
        Completion<std::monostate> open = *calendarOpen;
        calendarOpen.reset();
        open.complete({});
    }

    // The controller under test: made here, or by a view.
    virtual ConnectScreenState& screenState() { return *state; }

    // The account server lists these from now on; a refresh fetches and merges them at once.
    void publish(const QList<OnlineSetupInfo>& setups) {
        services->setups = setups;
        ASSERT_FALSE(screenState().isRefreshingOnline()) << "a refresh in flight would drop this one";
        const auto refreshed = testing_support::startTask(screenState().refreshOnlineSetups());
        ASSERT_TRUE(refreshed->done) << "the fake listing answers at once";
    }

    // Selects the entry at index by pressing the arrows forward; only listed entries can be.
    void selectIndex(int index) {
        // At most as many steps as there are entries, so an index that is not offered ends in the
        // assertion below and not in an endless loop.
        for (qsizetype i = 0; i < state->servers().size() && state->selectedServerIndex() != index; ++i)
            state->selectNextServer();
        ASSERT_EQ(state->selectedServerIndex(), index) << "not offered";
    }

    // The trailing space keeps out calls whose name merely begins with "connect".
    int connects() const { return int(services->calls.filter(QStringLiteral("connect ")).size()); }

    ManualClock clock;
    TemporaryPreferences preferences;
    std::shared_ptr<FakeConnectServices> services;
    std::unique_ptr<ConnectScreenState> state;
    QStringList calendarPushes;
    // Empty before the first push and again after popCalendar().
    std::optional<Completion<std::monostate>> calendarOpen;
    int newUserPages = 0;
    std::optional<QString> newUserResult;
    QStringList snackBars;
};
