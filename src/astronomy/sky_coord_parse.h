#pragma once

#include <QString>
#include <optional>

// Reads a right ascension or declination typed by a user: sexagesimal with colons, blanks or
// unit marks, or decimal, with "," or "." as decimal separator. A refused text gives nothing.
class SkyCoordParse {
public:
    // Hours in [0, 24); a magnitude above 24 and up to 360 is taken as degrees.
    static std::optional<double> raHours(const QString& text);
    // Degrees in [−90, 90].
    static std::optional<double> decDegrees(const QString& text);
    // The signed value of one to three numbers (degrees or hours, minutes, seconds).
    static std::optional<double> _sexagesimal(const QString& text);
};
