#pragma once

// The site the device keeps: degrees (east positive), metres, and its UTC offset in hours, where
// 0 means the device did not give one.
struct ObserverSite {
    double latitude = 0;
    double longitude = 0;
    double elevation = 0;
    double utcOffsetHours = 0;
};
