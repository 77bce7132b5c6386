#pragma once

#include "platform/formats.h"

#include <algorithm>

// The site the device keeps: degrees (east positive), metres, and its UTC offset in hours, where
// 0 means the device did not give one.
struct ObserverSite {
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
    double utcOffsetHours = 0;

    // 0°, 0° stands for "no site"; values outside the globe (or not numbers) are none either.
    static bool isUsable(double latitude, double longitude) {
        return latitude != 0 && longitude != 0 && latitude >= -90 && latitude <= 90 && longitude >= -180 &&
               longitude <= 180;
    }

    // The zone a longitude suggests: longitude / 15 hours to the nearest half hour (halves away
    // from zero), within -12 to +14.
    static double utcOffsetFromLongitude(double longitude) {
        return std::clamp(double(roundHalfAwayFromZero(longitude / 15 * 2)) / 2, -12.0, 14.0);
    }
};
