/*
 * Builds Messier objects from JSON rows, turning the printed coordinate texts into hours and
 * degrees and the class text into a short type code. fromJson checks and reads the row, and the
 * constructor derives the code and both coordinates once, so the getters only return stored
 * values. Errors take two paths: a bad field throws CatalogueError and rejects the row, while an
 * unreadable coordinate is logged and becomes 0.
 */
#include "catalogues/messier_catalogue.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "platform/debug_log.h"
#include "platform/formats.h"

#include <QRegularExpression>

#include <cmath>

namespace {
// Turns an unreadable number into an exception. parseRA and parseDec catch it and give 0, but from
// angularSizeOf it leaves fromJson and rejects the row.
double parseOrThrow(const QString& text) {
    const auto value = parseDecimal(text);
    if (!value) throw CatalogueError(QStringLiteral("Invalid number: %1").arg(text));
    return *value;
}

// "8x6" is an ellipse's axes: the size is their root-mean-square half, sqrt((A² + B²) / 4).
double angularSizeOf(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    // A missing size, or one of another kind, counts as 0 rather than as an error.
    if (!value.isString()) return 0;
    const QString text = value.toString();
    const QStringList parts = text.split(QLatin1Char('x'));
    // "8x6" gives sqrt((64 + 36) / 4) = 5. Text with any other number of parts is read as one
    // plain number.
    if (parts.size() == 2) {
        const double a = parseOrThrow(parts[0]);
        const double b = parseOrThrow(parts[1]);
        return std::sqrt((a * a + b * b) / 4);
    }
    return parseOrThrow(text);
}

QString simplified(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.trimmed().replace(spaces, QStringLiteral(" "));
}
} // namespace

// Members are initialised in the order the class declares them. _typeCode, _ra and _dec read the
// stored members, not the moved-from parameters, so they must stay declared after _objectClass,
// _rightAscension and _declination.
MessierCatalogue::MessierCatalogue(QString name, QString constellation, QString objectClass, QString rightAscension,
                                   QString declination, double angularSize, double magnitude,
                                   std::optional<qint64> ngc, std::optional<QString> remarks,
                                   std::optional<QString> commonName)
    : _name(std::move(name)),
      _ngc(ngc),
      _constellation(std::move(constellation)),
      _objectClass(std::move(objectClass)),
      _typeCode(_normalizeType(_objectClass)),
      _rightAscension(std::move(rightAscension)),
      _declination(std::move(declination)),
      _magnitude(magnitude),
      _angularSize(angularSize),
      _remarks(std::move(remarks)),
      _commonName(std::move(commonName)),
      _ra(parseRA(_rightAscension)),
      _dec(parseDec(_declination)) {}

MessierCatalogue MessierCatalogue::fromJson(const QJsonObject& map) {
    const QJsonValue ngcValue = map.value(QStringLiteral("NGC"));
    const QJsonValue magnitude = map.value(QStringLiteral("Magnitude"));
    if (!magnitude.isDouble())
        throw CatalogueError(QStringLiteral("\"Magnitude\" must be a number, got %1").arg(jsonKindName(magnitude)));
    // No field keeps this value; the call is here for its check, which rejects a row whose text is
    // of the wrong kind.
    optionalJsonText(map, QStringLiteral("Burnham"));
    // An NGC value that is not an integer is treated as absent instead of rejecting the row. The
    // arguments have no fixed evaluation order, so with several bad fields any one of them may be
    // the one reported.
    return MessierCatalogue(requiredJsonText(map, QStringLiteral("Name")), requiredJsonText(map, QStringLiteral("Constellation")),
                            requiredJsonText(map, QStringLiteral("Class")),
                            requiredJsonText(map, QStringLiteral("Right ascension")),
                            requiredJsonText(map, QStringLiteral("Declination")),
                            angularSizeOf(map.value(QStringLiteral("Angular size"))), magnitude.toDouble(),
                            isJsonInteger(ngcValue) ? std::optional<qint64>(catalogueInteger(ngcValue)) : std::nullopt,
                            optionalJsonText(map, QStringLiteral("Remarks")),
                            optionalJsonText(map, QStringLiteral("Common name")));
}

