/*
 * Builds the text a request signature covers, and writes and reads the authorization header that
 * carries it. Writer and parser must change together: both fix the order pass, ts, sig and use
 * URL-safe base64 without padding.
 */
#include "services/request_signing.h"

#include <QStringList>

namespace {
QByteArray b64(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}
bool unb64(const QByteArray& text, QByteArray& out) {
    // Aborting on errors makes a stray character fail the whole value instead of being skipped;
    // out is then untouched.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    out = result.decoded;
    return true;
}
} // namespace

QByteArray signedRequestText(const QByteArray& context, const QString& method, const QString& path, qint64 ts) {
    // Signer and verifier must build identical bytes: context, GET, /a and 100 each on a line,
    // with no newline after the last.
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
        .arg(QString::fromLatin1(b64(pass)), QString::number(ts), QString::fromLatin1(b64(signature)));
}

bool parseAuthorizationHeader(const QString& value, ParsedAuthorization& out) {
    static const QString scheme = QStringLiteral("Korvo ");
    if (!value.startsWith(scheme)) return false;
    const QStringList parts = value.mid(scheme.size()).split(QLatin1Char(','));
    if (parts.size() != 3) return false;
    if (!parts[0].startsWith(QLatin1String("pass=")) || !parts[1].startsWith(QLatin1String("ts=")) ||
        !parts[2].startsWith(QLatin1String("sig=")))
        return false;
    bool ok = false;
    // The fields of out are filled one by one, so they mean something only when the result is
    // true.
    out.ts = parts[1].mid(3).toLongLong(&ok);
    if (!ok) return false;
    return unb64(parts[0].mid(5).toLatin1(), out.pass) && unb64(parts[2].mid(4).toLatin1(), out.signature);
}
