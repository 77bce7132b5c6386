/*
 * Fetches asteroids, comets and their tracks from the account server for an observer's site, and
 * looks up PGC galaxies in a local source. A server request takes its encoded query through a
 * signed GET, which rewords refusals, and then through a reader that turns a malformed reply into
 * "bad_reply". Lists and tracks are cached in a State that running coroutines share; searches go
 * to the server every time. The local source and the portrait finder are process-wide functions,
 * and their lookups return none until one is installed.
 */
#include "catalogues/small_body_service.h"

#include "accounts/account_exception.h"
#include "platform/date_time.h"
#include "platform/formats.h"
#include "accounts/korvo_account.h"

#include <QJsonArray>
#include <QStringList>
#include <chrono>

namespace {

constexpr int kTimeoutMs = 40000;
constexpr auto kListLifetime = std::chrono::hours(6);

// Every value is percent-encoded in full before it reaches the request's query, so a "+" or "&"
// in a typed name cannot change the request.
QMap<QString, QString> siteQuery(double latitude, double longitude) {
    return {{QStringLiteral("lat"), percentEncodeComponent(formatShortestDouble(latitude))},
            {QStringLiteral("lon"), percentEncodeComponent(formatShortestDouble(longitude))}};
}

// A reply whose fields have the wrong types is the account server's fault, reported as the
// account client reports any unexpected reply.
AccountException smallBodyBadReply() {
    return AccountException(QStringLiteral("bad_reply"), QStringLiteral("The account server sent an unexpected reply"));
}

// Only SmallBodyFormatError is translated; any other exception passes through as it is. T appears
// only in the return type and cannot be deduced, so callers name it.
template <typename T, typename Parse>
T parseReply(Parse parse) {
    try {
        return parse();
    } catch (const SmallBodyFormatError&) {
        throw smallBodyBadReply();
    }
}

// A small-body request in the words the user reads when the server cannot answer it.
struct SmallBodyRequest {
    QString path;
    QString missing; // what a server without it lacks
    QString failing; // what a server that failed it could not do
};

const SmallBodyRequest kSearchRequest{QStringLiteral("/v1/smallbodies/search"),
                                      QStringLiteral("This account server offers no asteroid and comet search"),
                                      QStringLiteral("search asteroids and comets")};
const SmallBodyRequest kAsteroidsRequest{QStringLiteral("/v1/smallbodies/asteroids"),
                                         QStringLiteral("This account server offers no asteroid list"),
                                         QStringLiteral("give the asteroid list")};
const SmallBodyRequest kCometsRequest{QStringLiteral("/v1/smallbodies/comets"),
                                      QStringLiteral("This account server offers no comet list"),
                                      QStringLiteral("give the comet list")};
const SmallBodyRequest kEphemerisRequest{QStringLiteral("/v1/smallbodies/ephemeris"),
                                         QStringLiteral("This account server offers no asteroid and comet tracks"),
                                         QStringLiteral("give the track")};

// The server's own words for a refusal are about its interface ("No such endpoint"): a request it
// does not know, or one it failed, is said as what it means for the user. Other refusals (a
// disabled account, too many requests) are the server's words to the user and pass unchanged, as
// do the client's own failures.
AccountException smallBodyRefusal(const AccountException& error, const SmallBodyRequest& request) {
    const int status = error.httpStatus;
    QString message;
    // The order matters because 501 is also at least 500: it must count as a missing feature
    // before the general test sees it. For the comet list, 501 reads "This account server offers
    // no comet list", while 503 reads "could not give the comet list - try again later".
    if (status == 404 || status == 405 || status == 410 || status == 501) message = request.missing;
    else if (status >= 500) message = QStringLiteral("The account server could not %1 - try again later").arg(request.failing);
    else return error;
    // Only the wording changes. The code is kept and the status is copied over, so a caller that
    // tests either one sees what the server sent.
    AccountException said(error.code, message);
    said.httpStatus = status;
    return said;
}

// Both parameters are taken by value because the coroutine's frame must own them while it is
// suspended in the request. The co_await stays inside the try so that a failure raised on
// resumption is caught too.
QCoro::Task<QJsonObject> smallBodyGet(SmallBodyRequest request, QMap<QString, QString> query) {
    try {
        co_return co_await KorvoAccount::instance().signedGet(request.path, query, kTimeoutMs);
    } catch (const AccountException& error) {
        throw smallBodyRefusal(error, request);
    }
}

// Built on first use, so a finder can be installed from any point in start-up. It begins as an
// empty function, which portraitUrl() tests for.
SmallBodyPortraitFinder& portraitFinder() {
    static SmallBodyPortraitFinder finder;
    return finder;
}

LocalPgcSource& localPgcSource() {
    static LocalPgcSource source;
    return source;
}

} // namespace

// Each list has a single slot, so loading it for another cell replaces the one kept before.
struct SmallBodyService::ListCache {
    QList<SmallBody> bodies;
    QString cellKey;
    DateTime fetchedAt;
};

