#pragma once

#include "platform/incoming_number.h"
#include "platform/preferences.h"

#include <QString>

#include <optional>

// What an int holds: a stored whole number that goes on as an int is refused past it rather than
// cut to its low 32 bits.
inline constexpr IncomingRange kStoredInt{-2147483648.0, 2147483647.0};
inline constexpr IncomingRange kStoredPort{1, 65535};

// A number read back from the preference file, checked as any number from outside: the value when
// present and within range; none when absent or of another type, and none with a log line naming
// the key when refused.
std::optional<double> checkedPreference(const PreferenceRead<double>& read, IncomingRange range, const QString& key);
std::optional<qint64> checkedPreference(const PreferenceRead<qint64>& read, IncomingRange range, const QString& key);
