#pragma once

#include <QByteArrayView>
#include <QString>

// One ASI astronomy camera as the device reported it. Immutable.
struct ASICameraInfo {
    // The device's camera record: the camera SDK's info record, little-endian.
    static constexpr qsizetype kRecordSize = 240;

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

    // The camera of the record at the start of bytes; bytes after the record are not read.
    // Throws std::runtime_error for fewer than 240 bytes or an electrons-per-ADU figure that is
    // not a number an int holds.
    static ASICameraInfo fromBuffer(QByteArrayView bytes);
    // The name as the rest of the system knows it: printable ASCII only, the SDK's spellings of
    // the ASI120 family made one, stray characters and trailing underscores of ASI names dropped.
    static QString cleanCameraName(const QString& text);
};
