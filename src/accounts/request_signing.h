#pragma once

#include <QByteArray>
#include <QString>

// The texts both ends sign. The contexts are shared with the account server and the telescope's
// control server; the defaults can be overridden by a setting (see KorvoAccount).
inline constexpr char kApiSigningContext[] = "KORVO-API-V1";
inline constexpr char kTelescopeSigningContext[] = "KORVO-PI-AUTH-V1";
static_assert(sizeof(kApiSigningContext) - 1 == 12);
static_assert(sizeof(kTelescopeSigningContext) - 1 == 16);

// context LF METHOD LF path LF ts, no line feed at the end. The path is the one requested,
// encoded as sent, without the query.
QByteArray signedRequestText(const QByteArray& context, const QString& method, const QString& path, qint64 ts);

// "Korvo pass=<pass>,ts=<ts>,sig=<sig>" with both byte strings in unpadded base64url.
QString authorizationHeaderValue(const QByteArray& pass, qint64 ts, const QByteArray& signature);

struct ParsedAuthorization {
    QByteArray pass;
    qint64 ts = 0;
    QByteArray signature;
};
// Reads a header value of the form above; false when it is anything else.
bool parseAuthorizationHeader(const QString& value, ParsedAuthorization& out);
