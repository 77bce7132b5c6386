/*
 * Converts one JSON row into a star and derives its labels, distance text and colour. fromJson
 * reads each field through a small rule that decides which JSON types are accepted and whether a
 * bad value throws or counts as missing. The optional fields it fills then drive the fallbacks in
 * the naming methods, where the first designation available wins.
 */
#include "catalogues/bright_star.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "catalogues/catalogue_work.h"
#include "platform/formats.h"

#include <QJsonDocument>

namespace {
// Numbers may be written as text, with "+" signs; what is missing reads as 0.
double numberRule(const QJsonObject& map, const QString& key) {
    // Text "+16.5" reads as 16.5. Non-empty text that is no number throws, whereas null, an empty
    // string or any other JSON type gives 0.
    const QJsonValue value = map.value(key);
    if (value.isDouble()) return value.toDouble();
    if (value.isString() && !value.toString().isEmpty()) {
        QString text = value.toString();
        text.remove(QLatin1Char('+'));
        const auto parsed = parseDecimal(text);
        if (!parsed) throw CatalogueError(QStringLiteral("Invalid number for %1: %2").arg(key, value.toString()));
        return *parsed;
    }
    return 0;
}

std::optional<qint64> integerRule(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    // A whole number or decimal text is accepted, and text such as "12a" throws. A fractional JSON
    // number such as 1.5 is neither, so it counts as missing.
    if (isJsonInteger(value)) return catalogueInteger(value);
    if (value.isString() && !value.toString().isEmpty()) {
        const auto parsed = parseDecimalInteger(value.toString());
        if (!parsed) throw CatalogueError(QStringLiteral("Invalid integer for %1: %2").arg(key, value.toString()));
        return parsed;
    }
    return std::nullopt;
}

std::optional<QString> textRule(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    if (value.isString() && !value.toString().isEmpty()) return value.toString();
    // A number in a text field is accepted if whole, so 424 becomes "424". Everything else
    // unusable counts as missing; this rule never throws.
    if (isJsonInteger(value)) return QString::number(catalogueInteger(value));
    return std::nullopt;
}

bool present(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    // A key that is absent yields Undefined, which is distinct from an explicit null, so both are
    // tested.
    return !value.isUndefined() && !value.isNull();
}
} // namespace

BrightStar BrightStar::fromJson(const QJsonObject& map) {
    try {
        BrightStar star;
        const QJsonValue id = map.value(QStringLiteral("StarID"));
        // The only field a row cannot do without. Unlike the other integers, it is not accepted as
        // text.
        if (!isJsonInteger(id))
            throw CatalogueError(QStringLiteral("StarID must be an integer, got %1").arg(jsonKindName(id)));
        star._starId = catalogueInteger(id);
        star._hip = integerRule(map, QStringLiteral("Hip"));
        star._hd = integerRule(map, QStringLiteral("HD"));
        star._hr = textRule(map, QStringLiteral("HR"));
        star._bayerFlamsteed = textRule(map, QStringLiteral("BayerFlamsteed"));
        star._properName = textRule(map, QStringLiteral("ProperName"));
        star._ra = numberRule(map, QStringLiteral("RA"));
        star._dec = numberRule(map, QStringLiteral("Dec"));
        // numberRule would turn a missing distance into 0 light years, so its presence is checked
        // first to keep it unknown.
        if (present(map, QStringLiteral("Distance"))) star._distance = numberRule(map, QStringLiteral("Distance"));
        star._mag = numberRule(map, QStringLiteral("Mag"));
        star._spectrum = textRule(map, QStringLiteral("Spectrum"));
        // Not kept, but a malformed value still marks a broken row.
        for (const QString& key : {QStringLiteral("AbsMag"), QStringLiteral("ColorIndex")}) {
            // Called only for the exception it may throw; the number is discarded.
            if (present(map, key)) numberRule(map, key);
        }
        return star;
    } catch (const CatalogueError& error) {
        // The whole row goes into the log because the error itself names only the key and value at
        // fault.
        logCatalogueMessage(QStringLiteral("BrightStar.fromJson error: %1 for data: %2")
                            .arg(error.message(),
                                 QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact))));
        // Rethrows the same object, so the trace still points to where the value was rejected.
        throw;
    }
}

std::optional<QString> BrightStar::designationName() const {
    // Order of preference: proper name, Bayer or Flamsteed designation, HR, HD. The last two get
    // their catalogue's prefix, as the fields hold only the number.
    if (_properName && !_properName->isEmpty()) return *_properName;
    if (_bayerFlamsteed && !_bayerFlamsteed->isEmpty()) return *_bayerFlamsteed;
    if (_hr && !_hr->isEmpty()) return QStringLiteral("HR ") + *_hr;
    if (_hd) return QStringLiteral("HD ") + QString::number(*_hd);
    return std::nullopt;
}

QString BrightStar::shortName() const {
    if (auto name = designationName()) return *name;
    return QStringLiteral("Star ") + QString::number(_starId);
}

QString BrightStar::displayName() const {
    if (auto name = designationName()) return *name;
    // A star known only by its Hipparcos number is "HIP 123" here but "Star" and its id in
    // shortName.
    if (_hip) return QStringLiteral("HIP ") + QString::number(*_hip);
    return QStringLiteral("Star ") + QString::number(_starId);
}

std::optional<QString> BrightStar::formattedDistance() const {
    // The limit is inclusive: exactly 549 is still shown.
    if (!_distance || *_distance > 549) return std::nullopt;
    // Two decimals below 10 light years, none from there on: 8.6 gives "8.60 ly" and 25.3 gives
    // "25 ly".
    return toFixed(*_distance, *_distance < 10 ? 2 : 0) + QStringLiteral(" ly");
}

std::optional<QString> BrightStar::spectralType() const {
    if (!_spectrum || _spectrum->isEmpty()) return std::nullopt;
    return _spectrum;
}

QColor BrightStar::starColor() const {
    if (!_spectrum || _spectrum->isEmpty()) return QColor::fromRgba(0xFFFFFFFF);
    // Only the first letter counts, in either case, so "G2V" and "g5" share a colour. Unlisted
    // letters are white, the same as class A and stars without a spectrum.
    switch (_spectrum->at(0).toUpper().unicode()) {
    case 'O': return QColor::fromRgba(0xFF2196F3);
    case 'B': return QColor::fromRgba(0xFF03A9F4);
    case 'A': return QColor::fromRgba(0xFFFFFFFF);
    case 'F': return QColor::fromRgba(0xFFFFEB3B);
    case 'G': return QColor::fromRgba(0xFFFF9800);
    case 'K': return QColor::fromRgba(0xFFFF5722);
    case 'M': return QColor::fromRgba(0xFFF44336);
    default: return QColor::fromRgba(0xFFFFFFFF);
    }
}

QString BrightStar::toString() const {
    // The four-argument arg substitutes in a single pass, so a "%2" inside a star's name would not
    // be replaced.
    return QStringLiteral("BrightStar{name: %1, ra: %2, dec: %3, mag: %4}")
        .arg(displayName(), formatShortestDouble(_ra), formatShortestDouble(_dec), formatShortestDouble(_mag));
}
