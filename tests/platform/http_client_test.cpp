/*
 * Runs the process-wide HTTP client against real servers on loopback and checks what its result
 * reports: status, parsed JSON, raw body, kind of error and log text. The fixture starts two
 * servers on free ports, the second acting as a foreign origin, and counts hits to prove what was
 * or was not requested. Tests that need a silent or piecemeal peer open a bare QTcpServer instead.
 * Requests are tasks that runTask drives to their end, or that startTask leaves running while the
 * test acts. A last test covers service settings read from preferences.
 */
#include "platform/debug_log.h"
#include "platform/http_client.h"
#include "platform/service_settings.h"
#include "support/task_runner.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/temporary_preferences.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHostInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::startTask;

namespace {

// Builds the same bytes on each call, so the server and the test can make the body separately and
// compare. The lines are multiples of 7919 (0, 7919, 15838 and so on), so no two are alike and a
// lost or swapped chunk changes the content.
QByteArray bigBody() {
    QByteArray body;
    for (int i = 0; body.size() < 300 * 1024; ++i) body += QByteArray::number(i * 7919) + '\n';
    return body;
}

// googletest builds a new fixture for each test, so servers and counters start fresh, while the
// client is one instance shared by all of them.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The debug log outlives a single test, and some tests below look at its first line or its
        // length.
        resetDebugLogForTests();
        // Sends back what the server received, so that a test can check the request from the
        // client's result.
        server.route("/echo", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest& request) {
            ++hits;
            QJsonObject reply;
            reply["received"] = QJsonDocument::fromJson(request.body()).object();
            reply["contentType"] = QString::fromUtf8(request.value("Content-Type"));
            reply["userAgent"] = QString::fromUtf8(request.value("User-Agent"));
            reply["signature"] = QString::fromUtf8(request.value("Authorization"));
            return QHttpServerResponse(reply);
        });
        server.route("/missing", [this] {
            ++hits;
            return QHttpServerResponse(QJsonObject{{"error", "not_found"}}, QHttpServerResponder::StatusCode::NotFound);
        });
        // A success status with a body that is not JSON.
        server.route("/broken", [] { return QHttpServerResponse("text/html", "<html>oops</html>"); });
        server.route("/bytes", [] { return QHttpServerResponse("image/png", QByteArray("\x89PNG\r\n\x1a\n", 8)); });
        server.route("/big", [] { return QHttpServerResponse("application/octet-stream", bigBody()); });
        // The targets are worked out when a request arrives, not here: port and other get their
        // values only further down in SetUp.
        server.route("/here", [this] { return redirectTo(base().resolved(QUrl("/missing"))); });
        server.route("/away", [this] { return redirectTo(other.resolved(QUrl("/steal"))); });
        // Port 0 lets the system pick a free port, which listen returns; it returns 0 on failure.
        // A failed assertion in SetUp keeps the test body from running.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);

        // Counts each visit, so that a refused redirect can be shown never to have reached the
        // other origin.
        elsewhere.route("/steal", [this] {
            ++elsewhereHits;
            return QHttpServerResponse(QJsonObject{{"stolen", true}});
        });
        const quint16 otherPort = elsewhere.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(otherPort, 0);
        other = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(otherPort));
    }

    // Answers 302 with an absolute URL in Location, so the client sees the full origin it is being
    // sent to.
    static QHttpServerResponse redirectTo(const QUrl& target) {
        QHttpServerResponse response(QHttpServerResponder::StatusCode::Found);
        response.addHeader("Location", target.toEncoded());
        return response;
    }

    // Gives a usable address only once SetUp has stored the port.
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }
    QUrl at(const char* path) const { return base().resolved(QUrl(QString::fromLatin1(path))); }

    HttpClient& http = HttpClient::instance();
    QHttpServer server;
    QHttpServer elsewhere; // another origin: same host, other port
    QUrl other;
    quint16 port = 0;
    // Only /echo and /missing count here; the redirecting routes do not.
    int hits = 0;
    int elsewhereHits = 0;
};

