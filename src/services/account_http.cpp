/*
 * Builds request URLs for the account server, reads reply bodies as JSON objects and turns error
 * replies into exceptions. The empty object jsonObjectOf returns for a bad body suits
 * accountErrorFrom, which then falls back on the status.
 */
#include "services/account_http.h"

#include <QJsonDocument>
#include <QUrlQuery>

QUrl accountUrl(const QString& baseUrl, const QString& path, const QMap<QString, QString>& query) {
    QUrl url(baseUrl + path, QUrl::StrictMode);
    if (!query.isEmpty()) {
        QUrlQuery parameters(url);
        for (auto it = query.cbegin(); it != query.cend(); ++it) {
            // Removing first lets a key from query replace one already in the URL: ?a=1 with a=2
            // ends as a=2, not both.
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
    // Each field falls back on its own: status 503 without a text "error" gives the code http_503,
    // even if a message came along.
    return AccountException(code.isString() ? code.toString() : QStringLiteral("http_%1").arg(status),
                            message.isString() ? message.toString()
                                               : QStringLiteral("Account server error (%1) - try again later").arg(status));
}
