/*
 * Opens an upgraded connection to the relay in coroutine steps. connectRelaySocket checks the
 * account and the id and builds the URL; connectRelaySocketWith then tests reachability, connects,
 * writes the request head, reads the reply head and either returns the socket or turns the refusal
 * into a RelayException; connectRelayChannel wraps that socket. Inside, small thrown structs mark
 * a timeout, a lost socket or a bad reply, and the catch blocks translate them after disposing of
 * the socket. Failures passed through recordFailure leave their message in one process-wide slot,
 * which a successful tunnel clears.
 */
#include "accounts/relay_tunnel.h"

#include "accounts/online_setup.h"
#include "accounts/relay_reply.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/formats.h"
#include "platform/host_reachability.h"
#include "platform/io_byte_channel.h"
#include "accounts/korvo_account.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace {

constexpr int kMaxHeadBytes = 16 * 1024;
constexpr int kMaxRefusalBodyBytes = kMaxRelayRefusalBodyBytes;
constexpr int kRefusalBodyTimeoutMs = 5000;

// One slot for the whole process: with several tunnels, the latest outcome wins.
std::optional<QString>& lastError() {
    static std::optional<QString> message;
    return message;
}

enum class SocketEvent { Ready, Failed, TimedOut };

// Waits for `ready` (or a failure of the socket) on the process clock. The waiter is resumed from
// a queued call, never inside the socket's own signal: it may end the wait (and with it these
// connections) or drop the socket, which Qt does not allow while the signal is being delivered.
template <typename Signal>
QCoro::Task<SocketEvent> waitFor(QSslSocket* socket, Signal ready, int timeoutMs) {
    Completion<SocketEvent> event;
    // Context object of the three connections below; they end with it when this coroutine's frame
    // goes, so a later signal of the socket posts nothing for this wait.
    QObject connections;
    auto post = [event](SocketEvent what) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [event, what]() mutable { event.complete(what); }, Qt::QueuedConnection);
    };
    QObject::connect(socket, ready, &connections, [post] { post(SocketEvent::Ready); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &connections, [post] { post(SocketEvent::Failed); });
    QObject::connect(socket, &QAbstractSocket::disconnected, &connections, [post] { post(SocketEvent::Failed); });
    const std::optional<SocketEvent> outcome = co_await event.wait(std::max(timeoutMs, 0));
    // No outcome means the wait ran out before any event was delivered.
    co_return outcome.value_or(SocketEvent::TimedOut);
}

// A fixed end point on the monotonic clock, shared by several waits so that a peer sending a byte
// at a time cannot stretch the total. With 5000 ms, a first wait of 3200 ms leaves 1800 for the
// next.
class ReadDeadline {
public:
    explicit ReadDeadline(int ms) : _end(Clock::instance().monotonicMs() + ms) {}
    int remaining() const { return int(std::max<qint64>(0, _end - Clock::instance().monotonicMs())); }

private:
    qint64 _end;
};

struct ProtocolError {
    QString message;
};
struct TimedOut {};
struct SocketFailed {};

// The refusal's body within 5 seconds; none when it cannot be read in time or is malformed.
QCoro::Task<std::optional<QByteArray>> readRefusalBody(QSslSocket* socket, RelayReplyHead head) {
    // HTTP gives these two statuses no body, so waiting for one would only use up the timeout.
    if (head.status == 204 || head.status == 304) co_return QByteArray();
    const ReadDeadline deadline(kRefusalBodyTimeoutMs);
    const bool chunked = head.header("transfer-encoding").toLower().contains("chunked");
    const QByteArray lengthText = head.header("content-length");
    bool hasLength = false;
    const qint64 length = lengthText.toLongLong(&hasLength);
    // An announced length over the limit is refused before any of the body is read.
    if (hasLength && (length < 0 || length > kMaxRefusalBodyBytes)) co_return std::nullopt;
    QByteArray data;
    while (true) {
        data += socket->readAll();
        // The 1024 extra bytes leave room for chunk size lines and line ends, which count here but
        // are not part of the decoded body.
        if (data.size() > kMaxRefusalBodyBytes + 1024) co_return std::nullopt;
        // Chunked framing takes precedence over a content-length when a reply carries both.
        if (chunked) {
            bool malformed = false;
            if (auto body = decodeRelayChunkedBody(data, malformed)) co_return body;
            if (malformed) co_return std::nullopt;
        } else if (hasLength && data.size() >= length) {
            co_return data.left(int(length));
        }
        // Tested after readAll() and the checks above, so a body whose last bytes came together
        // with the close is still accepted.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            // Without a length the body is what came before the close.
            if (!chunked && !hasLength) co_return data;
            co_return std::nullopt;
        }
        // Ready and Failed both go round again: after a failure the remaining bytes are read
        // first, then the state check ends the loop.
        const SocketEvent event = co_await waitFor(socket, &QIODevice::readyRead, deadline.remaining());
        if (event == SocketEvent::TimedOut) co_return std::nullopt;
    }
}

