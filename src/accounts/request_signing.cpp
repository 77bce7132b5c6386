/*
 * Builds the text that a request signature covers, and writes and reads the header that carries
 * the pass, time and signature.
 */
#include "accounts/request_signing.h"

#include "platform/formats.h"

#include <QStringList>

namespace {
// Leaves out untouched when the text does not decode.
bool unb64(const QString& text, QByteArray& out) {
    const auto decoded = base64UrlDecode(text);
    if (!decoded) return false;
    out = *decoded;
    return true;
}
} // namespace

// Both ends must build the same bytes, for example "KORVO-API-V1\nGET\n/v1/x\n1700000000"; a
// changed separator or path encoding makes the signature fail.
QByteArray signedRequestText(const QByteArray& context, const QString& method, const QString& path, qint64 ts) {
    QByteArray text = context;
    text += '\n';
    text += method.toUtf8();
    text += '\n';
    text += path.toUtf8();
    text += '\n';
    text += QByteArray::number(ts);
    return text;
}

QString authorizationHeaderValue(const QByteArray& pass, qint64 ts, const QByteArray& signature) {
    return QStringLiteral("Korvo pass=%1,ts=%2,sig=%3")
        .arg(base64UrlEncode(pass), QString::number(ts), base64UrlEncode(signature));
}

bool parseAuthorizationHeader(const QString& value, ParsedAuthorization& out) {
    static const QString scheme = QStringLiteral("Korvo ");
    if (!value.startsWith(scheme)) return false;
    // Neither base64url nor a number contains a comma, so a well-formed value gives exactly three
    // parts, accepted in this order only.
    const QStringList parts = value.mid(scheme.size()).split(QLatin1Char(','));
    if (parts.size() != 3) return false;
    if (!parts[0].startsWith(QLatin1String("pass=")) || !parts[1].startsWith(QLatin1String("ts=")) ||
        !parts[2].startsWith(QLatin1String("sig=")))
        return false;
    bool ok = false;
    out.ts = parts[1].mid(3).toLongLong(&ok);
    if (!ok) return false;
    // out may be partly filled when this returns false, so callers must use it only after true.
    return unb64(parts[0].mid(5), out.pass) && unb64(parts[2].mid(4), out.signature);
}
