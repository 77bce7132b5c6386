#pragma once

#include <QJsonValue>
#include <QVariant>

#include <optional>

// JSON reads that keep the difference the account server's replies rely on: an integer literal
// ("3") is an integer, a literal with a fraction or exponent ("3.0") is not.
inline std::optional<qint64> jsonInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() != QMetaType::LongLong) return std::nullopt;
    return variant.toLongLong();
}

inline std::optional<QString> jsonText(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}
