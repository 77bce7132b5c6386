#pragma once

#include "platform/date_time.h"

// Meeus, Astronomical Algorithms, example 21.b: theta Persei at J2000.0 and, by precession alone
// (the example's proper motion of 0.988 s and -2.58" over the 28.86 years taken out), at 2028
// November 13.19 TD. The example's rounding and the date's ΔT stay well under 0.001 degree.
struct MeeusThetaPersei {
    static constexpr double j2000Ra = 2 + 44.0 / 60 + 11.986 / 3600, j2000Dec = 49 + 13.0 / 60 + 42.48 / 3600;
    static constexpr double ofDateRa = 2 + 46.0 / 60 + 10.343 / 3600, ofDateDec = 49 + 20.0 / 60 + 57.12 / 3600;
    static DateTime time() { return DateTime::utc(2028, 11, 13, 4, 33, 36); }
};
