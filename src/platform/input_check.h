#pragma once

// Numbers that come from outside (servers, stored files, other parts' published values) are
// checked once, where they come in: finite and within the quantity's range. A refused value is
// logged with its source and never passed on; the caller keeps its previous value or drops the
// item. Nothing here reduces or clamps.

#include "platform/preferences.h"

#include <QString>
#include <QStringView>

#include <optional>

struct InputRange {
    double min;
    double max;
    bool minIncluded = true;
    bool maxIncluded = true;

    bool contains(double value) const {
        // NaN fails every comparison, so it is never inside.
        const bool aboveMin = minIncluded ? value >= min : value > min;
        const bool belowMax = maxIncluded ? value <= max : value < max;
        return aboveMin && belowMax;
    }
    // "0.0 to 24.0", "above 0.0 to 10.0".
    QString text() const;
};

namespace input_range {
inline constexpr InputRange raHours{0.0, 24.0};
inline constexpr InputRange decDegrees{-90.0, 90.0};
inline constexpr InputRange latitude{-90.0, 90.0};
inline constexpr InputRange longitude{-180.0, 180.0};
inline constexpr InputRange altitudeDegrees{-90.0, 90.0};
inline constexpr InputRange azimuthDegrees{0.0, 360.0};
// A full turn either way: angles that the reduction brings into its range afterwards.
inline constexpr InputRange turnDegrees{-360.0, 360.0};
inline constexpr InputRange turnHours{-24.0, 24.0};
// Apparent magnitudes from the brightest (the Sun) to far beyond any telescope.
inline constexpr InputRange magnitude{-30.0, 40.0};
inline constexpr InputRange percent{0.0, 100.0};
// Apertures and focal lengths: a field of view or a guide scale divides by them.
inline constexpr InputRange opticsMillimetres{1.0, 100000.0};
// Site heights: below the deepest dry land to well above any observatory.
inline constexpr InputRange elevationMetres{-1000.0, 100000.0};
inline constexpr InputRange fraction{0.0, 1.0};
} // namespace input_range

// The value when finite and within range; otherwise logs "<source>: <name> <value> refused (not
// within <range>)" and gives none.
std::optional<double> checkedInput(double value, const InputRange& range, const QString& source, const QString& name);
// The same without a log line, for callers that log the whole item once.
bool isSoundInput(double value, const InputRange& range);

// A number read back from the preference file: the value when present and within range; none
// when absent or of another type, and none with a log line naming the key when refused.
std::optional<double> checkedPreference(const PreferenceRead<double>& read, const InputRange& range, const QString& key);
std::optional<qint64> checkedPreference(const PreferenceRead<qint64>& read, const InputRange& range, const QString& key);
