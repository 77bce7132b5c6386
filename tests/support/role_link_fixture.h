#pragma once

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "support/log_lines.h"
#include "device/chat_room.h"
#include "accounts/korvo_account.h"
#include "camera_pane/device_messages.h"
#include "camera_pane/pointing_messages.h"
#include "camera_pane/shell_messages.h"
#include "device/vantrel_client.h"

#include "support/event_loop.h"
#include "support/fake_account_server.h"
#include "support/fake_vantrel_access_server.h"
#include "support/manual_clock.h"
#include "support/status_line_recorder.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

// A fresh device client against the fake Vantrel server on loopback, on a manual clock, with the
// account store against the fake account server and the status line recorded.
class RoleLinkFixture : public ::testing::Test {
protected:
    using C = VantrelCommands;
    static int code(C command) { return vantrelCode(command); }
    static QList<int> codes(std::initializer_list<C> commands) {
        QList<int> list;
        for (C c : commands) list << code(c);
        return list;
    }

    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        ChatRoom::resetForTests();
        VantrelConnection::resetForTests();
        ASSERT_TRUE(vantrel.listen());
        VantrelConnection::setPortMapForTests([this](quint16 port) { return vantrel.tcpPort(port); });
        accounts.setNow([this] { return clock.nowUtcMicros() / 1'000'000; });
        ASSERT_TRUE(accounts.listen());
        prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), accounts.baseUrl());
        KorvoAccount::resetForTests();
        client = &VantrelClient::initialize(newState());
        client->connection().saveConnectionSettings(QStringLiteral("127.0.0.1"));
    }
    void TearDown() override {
        VantrelClient::resetInstanceForTests();
        VantrelConnection::resetForTests();
        KorvoAccount::resetForTests();
        testing_support::processEvents();
    }

    VantrelState* newState() {
        states.push_back(std::make_unique<VantrelState>());
        return states.back().get();
    }

    // Lets the network and the clock run until the condition holds: events until the process is
    // quiet, then the clock to its next alarm (at most step ms at a time), never further than
    // limitMs in all. No real time passes while nothing is on its way.
    bool drive(const std::function<bool()>& condition, qint64 limitMs = 15000, qint64 stepMs = 50) {
        qint64 advanced = 0;
        while (true) {
            if (testing_support::settle(condition)) return true;
            if (advanced >= limitMs) return false;
            const qint64 next = clock.msUntilNextAlarm().value_or(stepMs);
            const qint64 step = std::clamp<qint64>(next, 0, std::min(stepMs, limitMs - advanced));
            clock.advance(step);
            advanced += step;
        }
    }
    // Lets the network settle and the clock run for ms.
    void runFor(qint64 ms) {
        drive([] { return false; }, ms);
    }

    // Drives until the task ends and gives its value (a task without one gives true); a task that
    // does not end in time or throws fails the test and gives the default value.
    template <typename T>
    T finish(QCoro::Task<T> task, qint64 limitMs = 60000) {
        return finished(testing_support::startTask(std::move(task)), limitMs);
    }
    bool finish(QCoro::Task<> task, qint64 limitMs = 60000) {
        return finished(testing_support::startTask(std::move(task)), limitMs);
    }
    template <typename T>
    T finished(const std::shared_ptr<testing_support::Outcome<T>>& outcome, qint64 limitMs) {
        EXPECT_TRUE(drive([&] { return outcome->done; }, limitMs));
        EXPECT_FALSE(outcome->error) << "the task threw";
        return outcome->value.value_or(T{});
    }

    QStringList log() const { return *debugMessages().value(); }
    int logCount(const QString& line) const { return loggedTimes(line); }
    bool logHas(const QString& prefix) const {
        for (const QString& line : log())
            if (line.startsWith(prefix)) return true;
        return false;
    }

    void signUp(const QString& username, const QString& password = QStringLiteral("correct horse")) {
        testing_support::runTask(KorvoAccount::instance().registerAccount(username, password));
        ASSERT_TRUE(KorvoAccount::instance().isSignedIn());
    }

    // The client has decided a role as a viewer on the broadcast port.
    void connectAsViewer() {
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        ASSERT_TRUE(client->connection().isViewerMode());
    }

    // The client holds control on the main port, granted to "ann".
    void connectAsMaster() {
        grantControl();
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        ASSERT_TRUE(drive([&] { return client->connection().isMasterClient() && client->connection().hasRole(); }));
    }

    // The server gives the next access request control on the main port, granted to "ann".
    void grantControl() {
        const QByteArray ticket(32, '\x17');
        vantrel.acceptedTicket = ticket;
        vantrel.decide = [ticket](const FakeVantrelAccessServer::AccessRequest&) {
            FakeVantrelAccessServer::Decision decision;
            decision.port = FakeVantrelAccessServer::kMain;
            decision.role = 1;
            decision.result = 0;
            decision.ticket = ticket;
            decision.userName = "ann";
            return decision;
        };
    }

    // The payloads the server received with this code, in order.
    QList<QByteArray> payloadsOf(C command) const {
        QList<QByteArray> payloads;
        for (const FakeVantrelAccessServer::Frame& frame : vantrel.frames())
            if (frame.code == code(command)) payloads << frame.payload;
        return payloads;
    }

    // The client connects and the server never answers its access request.
    void connectWithoutARole() {
        vantrel.decide = [](const FakeVantrelAccessServer::AccessRequest&) {
            FakeVantrelAccessServer::Decision silent;
            silent.silent = true;
            return silent;
        };
        ASSERT_TRUE(finish(client->connection().connect()));
    }

    // The server never decides: the role wait ends after exactly ms, answering "still connected".
    void expectRoleWaitEndsAfter(qint64 ms) {
        connectWithoutARole();
        auto waiting = testing_support::startTask(client->connection().waitForRoleDecision());
        ASSERT_TRUE(drive([&] { return !vantrel.accessRequests().isEmpty(); }, 1000, 10));
        clock.advance(ms - 1);
        testing_support::processEvents();
        EXPECT_FALSE(waiting->done);
        clock.advance(1);
        ASSERT_TRUE(testing_support::waitUntil([&] { return waiting->done; }));
        EXPECT_TRUE(*waiting->value);
    }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    ManualClock clock;
    FakeAccountServer accounts;
    FakeVantrelAccessServer vantrel;
    StatusLineRecorder statusLine;
    // The device client's and the GoTos' notices in words, as the application shows them.
    DeviceMessages deviceMessages;
    PointingMessages pointingMessages;
    // The shell's notices likewise.
    ShellMessages shellMessages;
    std::vector<std::unique_ptr<VantrelState>> states;
    VantrelClient* client = nullptr;
};
