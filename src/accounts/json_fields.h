#pragma once

#include "platform/date_time.h"

#include <QJsonValue>
#include <QVariant>

#include <optional>

// JSON reads of the account server's replies. An integer is a number without a fraction; Qt's
// parser keeps no trace of how a whole number was written, so "3.0" reads as the integer 3.
inline std::optional<qint64> jsonInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() != QMetaType::LongLong) return std::nullopt;
    return variant.toLongLong();
}

// A time in whole Unix seconds: an integer inside the date range, so that renewal arithmetic on it
// cannot overflow. Anything else reads as no time.
inline std::optional<qint64> jsonUnixSeconds(const QJsonValue& value) {
    const std::optional<qint64> seconds = jsonInteger(value);
    if (!seconds || !DateTime::isUnixSecondsInRange(*seconds)) return std::nullopt;
    return seconds;
}

inline std::optional<QString> jsonText(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}
