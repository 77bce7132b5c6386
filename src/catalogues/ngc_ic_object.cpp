/*
 * Turns one JSON row into the part that the NGC/IC records share. fieldsFromJson collects the
 * columns and fills in defaults, and the constructor then copies them and works out decimal
 * positions and one angular size. A text column of the wrong kind throws, whereas an unreadable
 * position is logged and becomes 0. The getters therefore do no parsing.
 */
#include "catalogues/ngc_ic_object.h"

#include "catalogues/catalogue_error.h"
#include "catalogues/catalogue_json.h"
#include "catalogues/catalogue_work.h"
#include "platform/formats.h"

#include <cmath>

namespace {
// Numeric text does not count: these columns are JSON numbers in the files.
std::optional<double> numberOrAbsent(const QJsonObject& row, const QString& key) {
    const QJsonValue value = row.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

// Hours or degrees, then minutes, then seconds. Ranges are left to the callers, since they differ
// between RA and Dec.
struct Parts {
    double a, b, c;
};

// Three ":"-separated decimals, or none with a log line naming what failed.
std::optional<Parts> threeParts(const char* className, const char* what, const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    // Empty pieces count in the split, so "12:30" fails here with two parts while "12::30" goes on
    // to the number check.
    if (parts.size() != 3) {
        logCatalogueMessage(QStringLiteral("%1: Invalid %2 format: %3").arg(QLatin1String(className), QLatin1String(what), text));
        return std::nullopt;
    }
    double values[3];
    for (int i = 0; i < 3; ++i) {
        const auto value = parseDecimal(parts[i]);
        if (!value) {
            logCatalogueMessage(QStringLiteral("%1: Error parsing %2 \"%3\": Invalid number: %4")
                                .arg(QLatin1String(className), QLatin1String(what), text, parts[i]));
            return std::nullopt;
        }
        values[i] = *value;
    }
    return Parts{values[0], values[1], values[2]};
}
} // namespace

// The size is the geometric mean of both axes: 8 by 2 arc minutes gives sqrt(16) = 4. With either
// axis missing it is 0, which stands for unknown. The className and fallbackType pointers are kept
// without copying the text, so they must outlive the record; string literals do.
NgcIcObject::NgcIcObject(const char* className, const char* fallbackType, const NgcIcFields& fields)
    : _className(className),
      _fallbackType(fallbackType),
      _name(fields.name),
      _type(fields.type),
      _raText(fields.raText),
      _decText(fields.decText),
      _constellation(fields.constellation),
      _bMagnitude(fields.bMagnitude),
      _vMagnitude(fields.vMagnitude),
      _jMagnitude(fields.jMagnitude),
      _hMagnitude(fields.hMagnitude),
      _kMagnitude(fields.kMagnitude),
      _ra(parseRA(className, fields.raText)),
      _dec(parseDec(className, fields.decText)),
      _angularSize(fields.majorAxis && fields.minorAxis ? std::sqrt(*fields.majorAxis * *fields.minorAxis) : 0) {}

NgcIcFields NgcIcObject::fieldsFromJson(const QJsonObject& row, const char* defaultType) {
    NgcIcFields f;
    f.name = optionalJsonText(row, QStringLiteral("Name")).value_or(QStringLiteral("Unknown"));
    f.type = optionalJsonText(row, QStringLiteral("Type")).value_or(QString::fromLatin1(defaultType));
    // A missing position gets a text that parses to 0 without a log line; only a text that is
    // present but unreadable is logged.
    f.raText = optionalJsonText(row, QStringLiteral("RA")).value_or(QStringLiteral("00:00:00"));
    f.decText = optionalJsonText(row, QStringLiteral("Dec")).value_or(QStringLiteral("+00:00:00"));
    f.constellation = optionalJsonText(row, QStringLiteral("Const")).value_or(QString());
    f.majorAxis = numberOrAbsent(row, QStringLiteral("MajAx"));
    f.minorAxis = numberOrAbsent(row, QStringLiteral("MinAx"));
    f.bMagnitude = numberOrAbsent(row, QStringLiteral("B-Mag"));
    f.vMagnitude = numberOrAbsent(row, QStringLiteral("V-Mag"));
    f.jMagnitude = numberOrAbsent(row, QStringLiteral("J-Mag"));
    f.hMagnitude = numberOrAbsent(row, QStringLiteral("H-Mag"));
    f.kMagnitude = numberOrAbsent(row, QStringLiteral("K-Mag"));
    f.hubbleType = optionalJsonText(row, QStringLiteral("Hubble"));
    // The results are dropped on purpose: these two calls only make a row fail when the column
    // holds something other than text.
    optionalJsonText(row, QStringLiteral("Identifiers"));
    optionalJsonText(row, QStringLiteral("Common names"));
    return f;
}

double NgcIcObject::parseRA(const char* className, const QString& text) {
    const auto p = threeParts(className, "RA", text);
    if (!p) return 0;
    // Written as a negated range test so that a NaN, for which each comparison is false, is
    // rejected too. "24:00:00" is out of range.
    if (!(p->a >= 0 && p->a < 24 && p->b >= 0 && p->b < 60 && p->c >= 0 && p->c < 60)) {
        logCatalogueMessage(QStringLiteral("%1: Invalid RA values - hours: %2, minutes: %3, seconds: %4")
                            .arg(QLatin1String(className), formatShortestDouble(p->a), formatShortestDouble(p->b),
                                 formatShortestDouble(p->c)));
        return 0;
    }
    // Decimal hours, not degrees: "05:30:36" gives 5 + 0.5 + 0.01 = 5.51.
    return p->a + p->b / 60 + p->c / 3600;
}

double NgcIcObject::parseDec(const char* className, const QString& text) {
    const auto p = threeParts(className, "Dec", text);
    if (!p) return 0;
    // Minutes and seconds may not be negative, because the sign of the whole value comes from the
    // degrees part.
    if (!(p->a >= -90 && p->a <= 90 && p->b >= 0 && p->b < 60 && p->c >= 0 && p->c < 60)) {
        logCatalogueMessage(QStringLiteral("%1: Invalid Dec values - degrees: %2, minutes: %3, seconds: %4")
                            .arg(QLatin1String(className), formatShortestDouble(p->a), formatShortestDouble(p->b),
                                 formatShortestDouble(p->c)));
        return 0;
    }
    const double fraction = p->b / 60 + p->c / 3600;
    // "-00:30:00" has degrees of minus zero, which is not below 0, so the text itself must be
    // checked for the sign. The result is then -0.5 instead of 0.5.
    const bool south = p->a < 0 || text.split(QLatin1Char(':')).first().trimmed().startsWith(QLatin1Char('-'));
    return south ? p->a - fraction : p->a + fraction;
}

QString NgcIcObject::getFormattedAngularSize() const {
    if (_angularSize > 0) return toFixed(_angularSize, 1) + QStringLiteral("'");
    return QStringLiteral("Unknown");
}

QString NgcIcObject::toString() const {
    // Takes the first magnitude present in the order V, B, J, H, K. With none of them it prints 0,
    // which looks the same as a real magnitude of 0.
    const double mag = _vMagnitude ? *_vMagnitude
                       : _bMagnitude ? *_bMagnitude
                       : _jMagnitude ? *_jMagnitude
                       : _hMagnitude ? *_hMagnitude
                                     : _kMagnitude.value_or(0);
    const QString cls = QString::fromLatin1(_className);
    // "%1" occurs twice and both get the class name. The single arg call fills all places in one
    // pass, so a "%" in a name is left alone.
    return QStringLiteral("%1{name: %2, type: %1, ra: %3, dec: %4, const: %5, mag: %6}")
        .arg(cls, _name, formatShortestDouble(_ra), formatShortestDouble(_dec), _constellation,
             formatShortestDouble(mag));
}
