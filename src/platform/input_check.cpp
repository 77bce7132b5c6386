/*
 * Tests numbers against an InputRange and turns a refusal into an empty optional plus one log
 * line. Double preferences go through checkedInput, whole-number ones are compared directly, and
 * both word their refusal in the same helper.
 */
#include "platform/input_check.h"

#include "platform/debug_log.h"
#include "platform/formats.h"

#include <cmath>

namespace {

// Returning nullopt_t lets callers with either optional type return this call directly.
std::nullopt_t inputCheckRefuse(const QString& source, const QString& name, const QString& valueText,
                                const InputRange& range) {
    addDebugMessage(source + QStringLiteral(": ") + name + QLatin1Char(' ') + valueText +
                    QStringLiteral(" refused (not within ") + range.text() + QLatin1Char(')'));
    return std::nullopt;
}

} // namespace

QString InputRange::text() const {
    return (minIncluded ? QString() : QStringLiteral("above ")) + formatShortestDouble(min) + QStringLiteral(" to ") +
           (maxIncluded ? QString() : QStringLiteral("below ")) + formatShortestDouble(max);
}

bool isSoundInput(double value, const InputRange& range) { return std::isfinite(value) && range.contains(value); }

std::optional<double> checkedInput(double value, const InputRange& range, const QString& source, const QString& name) {
    if (isSoundInput(value, range)) return value;
    return inputCheckRefuse(source, name, formatShortestDouble(value), range);
}

std::optional<double> checkedPreference(const PreferenceRead<double>& read, const InputRange& range, const QString& key) {
    // An empty read is no refusal, so it ends here without a log line.
    if (!read.value) return std::nullopt;
    return checkedInput(*read.value, range, QStringLiteral("Preferences"), key);
}

std::optional<qint64> checkedPreference(const PreferenceRead<qint64>& read, const InputRange& range, const QString& key) {
    if (!read.value) return std::nullopt;
    // An integer is always finite, so the range alone decides; the double serves only the
    // comparison, and the exact integer is returned or logged.
    if (range.contains(double(*read.value))) return read.value;
    return inputCheckRefuse(QStringLiteral("Preferences"), key, QString::number(*read.value), range);
}
