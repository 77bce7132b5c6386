#include "accounts/setup_link.h"

#include "accounts/online_setup.h"
#include "accounts/account_exception.h"

QString SetupLink::config(const QString& serverBaseUrl) const {
    return QStringLiteral("server=%1\nsetup=%2\ntoken=%3\n").arg(serverBaseUrl, id, token);
}

SetupLink SetupLink::parse(const QJsonObject& reply) {
    const QJsonValue id = reply.value(QLatin1String("id"));
    const QJsonValue token = reply.value(QLatin1String("token"));
    // The id lands in the link file and later in paths; a line feed in the token would add a line.
    const bool tokenSound = token.isString() && !token.toString().isEmpty() &&
                            !token.toString().contains(QLatin1Char('\n')) && !token.toString().contains(QLatin1Char('\r'));
    if (!id.isString() || !isValidSetupId(id.toString()) || !tokenSound)
        throw AccountException(QStringLiteral("invalid_reply"), QStringLiteral("The account server sent an unexpected reply"));
    return SetupLink{id.toString(), token.toString()};
}