TEST_F(HttpClientTest, JsonRoundTripCarriesHeadersAndUserAgent) {
    HttpOptions options;
    options.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Korvo pass=p,ts=1,sig=s")));
    const HttpResult result =
        runTask(http.postJson(at("/echo"), QJsonDocument(QJsonObject{{"username", "ann"}, {"n", 1.5}}), options));
    ASSERT_EQ(result.error, HttpError::None) << result.errorText.toStdString();
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(result.isSuccess());
    ASSERT_TRUE(result.json && result.json->isObject());
    const QJsonObject echo = result.json->object();
    EXPECT_EQ(echo["received"].toObject(), (QJsonObject{{"username", "ann"}, {"n", 1.5}}));
    EXPECT_EQ(echo["contentType"].toString(), QStringLiteral("application/json"));
    EXPECT_EQ(echo["userAgent"].toString(), QStringLiteral("Korvo/" KORVO_VERSION));
    EXPECT_EQ(echo["signature"].toString(), QStringLiteral("Korvo pass=p,ts=1,sig=s"));
    // The header is asked for in lower case, and only the start is compared, so a parameter such
    // as a charset may follow.
    EXPECT_TRUE(result.header("content-type").startsWith("application/json"));
}

// The error says whether the exchange itself worked, and the status what the server decided. A 404
// therefore has no error, fails isSuccess and still carries its parsed body.
TEST_F(HttpClientTest, NonSuccessStatusIsNotAnErrorAndKeepsItsJson) {
    const HttpResult result = runTask(http.getJson(at("/missing")));
    EXPECT_EQ(result.error, HttpError::None);
    EXPECT_EQ(result.status, 404);
    EXPECT_FALSE(result.isSuccess());
    ASSERT_TRUE(result.json);
    EXPECT_EQ(result.json->object()["error"].toString(), QStringLiteral("not_found"));
}

