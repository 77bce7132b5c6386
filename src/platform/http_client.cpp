/*
 * Each request goes through the same stages: the URL is checked, an https host is tested for
 * reachability and the TLS backend loaded, then the request is sent under a Deadline and the
 * finished reply is turned into an HttpResult. A failure at one of these stages comes back as a
 * result with its error set, after a line in the log. The JSON and bytes calls are thin wrappers
 * over send(), which collects the whole body; download() repeats the stages itself because it
 * hands the body on while it arrives. The order matters: readyToSend() lets plain http through
 * unchecked, relying on isAllowedUrl() having run first.
 */
#include "platform/http_client.h"

#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/host_reachability.h"
#include "platform/library_preload.h"
#include "platform/timer.h"

#include <QHostAddress>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace {

// Five redirects are followed; a sixth ends the request as RedirectRefused.
constexpr int kMaxRedirects = 5;

// Until the reply has finished: at once when it already has. Awaited on the signal, so the
// application needs no more of QCoro than its core at start-up.
QCoro::Task<> replyFinished(QNetworkReply* reply) {
    // A finished reply does not emit the signal again, so awaiting it here would never return.
    if (reply->isFinished()) co_return;
    co_await qCoro(reply, &QNetworkReply::finished);
}

// The coroutines go on from the reply's own finished signal, and Qt forbids deleting a reply
// directly in a slot on that signal; deleteLater() leaves it to the event loop.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Query and user info can carry tokens; the log gets the place only.
QString placeOf(const QUrl& url) {
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

void logFailure(const QByteArray& method, const QUrl& url, const HttpResult& result) {
    addDebugMessage(QStringLiteral("HttpClient: %1 %2 failed: %3 (%4)")
                        .arg(QString::fromLatin1(method), placeOf(url), httpErrorName(result.error), result.errorText));
}

// Logs the refusal itself, so callers return its result as it is. The status stays 0, as nothing
// was sent.
HttpResult refused(const QByteArray& method, const QUrl& url) {
    HttpResult result;
    result.error = HttpError::RefusedInsecure;
    result.errorText = QStringLiteral("only https is allowed, or http to this machine");
    logFailure(method, url, result);
    return result;
}

QNetworkRequest makeRequest(const QUrl& url, const HttpHeaders& headers) {
    QNetworkRequest request(url);
    // Scheme, host and port must all stay the same, so the caller's headers go only to the origin
    // it named.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setHeader(QNetworkRequest::UserAgentHeader, HttpClient::userAgent());
    // Set after the User-Agent, and setRawHeader() replaces a header of the same name: a caller's
    // own User-Agent wins, and of two equal names in the list the later one counts.
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    return request;
}

// Without an HTTP answer the attribute is an invalid QVariant, which converts to 0.
int statusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Fills in status, headers and the kind of failure once the reply has finished.
void finish(HttpResult& result, QNetworkReply& reply, bool timedOut) {
    result.status = statusOf(reply);
    result.headers = reply.rawHeaderPairs();
    // Tested first: the abort leaves the reply with a cancellation error, which the branches below
    // would report as Network, or not at all if a status had already arrived.
    if (timedOut) {
        result.error = HttpError::Timeout;
        result.errorText = QStringLiteral("no answer in time");
    } else if (reply.error() == QNetworkReply::InsecureRedirectError ||
               reply.error() == QNetworkReply::TooManyRedirectsError) {
        result.error = HttpError::RedirectRefused;
        result.errorText = reply.errorString();
    } else if (reply.error() != QNetworkReply::NoError && result.status == 0) {
        // Qt reports a 404 as an error too, but it comes with status 404, so it does not get here
        // and the error stays None.
        result.error = HttpError::Network;
        result.errorText = reply.errorString();
    }
}

// Before an https request: none when it goes ahead, else the failure it would end in. A host that
// cannot be reached (its name not found or not looked up, no resolver at all, no route to it), with
// no proxy to reach it through, fails here, before Qt's TLS backend and OpenSSL are loaded for it
// (over 4 MB): offline, on a telescope's own network, every request to the account server and the
// location service would load them for nothing.
QCoro::Task<std::optional<HttpResult>> unreachableHost(QUrl url, int timeoutMs) {
    // Named: GCC 12 destroys temporaries of a co_await expression twice.
    auto checking = HostReachability::check(url, timeoutMs);
    const std::optional<HostReachability::Unreachable> unreachable = co_await std::move(checking);
    if (!unreachable) co_return std::nullopt;
    HttpResult result;
    result.error = unreachable->timedOut ? HttpError::Timeout : HttpError::Network;
    result.errorText = unreachable->reason;
    co_return result;
}

// None once an allowed request can be sent, with the TLS backend loaded (on a worker) when it is an
// https one; else the failure it ends in, logged.
QCoro::Task<std::optional<HttpResult>> readyToSend(QByteArray method, QUrl url, int timeoutMs) {
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) co_return std::nullopt;
    std::optional<HttpResult> unreachable = co_await unreachableHost(url, timeoutMs);
    if (unreachable) {
        logFailure(method, url, *unreachable);
        co_return unreachable;
    }
    // The wait for the backend lies outside timeoutMs, and the Deadline starts only after it.
    co_await tlsBackendReady();
    co_return std::nullopt;
}