// "12h 30.8m" splits at the "h" into 12 and 30.8, giving 12 + 30.8 / 60, about 12.513 hours. The
// "m" may be missing, but the "h" must occur exactly once. A result of 0 can be a real 0h or a
// failure; only the log tells them apart.
double MessierCatalogue::parseRA(const QString& text) {
    const QStringList parts = simplified(text).split(QLatin1Char('h'));
    if (parts.size() != 2) {
        addDebugMessage(QStringLiteral("MessierCatalogue: Invalid RA format: ") + text);
        return 0;
    }
    try {
        const double hours = parseOrThrow(parts[0].trimmed());
        const double minutes = parseOrThrow(QString(parts[1]).remove(QLatin1Char('m')).trimmed());
        // Hours below 24 and minutes below 60 together keep the result in the range 0 up to, but
        // not including, 24.
        if (hours < 0 || hours >= 24 || minutes < 0 || minutes >= 60) {
            addDebugMessage(QStringLiteral("MessierCatalogue: Invalid RA values - hours: %1, minutes: %2")
                                .arg(formatShortestDouble(hours), formatShortestDouble(minutes)));
            return 0;
        }
        return hours + minutes / 60;
    } catch (const CatalogueError& error) {
        addDebugMessage(QStringLiteral("MessierCatalogue: Error parsing RA \"%1\": %2").arg(text, error.message()));
        return 0;
    }
}

double MessierCatalogue::parseDec(const QString& text) {
    const QStringList parts = simplified(text).split(QStringLiteral("°"));
    if (parts.size() != 2) {
        addDebugMessage(QStringLiteral("MessierCatalogue: Invalid Dec format (missing °): ") + text);
        return 0;
    }
    try {
        // The text is kept beside the number because "-00" parses to a zero that does not compare
        // as negative. "-05° 23'" gives -5 - 23 / 60, about -5.383, whereas adding the minutes
        // would give -4.617.
        const QString degreesText = parts[0].trimmed();
        const double degrees = parseOrThrow(degreesText);
        const double minutes = parseOrThrow(QString(parts[1]).remove(QLatin1Char('\'')).trimmed());
        if (degrees < -90 || degrees > 90 || minutes < 0 || minutes >= 60) {
            addDebugMessage(QStringLiteral("MessierCatalogue: Invalid Dec values - degrees: %1, minutes: %2")
                                .arg(formatShortestDouble(degrees), formatShortestDouble(minutes)));
            return 0;
        }
        // The sign belongs to the whole angle, so "-00° 49'" lies south of the equator.
        return degreesText.startsWith(QLatin1Char('-')) ? degrees - minutes / 60 : degrees + minutes / 60;
    } catch (const CatalogueError& error) {
        addDebugMessage(QStringLiteral("MessierCatalogue: Error parsing Dec \"%1\": %2").arg(text, error.message()));
        return 0;
    }
}

// Matches the whole class text, ignoring case. A class outside these lists becomes its own code
// with its spelling kept, so "Supernova remnant" stays as it is.
QString MessierCatalogue::_normalizeType(const QString& objectClass) {
    const QString c = objectClass.toLower();
    if (c == QLatin1String("galaxy") || c == QLatin1String("spiral galaxy") || c == QLatin1String("elliptical galaxy") ||
        c == QLatin1String("lenticular galaxy"))
        return QStringLiteral("G");
    if (c == QLatin1String("globular cluster")) return QStringLiteral("GC");
    if (c == QLatin1String("open cluster")) return QStringLiteral("OC");
    if (c == QLatin1String("planetary nebula")) return QStringLiteral("PN");
    if (c == QLatin1String("nebula") || c == QLatin1String("diffuse nebula") || c == QLatin1String("emission nebula") ||
        c == QLatin1String("reflection nebula"))
        return QStringLiteral("NB");
    if (c == QLatin1String("double star") || c == QLatin1String("binary star")) return QStringLiteral("**");
    return objectClass;
}

// Goes through the code, so "Spiral galaxy" becomes "Galaxy". DsoCatalogueEntry::fromMessier takes
// this label as its type and derives its own code from it, so changing a label here can change the
// code there.
QString MessierCatalogue::objectType() const {
    if (_typeCode == QLatin1String("G")) return QStringLiteral("Galaxy");
    if (_typeCode == QLatin1String("**")) return QStringLiteral("Double Star");
    if (_typeCode == QLatin1String("OC")) return QStringLiteral("Open Cluster");
    if (_typeCode == QLatin1String("GC")) return QStringLiteral("Globular Cluster");
    if (_typeCode == QLatin1String("PN")) return QStringLiteral("Planetary Nebula");
    if (_typeCode == QLatin1String("NB")) return QStringLiteral("Nebula");
    return _objectClass;
}

QString MessierCatalogue::getFormattedAngularSize() const { return toFixed(_angularSize, 1) + QStringLiteral("'"); }

QString MessierCatalogue::toString() const {
    // One arg call fills all places in a single pass, so a "%1" inside a name is not expanded
    // again.
    return QStringLiteral("MessierCatalogue{name: %1, type: %2, ra: %3, dec: %4, const: %5, mag: %6}")
        .arg(_name, objectType(), formatShortestDouble(_ra), formatShortestDouble(_dec), _constellation,
             formatShortestDouble(_magnitude));
}
