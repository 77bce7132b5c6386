/*
 * Finds a thumbnail for a star, deep-sky object or small body in an online encyclopedia. Each
 * entry point builds a cache key, an ordered list of likely page titles and a search text, and
 * hands them to lookup(). That asks for the titles one at a time through _summary(), then falls
 * back to _search(); the first page that reads as astronomical and has a usable picture wins. Hits
 * and definite misses are kept in _cache under the key, while a failed request leaves a miss open
 * for a later try.
 */
#include "browser/object_portrait_finder.h"

#include "catalogues/dso_catalogue.h"
#include "platform/service_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

namespace {

// The one slot that instance() fills and resetForTests() empties. As a function-local static it is
// built at first use, whatever the order of other static objects.
std::unique_ptr<WikipediaPortrait>& portraitFinderInstance() {
    static std::unique_ptr<WikipediaPortrait> instance;
    return instance;
}

struct PortraitNamePair {
    const char* key;
    const char* value;
};

// Keys have one capital and then small letters; bayerLatin() brings its text into that form before
// it looks here.
constexpr PortraitNamePair kPortraitGreek[] = {
    {"Alp", "Alpha"}, {"Bet", "Beta"}, {"Gam", "Gamma"},    {"Del", "Delta"},   {"Eps", "Epsilon"}, {"Zet", "Zeta"},
    {"Eta", "Eta"},   {"The", "Theta"}, {"Iot", "Iota"},    {"Kap", "Kappa"},   {"Lam", "Lambda"},  {"Mu", "Mu"},
    {"Nu", "Nu"},     {"Xi", "Xi"},    {"Omi", "Omicron"}, {"Pi", "Pi"},       {"Rho", "Rho"},     {"Sig", "Sigma"},
    {"Tau", "Tau"},   {"Ups", "Upsilon"}, {"Phi", "Phi"},  {"Chi", "Chi"},     {"Psi", "Psi"},     {"Ome", "Omega"},
};

// The IAU abbreviations with the Latin genitives, in plain ASCII.
constexpr PortraitNamePair kPortraitGenitives[] = {
    {"And", "Andromedae"},        {"Ant", "Antliae"},          {"Aps", "Apodis"},
    {"Aqr", "Aquarii"},           {"Aql", "Aquilae"},          {"Ara", "Arae"},
    {"Ari", "Arietis"},           {"Aur", "Aurigae"},          {"Boo", "Bootis"},
    {"Cae", "Caeli"},             {"Cam", "Camelopardalis"},   {"Cnc", "Cancri"},
    {"CVn", "Canum Venaticorum"}, {"CMa", "Canis Majoris"},    {"CMi", "Canis Minoris"},
    {"Cap", "Capricorni"},        {"Car", "Carinae"},          {"Cas", "Cassiopeiae"},
    {"Cen", "Centauri"},          {"Cep", "Cephei"},           {"Cet", "Ceti"},
    {"Cha", "Chamaeleontis"},     {"Cir", "Circini"},          {"Col", "Columbae"},
    {"Com", "Comae Berenices"},   {"CrA", "Coronae Australis"}, {"CrB", "Coronae Borealis"},
    {"Crv", "Corvi"},             {"Crt", "Crateris"},         {"Cru", "Crucis"},
    {"Cyg", "Cygni"},             {"Del", "Delphini"},         {"Dor", "Doradus"},
    {"Dra", "Draconis"},          {"Equ", "Equulei"},          {"Eri", "Eridani"},
    {"For", "Fornacis"},          {"Gem", "Geminorum"},        {"Gru", "Gruis"},
    {"Her", "Herculis"},          {"Hor", "Horologii"},        {"Hya", "Hydrae"},
    {"Hyi", "Hydri"},             {"Ind", "Indi"},             {"Lac", "Lacertae"},
    {"Leo", "Leonis"},            {"LMi", "Leonis Minoris"},   {"Lep", "Leporis"},
    {"Lib", "Librae"},            {"Lup", "Lupi"},             {"Lyn", "Lyncis"},
    {"Lyr", "Lyrae"},             {"Men", "Mensae"},           {"Mic", "Microscopii"},
    {"Mon", "Monocerotis"},       {"Mus", "Muscae"},           {"Nor", "Normae"},
    {"Oct", "Octantis"},          {"Oph", "Ophiuchi"},         {"Ori", "Orionis"},
    {"Pav", "Pavonis"},           {"Peg", "Pegasi"},           {"Per", "Persei"},
    {"Phe", "Phoenicis"},         {"Pic", "Pictoris"},         {"Psc", "Piscium"},
    {"PsA", "Piscis Austrini"},   {"Pup", "Puppis"},           {"Pyx", "Pyxidis"},
    {"Ret", "Reticuli"},          {"Sge", "Sagittae"},         {"Sgr", "Sagittarii"},
    {"Sco", "Scorpii"},           {"Scl", "Sculptoris"},       {"Sct", "Scuti"},
    {"Ser", "Serpentis"},         {"Sex", "Sextantis"},        {"Tau", "Tauri"},
    {"Tel", "Telescopii"},        {"Tri", "Trianguli"},        {"TrA", "Trianguli Australis"},
    {"Tuc", "Tucanae"},           {"UMa", "Ursae Majoris"},    {"UMi", "Ursae Minoris"},
    {"Vel", "Velorum"},           {"Vir", "Virginis"},         {"Vol", "Volantis"},
    {"Vul", "Vulpeculae"},
};

// Matched with exact case by expandedCatalogueId(). Rows that map to themselves still matter: they
// let the id through to be respaced, "NGC224" to "NGC 224".
constexpr PortraitNamePair kPortraitPrefixes[] = {
    {"C", "Caldwell"}, {"M", "Messier"}, {"Ben", "Bennett"}, {"Dun", "Dunlop"},
    {"Gum", "Gum"},    {"Mel", "Melotte"}, {"Cr", "Collinder"}, {"B", "Barnard"},
    {"HCG", "Hickson Compact Group"}, {"NGC", "NGC"}, {"IC", "IC"}, {"Sh2", "Sharpless"},
    {"Hes", "Herschel"}, {"Arp", "Arp"}, {"PGC", "PGC"},
};

// A linear search where the first matching row wins. The comparison is case-sensitive, so callers
// must bring the key into the table's spelling.
template <std::size_t N>
std::optional<QString> portraitTableLookup(const PortraitNamePair (&table)[N], const QString& key) {
    for (const PortraitNamePair& row : table) {
        if (key == QLatin1String(row.key)) return QString::fromLatin1(row.value);
    }
    return std::nullopt;
}

// Trimmed, non-empty and new candidates only.
void portraitAddTitle(QStringList& titles, const QString& candidate) {
    const QString t = candidate.trimmed();
    if (!t.isEmpty() && !titles.contains(t)) titles << t;
}

// An absent or null field is simply no text. Any other non-string raises the flag, which is never
// cleared here, so one bool can gather the result of several calls.
std::optional<QString> portraitOptionalText(const QJsonValue& value, bool* wrongType) {
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) {
        *wrongType = true;
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

// Built on first use. A reference kept across resetForTests() would dangle, so fetch it again
// after a reset.
WikipediaPortrait& WikipediaPortrait::instance() {
    auto& instance = portraitFinderInstance();
    if (!instance) instance.reset(new WikipediaPortrait());
    return *instance;
}

void WikipediaPortrait::resetForTests() { portraitFinderInstance().reset(); }

// The client is looked up when a request is made, not when the finder is built.
WikipediaPortrait::WikipediaPortrait()
    : _get([](QUrl url, HttpOptions options) { return HttpClient::instance().getJson(std::move(url), std::move(options)); }) {}

QString WikipediaPortrait::_base() const {
    // The request paths start with a slash, so trailing ones are cut here to avoid a double slash
    // in the address.
    QString base = serviceSetting(QString::fromLatin1(kEncyclopediaUrlKey), QString::fromLatin1(kDefaultEncyclopediaUrl));
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

HttpOptions WikipediaPortrait::_options() const {
    HttpOptions options;
    options.timeoutMs = kRequestTimeoutMs;
    const QString maker = serviceSetting(QString::fromLatin1(kMakerWebUrlKey), QString::fromLatin1(kDefaultMakerWebUrl));
    options.headers = {{"Accept", "application/json"},
                       {"User-Agent", QByteArray("KorvoTelescope/1.0 (") + maker.toUtf8() + ')'}};
    return options;
}

// The star comes by value because the coroutine can be suspended for longer than a caller's
// reference would live. The same holds for the two entry points below.
QCoro::Task<std::optional<QString>> WikipediaPortrait::forStar(BrightStar star) {
    // All kinds share one cache, so the prefix keeps a star number from meeting the id of some
    // other object.
    const QString key = QStringLiteral("star:") + QString::number(star.starId());
    QStringList titles = starTitles(star);
    QString search = star.displayName() + QStringLiteral(" star");
    const std::optional<QString> url = co_await lookup(key, search, titles);
    co_return url;
}

QCoro::Task<std::optional<QString>> WikipediaPortrait::forDso(DsoCatalogueEntry entry) {
    // The catalogue is part of the key because two catalogues may use the same id. Lower case
    // makes "M31" and "m31" one entry.
    const QString key = QStringLiteral("dso:") + dsoCatalogueName(entry.catalogue()) + QLatin1Char(':') + entry.id().toLower();
    QStringList titles = dsoTitles(entry);
    QString search = dsoSearchQuery(entry);
    const std::optional<QString> url = co_await lookup(key, search, titles);
    co_return url;
}

QCoro::Task<std::optional<QString>> WikipediaPortrait::forSmallBody(SmallBody body) {
    QString key, search;
    // A galaxy is searched by its full name, the others by the bare one: "433 Eros" becomes "Eros
    // asteroid" and "1P/Halley" becomes "Halley comet".
    if (body.isPgc()) {
        key = QStringLiteral("pgc:") + body.id.toLower();
        search = body.name + QStringLiteral(" galaxy");
    } else {
        key = QStringLiteral("sb:") + body.id.toLower();
        search = bareWikiName(body.name) + (body.isComet() ? QStringLiteral(" comet") : QStringLiteral(" asteroid"));
    }
    QStringList titles = smallBodyTitles(body);
    const std::optional<QString> url = co_await lookup(key, search, titles);
    co_return url;
}

QCoro::Task<std::optional<QString>> WikipediaPortrait::lookup(QString key, QString searchText, QStringList titles) {
    // Tested with contains() because a remembered miss is stored as an empty optional, which the
    // value alone could not tell from a key that was never looked up.
    if (_cache.contains(key)) co_return std::optional<QString>(_cache.value(key));
    bool unreachable = false;
    // One request at a time, in the order of the list, so the most specific title decides and a
    // hit saves the remaining requests.
    for (const QString& title : titles) {
        const Answer answer = co_await _summary(title);
        if (answer.outcome == Outcome::found) {
            _cache.insert(key, answer.url);
            co_return answer.url;
        }
        // The flag stays up once raised: a single failed request does not stop the other titles,
        // but it keeps the final miss out of the cache.
        unreachable = unreachable || answer.outcome == Outcome::unreachable;
    }
    const QString text = searchText.trimmed();
    if (!text.isEmpty()) {
        const Answer answer = co_await _search(text);
        if (answer.outcome == Outcome::found) {
            _cache.insert(key, answer.url);
            co_return answer.url;
        }
        unreachable = unreachable || answer.outcome == Outcome::unreachable;
    }
    // A miss is remembered only when every request was answered.
    if (!unreachable) _cache.insert(key, std::nullopt);
    co_return std::nullopt;
}

WikipediaPortrait::Answer WikipediaPortrait::_nonOkAnswer(int status) {
    // Only "no such page" is definite; a busy or failing server (429, 5xx, anything else) may answer later.
    return status == 404 ? Answer{} : Answer{Outcome::unreachable, std::nullopt};
}

QCoro::Task<WikipediaPortrait::Answer> WikipediaPortrait::_summary(QString title) {
    // Encoding the title turns a slash into %2F, so "Comet 1P/Halley" stays one path segment.
    // fromEncoded() takes the escapes as they are and does not encode their percent signs again.
    const QUrl url = QUrl::fromEncoded(_base().toUtf8() + "/api/rest_v1/page/summary/" + QUrl::toPercentEncoding(title));
    HttpResult result;
    try {
        const HttpOptions options = _options();
        result = co_await _get(url, options);
    } catch (...) {
        // A throw counts as a failed request, so lookup() can go on with the next title.
        co_return Answer{Outcome::unreachable, std::nullopt};
    }
    // BadJson passes this test and leaves the decision to the status: with 404 it ends as a
    // definite miss and not as unreachable. With 200 the body is parsed again below, and anything
    // but an object is a miss.
    if (result.status == 0 || (result.error != HttpError::None && result.error != HttpError::BadJson))
        co_return Answer{Outcome::unreachable, std::nullopt};
    if (result.status != 200) co_return _nonOkAnswer(result.status);
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    if (!document.isObject()) co_return Answer{};
    const QJsonObject page = document.object();
    // Such a page lists several meanings of a title, so its text could pass the astronomy test
    // without being about the object.
    if (page.value(QStringLiteral("type")).toString() == QLatin1String("disambiguation")) co_return Answer{};
    const QJsonValue titleValue = page.value(QStringLiteral("title"));
    // The title takes part in the astronomy test, so the requested one stands in when the answer
    // has none.
    const QString pageTitle = titleValue.isUndefined() ? title : titleValue.toVariant().toString();
    bool wrongType = false;
    const std::optional<QString> description = portraitOptionalText(page.value(QStringLiteral("description")), &wrongType);
    const std::optional<QString> extract = portraitOptionalText(page.value(QStringLiteral("extract")), &wrongType);
    if (wrongType || !isAstronomicalPage(description, extract, pageTitle)) co_return Answer{};
    // toObject() gives an empty object when the thumbnail is absent, and its missing source is
    // then refused by secureThumbnail(), so no separate check is needed.
    const std::optional<QString> thumbnail =
        secureThumbnail(page.value(QStringLiteral("thumbnail")).toObject().value(QStringLiteral("source")));
    if (!thumbnail) co_return Answer{};
    co_return Answer{Outcome::found, thumbnail};
}

QCoro::Task<WikipediaPortrait::Answer> WikipediaPortrait::_search(QString text) {
    // Every value percent-encoded by hand: a "+" left as it is would reach the server as a space.
    const QList<std::pair<const char*, QString>> parameters{
        {"action", QStringLiteral("query")},
        {"format", QStringLiteral("json")},
        {"origin", QStringLiteral("*")},
        {"generator", QStringLiteral("search")},
        {"gsrsearch", text},
        {"gsrlimit", QStringLiteral("5")},
        {"prop", QStringLiteral("pageimages|extracts|description")},
        {"piprop", QStringLiteral("thumbnail")},
        {"pithumbsize", QStringLiteral("240")},
        {"exintro", QStringLiteral("1")},
        {"explaintext", QStringLiteral("1")},
        {"exlimit", QStringLiteral("5")},
    };
    QByteArray query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty()) query += '&';
        // Only letters, digits and "-._~" stay as they are: the "|" between the props goes out as
        // %7C and a space as %20.
        query += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    }
    const QUrl url = QUrl::fromEncoded(_base().toUtf8() + "/w/api.php?" + query);
    HttpResult result;
    try {
        const HttpOptions options = _options();
        result = co_await _get(url, options);
    } catch (...) {
        co_return Answer{Outcome::unreachable, std::nullopt};
    }
    if (result.status == 0 || (result.error != HttpError::None && result.error != HttpError::BadJson))
        co_return Answer{Outcome::unreachable, std::nullopt};
    if (result.status != 200) co_return _nonOkAnswer(result.status);
    const QJsonDocument document = QJsonDocument::fromJson(result.body);
    if (!document.isObject()) co_return Answer{};
    const QJsonValue queryValue = document.object().value(QStringLiteral("query"));
    // An answer without query or pages has nothing to offer and is a definite miss, which lookup()
    // may remember.
    if (!queryValue.isObject()) co_return Answer{};
    const QJsonValue pagesValue = queryValue.toObject().value(QStringLiteral("pages"));
    if (!pagesValue.isObject()) co_return Answer{};
    // The order the answer lists the pages in: QJsonObject sorts its keys, so read them from the text.
    const QJsonObject pages = pagesValue.toObject();
    // Sorted as text, pages listed as "736", "1234" would come back as "1234", "736", and the
    // first suitable page would be another one. The scan below therefore walks the raw body and
    // collects the keys as they appear.
    QStringList order;
    {
        static const QRegularExpression pagesKey(QStringLiteral("\"pages\"\\s*:\\s*\\{"));
        const QString body = QString::fromUtf8(result.body);
        const QRegularExpressionMatch start = pagesKey.match(body);
        if (start.hasMatch()) {
            // Counts the brackets opened since the brace of "pages". At 0 the scan stands directly
            // inside that object, where its keys are; the members of each page lie deeper.
            int depth = 0;
            bool inString = false;
            QString current;
            bool readingKey = false;
            for (qsizetype i = start.capturedEnd(); i < body.size(); ++i) {
                const QChar c = body.at(i);
                // Brackets within a string are only text: a title such as "M {1}" must not change
                // the depth.
                if (inString) {
                    if (c == QLatin1Char('\\')) {
                        if (readingKey && i + 1 < body.size()) current += body.at(i + 1);
                        ++i;
                    } else if (c == QLatin1Char('"')) {
                        inString = false;
                        // The lookup in pages drops a string that is not a real key, and the
                        // second test keeps a repeated key from being visited twice.
                        if (readingKey && pages.contains(current) && !order.contains(current)) order << current;
                        readingKey = false;
                    } else if (readingKey) {
                        current += c;
                    }
                    continue;
                }
                if (c == QLatin1Char('"')) {
                    inString = true;
                    readingKey = depth == 0;
                    current.clear();
                } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                    ++depth;
                } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                    // The closing brace of "pages" itself; what follows belongs to other members
                    // of the answer.
                    if (depth == 0) break;
                    --depth;
                }
            }
        }
        // Adds the keys the scan did not collect, in sorted order, so that no page is lost. If the
        // pattern found no start, this is the whole order.
        for (const QString& key : pages.keys()) {
            if (!order.contains(key)) order << key;
        }
    }
    for (const QString& key : order) {
        const QJsonValue pageValue = pages.value(key);
        if (!pageValue.isObject()) continue;
        const QJsonObject page = pageValue.toObject();
        const QString pageTitle = page.value(QStringLiteral("title")).toVariant().toString();
        bool wrongType = false;
        const std::optional<QString> description = portraitOptionalText(page.value(QStringLiteral("description")), &wrongType);
        const std::optional<QString> extract = portraitOptionalText(page.value(QStringLiteral("extract")), &wrongType);
        // A text field of the wrong type ends the search as a miss, whereas a page that is no
        // object, not astronomical or without a picture is only passed over.
        if (wrongType) co_return Answer{};
        if (!isAstronomicalPage(description, extract, pageTitle)) continue;
        const std::optional<QString> thumbnail =
            secureThumbnail(page.value(QStringLiteral("thumbnail")).toObject().value(QStringLiteral("source")));
        if (thumbnail) co_return Answer{Outcome::found, thumbnail};
    }
    co_return Answer{};
}

