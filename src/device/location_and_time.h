#pragma once

#include <QtGlobal>

// What the workspace tells the device about the observer's place and clock: degrees (east
// positive), metres, milliseconds since the Unix epoch (UTC), hours, hPa and °C.
struct LocationAndTime {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    qint64 timestampMs = 0;
    double timezoneOffsetHours = 0;
    double pressureHpa = 0;
    double temperatureC = 0;
};
