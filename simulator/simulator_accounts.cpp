/*
 * Fills the fake account server with the simulator's three users and answers its small-body
 * requests from a fixed table. Each route reads its query, looks through the table and wraps the
 * resulting JSON in a reply. The table is constant, so requests leave no state behind and may come
 * in any order. Only the ephemeris depends on time, which it takes from the account server's
 * clock.
 */
#include "simulator_accounts.h"

#include "simulator_options.h"

#include "support/fake_account_server.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <optional>

namespace {

// The strings point at literals, which lets the table be a compile-time constant. The kind decides
// which list a body appears in and must match "asteroid" or "comet" exactly.
struct SmallBodyRecord {
    const char* id;
    const char* name;
    const char* kind;
    const char* type;
    const char* designation;
    double mag;
    double raHours;
    double decDeg;
};

// Spread round the sky so some stand high at any hour from a northern site. The places are the
// simulator's own, fixed; they are not these bodies' real ones.
constexpr SmallBodyRecord kSmallBodies[] = {
    {"1", "Ceres", "asteroid", "Dwarf planet", "(1) Ceres", 8.7, 1.55, 8.2},
    {"4", "Vesta", "asteroid", "Main belt", "(4) Vesta", 7.1, 7.35, 21.4},
    {"2", "Pallas", "asteroid", "Main belt", "(2) Pallas", 9.4, 13.20, 17.9},
    {"7", "Iris", "asteroid", "Main belt", "(7) Iris", 9.9, 19.62, 12.5},
    {"12P", "12P/Pons-Brooks", "comet", "Periodic comet", "12P/1812 O1", 9.5, 4.40, 31.0},
    {"2P", "2P/Encke", "comet", "Periodic comet", "2P/1786 B1", 11.0, 10.80, 14.2},
    {"29P", "29P/Schwassmann-Wachmann", "comet", "Periodic comet", "29P/1927 V1", 12.5, 21.20, 38.4},
};

// The ephemeris grid in seconds: a sample every six minutes over 48 hours, starting about six
// hours before now and so reaching about 42 hours ahead.
constexpr qint64 kStepSeconds = 360;
constexpr qint64 kTrackBeforeSeconds = 6 * 3600;
constexpr qint64 kTrackSeconds = 48 * 3600;

QJsonObject bodyObject(const SmallBodyRecord& body) {
    return {{"id", body.id},           {"name", body.name},
            {"kind", body.kind},       {"type", body.type},
            {"designation", body.designation}, {"mag", body.mag},
            {"ra_hours", body.raHours}, {"dec_deg", body.decDeg}};
}

// A kind that matches no row still gives an "objects" key, with an empty array.
QJsonObject list(const char* kind) {
    QJsonArray objects;
    for (const SmallBodyRecord& body : kSmallBodies)
        if (QLatin1String(body.kind) == QLatin1String(kind)) objects.append(bodyObject(body));
    return {{"objects", objects}};
}

FakeReply answer(const QJsonObject& body) {
    FakeReply reply;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

QString queryValue(const FakeAccountRequest& request, const char* key) {
    // Full decoding turns "12P%2FPons" into "12P/Pons", so it can match the table's text. A
    // missing key gives an empty string.
    return QUrlQuery(request.query).queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

} // namespace

// The ephemeris handler keeps a reference to the server for its clock, so the server must outlive
// the handler. The options are read only during this call.
void SimulatorAccounts::install(FakeAccountServer& accounts, const SimulatorOptions& options) {
    accounts.addUser(options.username, options.password);
    accounts.addUser(options.secondUsername, options.secondPassword);
    accounts.addUser(options.adminUsername, options.adminPassword, QStringLiteral("admin"));

    accounts.setSignedGet(QStringLiteral("/v1/smallbodies/asteroids"),
                          [](const FakeAccountRequest&) { return answer(asteroidList()); });
    accounts.setSignedGet(QStringLiteral("/v1/smallbodies/comets"),
                          [](const FakeAccountRequest&) { return answer(cometList()); });
    accounts.setSignedGet(QStringLiteral("/v1/smallbodies/search"), [](const FakeAccountRequest& request) {
        return answer(search(queryValue(request, "q")));
    });
    accounts.setSignedGet(QStringLiteral("/v1/smallbodies/ephemeris"), [&accounts](const FakeAccountRequest& request) {
        if (const std::optional<QJsonObject> track = ephemeris(queryValue(request, "desig"), accounts.now()))
            return answer(*track);
        FakeReply missing = answer({{"error", "not_found"}, {"message", "No such small body"}});
        // The status is changed after answer() has built the body, since that helper leaves the
        // reply's default status.
        missing.status = 404;
        return missing;
    });
}

QJsonObject SimulatorAccounts::asteroidList() {
    return list("asteroid");
}

QJsonObject SimulatorAccounts::cometList() {
    return list("comet");
}

QJsonObject SimulatorAccounts::search(const QString& query) {
    const QString wanted = query.trimmed();
    // A blank query has to stop here, because every text contains the empty string and the first
    // body would match.
    if (wanted.isEmpty()) return {};
    for (const SmallBodyRecord& body : kSmallBodies) {
        // Matches part of the name, id or designation, ignoring case, and the first row in table
        // order wins: "pal" finds Pallas. With no match the object is empty, and the route sends
        // it as an ordinary answer.
        for (const char* field : {body.name, body.id, body.designation}) {
            if (QString::fromUtf8(field).contains(wanted, Qt::CaseInsensitive)) return {{"object", bodyObject(body)}};
        }
    }
    return {};
}

std::optional<QJsonObject> SimulatorAccounts::ephemeris(const QString& id, qint64 now) {
    for (const SmallBodyRecord& body : kSmallBodies) {
        // Unlike the search, this needs the whole id, though in either case: "2p" finds 2P/Encke
        // and not 12P.
        if (id.compare(QLatin1String(body.id), Qt::CaseInsensitive) != 0) continue;
        // Integer division rounds the start down to a multiple of 360: for now = 100000, 78400
        // becomes 78120. Requests within the same six-minute slot thus get the same grid.
        const qint64 t0 = (now - kTrackBeforeSeconds) / kStepSeconds * kStepSeconds;
        QJsonArray samples;
        // Both ends are included, which gives 481 samples. The position is the same in each, as
        // the table's bodies do not move.
        for (qint64 t = t0; t <= t0 + kTrackSeconds; t += kStepSeconds)
            samples.append(QJsonObject{{"t", t}, {"ra", body.raHours}, {"dec", body.decDeg}});
        return QJsonObject{{"id", body.id},   {"name", body.name},         {"kind", body.kind},
                           {"t0", t0},        {"step_sec", kStepSeconds}, {"samples", samples}};
    }
    return std::nullopt;
}
