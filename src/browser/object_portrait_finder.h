#pragma once

#include "catalogues/bright_star.h"
#include "catalogues/dso_catalogue_entry.h"
#include "models/small_body.h"
#include "platform/http_client.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The encyclopedia's base address and the maker's web address named in the User-Agent: settings
// beside the account server's.
inline constexpr char kEncyclopediaUrlKey[] = "korvo_encyclopedia_url";
inline constexpr char kDefaultEncyclopediaUrl[] = "https://en.wikipedia.org";
inline constexpr char kMakerWebUrlKey[] = "korvo_maker_web_url";
inline constexpr char kDefaultMakerWebUrl[] = "https://korvo.app";

// How the finder sends one GET; the application's is the HTTP helper.
using PortraitHttpGet = std::function<QCoro::Task<HttpResult>(QUrl url, HttpOptions options)>;

// Finds a thumbnail of an object in the online encyclopedia: a few likely page titles against the
// page-summary endpoint, one after another, then one full-text search; only pages that read as
// astronomical count. Every definite answer, a miss included, is kept for the life of the process;
// a lookup that met a transport failure or time-out leaves nothing behind, so it is tried again.
// Thumbnail addresses are https only.
class WikipediaPortrait {
public:
    static WikipediaPortrait& instance();
    // Tests: a fresh finder with an empty cache on the next instance().
    static void resetForTests();
    void setHttpGet(PortraitHttpGet get) { _get = std::move(get); }

    static constexpr int kRequestTimeoutMs = 8000;

    QCoro::Task<std::optional<QString>> forStar(BrightStar star);
    QCoro::Task<std::optional<QString>> forDso(DsoCatalogueEntry entry);
    QCoro::Task<std::optional<QString>> forSmallBody(SmallBody body);
    QCoro::Task<std::optional<QString>> lookup(QString key, QString searchText, QStringList titles);

    static QStringList starTitles(const BrightStar& star);
    static QStringList dsoTitles(const DsoCatalogueEntry& entry);
    static QStringList smallBodyTitles(const SmallBody& body);
    static bool isAstronomicalPage(const std::optional<QString>& description, const std::optional<QString>& extract,
                                   const QString& title);

    // "Alpha Andromedae" of "21Alp And"; none without a Greek letter and a known constellation.
    static std::optional<QString> bayerLatin(const QString& designation);
    // "Caldwell 14" of "C 14", "Sharpless 155" of "Sh2-155"; none for an unknown prefix.
    static std::optional<QString> expandedCatalogueId(const QString& id);
    // "Eros" of "(433) Eros", "NEOWISE" of "C/2020 F3 (NEOWISE)", "Halley" of "1P/Halley".
    static QString bareWikiName(const QString& text);
    static QString dsoSearchQuery(const DsoCatalogueEntry& entry);
    // "http:" becomes "https:"; any other scheme is refused.
    static std::optional<QString> secureThumbnail(const QJsonValue& source);

    bool isCached(const QString& key) const { return _cache.contains(key); }

private:
    WikipediaPortrait();
    enum class Outcome { found, miss, unreachable };
    struct Answer {
        Outcome outcome = Outcome::miss;
        std::optional<QString> url;
    };
    static Answer _nonOkAnswer(int status);
    QCoro::Task<Answer> _summary(QString title);
    QCoro::Task<Answer> _search(QString text);
    HttpOptions _options() const;
    QString _base() const;

    QHash<QString, std::optional<QString>> _cache;
    PortraitHttpGet _get;
};
