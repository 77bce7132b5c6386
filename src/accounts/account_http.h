#pragma once

#include "accounts/account_exception.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

// The account server's wire, below the account store: one request out, one reply back, with the
// store's error mapping. Kept apart so the store reads as the algorithm it is.

struct AccountHttpRequest {
    QString method; // "GET" or "POST"
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 10000;
};

struct AccountHttpReply {
    int status = 0;
    QByteArray body;
    QMap<QString, QString> headers;
};

// base + path, with the query's entries set as parameters (an entry replaces one of its name).
// The path is taken as written: it is already percent-encoded where it carries an id.
QUrl accountUrl(const QString& baseUrl, const QString& path, const QMap<QString, QString>& query);

// The reply body as a JSON object; empty when it is not one.
QJsonObject jsonObjectOf(const QByteArray& body);

// The error of a non-2xx reply: the server's "error" and "message" where they are texts.
AccountException accountErrorFrom(int status, const QJsonObject& reply);

// A request's reply, or the error it ends in, as a value: for a caller whose failure is expected
// (no internet at start), so it costs no exception.
struct AccountHttpAttempt {
    std::optional<AccountHttpReply> reply;
    std::optional<AccountException> error; // set when reply is not
};

// Sends the request. No reply in time: "offline" / "The account server did not answer - check
// the internet connection"; a socket or HTTP client failure (including an address the client
// refuses and a redirect to another origin): "offline" / "No internet - accounts need internet
// once, then work at the telescope".
QCoro::Task<AccountHttpReply> sendAccountRequest(AccountHttpRequest request);
// The same, with the error returned instead of thrown.
QCoro::Task<AccountHttpAttempt> attemptAccountRequest(AccountHttpRequest request);