// Aborts the reply when the process clock says time is up; restart() pushes the deadline back.
class Deadline {
public:
    Deadline(QNetworkReply& reply, int ms) : _timer(nullptr), _ms(ms) {
        QObject::connect(&_timer, &Timer::timeout, &reply, [this, &reply] {
            // Set before abort(), which emits finished itself: whoever awaits that signal reads
            // expired() next.
            _expired = true;
            reply.abort();
        });
        _timer.start(_ms);
    }
    void restart() { _timer.start(_ms); }
    void stop() { _timer.stop(); }
    bool expired() const { return _expired; }

private:
    Timer _timer;
    int _ms;
    bool _expired = false;
};

} // namespace

QString httpErrorName(HttpError error) {
    switch (error) {
    case HttpError::None: return QStringLiteral("none");
    case HttpError::Timeout: return QStringLiteral("timeout");
    case HttpError::Network: return QStringLiteral("network");
    case HttpError::RefusedInsecure: return QStringLiteral("refused-insecure");
    case HttpError::BadJson: return QStringLiteral("bad-json");
    case HttpError::RedirectRefused: return QStringLiteral("redirect-refused");
    }
    // Reached only by a value outside the enum; with no default case, the compiler can warn when a
    // new error lacks a name.
    return {};
}

QByteArray HttpResult::header(QByteArrayView name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// A QNetworkAccessManager may be used only from the thread it lives in, so each thread gets its
// own client on first use. Don't hand the reference to another thread.
HttpClient& HttpClient::instance() {
    thread_local HttpClient client;
    return client;
}

HttpClient::HttpClient() : _manager(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only declares QNetworkAccessManager, and the unique_ptr needs
// the full type to delete it.
HttpClient::~HttpClient() = default;

QByteArray HttpClient::userAgent() { return QByteArrayLiteral("Korvo/" KORVO_VERSION); }

bool HttpClient::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The parameters are taken by value so that they live in the coroutine across its waits.
QCoro::Task<HttpResult> HttpClient::send(QByteArray method, QUrl url, QByteArray body, HttpOptions options,
                                         bool jsonReply) {
    if (!isAllowedUrl(url)) co_return refused(method, url);
    // The lookup and the transfer each get the full limit: with 30000, up to 30 s for the lookup,
    // then a fresh 30 s for the reply.
    if (std::optional<HttpResult> failed = co_await readyToSend(method, url, options.timeoutMs)) co_return *failed;
    ReplyPtr reply(_manager->sendCustomRequest(makeRequest(url, options.headers), method, body));
    Deadline deadline(*reply, options.timeoutMs);
    co_await replyFinished(reply.get());
    deadline.stop();

    HttpResult result;
    finish(result, *reply, deadline.expired());
    if (reply->isOpen()) result.body = reply->readAll();
    // An empty body, as with a 204, is no BadJson; json just stays unset.
    if (jsonReply && result.error == HttpError::None && !result.body.isEmpty()) {
        QJsonParseError parseError{};
        QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
        if (parseError.error == QJsonParseError::NoError) {
            result.json = std::move(document);
        } else if (result.isSuccess()) {
            // Only a 2xx answer gets here: an HTML page sent with a 500 keeps error None and its
            // raw body.
            result.error = HttpError::BadJson;
            result.errorText = parseError.errorString();
        }
    }
    if (result.error != HttpError::None) logFailure(method, url, result);
    co_return result;
}

QCoro::Task<HttpResult> HttpClient::getJson(QUrl url, HttpOptions options) {
    // Appended last, so it replaces an Accept header the caller gave.
    options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    const QByteArray method = QByteArrayLiteral("GET");
    // Named, like the method, to keep temporaries out of the co_await expression.
    const QByteArray noBody;
    co_return co_await send(method, std::move(url), noBody, std::move(options), true);
}

QCoro::Task<HttpResult> HttpClient::postJson(QUrl url, QJsonDocument body, HttpOptions options) {
    options.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    const QByteArray method = QByteArrayLiteral("POST");
    const QByteArray bytes = body.toJson(QJsonDocument::Compact);
    co_return co_await send(method, std::move(url), bytes, std::move(options), true);
}

QCoro::Task<HttpResult> HttpClient::getBytes(QUrl url, HttpOptions options) {
    const QByteArray method = QByteArrayLiteral("GET");
    const QByteArray noBody;
    co_return co_await send(method, std::move(url), noBody, std::move(options), false);
}

// The caller keeps sink, which must be open for writing and outlive the call. After a failure it
// may hold the part already written.
QCoro::Task<HttpResult> HttpClient::download(QUrl url, QIODevice* sink, HttpDownloadOptions options) {
    const QByteArray method = QByteArrayLiteral("GET");
    if (!isAllowedUrl(url)) co_return refused(method, url);
    if (std::optional<HttpResult> failed = co_await readyToSend(method, url, options.idleTimeoutMs)) co_return *failed;
    HttpResult result;
    ReplyPtr reply(_manager->get(makeRequest(url, options.headers)));
    Deadline deadline(*reply, options.idleTimeoutMs);
    qint64 received = 0;
    bool sinkFailed = false;

    auto drain = [&] {
        if (!reply->isOpen()) return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) return;
        // Only real bytes push the limit back: with 30000, a chunk at 29 s moves the end to 59 s.
        deadline.restart();
        const int status = statusOf(*reply);
        if (status < 200 || status >= 300) {
            result.body += chunk;
            return;
        }
        if (sink->write(chunk) != chunk.size()) {
            // Set before abort(), so that the drain after the wait is skipped. A short write
            // counts as a failure too.
            sinkFailed = true;
            reply->abort();
            return;
        }
        received += chunk.size();
        // Called only once the chunk is stored, so a digest built from these covers just what sink
        // took.
        if (options.onChunk) options.onChunk(chunk);
        if (options.progress) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            options.progress(received, length.isValid() ? length.toLongLong() : -1);
        }
    };
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(), drain);
    co_await replyFinished(reply.get());
    deadline.stop();
    // Takes what is still buffered when the reply finishes. After a failed write it must not run,
    // or later bytes would follow a gap.
    if (!sinkFailed) drain();

    finish(result, *reply, deadline.expired());
    // Must come after finish(): the aborted reply already has its 2xx status, so finish() leaves
    // the error at None and the lost data would pass for success.
    if (sinkFailed) {
        result.error = HttpError::Network;
        result.errorText = QStringLiteral("the download could not be stored: ") + sink->errorString();
    }
    if (result.error != HttpError::None) logFailure(method, url, result);
    co_return result;
}