// BadJson arises only where JSON was asked for, and it keeps the status and raw body for the
// caller. getBytes does not parse, so the same kind of answer is no error there.
TEST_F(HttpClientTest, SuccessWithoutJsonIsBadJsonButBytesAreFine) {
    const HttpResult json = runTask(http.getJson(at("/broken")));
    EXPECT_EQ(json.error, HttpError::BadJson);
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(json.body, QByteArray("<html>oops</html>"));
    EXPECT_FALSE(json.json);

    const HttpResult bytes = runTask(http.getBytes(at("/bytes")));
    EXPECT_EQ(bytes.error, HttpError::None);
    EXPECT_EQ(bytes.body, QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_FALSE(bytes.json);
}

TEST_F(HttpClientTest, OnlyHttpsOrLoopbackHttpIsAllowed) {
    const std::pair<const char*, bool> cases[] = {
        {"https://accounts.example.com/v1/me", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.4.5.6/x", true},
        {"http://localhost:1/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:9/x", true},
        {"http://example.com/x", false},
        {"http://10.0.0.5/x", false},
        {"http://128.0.0.1/x", false},
        {"http://localhost.example.com/x", false},
        {"http://[::2]/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases) EXPECT_EQ(HttpClient::isAllowedUrl(QUrl(url)), allowed) << url;
}

TEST_F(HttpClientTest, PlainHttpToAnotherHostIsRefusedWithoutSending) {
    auto task = http.getJson(QUrl("http://example.com/v1/setups?token=secret"));
    // Refused before anything is sent: the answer is there before the event loop has turned.
    ASSERT_TRUE(task.isReady());
    // The task is moved in, so it must not be used after this line.
    const HttpResult result = runTask(std::move(task));
    EXPECT_EQ(result.error, HttpError::RefusedInsecure);
    // Status 0 means that no HTTP answer was received.
    EXPECT_EQ(result.status, 0);
    const QStringList log = *debugMessages().value();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("HttpClient: GET http://example.com/v1/setups failed: refused-insecure"));
    // The logged URL ends before its query, so the token in it does not get into the log.
    EXPECT_FALSE(log[0].contains("secret"));
}

TEST_F(HttpClientTest, RedirectWithinTheOriginIsFollowedAndToAnotherIsRefused) {
    const HttpResult here = runTask(http.getJson(at("/here")));
    EXPECT_EQ(here.error, HttpError::None);
    EXPECT_EQ(here.status, 404); // the page redirected to
    // /here does not count itself, so this one hit is the followed request to /missing.
    EXPECT_EQ(hits, 1);

    const HttpResult away = runTask(http.getJson(at("/away")));
    EXPECT_EQ(away.error, HttpError::RedirectRefused);
    EXPECT_FALSE(away.json);
    // Shows that the redirect was refused before the other origin was contacted, not after its
    // answer came back.
    EXPECT_EQ(elsewhereHits, 0);
}

TEST_F(HttpClientTest, ServerThatNeverAnswersTimesOutOnTheProcessClock) {
    // Installed before the request starts, so that its timeout is measured on this clock and the
    // test need not wait in real time.
    ManualClock clock;
    clock.install();
    // Accepts the connection and reads nothing from it, so the request stays unanswered.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> accepted;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { accepted.append(silent.nextPendingConnection()); });

    HttpOptions options;
    options.timeoutMs = 300;
    // Started without waiting for the end, because the clock has to be moved while the request is
    // under way.
    const auto running =
        startTask(http.getJson(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/me").arg(silent.serverPort())), options));
    // Waits until request bytes have arrived, so that the timeout falls while waiting for an
    // answer and not while connecting.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !accepted.isEmpty() && accepted[0]->bytesAvailable() > 0; }));
    // At 299 of 300 ms the request must still be running; the one further millisecond below ends
    // it. Events are processed in between so that a timer firing too early would show.
    clock.advance(299);
    testing_support::processEvents();
    EXPECT_FALSE(running->done);
    clock.advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return running->done; }));
    EXPECT_EQ(running->result().error, HttpError::Timeout);
    EXPECT_EQ(running->result().status, 0);
}

TEST_F(HttpClientTest, RefusedConnectionIsANetworkError) {
    // Listening and closing again yields a port number on which nothing accepts connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 unused = closed.serverPort();
    closed.close();
    const HttpResult result = runTask(http.getBytes(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(unused))));
    EXPECT_EQ(result.error, HttpError::Network);
    EXPECT_EQ(result.status, 0);
}

// An https host name that does not resolve (.invalid never does), with no proxy in the way: the
// request and the download fail as the network would, naming the host, before any TLS is needed.
TEST_F(HttpClientTest, HttpsToAHostThatDoesNotResolveIsANetworkError) {
    const QUrl url(QStringLiteral("https://korvo-test.invalid/v1/setups?token=secret"));
    // A proxy would look the name up itself, so the failure expected here might not occur.
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)))
        if (proxy.type() != QNetworkProxy::NoProxy) GTEST_SKIP() << "a proxy may reach the host";
    if (QHostInfo::fromName(url.host()).error() != QHostInfo::HostNotFound)
        GTEST_SKIP() << "this machine's resolver answers for names that do not exist";
    const HttpResult result = runTask(http.getJson(url));
    EXPECT_EQ(result.error, HttpError::Network);
    EXPECT_EQ(result.errorText, QStringLiteral("Host korvo-test.invalid not found"));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Download must meet the same check as getJson, so its error text is compared with the one
    // above.
    const HttpResult downloaded = runTask(http.download(url, &sink));
    EXPECT_EQ(downloaded.error, HttpError::Network);
    EXPECT_EQ(downloaded.errorText, result.errorText);
    const QStringList log = *debugMessages().value();
    // Two requests have run by now, so the exact number of lines is left open; the first is
    // matched, and the search for the token covers them all.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log[0].startsWith(
        "HttpClient: GET https://korvo-test.invalid/v1/setups failed: network (Host korvo-test.invalid not found)"))
        << log[0].toStdString();
    EXPECT_FALSE(log.join('\n').contains("secret"));
}

