/*
 * Translates between online addresses, setup ids and the account server's setup requests. Requests
 * on a single setup build their path with setupPath(), which refuses a bad id before anything is
 * sent. KorvoAccount carries the requests, plain for reading the list and signed for changes, and
 * the JSON replies become OnlineSetup or SetupLink values.
 */
#include "accounts/korvo_relay.h"

#include "accounts/account_exception.h"
#include "platform/formats.h"
#include "accounts/korvo_account.h"

#include <QJsonObject>

std::optional<QString> KorvoRelay::setupOf(const QString& address) {
    if (!address.startsWith(QLatin1String(kAddressPrefix))) return std::nullopt;
    // sizeof counts the closing null character, hence the minus 1: 7 - 1 = 6 characters are cut,
    // and "relay:abc" gives "abc". A bare "relay:" gives an empty id rather than none; setupPath()
    // refuses that later.
    return address.mid(int(sizeof(kAddressPrefix)) - 1);
}

QString KorvoRelay::setupPath(const QString& setupId, const QString& suffix) {
    if (!isValidSetupId(setupId))
        throw AccountException(QStringLiteral("invalid_setup"), QStringLiteral("Unknown online telescope"));
    return QStringLiteral("/v1/setups/") + percentEncodeComponent(setupId) + suffix;
}

QCoro::Task<QList<OnlineSetup>> KorvoRelay::listSetups() {
    const QString path = QStringLiteral("/v1/setups");
    const QJsonObject reply = co_await KorvoAccount::instance().get(path);
    co_return OnlineSetup::parseList(reply);
}

QCoro::Task<KorvoRelay::SetupsAttempt> KorvoRelay::attemptListSetups() {
    const QString path = QStringLiteral("/v1/setups");
    AccountAttempt reply = co_await KorvoAccount::instance().attemptGet(path);
    SetupsAttempt attempt;
    // Exactly one of the two fields gets set. An account without setups yields an empty list,
    // which callers can tell from a failed request.
    if (reply.error)
        attempt.error = std::move(reply.error);
    else
        attempt.setups = OnlineSetup::parseList(*reply.object);
    co_return attempt;
}

QCoro::Task<SetupLink> KorvoRelay::createSetup(QString name) {
    QJsonObject body;
    body.insert(QLatin1String("name"), name);
    const QString path = QStringLiteral("/v1/setups");
    const QJsonObject reply = co_await KorvoAccount::instance().signedPostJson(path, body);
    co_return SetupLink::parse(reply);
}

QCoro::Task<SetupLink> KorvoRelay::newToken(QString setupId) {
    // A bad id throws inside the coroutine, so the exception reaches the caller when the task is
    // awaited.
    const QString path = setupPath(setupId, QStringLiteral("/token"));
    const QJsonObject noBody;
    const QJsonObject reply = co_await KorvoAccount::instance().signedPostJson(path, noBody);
    co_return SetupLink::parse(reply);
}

QCoro::Task<OnlineSetup> KorvoRelay::setAccess(QString setupId, QString mode, QString master,
                                               std::optional<int> maxViewers) {
    const QString path = setupPath(setupId, QStringLiteral("/access"));
    QJsonObject body;
    body.insert(QLatin1String("mode"), mode);
    // The master is sent for private mode alone, and a viewer limit only if the caller gave one.
    if (mode == QLatin1String("private")) body.insert(QLatin1String("master"), master);
    if (maxViewers) body.insert(QLatin1String("max_viewers"), *maxViewers);
    const QJsonObject reply = co_await KorvoAccount::instance().signedPostJson(path, body);
    OnlineSetup setup;
    setup.id = setupId;
    const QJsonValue replyMode = reply.value(QLatin1String("access_mode"));
    const QJsonValue replyMaster = reply.value(QLatin1String("master"));
    // A field the reply leaves out falls back to the value that was asked for. For the limit the
    // order is reply, request, 0: no limit in the reply and 5 requested gives 5. Name, position
    // and the online and suspended states are not filled in, so the result must not replace a
    // listed setup as a whole.
    setup.accessMode = replyMode.isString() ? replyMode.toString() : mode;
    setup.master = replyMaster.isString() ? replyMaster.toString() : master;
    setup.maxViewers = maxViewersFrom(reply.value(QLatin1String("max_viewers"))).value_or(maxViewers.value_or(0));
    co_return setup;
}

QCoro::Task<> KorvoRelay::suspendSetup(QString setupId) {
    const QString path = setupPath(setupId, QStringLiteral("/suspend"));
    const QJsonObject noBody;
    co_await KorvoAccount::instance().signedPostJson(path, noBody);
}

QCoro::Task<> KorvoRelay::resumeSetup(QString setupId) {
    const QString path = setupPath(setupId, QStringLiteral("/resume"));
    const QJsonObject noBody;
    co_await KorvoAccount::instance().signedPostJson(path, noBody);
}
