/*
 * Gives each test a fresh account singleton wired to a fake server, temporary stores and a clock
 * that moves when told to. Tests act through the singleton, then look at the server's requests,
 * the stored record or the captured console lines. The server takes its time from the same clock
 * as the tests, so expiry times can be compared to the second.
 */
#pragma once

#include "accounts/korvo_account.h"

#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QStringList>

#include <gtest/gtest.h>

// A fresh account store against the fake account server, on a manual clock, with console
// messages captured so a test can check that no secret reached them.
class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        server.setNow([this] { return clock.nowUtcMicros() / 1'000'000; });
        ASSERT_TRUE(server.listen());
        useServer(server.baseUrl());
        KorvoAccount::resetForTests();
        console().clear();
        // Installed last, so messages from the set-up itself are not captured.
        _previousHandler = qInstallMessageHandler(&AccountFixture::capture);
    }
    void TearDown() override {
        qInstallMessageHandler(_previousHandler);
        KorvoAccount::resetForTests();
    }

    void useServer(const QString& url) { prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), url); }
    KorvoAccount& account() { return KorvoAccount::instance(); }
    qint64 now() const { return clock.nowUtcMicros() / 1'000'000; }

    // The error an operation ends with (it must end with one).
    template <typename E = AccountException>
    E failure(QCoro::Task<> task) {
        auto outcome = testing_support::runUntilDone(std::move(task));
        EXPECT_TRUE(outcome->done);
        auto error = outcome->template errorAs<E>();
        if (!error) {
            // Not fatal, so an empty error is returned for the caller to go on with.
            ADD_FAILURE() << "no error of the expected kind";
            return E(QString(), QString());
        }
        return *error;
    }

    void signedUpAs(const QString& username, const QString& password = QStringLiteral("correct horse")) {
        testing_support::runTask(account().registerAccount(username, password));
        // A fatal assertion here leaves just this helper; the test body goes on.
        ASSERT_TRUE(account().isSignedIn());
    }

    QString storedRecord() {
        return testing_support::runTask(secure.store().read(QLatin1String(KorvoAccount::kStoreKey))).value_or(QString());
    }

    static QStringList& console() {
        // Static, since a message handler is a plain function without a fixture; it outlives the
        // test, hence the clear in SetUp.
        static QStringList lines;
        return lines;
    }

    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    ManualClock clock;
    // Declared after the clock that its time callback reads, so it is destroyed first.
    FakeAccountServer server;

private:
    static void capture(QtMsgType, const QMessageLogContext&, const QString& message) { console().append(message); }
    QtMessageHandler _previousHandler = nullptr;
};