// Gives back an https address or nothing.
std::optional<QString> WikipediaPortrait::secureThumbnail(const QJsonValue& source) {
    if (!source.isString()) return std::nullopt;
    const QString text = source.toString().trimmed();
    // Turns away relative addresses and those without a scheme before parsing. Text such as
    // "httpx:" still gets past this line and is stopped by the scheme test below.
    if (!text.startsWith(QLatin1String("http"))) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http")) url.setScheme(QStringLiteral("https"));
    else if (scheme != QLatin1String("https")) return std::nullopt;
    // The fully encoded form is plain ASCII, with spaces and accented letters as percent escapes.
    return url.toString(QUrl::FullyEncoded);
}

// A page passes when its title, description or extract holds an astronomical term and its
// description does not name a person's profession.
bool WikipediaPortrait::isAstronomicalPage(const std::optional<QString>& description,
                                           const std::optional<QString>& extract, const QString& title) {
    // Whole words only, so "artist" does not match "artistic".
    static const QRegularExpression person(
        QStringLiteral("\\b(astronomer|astrophysicist|scientist|singer|songwriter|actor|actress|footballer|politician|"
                       "painter|poet|novelist|writer|musician|guitarist|artist|activist|businessman|entrepreneur|"
                       "photographer|model|director|composer|priest|bishop|philanthropist|engineer|physician|surgeon|"
                       "teacher|professor)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hint(
        QStringLiteral("nebula|nebulae|galaxy|galaxies|\\bcluster\\b|asterism|asteroid|\\bcomet\\b|\\bcomets\\b|"
                       "dwarf planet|minor planet|supernova|\\bremnant\\b|constellation|\\bmessier\\b|\\bngc\\b|"
                       "\\bcaldwell\\b|globular|open cluster|dark nebula|planetary nebula|emission nebula|"
                       "reflection nebula|h ii|hii region|quasar|pulsar|magnetar|black hole|molecular cloud|"
                       "variable star|binary star|red giant|white dwarf|brown dwarf|double star|multiple star|"
                       "star system|\\bstellar\\b|the star\\b|a star\\b|is a star|star in|stars in|brightest star|"
                       "\\bmeteor\\b|kuiper|\\boort\\b|trans-?neptunian|astronomical object|deep[- ]sky|\\bhip \\d|"
                       "\\bhr \\d|\\bhd \\d|barnard \\d|\\bcollinder\\b|\\bmelotte\\b|\\bhickson\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString d = description.value_or(QString()).trimmed();
    // Only the description is tested for a person: the extract of a star's page may well mention
    // the astronomer who studied it.
    if (!d.isEmpty() && person.match(d).hasMatch()) return false;
    // The line breaks keep the end of one field and the start of the next from forming a term
    // together. The title alone can be enough, as with "Messier 31" or "HIP 11767".
    return hint.match(title + QLatin1Char('\n') + d + QLatin1Char('\n') + extract.value_or(QString())).hasMatch();
}

// Turns a short Bayer designation into its Latin name: "58 Alp Ori" drops the number and gives
// "Alpha Orionis". Text with only a number, "58 Ori", or with a digit after the Greek part, "Alp1
// Cen", does not match and yields nothing.
std::optional<QString> WikipediaPortrait::bayerLatin(const QString& designation) {
    static const QRegularExpression pattern(QStringLiteral("^\\d*\\s*([A-Za-z]{2,3})\\s*\\.?\\s*([A-Za-z]{3})\\z"));
    const QRegularExpressionMatch match = pattern.match(designation.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    // Only the Greek part is brought into the table's case, "ALP" to "Alp". The constellation must
    // already be spelled as in its table, since "CMa" has a capital inside.
    const QString greekKey = match.captured(1).left(1).toUpper() + match.captured(1).mid(1).toLower();
    const std::optional<QString> greek = portraitTableLookup(kPortraitGreek, greekKey);
    const std::optional<QString> genitive = portraitTableLookup(kPortraitGenitives, match.captured(2));
    if (!greek || !genitive) return std::nullopt;
    return *greek + QLatin1Char(' ') + *genitive;
}

std::optional<QString> WikipediaPortrait::expandedCatalogueId(const QString& id) {
    // "Sh2" has to be listed because the general branch takes letters only: "Sh2-155" splits into
    // "Sh2" and "155" and becomes "Sharpless 155". Letters after the number are kept.
    static const QRegularExpression pattern(
        QStringLiteral("^(HCG|Sh2|NGC|IC|Ben|Dun|Gum|Mel|Hes|Arp|PGC|Cr|[A-Za-z]+)\\s*-?\\s*(\\d+\\w*)\\z"));
    const QRegularExpressionMatch match = pattern.match(id.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    const std::optional<QString> expansion = portraitTableLookup(kPortraitPrefixes, match.captured(1));
    // The general branch of the pattern accepts any letters, so a prefix without a row ends here:
    // "Abell 39" gives nothing.
    if (!expansion) return std::nullopt;
    return *expansion + QLatin1Char(' ') + match.captured(2);
}

// Strips numbers and designations from a name in three steps: "(1) Ceres" gives "Ceres", "C/2020
// F3 (NEOWISE)" gives "NEOWISE", and "1P/Halley" gives "Halley".
QString WikipediaPortrait::bareWikiName(const QString& text) {
    static const QRegularExpression leadingNumber(QStringLiteral("^\\(?\\d+\\)?\\s+"));
    static const QRegularExpression trailingPart(QStringLiteral("\\(([^)]+)\\)\\s*\\z"));
    QString t = text.trimmed();
    t.remove(leadingNumber);
    const QRegularExpressionMatch part = trailingPart.match(t);
    if (part.hasMatch()) {
        const QString content = part.captured(1).trimmed();
        const QString lower = content.toLower();
        // A closing bracket that only names the kind is not the object's name, so "Ceres (dwarf
        // planet)" goes on to the slash test and comes back unchanged.
        if (!content.isEmpty() && lower != QLatin1String("asteroid") && lower != QLatin1String("comet") &&
            lower != QLatin1String("dwarf planet"))
            return content;
    }
    const qsizetype slash = t.indexOf(QLatin1Char('/'));
    // A slash at the very end has no name behind it, and the text is then kept whole.
    if (slash >= 0 && slash < t.size() - 1) return t.mid(slash + 1).trimmed();
    return t;
}

// Takes the first non-empty of name, designation and id, then adds the type to narrow the search:
// "NGC 224" with type "Spiral galaxy" gives "NGC 224 Spiral galaxy".
QString WikipediaPortrait::dsoSearchQuery(const DsoCatalogueEntry& entry) {
    QString base = entry.name().value_or(QString()).trimmed();
    if (base.isEmpty()) base = entry.designation().value_or(QString()).trimmed();
    if (base.isEmpty()) base = entry.id();
    const QString type = entry.type().trimmed();
    return type.isEmpty() ? base : base + QLatin1Char(' ') + type;
}

QStringList WikipediaPortrait::starTitles(const BrightStar& star) {
    QStringList titles;
    const QString proper = star.properName().value_or(QString()).trimmed();
    if (!proper.isEmpty()) {
        // The marked title goes first, as a plain name like "Castor" may lead to a page on
        // something else.
        portraitAddTitle(titles, proper + QStringLiteral(" (star)"));
        portraitAddTitle(titles, proper);
    }
    if (star.bayerFlamsteed()) {
        if (const auto latin = bayerLatin(*star.bayerFlamsteed())) portraitAddTitle(titles, *latin);
    }
    const QString hr = star.hr().value_or(QString()).trimmed();
    if (!hr.isEmpty()) portraitAddTitle(titles, QStringLiteral("HR ") + hr);
    if (star.hip()) portraitAddTitle(titles, QStringLiteral("HIP ") + QString::number(*star.hip()));
    // Often equal to a title already in the list, in which case portraitAddTitle() drops it.
    portraitAddTitle(titles, star.displayName());
    return titles;
}

QStringList WikipediaPortrait::dsoTitles(const DsoCatalogueEntry& entry) {
    QStringList titles;
    if (entry.name()) portraitAddTitle(titles, *entry.name());
    std::optional<QString> messier = entry.messier();
    static const QRegularExpression messierLike(QStringLiteral("^[Mm]\\d"));
    // The digit must follow the M at once, so an id such as "Mel 25" is not taken for a Messier
    // number.
    if (!messier && messierLike.match(entry.id()).hasMatch()) messier = entry.id();
    if (messier) {
        static const QRegularExpression prefix(QStringLiteral("^[Mm]\\s*"));
        QString n = *messier;
        // "M31", "m 31" and "31" all leave "31", from which the two usual spellings are built.
        n.remove(prefix);
        portraitAddTitle(titles, QStringLiteral("Messier ") + n);
        portraitAddTitle(titles, QStringLiteral("M") + n);
    }
    if (entry.designation()) portraitAddTitle(titles, *entry.designation());
    // For the id "M31" this gives "Messier 31" again, which is dropped as a duplicate.
    if (const auto expanded = expandedCatalogueId(entry.id())) portraitAddTitle(titles, *expanded);
    portraitAddTitle(titles, entry.id());
    return titles;
}

// The order is the order of requests in lookup(): titles that state the kind come before plain
// names for comets and asteroids. Where the bare name equals the full one the repeats fall away,
// so "Eros" leaves three titles and not six.
QStringList WikipediaPortrait::smallBodyTitles(const SmallBody& body) {
    QStringList titles;
    const QString n = body.name.trimmed();
    const QString b = bareWikiName(n);
    const QString designation = body.designation.value_or(QString()).trimmed();
    // Shared by the three branches, which call it at the point where the designation belongs in
    // their order.
    auto addDesignation = [&] {
        if (designation.isEmpty()) return;
        portraitAddTitle(titles, designation);
        portraitAddTitle(titles, bareWikiName(designation));
    };
    if (body.isPgc()) {
        portraitAddTitle(titles, n);
        portraitAddTitle(titles, b);
        portraitAddTitle(titles, body.id.trimmed());
        addDesignation();
        if (const auto expanded = expandedCatalogueId(body.id)) portraitAddTitle(titles, *expanded);
    } else if (body.isComet()) {
        // "1P/Halley" gives "1P/Halley (comet)", "Comet 1P/Halley", "Halley (comet)", "Comet
        // Halley" and then the two plain names.
        portraitAddTitle(titles, n + QStringLiteral(" (comet)"));
        portraitAddTitle(titles, QStringLiteral("Comet ") + n);
        portraitAddTitle(titles, b + QStringLiteral(" (comet)"));
        portraitAddTitle(titles, QStringLiteral("Comet ") + b);
        portraitAddTitle(titles, n);
        portraitAddTitle(titles, b);
        addDesignation();
    } else {
        portraitAddTitle(titles, n + QStringLiteral(" (asteroid)"));
        // The body's kind does not tell a dwarf planet from an asteroid here, so both endings are
        // tried: "1 Ceres" reaches "Ceres (dwarf planet)" as its fourth title.
        portraitAddTitle(titles, n + QStringLiteral(" (dwarf planet)"));
        portraitAddTitle(titles, b + QStringLiteral(" (asteroid)"));
        portraitAddTitle(titles, b + QStringLiteral(" (dwarf planet)"));
        portraitAddTitle(titles, n);
        portraitAddTitle(titles, b);
        addDesignation();
    }
    return titles;
}
