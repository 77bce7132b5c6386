#pragma once

#include "accounts/account_exception.h"
#include "models/small_body.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The picture finder the portraits come from. The encyclopedia portraits arrive with the sky
// browser; until one is installed here, no small body has a portrait.
using SmallBodyPortraitFinder = std::function<QCoro::Task<std::optional<QString>>(SmallBody)>;

// One row of the local PGC catalogue, as the deep-sky catalogue service holds it.
struct LocalPgcEntry {
    QString id; // "PGC 2557"
    std::optional<QString> name;
    std::optional<QString> designation; // the other identifiers
    QString type;
    std::optional<double> mag;
    double ra = 0.0; // hours
    double dec = 0.0;
};

// Finds the first entry of the local PGC catalogue with exactly this id, loading the catalogue
// first when needed; none when there is no such entry or the catalogue failed to load. The deep-sky
// catalogue service installs it; until then the local catalogue counts as empty.
using LocalPgcSource = std::function<QCoro::Task<std::optional<LocalPgcEntry>>(QString id)>;

// Asteroids, comets and PGC galaxies: name search, the server's lists and tracks for the observer's
// site (signed requests of the account store, so they need a signed-in account), and the local
// PGC catalogue. Failures of the signed request reach the caller as AccountException; a request
// the server does not offer, or failed on its side, is said in the user's terms ("This account
// server offers no comet list"). A failed fetch leaves the caches as they were. Nothing is persisted.
class SmallBodyService {
public:
    static SmallBodyService& instance();
    // Tests: the next instance() starts with empty caches.
    static void resetForTests();

    QCoro::Task<SmallBody> search(QString query, double latitude, double longitude);
    QCoro::Task<QList<SmallBody>> loadAsteroids(double latitude, double longitude);
    QCoro::Task<QList<SmallBody>> loadComets(double latitude, double longitude);
    QCoro::Task<SmallBodyEphemeris> ephemeris(QString designation, double latitude, double longitude);
    // Needs no account and never touches the network.
    QCoro::Task<std::optional<SmallBody>> lookupLocalPgc(qint64 number);
    QCoro::Task<std::optional<QString>> portraitUrl(SmallBody body);

    static void setPortraitFinder(SmallBodyPortraitFinder finder);
    static void setLocalPgcSource(LocalPgcSource source);
    // The body a local catalogue row stands for.
    static SmallBody fromLocalPgc(const LocalPgcEntry& entry);

    // Sites whose coordinates print alike with one decimal share the caches.
    static QString cellKey(double latitude, double longitude);

    // What the service reads of the server's answers, and says of its refusals; each throws
    // AccountException as the request would.
    enum class Ask { search, asteroids, comets, ephemeris };
    static SmallBody readSearchAnswer(const QJsonObject& reply);
    static QList<SmallBody> readListAnswer(const QJsonObject& reply);
    static SmallBodyEphemeris readEphemerisAnswer(const QJsonObject& reply);
    // The request's query: the site, and the name asked for (none for a list), each percent-encoded.
    static QMap<QString, QString> requestQuery(double latitude, double longitude, const QString& key = {},
                                               const QString& value = {});
    static AccountException refusal(const AccountException& error, Ask ask);

private:
    struct ListCache;
    struct State;

    SmallBodyService();
    static QCoro::Task<QList<SmallBody>> _loadList(std::shared_ptr<State> state, bool comets, double latitude,
                                                   double longitude);

    std::shared_ptr<State> _state;
};
