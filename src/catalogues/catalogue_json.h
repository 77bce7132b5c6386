#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Value rules shared by the catalogue records.

// Qt's JSON reader keeps every number as a double, so 12.0 in a file counts as the integer 12.
bool isJsonInteger(const QJsonValue& value);
// The integer of a value isJsonInteger accepts.
qint64 catalogueInteger(const QJsonValue& value);

// The integer part (toward zero) of a number, or none when no 64-bit integer holds it (1e300, a
// non-finite value): such a number is a bad value, never a cast left undefined.
std::optional<qint64> wholeNumberPart(double value);

// A decimal floating-point number, surrounding white space allowed; none for anything else,
// including texts that spell out a non-finite value.
std::optional<double> parseDecimal(const QString& text);
// A decimal integer with an optional sign, surrounding white space allowed.
std::optional<qint64> parseDecimalInteger(const QString& text);

// The JSON kind of a value as error messages name it ("String", "Map", "List", ...).
QString jsonKindName(const QJsonValue& value);

class QJsonObject;

// Typed reads of one key; each throws CatalogueError naming the key and what it found.
QString requiredJsonText(const QJsonObject& map, const QString& key);
double requiredJsonNumber(const QJsonObject& map, const QString& key);
// Missing and null read as none.
std::optional<QString> optionalJsonText(const QJsonObject& map, const QString& key);
std::optional<double> optionalJsonNumber(const QJsonObject& map, const QString& key);
