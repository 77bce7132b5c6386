#include "catalogues/dso_catalogue_entry.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "catalogues/messier_catalogue.h"

#include <QRegularExpression>

namespace {
// Digit runs of any length compare as numbers without overflowing.
int compareDigitRuns(QStringView a, QStringView b) {
    auto strip = [](QStringView s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == QLatin1Char('0')) ++i;
        return s.mid(i);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int sign(int value) { return (value > 0) - (value < 0); }
} // namespace

DsoCatalogueEntry DsoCatalogueEntry::fromJson(DsoCatalogue catalogue, const QJsonObject& map) {
    Fields f;
    f.catalogue = catalogue;
    f.id = requiredJsonText(map, QStringLiteral("id"));
    f.designation = optionalJsonText(map, QStringLiteral("designation"));
    f.name = optionalJsonText(map, QStringLiteral("name"));
    f.type = optionalJsonText(map, QStringLiteral("type")).value_or(QStringLiteral("Other"));
    f.constellation = optionalJsonText(map, QStringLiteral("constellation"));
    f.ra = requiredJsonNumber(map, QStringLiteral("ra"));
    f.dec = requiredJsonNumber(map, QStringLiteral("dec"));
    f.mag = optionalJsonNumber(map, QStringLiteral("mag"));
    f.size = optionalJsonNumber(map, QStringLiteral("size"));
    f.remarks = optionalJsonText(map, QStringLiteral("remarks"));
    f.messier = optionalJsonText(map, QStringLiteral("messier"));
    return DsoCatalogueEntry(std::move(f));
}

DsoCatalogueEntry DsoCatalogueEntry::fromMessier(const MessierCatalogue& messier) {
    Fields f;
    f.catalogue = DsoCatalogue::messier;
    f.id = messier.name();
    if (messier.ngc()) f.designation = QStringLiteral("NGC ") + QString::number(*messier.ngc());
    f.name = messier.commonName();
    f.type = messier.objectType();
    f.constellation = messier.constellation();
    f.ra = messier.ra();
    f.dec = messier.dec();
    f.mag = messier.magnitude();
    f.size = messier.angularSize();
    f.remarks = messier.remarks();
    f.messier = messier.name();
    return DsoCatalogueEntry(std::move(f));
}

QString DsoCatalogueEntry::typeCode() const {
    const QString t = _f.type.toLower();
    if (t.startsWith(QLatin1String("galaxy"))) return QStringLiteral("G");
    if (t == QLatin1String("globular cluster")) return QStringLiteral("GC");
    if (t == QLatin1String("planetary nebula")) return QStringLiteral("PN");
    if (t == QLatin1String("double star")) return QStringLiteral("**");
    if (t.contains(QLatin1String("nebula")) || t.contains(QLatin1String("remnant"))) return QStringLiteral("NB");
    return QStringLiteral("OC");
}

QString DsoCatalogueEntry::typeLabelForCode(const QString& code) {
    if (code == QLatin1String("G")) return QStringLiteral("Galaxy");
    if (code == QLatin1String("GC")) return QStringLiteral("Globular Cluster");
    if (code == QLatin1String("OC")) return QStringLiteral("Open Cluster");
    if (code == QLatin1String("PN")) return QStringLiteral("Planetary Nebula");
    if (code == QLatin1String("NB")) return QStringLiteral("Nebula");
    if (code == QLatin1String("**")) return QStringLiteral("Double Star");
    return code;
}

std::optional<QString> DsoCatalogueEntry::imageAsset() const {
    // The id names a file: only a well-formed Messier number may reach the path.
    static const QRegularExpression messierId(QStringLiteral("^M[1-9]\\d{0,2}\\z"));
    if (!_f.messier || !messierId.match(*_f.messier).hasMatch()) return std::nullopt;
    return QStringLiteral("assets/messier/") + *_f.messier + QStringLiteral(".png");
}

int DsoCatalogueEntry::compareIds(const QString& a, const QString& b) {
    // Every id is compared through one key, (leading text, number, rest), so the order is a strict
    // weak order that sorting may rely on. An id without a digit is all leading text and no number,
    // and sorts before the numbered ids of the same leading text; comparing such ids by their
    // whole text against numbered ones by their parts would order "a!" < "a5" ~ "a 5" < "a!".
    // One per thread: catalogue files are decoded on workers.
    thread_local const QRegularExpression pattern(QStringLiteral("^(\\D*?)\\s*(\\d+)(.*)\\z"));
    struct Key {
        QStringView prefix;
        std::optional<QStringView> digits;
        QStringView rest;
    };
    auto keyOf = [](const QString& id, const QRegularExpressionMatch& match) {
        if (!match.hasMatch()) return Key{QStringView(id), std::nullopt, {}};
        return Key{match.capturedView(1), match.capturedView(2), match.capturedView(3)};
    };
    const QRegularExpressionMatch ma = pattern.match(a);
    const QRegularExpressionMatch mb = pattern.match(b);
    const Key ka = keyOf(a, ma);
    const Key kb = keyOf(b, mb);
    if (int c = ka.prefix.compare(kb.prefix)) return sign(c);
    if (ka.digits.has_value() != kb.digits.has_value()) return ka.digits ? 1 : -1;
    if (ka.digits) {
        if (int c = compareDigitRuns(*ka.digits, *kb.digits)) return sign(c);
    }
    return sign(ka.rest.compare(kb.rest));
}
