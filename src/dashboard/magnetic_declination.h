#pragma once

#include "platform/date_time.h"

#include <qcoro/qcorotask.h>

#include <stdexcept>

// The declination for a place and time, from the native side of the "magnetic_declination"
// channel. A platform error there yields 0 (and a console line); any other failure, a host
// without the channel among them, throws.
class MagneticDeclination {
public:
    static constexpr char kChannel[] = "magnetic_declination";
    static constexpr char kMethod[] = "calculateDeclination";

    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Degrees east of true north.
    static QCoro::Task<double> calculateDeclination(DateTime time, double latitude, double longitude, double altitude);
};
