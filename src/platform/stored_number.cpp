#include "platform/stored_number.h"

std::optional<double> checkedPreference(const PreferenceRead<double>& read, IncomingRange range, const QString& key) {
    if (!read.value || !acceptIncomingNumber(u"Preferences", key, *read.value, range)) return std::nullopt;
    return read.value;
}

std::optional<qint64> checkedPreference(const PreferenceRead<qint64>& read, IncomingRange range, const QString& key) {
    // Whole numbers past 2^53 lose digits as doubles, but not their place outside any range used here.
    if (!read.value || !acceptIncomingNumber(u"Preferences", key, double(*read.value), range)) return std::nullopt;
    return read.value;
}
