/*
 * Builds account-server addresses, sends one request and turns the outcome into a reply or an
 * AccountException. attemptAccountRequest() does the sending and returns failures as values;
 * sendAccountRequest() wraps it and throws them instead. An HTTP refusal such as 403 still counts
 * as a reply here, so callers must check the status and can build the error with jsonObjectOf()
 * and accountErrorFrom().
 */
#include "accounts/account_http.h"

#include "platform/http_client.h"

#include <QJsonDocument>
#include <QUrlQuery>

QUrl accountUrl(const QString& baseUrl, const QString& path, const QMap<QString, QString>& query) {
    QUrl url(baseUrl + path, QUrl::StrictMode);
    if (!query.isEmpty()) {
        // Starts from the parameters already in the path, so those not named in the query survive.
        // With "?a=1&b=2" and an entry b=3, the result is a=1 and b=3.
        QUrlQuery parameters(url);
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            parameters.removeAllQueryItems(it.key());
            parameters.addQueryItem(it.key(), it.value());
        }
        url.setQuery(parameters);
    }
    return url;
}

QJsonObject jsonObjectOf(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    return document.object();
}

AccountException accountErrorFrom(int status, const QJsonObject& reply) {
    const QJsonValue code = reply.value(QLatin1String("error"));
    const QJsonValue message = reply.value(QLatin1String("message"));
    // Each part falls back on its own. Status 503 with an empty object gives the code "http_503"
    // and the text "Account server error (503) - try again later".
    AccountException error(code.isString() ? code.toString() : QStringLiteral("http_%1").arg(status),
                           message.isString() ? message.toString()
                                              : QStringLiteral("Account server error (%1) - try again later").arg(status));
    error.httpStatus = status;
    return error;
}

QCoro::Task<AccountHttpReply> sendAccountRequest(AccountHttpRequest request) {
    const AccountHttpAttempt attempt = co_await attemptAccountRequest(std::move(request));
    // Exactly one of error and reply is set, so the reply can be dereferenced once this check has
    // passed.
    if (attempt.error) throw *attempt.error;
    co_return AccountHttpReply(*attempt.reply);
}

QCoro::Task<AccountHttpAttempt> attemptAccountRequest(AccountHttpRequest request) {
    HttpOptions options;
    options.timeoutMs = request.timeoutMs;
    options.headers = request.headers;
    const QByteArray method = request.method.toLatin1();
    const HttpResult result = co_await HttpClient::instance().send(method, request.url, request.body, options, false);
    switch (result.error) {
    case HttpError::None:
    // A body that is not JSON still came with a status, so it is passed on as a reply;
    // jsonObjectOf() later reads it as an empty object.
    case HttpError::BadJson:
        break;
    case HttpError::Timeout: {
        AccountHttpAttempt failed;
        failed.error = AccountException(QStringLiteral("offline"),
                                        QStringLiteral("The account server did not answer - check the internet connection"));
        co_return failed;
    }
    case HttpError::Network:
    case HttpError::RefusedInsecure:
    case HttpError::RedirectRefused: {
        AccountHttpAttempt failed;
        failed.error = AccountException(QStringLiteral("offline"),
                                        QStringLiteral("No internet - accounts need internet once, then work at the telescope"));
        co_return failed;
    }
    }
    AccountHttpReply reply;
    reply.status = result.status;
    reply.body = result.body;
    // Header names are case-insensitive in HTTP, so they are stored in lower case and must be
    // looked up that way. When a name repeats, the last value wins.
    for (const auto& [name, value] : result.headers)
        reply.headers.insert(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
    AccountHttpAttempt answered;
    answered.reply = std::move(reply);
    co_return answered;
}
