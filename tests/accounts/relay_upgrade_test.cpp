/*
 * Exercises the HTTP upgrade that turns a relay request into a raw byte tunnel. The tests start a
 * connection with open(), which supplies no signature, and then wait on the event loop until the
 * outcome is done. The peer is the fake account server or a bare QTcpServer that stays silent or
 * talks nonsense. Time comes from a manual clock, so a timeout passes when a test advances it, and
 * it must be armed before that. Failures are read both from the thrown RelayException and from the
 * last relay error, which a success clears.
 */
#include "accounts/relay_tunnel.h"

#include "support/event_loop.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using testing_support::Outcome;
using testing_support::startTask;
using testing_support::waitUntil;

namespace {

class RelayUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        // The server's time follows the manual clock, converted from microseconds to whole
        // seconds, so both sides agree after a test advances it.
        server.setNow([this] { return clock.nowUtcMicros() / 1'000'000; });
        server.setSetups(QJsonArray{QJsonObject{{"id", "scope"}, {"name", "Scope"}, {"online", true}}});
        setLastRelayError(std::nullopt);
    }

    // The server supplies the address, so the tests call listen() or listenTls() before this.
    QUrl relayUrl(const QString& tail = QStringLiteral("/v1/relay/setups/scope/5556")) const {
        return QUrl(server.baseUrl() + tail);
    }

    // Returns at once with the task possibly still suspended, which lets a test move the clock or
    // script the peer before waiting for the end.
    std::shared_ptr<Outcome<std::unique_ptr<QSslSocket>>> open(const QUrl& url, int timeoutMs = 10000) {
        return startTask(connectRelaySocketWith(url, [] { return std::nullopt; }, timeoutMs));
    }

    // Declared before the server and therefore destroyed after it, because the server's time
    // callback reads it.
    ManualClock clock;
    FakeAccountServer server;
};

// Collects pieces until at least the given size is there. It can return more, or less if the wait
// runs out, so callers compare the whole content.
QByteArray readUntil(QTcpSocket* socket, int size) {
    QByteArray data;
    waitUntil([&] {
        data += socket->readAll();
        return data.size() >= size;
    });
    return data;
}

} // namespace

TEST_F(RelayUpgrade, BytesInTheSameSegmentAsTheHeadComeFirst) {
    ASSERT_TRUE(server.listen());
    server.setRelayEarlyBytes("EARLY");
    auto outcome = open(relayUrl());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value) << "tunnel failed";
    QSslSocket* socket = outcome->value->get();
    socket->write("ping");
    // Five early bytes and the four echoed ones make 9. Had the bytes read along with the head
    // been lost, just "ping" would arrive.
    EXPECT_EQ(readUntil(socket, 9), QByteArray("EARLYping"));
    EXPECT_EQ(lastRelayError(), std::nullopt);

    const FakeAccountRequest request = server.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/v1/relay/setups/scope/5556"));
    EXPECT_EQ(request.header("connection"), QByteArray("Upgrade"));
    EXPECT_EQ(request.header("upgrade"), QByteArray("fpsnb-abbzt"));
    EXPECT_FALSE(request.signed_);
}

TEST_F(RelayUpgrade, PipesToTheTelescopePort) {
    ASSERT_TRUE(server.listen());
    QTcpServer telescope;
    ASSERT_TRUE(telescope.listen(QHostAddress::LocalHost));
    // Maps the pair of setup and port to a local listener, so the fake server joins the tunnel to
    // it instead of echoing.
    server.setRelayTarget(QStringLiteral("scope"), 5556, telescope.serverPort());
    auto outcome = open(relayUrl());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    ASSERT_TRUE(waitUntil([&] { return telescope.hasPendingConnections(); }));
    // The socket is a child of the listener. Being declared later, it is deleted first and leaves
    // its parent, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> device(telescope.nextPendingConnection());
    device->write("from device");
    EXPECT_EQ(readUntil(outcome->value->get(), 11), QByteArray("from device"));
    outcome->value->get()->write("to device");
    EXPECT_EQ(readUntil(device.get(), 9), QByteArray("to device"));
}

TEST_F(RelayUpgrade, RefusalsMapToRelayErrors) {
    ASSERT_TRUE(server.listen());
    struct Case {
        FakeReply reply;
        const char* code;
        const char* message;
    };
    // A body that is a JSON object with an "error" supplies the code, and its message if it has
    // one; without a message the general text stands. An empty, HTML or array body falls back to
    // the status: 403 gives "http_403" and "Online server error (403)".
    const Case cases[] = {
        {{403, R"({"error": "setup_private", "message": "Private telescope"})", {}, {}, false}, "setup_private", "Private telescope"},
        {{403, R"({"error": "setup_private"})", {}, {}, false}, "setup_private", "Online server error"},
        {{403, "", {}, {}, false}, "http_403", "Online server error (403)"},
        {{500, "<html>oops</html>", {}, {}, false}, "http_500", "Online server error (500)"},
        {{403, R"(["error"])", {}, {}, false}, "http_403", "Online server error (403)"},
        // A redirect is a refusal: the client never goes where it points.
        {{302, "", {{"Location", "https://elsewhere.example/v1/relay/setups/scope/5556"}}, {}, false}, "http_302", "Online server error (302)"},
        {{301, "", {{"Location", "/v1/relay/setups/other/5556"}}, {}, false}, "http_301", "Online server error (301)"},
    };
    for (const Case& c : cases) {
        server.setRelayRefusal(c.reply);
        auto outcome = open(relayUrl());
        ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
        const auto error = outcome->errorAs<RelayException>();
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->code, QLatin1String(c.code));
        EXPECT_EQ(error->message, QLatin1String(c.message));
        EXPECT_EQ(lastRelayError(), QLatin1String(c.message));
    }
    // The 301 points to another path on this same server, so a client that followed it would show
    // up in this count.
    EXPECT_EQ(server.count(QStringLiteral("GET"), QStringLiteral("/v1/relay/setups/other/5556")), 0);

    // A later success clears the last error.
    server.setRelayRefusal(std::nullopt);
    auto outcome = open(relayUrl());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(lastRelayError(), std::nullopt);
}