// Stores the message and hands the error back, so that a throw can record it in the same
// expression.
RelayException recordFailure(RelayException error) {
    lastError() = error.message;
    return error;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QByteArray requestHead(const QUrl& url, const std::optional<QString>& authorization) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const bool https = url.scheme() == QLatin1String("https");
    const int defaultPort = https ? 443 : 80;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // The port is named only when it differs from the scheme's default: https on 443 sends the
    // bare host, on 8443 it sends host:8443.
    if (url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url.port());
    QByteArray head = "GET " + target + " HTTP/1.1\r\n";
    head += "host: " + host + "\r\n";
    head += "connection: Upgrade\r\n";
    head += QByteArray("upgrade: ") + kRelayUpgradeToken + "\r\n";
    if (authorization) head += "authorization: " + authorization->toLatin1() + "\r\n";
    head += "\r\n";
    return head;
}

// Reads up to the end of the reply head, leaving every later byte unread in the socket.
QCoro::Task<QByteArray> readHead(QSslSocket* socket, const ReadDeadline& deadline) {
    while (true) {
        // Peeking keeps the bytes in the socket until the end of the head is known. The 4 extra
        // bytes let a blank line that starts right after 16384 bytes of head still be found.
        const QByteArray seen = socket->peek(kMaxHeadBytes + 4);
        const int end = seen.indexOf("\r\n\r\n");
        // Takes exactly the head and its blank line; whatever follows already belongs to the
        // tunnel or to the refusal's body.
        if (end >= 0) co_return socket->read(end + 4);
        if (seen.size() > kMaxHeadBytes) throw ProtocolError{QStringLiteral("reply head too large")};
        if (socket->state() != QAbstractSocket::ConnectedState) throw SocketFailed{};
        const SocketEvent event = co_await waitFor(socket, &QIODevice::readyRead, deadline.remaining());
        if (event == SocketEvent::TimedOut) throw TimedOut{};
    }
}

// Leaves the pointer null, so the owner does not delete the socket a second time; the deletion
// itself waits for the event loop.
void dispose(std::unique_ptr<QSslSocket>& socket) {
    if (!socket) return;
    socket->abort();
    // The socket may be inside one of its own signals here.
    socket.release()->deleteLater();
}

} // namespace

std::optional<QString> lastRelayError() { return lastError(); }
void setLastRelayError(std::optional<QString> message) { lastError() = std::move(message); }

// Uses the server's own code and text when the body is a complete JSON object with a text "error";
// otherwise the status stands in, so a 502 with an HTML page becomes "http_502" and "Online server
// error (502)".
RelayException relayErrorFrom(int status, const QByteArray& body, bool bodyComplete) {
    const QString code = QStringLiteral("http_%1").arg(status);
    const QString message = QStringLiteral("Online server error (%1)").arg(status);
    if (!bodyComplete) return RelayException(code, message);
    QJsonParseError parseError;
    // The round trip through QString replaces invalid UTF-8 with replacement characters; the JSON
    // parser would otherwise reject the whole body for it.
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(body).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) return RelayException(code, message);
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QLatin1String("error"));
    if (!error.isString()) return RelayException(code, message);
    const QJsonValue text = object.value(QLatin1String("message"));
    return RelayException(error.toString(), text.isString() ? text.toString() : QStringLiteral("Online server error"));
}

