#pragma once

#include <QString>

// The product's own texts, shown in title bars and on screenshots.
namespace ProductTexts {
inline QString makerWithVersion() {
    return QStringLiteral("Orvane Labs v1.0");
}
inline QString tagline() {
    return QStringLiteral("Korvo Sky Planner");
}
inline QString taglineWithYear() {
    return tagline() + QStringLiteral(" 2025");
}
} // namespace ProductTexts