TEST_F(RelayUpgrade, ABodyThatNeverArrivesGivesTheStatusAfterFiveSeconds) {
    ASSERT_TRUE(server.listen());
    server.setRelayRefusal(FakeReply{403, R"({"error": "setup_private", "message": "Private"})", {}, 3, false});
    auto outcome = open(relayUrl());
    // The connection was opened with a limit of 10000 ms, so an alarm at 5000 shows that the head
    // has arrived and the wait for the body has begun. Advancing the clock earlier would move it
    // before that alarm existed.
    ASSERT_TRUE(waitUntil([&] { return clock.msUntilNextAlarm() == 5000; }));
    // One millisecond short of the limit must change nothing; the next one ends the wait.
    clock.advance(4999);
    testing_support::processEvents();
    EXPECT_FALSE(outcome->done);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<RelayException>();
    ASSERT_TRUE(error);
    // The JSON names "setup_private", but it did not arrive whole, so the code comes from the
    // status.
    EXPECT_EQ(error->code, QStringLiteral("http_403"));
}

TEST_F(RelayUpgrade, NoReplyHeadTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    auto outcome = open(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/relay/setups/scope/5556").arg(silent.serverPort())), 20000);
    // Needs both conditions: the connection has reached the listener, and the full 20000 ms are
    // still to run, so the advance lands exactly on the limit.
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections() && clock.msUntilNextAlarm() == 20000; }));
    clock.advance(20000);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    const auto error = outcome->errorAs<RelayException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, QStringLiteral("offline"));
    EXPECT_EQ(error->message, QStringLiteral("The online server did not answer"));
    EXPECT_EQ(lastRelayError(), QStringLiteral("The online server did not answer"));
}

TEST_F(RelayUpgrade, ConnectionFailuresAndBadAddresses) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto refused = open(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/relay/setups/scope/5556").arg(port)));
    ASSERT_TRUE(waitUntil([&] { return refused->done; }));
    ASSERT_TRUE(refused->errorAs<RelayException>());
    // A refused connection has its own text, distinct from that of a server that accepts and then
    // stays silent.
    EXPECT_EQ(refused->errorAs<RelayException>()->message, QStringLiteral("No internet connection"));

    // Plain http leaves loopback never: refused before any connection is made.
    auto plain = open(QUrl(QStringLiteral("http://relay.example/v1/relay/setups/scope/5556")));
    // Asserted without waiting: the task has to end before it first suspends, so no event loop run
    // is needed.
    ASSERT_TRUE(plain->done);
    ASSERT_TRUE(plain->errorAs<RelayException>());
    EXPECT_EQ(plain->errorAs<RelayException>()->code, QStringLiteral("offline"));

    // A peer that is not speaking HTTP.
    QTcpServer garbage;
    ASSERT_TRUE(garbage.listen(QHostAddress::LocalHost));
    QObject::connect(&garbage, &QTcpServer::newConnection, [&] {
        // The blank line completes a reply head, so the client has something to judge and need not
        // wait for a timeout.
        garbage.nextPendingConnection()->write("SSH-2.0-OpenSSH\r\n\r\n");
    });
    auto protocol = open(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/relay/setups/scope/5556").arg(garbage.serverPort())));
    ASSERT_TRUE(waitUntil([&] { return protocol->done; }));
    ASSERT_TRUE(protocol->errorAs<RelayException>());
    // The prefix is fixed, while the rest depends on what the reply parser objects to.
    EXPECT_TRUE(protocol->errorAs<RelayException>()->message.startsWith(QLatin1String("Online server error: ")));
}

TEST_F(RelayUpgrade, WorksOverTlsWithAnAuthorityOnlyTheTestTrusts) {
    ASSERT_TRUE(server.listenTls());
    server.setRelayEarlyBytes("tls!");
    // The default configuration belongs to the whole process, so a copy is kept to put back for
    // later tests.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();

    // Without the test authority the certificate is not accepted.
    auto untrusted = open(relayUrl());
    ASSERT_TRUE(waitUntil([&] { return untrusted->done; }));
    ASSERT_TRUE(untrusted->errorAs<RelayException>());

    QSslConfiguration trusting = saved;
    trusting.setCaCertificates({FakeAccountServer::testAuthority()});
    // Has to be set before the connection is opened, because a new QSslSocket takes the default
    // configuration when it is created. The list holds the test authority alone.
    QSslConfiguration::setDefaultConfiguration(trusting);
    auto outcome = open(relayUrl());
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    QSslConfiguration::setDefaultConfiguration(saved);
    ASSERT_TRUE(outcome->value) << "TLS tunnel failed";
    EXPECT_EQ(readUntil(outcome->value->get(), 4), QByteArray("tls!"));
}
