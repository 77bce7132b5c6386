#pragma once

#include <QString>

// One ASI astronomy camera as the device reported it. Immutable.
struct ASICameraInfo {
    int id = 0; // the camera SDK's camera index on the device
    QString name;
    int maxWidth = 0;
    int maxHeight = 0;
    bool isColor = false;
    bool hasST4Port = false;
    bool isCooled = false;
    bool isUSB3 = false;
    int elecPerADU = 0;
    int bitDepth = 8;
    bool isTriggerCam = false;

    bool operator==(const ASICameraInfo&) const = default;
};