// Shared by the service and by each fetch under way. Tracks are keyed by designation and cell
// together, so several sites and bodies can be held at once, unlike the lists.
struct SmallBodyService::State {
    std::optional<ListCache> asteroids;
    std::optional<ListCache> comets;
    QMap<QString, SmallBodyEphemeris> ephemerides;
};

namespace {
std::unique_ptr<SmallBodyService>& smallBodyServiceSlot() {
    static std::unique_ptr<SmallBodyService> slot;
    return slot;
}
} // namespace

SmallBodyService::SmallBodyService() : _state(std::make_shared<State>()) {}

SmallBodyService& SmallBodyService::instance() {
    auto& slot = smallBodyServiceSlot();
    // The constructor is private, so std::make_unique could not call it. The test on the slot also
    // rebuilds the service after resetForTests() has emptied it.
    if (!slot) slot.reset(new SmallBodyService());
    return *slot;
}

// Coroutines hold the state they started with, so a reset does not pull it from under them.
void SmallBodyService::resetForTests() { smallBodyServiceSlot().reset(); }

void SmallBodyService::setPortraitFinder(SmallBodyPortraitFinder finder) { portraitFinder() = std::move(finder); }

void SmallBodyService::setLocalPgcSource(LocalPgcSource source) { localPgcSource() = std::move(source); }

// For example, 52.52 and 13.41 give "52.5,13.4", and a site at 52.48 and 13.38 gives the same key.
// The second site then receives what was fetched for the first, although requests themselves carry
// the unrounded coordinates.
QString SmallBodyService::cellKey(double latitude, double longitude) {
    return toFixed(latitude, 1) + QLatin1Char(',') + toFixed(longitude, 1);
}

QCoro::Task<SmallBody> SmallBodyService::search(QString query, double latitude, double longitude) {
    const QMap<QString, QString> params = requestQuery(latitude, longitude, QStringLiteral("q"), query.trimmed());
    const QJsonObject reply = co_await smallBodyGet(kSearchRequest, params);
    co_return readSearchAnswer(reply);
}

// A missing, null or non-object "object" means that nothing matched and gives "not_found". An
// object that cannot be read gives "bad_reply", so the two cases stay apart for the caller.
SmallBody SmallBodyService::readSearchAnswer(const QJsonObject& reply) {
    const QJsonValue object = reply.value(QLatin1String("object"));
    if (!object.isObject())
        throw AccountException(QStringLiteral("not_found"), QStringLiteral("No asteroid or comet matches that name"));
    const std::optional<SmallBody> body =
        SmallBody::checked(parseReply<SmallBody>([&] { return SmallBody::fromJson(object.toObject()); }));
    if (!body) throw smallBodyBadReply(); // a position no sky can hold
    return *body;
}

// A missing or non-array "objects" reads as an empty list. Elements that are not objects, or that
// checked() turns down, are dropped one by one, but a format error thrown by fromJson() fails the
// whole reply.
QList<SmallBody> SmallBodyService::readListAnswer(const QJsonObject& reply) {
    return parseReply<QList<SmallBody>>([&] {
        QList<SmallBody> list;
        for (const QJsonValue& element : reply.value(QLatin1String("objects")).toArray()) {
            if (!element.isObject()) continue;
            if (std::optional<SmallBody> body = SmallBody::checked(SmallBody::fromJson(element.toObject())))
                list.append(*body);
        }
        return list;
    });
}

SmallBodyEphemeris SmallBodyService::readEphemerisAnswer(const QJsonObject& reply) {
    return parseReply<SmallBodyEphemeris>([&] { return SmallBodyEphemeris::fromJson(reply); });
}

// An empty key leaves just the site, which is what the lists send. The site's values arrive
// already encoded from siteQuery(), so only the added value is encoded here; encoding twice would
// turn "%20" into "%2520".
QMap<QString, QString> SmallBodyService::requestQuery(double latitude, double longitude, const QString& key,
                                                      const QString& value) {
    QMap<QString, QString> query = siteQuery(latitude, longitude);
    if (!key.isEmpty()) query.insert(key, percentEncodeComponent(value));
    return query;
}

// The switch has no default, so a compiler can warn about an Ask value added without a case. The
// ephemeris case leaves the switch so that the function ends in a return on every path.
AccountException SmallBodyService::refusal(const AccountException& error, Ask ask) {
    switch (ask) {
    case Ask::search:
        return smallBodyRefusal(error, kSearchRequest);
    case Ask::asteroids:
        return smallBodyRefusal(error, kAsteroidsRequest);
    case Ask::comets:
        return smallBodyRefusal(error, kCometsRequest);
    case Ask::ephemeris:
        break;
    }
    return smallBodyRefusal(error, kEphemerisRequest);
}

QCoro::Task<QList<SmallBody>> SmallBodyService::loadAsteroids(double latitude, double longitude) {
    return _loadList(_state, false, latitude, longitude);
}

