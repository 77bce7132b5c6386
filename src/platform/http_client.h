#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

enum class HttpError {
    None,
    Timeout,         // no complete answer within the time limit
    Network,         // no HTTP answer: refused, unreachable, TLS failure, download not storable
    RefusedInsecure, // not sent: not https, or http to a host other than this machine
    BadJson,         // a 2xx answer to a JSON request whose body is not JSON
    RedirectRefused, // the server redirected to another origin (or too often)
};

QString httpErrorName(HttpError error);

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One HTTP exchange. A non-2xx status is not an error: status and body tell what the server said.
struct HttpResult {
    HttpError error = HttpError::None;
    QString errorText; // for logs
    int status = 0;    // 0 when no HTTP answer arrived
    HttpHeaders headers;
    QByteArray body;
    // JSON requests: the parsed body when it is JSON (also for non-2xx answers that carry JSON).
    std::optional<QJsonDocument> json;

    bool isSuccess() const { return error == HttpError::None && status >= 200 && status < 300; }
    // The first header of that name, compared without case; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

struct HttpOptions {
    int timeoutMs = 30000;
    HttpHeaders headers;
};

struct HttpDownloadOptions {
    // Without bytes for this long, the download ends with Timeout; a large file may take longer.
    int idleTimeoutMs = 30000;
    HttpHeaders headers;
    // Bytes received so far and the announced length (-1 when the server gave none).
    std::function<void(qint64 received, qint64 total)> progress;
    // Every chunk as it is written, so a digest can be computed while streaming.
    std::function<void(QByteArrayView chunk)> onChunk;
};

// The HTTP helper: one QNetworkAccessManager per thread, coroutine calls with time limits on the
// process clock. Only https is sent, and http to this machine's loopback addresses (the local test
// peers); redirects are followed only within the same origin. Every request names the product in
// its User-Agent.
class HttpClient {
public:
    static HttpClient& instance();

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Any method with a raw body; jsonReply parses the reply as JSON.
    QCoro::Task<HttpResult> send(QByteArray method, QUrl url, QByteArray body, HttpOptions options,
                                 bool jsonReply);

    QCoro::Task<HttpResult> getJson(QUrl url, HttpOptions options = {});
    // Sends body as "application/json".
    QCoro::Task<HttpResult> postJson(QUrl url, QJsonDocument body, HttpOptions options = {});
    QCoro::Task<HttpResult> getBytes(QUrl url, HttpOptions options = {});

    // Streams a 2xx body into sink (left open; the result's body stays empty). A non-2xx body is
    // not written to sink but returned in the result's body.
    QCoro::Task<HttpResult> download(QUrl url, QIODevice* sink, HttpDownloadOptions options = {});

    // https anywhere; http only to localhost, 127.0.0.0/8 and ::1.
    static bool isAllowedUrl(const QUrl& url);
    static QByteArray userAgent();

private:
    std::unique_ptr<QNetworkAccessManager> _manager;
};