TEST_F(HttpClientTest, DownloadStreamsChunksIntoTheSinkWithProgress) {
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // Fed chunk by chunk and later compared with the hash of the whole body, which fails if a
    // chunk is lost, repeated or out of order.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 lastReceived = 0, lastTotal = 0;
    HttpDownloadOptions options;
    options.onChunk = [&](QByteArrayView chunk) { digest.addData(chunk); };
    // The received count is a running total that must grow with each call, and at the end both it
    // and the total equal the size of the body.
    options.progress = [&](qint64 received, qint64 total) {
        EXPECT_GT(received, lastReceived);
        lastReceived = received;
        lastTotal = total;
    };
    const HttpResult result = runTask(http.download(at("/big"), &sink, options));
    ASSERT_EQ(result.error, HttpError::None) << result.errorText.toStdString();
    EXPECT_EQ(result.status, 200);
    // The bytes went to the sink, so the result does not hold a second copy.
    EXPECT_TRUE(result.body.isEmpty());

    const QByteArray expected = bigBody();
    EXPECT_EQ(sink.data(), expected);
    EXPECT_EQ(digest.result(), QCryptographicHash::hash(expected, QCryptographicHash::Sha256));
    EXPECT_EQ(lastReceived, expected.size());
    EXPECT_EQ(lastTotal, expected.size());
}

// A peer that sends the second half of the body only once the first half has reached the sink:
// the download must hand chunks over as they arrive, not at the end.
TEST_F(HttpClientTest, DownloadHandsOverChunksBeforeTheBodyIsComplete) {
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* connection = nullptr;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        connection = peer.nextPendingConnection();
        // The promised length of 10 is "first" plus "-last", five bytes each, so after this write
        // the client must keep waiting for the rest.
        connection->write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nfirst");
    });
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QList<QByteArray> chunks;
    HttpDownloadOptions options;
    options.onChunk = [&](QByteArrayView chunk) {
        chunks.append(chunk.toByteArray());
        // Only the first hand-over triggers the second half. A client that held its chunks back
        // until the end would never get it, and the download could not complete.
        if (chunks.size() == 1) connection->write("-last");
    };
    const HttpResult result =
        runTask(http.download(QUrl(QStringLiteral("http://127.0.0.1:%1/file").arg(peer.serverPort())), &sink, options));
    EXPECT_EQ(result.error, HttpError::None);
    EXPECT_EQ(chunks, (QList<QByteArray>{"first", "-last"}));
    EXPECT_EQ(sink.data(), QByteArray("first-last"));
}

// Only the body of a success goes to the sink and to onChunk. An error page lands in the result's
// body, where the caller can read the reason without finding it in the stored file.
TEST_F(HttpClientTest, DownloadOfAnErrorPageLeavesTheSinkEmpty) {
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    int chunks = 0;
    HttpDownloadOptions options;
    options.onChunk = [&](QByteArrayView) { ++chunks; };
    const HttpResult result = runTask(http.download(at("/missing"), &sink, options));
    EXPECT_EQ(result.status, 404);
    EXPECT_TRUE(sink.data().isEmpty());
    EXPECT_EQ(chunks, 0);
    EXPECT_TRUE(result.body.contains("not_found"));
}

TEST_F(HttpClientTest, DownloadThatCannotBeStoredFails) {
    // A buffer opened for reading only refuses writes, which plays the part of a sink that cannot
    // store the data.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    const HttpResult result = runTask(http.download(at("/big"), &readOnly));
    EXPECT_EQ(result.error, HttpError::Network);
    EXPECT_TRUE(result.errorText.startsWith("the download could not be stored"));
}

// A stored text is trimmed before use. An empty text or a value of another type, such as the
// integer 5, counts as not set and gives the default.
TEST(ServiceSettingsTest, StoredTextWinsOverTheDefault) {
    TemporaryPreferences prefs;
    const QString fallback = QStringLiteral("https://accounts.example.com");
    EXPECT_EQ(serviceSetting("account_server_url", fallback), fallback);
    prefs.store().setString("account_server_url", QStringLiteral(" https://staging.example.com "));
    EXPECT_EQ(serviceSetting("account_server_url", fallback), QStringLiteral("https://staging.example.com"));
    prefs.store().setString("account_server_url", QString());
    EXPECT_EQ(serviceSetting("account_server_url", fallback), fallback);
    prefs.store().setInt("account_server_url", 5);
    EXPECT_EQ(serviceSetting("account_server_url", fallback), fallback);
}

} // namespace