QCoro::Task<QList<SmallBody>> SmallBodyService::loadComets(double latitude, double longitude) {
    return _loadList(_state, true, latitude, longitude);
}

// Static, with the state passed by value: the coroutine's frame keeps the caches alive even if the
// service is destroyed during the request.
QCoro::Task<QList<SmallBody>> SmallBodyService::_loadList(std::shared_ptr<State> state, bool comets, double latitude,
                                                          double longitude) {
    const QString cell = cellKey(latitude, longitude);
    {
        // This reference lives only in the inner block, before the first suspension. Another load
        // may replace the cache while this one waits, so the code after the request selects the
        // slot afresh.
        const std::optional<ListCache>& cache = comets ? state->comets : state->asteroids;
        // The comparison is strict: a list fetched at 10:00 is served until just before 16:00, and
        // a call at 16:00 fetches again.
        if (cache && cache->cellKey == cell && DateTime::now() - cache->fetchedAt < kListLifetime)
            co_return cache->bodies;
    }
    const SmallBodyRequest& request = comets ? kCometsRequest : kAsteroidsRequest;
    const QMap<QString, QString> query = siteQuery(latitude, longitude);
    const QJsonObject reply = co_await smallBodyGet(request, query);
    // The reply is read before the slot is assigned, so one that throws here leaves the earlier
    // list in place.
    QList<SmallBody> bodies = readListAnswer(reply);
    (comets ? state->comets : state->asteroids) = ListCache{bodies, cell, DateTime::now()};
    co_return bodies;
}

QCoro::Task<SmallBodyEphemeris> SmallBodyService::ephemeris(QString designation, double latitude, double longitude) {
    // Taken before the first suspension; nothing after the request reads a member of the service,
    // so the coroutine can finish after a reset.
    std::shared_ptr<State> state = _state;
    // Lower case lets "Ceres" and "ceres" share one track, under a key such as "ceres|52.5,13.4".
    // The request still sends the designation as typed.
    const QString key = designation.toLower() + QLatin1Char('|') + cellKey(latitude, longitude);
    // The iterator is used only before the request, since an insert by another call during the
    // wait could invalidate it.
    const auto cached = state->ephemerides.constFind(key);
    // A track runs out: a session past its end would keep pointing at the last sample, so an
    // instant outside the samples asks the server again. A track without samples stays.
    if (cached != state->ephemerides.cend() &&
        (cached->samples.isEmpty() || cached->coversUnixSeconds(DateTime::nowUtc().millisecondsSinceEpoch() / 1000)))
        co_return *cached;
    const QMap<QString, QString> params = requestQuery(latitude, longitude, QStringLiteral("desig"), designation);
    const QJsonObject reply = co_await smallBodyGet(kEphemerisRequest, params);
    SmallBodyEphemeris track = readEphemerisAnswer(reply);
    // Replaces a track that has run out under the same key, so each designation and cell keeps one
    // track.
    state->ephemerides.insert(key, track);
    co_return track;
}

QCoro::Task<std::optional<SmallBody>> SmallBodyService::lookupLocalPgc(qint64 number) {
    // A local copy keeps the function and its captures alive across the co_await, even if
    // setLocalPgcSource() installs another one meanwhile.
    LocalPgcSource source = localPgcSource();
    if (!source) co_return std::nullopt;
    const QString name = QStringLiteral("PGC ") + QString::number(number);
    const std::optional<LocalPgcEntry> entry = co_await source(name);
    if (!entry) co_return std::nullopt;
    co_return fromLocalPgc(*entry);
}

// A blank or missing name falls back to the id, and the id joins the designations only when it is
// not already the name. So id "PGC 2557" with name "Andromeda Galaxy" and designation "NGC 224"
// gives "PGC 2557, NGC 224" as designation; without the name, the body is called "PGC 2557" and
// its designation is "NGC 224".
SmallBody SmallBodyService::fromLocalPgc(const LocalPgcEntry& entry) {
    const QString trimmedName = entry.name.value_or(QString()).trimmed();
    const QString name = trimmedName.isEmpty() ? entry.id : trimmedName;
    QStringList designations;
    if (entry.id != name) designations << entry.id;
    const QString otherIds = entry.designation.value_or(QString()).trimmed();
    if (!otherIds.isEmpty()) designations << otherIds;
    SmallBody body;
    body.id = entry.id;
    body.name = name;
    body.kind = QStringLiteral("pgc");
    body.type = entry.type;
    if (!designations.isEmpty()) body.designation = designations.join(QStringLiteral(", "));
    body.mag = entry.mag;
    body.raHours = entry.ra;
    body.decDeg = entry.dec;
    return body;
}

QCoro::Task<std::optional<QString>> SmallBodyService::portraitUrl(SmallBody body) {
    // Copied for the same reason as the PGC source: the finder must outlive the wait for its own
    // coroutine.
    SmallBodyPortraitFinder finder = portraitFinder();
    if (!finder) co_return std::nullopt;
    co_return co_await finder(std::move(body));
}