QCoro::Task<std::unique_ptr<QSslSocket>> connectRelaySocketWith(QUrl url, AuthorizationSupplier authorization,
                                                               int timeoutMs) {
    const bool https = url.scheme() == QLatin1String("https");
    // Plain http is limited to this computer because the head may carry an authorization value
    // that would cross the network readable.
    if (!url.isValid() || url.host().isEmpty() ||
        !(https || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()))))
        throw recordFailure(RelayException(QStringLiteral("offline"),
                                           QStringLiteral("Online server error: the relay address must use https")));

    // A relay that cannot be reached (no lookup, no route) fails before TLS is loaded for it.
    if (https) {
        // Named: GCC 12 destroys temporaries of a co_await expression twice.
        auto checking = HostReachability::check(url, timeoutMs);
        const std::optional<HostReachability::Unreachable> unreachable = co_await std::move(checking);
        if (unreachable && unreachable->timedOut)
            throw recordFailure(
                RelayException(QStringLiteral("offline"), QStringLiteral("The online server did not answer")));
        if (unreachable)
            throw recordFailure(RelayException(QStringLiteral("offline"), QStringLiteral("No internet connection")));
    }
    // Declared outside the try block so that the catch blocks can dispose of it.
    auto socket = std::make_unique<QSslSocket>();
    try {
        // Connecting and reading the head each get the full timeoutMs, so the whole call can take
        // longer than that.
        const ReadDeadline connectDeadline(timeoutMs);
        SocketEvent event;
        if (https) {
            socket->setPeerVerifyName(url.host());
            socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
            // Waits for the finished TLS handshake, not just the TCP connection: nothing of the
            // request is written before the certificate has been checked.
            event = co_await waitFor(socket.get(), &QSslSocket::encrypted, connectDeadline.remaining());
        } else {
            socket->connectToHost(url.host(), quint16(url.port(80)));
            event = co_await waitFor(socket.get(), &QAbstractSocket::connected, connectDeadline.remaining());
        }
        if (event == SocketEvent::TimedOut) throw TimedOut{};
        if (event == SocketEvent::Failed) throw SocketFailed{};

        // The supplier is called only now, so the time spent connecting does not age a timestamp
        // it signs.
        socket->write(requestHead(url, authorization ? authorization() : std::nullopt));
        const ReadDeadline headDeadline(timeoutMs);
        const QByteArray headBytes = co_await readHead(socket.get(), headDeadline);
        const std::optional<RelayReplyHead> head = parseRelayReplyHead(headBytes);
        if (!head) throw ProtocolError{QStringLiteral("malformed reply head")};
        if (head->status != 101) {
            const std::optional<QByteArray> body = co_await readRefusalBody(socket.get(), *head);
            // Not one of the three marker types, so this lands in the last catch block, which
            // disposes of the socket and passes the error on with its message already recorded.
            throw recordFailure(relayErrorFrom(head->status, body.value_or(QByteArray()), body.has_value()));
        }
        lastError().reset();
        co_return std::move(socket);
    } catch (const TimedOut&) {
        dispose(socket);
        throw recordFailure(RelayException(QStringLiteral("offline"), QStringLiteral("The online server did not answer")));
    } catch (const SocketFailed&) {
        dispose(socket);
        throw recordFailure(RelayException(QStringLiteral("offline"), QStringLiteral("No internet connection")));
    } catch (const ProtocolError& error) {
        dispose(socket);
        throw recordFailure(RelayException(QStringLiteral("offline"), QStringLiteral("Online server error: ") + error.message));
    } catch (...) {
        dispose(socket);
        throw;
    }
}

QCoro::Task<std::unique_ptr<QSslSocket>> connectRelaySocket(QString setupId, int port, int timeoutMs) {
    KorvoAccount& account = KorvoAccount::instance();
    // Must come first: the sign-in and expiry checks below read the account's state.
    co_await account.load();
    if (!account.isSignedIn() && port != kRelayGuestPort)
        throw recordFailure(RelayException(QStringLiteral("unauthorized"),
                                           QStringLiteral("Sign in to take control or reach the telescope shell")));
    // The id comes from the server's list or from a saved address: it must not reshape the path.
    if (!isValidSetupId(setupId))
        throw recordFailure(RelayException(QStringLiteral("invalid_setup"), QStringLiteral("Unknown online telescope")));
    if (account.isSignedIn() && account.isExpired()) {
        try {
            // Renewed before the request is signed; a failure is rethrown as RelayException,
            // keeping its code and message, so callers have one type to handle.
            co_await account.renew();
        } catch (const AccountException& error) {
            throw recordFailure(RelayException(error.code, error.message));
        }
    }
    // This encoded text serves both as the URL's path and as the path to sign, and the two must
    // stay identical. Setup "abc" with port 5556 gives "/v1/relay/setups/abc/5556".
    const QString path = QStringLiteral("/v1/relay/setups/") + percentEncodeComponent(setupId) + QLatin1Char('/') +
                         QString::number(port);
    // Strict parsing makes a malformed address invalid instead of repairing it, and
    // connectRelaySocketWith then refuses it.
    const QUrl url(KorvoAccount::serverBaseUrl() + path, QUrl::StrictMode);
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    AuthorizationSupplier supplier = [path]() { return KorvoAccount::instance().authorizationFor(path); };
    co_return co_await connectRelaySocketWith(url, std::move(supplier), timeoutMs);
}

QCoro::Task<ByteChannelPtr> connectRelayChannel(QString setupId, int port, int timeoutMs) {
    std::unique_ptr<QSslSocket> socket = co_await connectRelaySocket(setupId, port, timeoutMs);
    // release() gives up ownership here, so the channel receives a socket that nothing else will
    // delete.
    co_return std::make_shared<IoByteChannel>(socket.release());
}
