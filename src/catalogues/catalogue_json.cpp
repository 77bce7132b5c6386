/*
 * Sets the shared rules for reading numbers and text out of catalogue JSON. JSON has a single
 * number type, so integers are recognised by value and converted only after that check. The parse
 * functions report bad text as none and leave the reaction to the caller, while the required and
 * optional readers throw an error naming the key and the kind found.
 */
#include "catalogues/catalogue_json.h"

#include "catalogues/catalogue_error.h"

#include <QJsonObject>

#include <cmath>

bool isJsonInteger(const QJsonValue& value) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    // So 3.0 counts as an integer and 3.5 does not. The bound is 2^53, exclusive: beyond it
    // doubles can no longer tell neighbouring whole numbers apart.
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.007199254740992e15;
}

// Call only after isJsonInteger has accepted the value; the cast is undefined for doubles outside
// the qint64 range, and any other JSON type would read as 0.
qint64 catalogueInteger(const QJsonValue& value) { return static_cast<qint64>(value.toDouble()); }

std::optional<qint64> wholeNumberPart(double value) {
    // Truncates towards zero, so -2.7 gives -2. The negated comparison below also turns NaN away,
    // since every comparison with NaN is false.
    const double whole = std::trunc(value);
    // 2^63 is exactly representable; every double below it in magnitude fits a qint64.
    if (!(std::fabs(whole) < 9.223372036854775808e18)) return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<double> parseDecimal(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<qint64> parseDecimalInteger(const QString& text) {
    bool ok = false;
    // Base 10 is fixed, so "0x10" is rejected. A number too large for a qint64 also clears ok and
    // gives none.
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

QString jsonKindName(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("Null");
    case QJsonValue::Bool: return QStringLiteral("bool");
    // Named by value, in line with isJsonInteger: 3.0 is an "int" and 3.5 a "double".
    case QJsonValue::Double: return isJsonInteger(value) ? QStringLiteral("int") : QStringLiteral("double");
    case QJsonValue::String: return QStringLiteral("String");
    case QJsonValue::Array: return QStringLiteral("List");
    case QJsonValue::Object: return QStringLiteral("Map");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("Null");
}

QString requiredJsonText(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    // An absent key arrives as Undefined and is reported as "got Null". An empty string is
    // accepted.
    if (!value.isString())
        throw CatalogueError(QStringLiteral("\"%1\" must be a String, got %2").arg(key, jsonKindName(value)));
    return value.toString();
}

double requiredJsonNumber(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    if (!value.isDouble())
        throw CatalogueError(QStringLiteral("\"%1\" must be a number, got %2").arg(key, jsonKindName(value)));
    return value.toDouble();
}

std::optional<QString> optionalJsonText(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    // Absent and null both mean none, but a value of the wrong type still throws and is not
    // treated as missing.
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString())
        throw CatalogueError(QStringLiteral("\"%1\" must be a String or null, got %2").arg(key, jsonKindName(value)));
    return value.toString();
}

std::optional<double> optionalJsonNumber(const QJsonObject& map, const QString& key) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble())
        throw CatalogueError(QStringLiteral("\"%1\" must be a number or null, got %2").arg(key, jsonKindName(value)));
    return value.toDouble();
}
