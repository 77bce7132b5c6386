#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <variant>

// What the device client has to tell the observer, as events; the layer that shows messages words
// them (camera_pane/device_messages.h).

// The guider's news of its star and its dithers.
struct GuiderNotice {
    enum class Kind {
        starLost,         // searched for; the device gives up after secondsLeft
        starNotRecovered, // not found again: the device stopped guiding
        starFound,        // found again after it was lost: guiding resumed
        guidingStopped,   // guiding ended while the star was lost
        settling,         // after a dither, before the next exposure
    };
    Kind kind = Kind::starLost;
    qint64 secondsLeft = 0;

    bool operator==(const GuiderNotice&) const = default;
};

// The mount turns its RA axis for polar alignment, for the given seconds.
struct PolarAlignTurnNotice {
    int seconds = 0;

    bool operator==(const PolarAlignTurnNotice&) const = default;
};

// The mount's own words on a GoTo or a slew, none for a slew it did not word; a slew of a second
// or more counts down.
struct SlewNotice {
    QString message;
    int seconds = 0;

    bool operator==(const SlewNotice&) const = default;
};

// The questions after the mount's position began to fail, or work again.
struct PositionChecksNotice {
    bool failing = false;

    bool operator==(const PositionChecksNotice&) const = default;
};

// A photo on screen whose copy in the gallery failed, with the reason.
struct PhotoNotSavedNotice {
    QString reason;

    bool operator==(const PhotoNotSavedNotice&) const = default;
};

using DeviceNotice =
    std::variant<GuiderNotice, PolarAlignTurnNotice, SlewNotice, PositionChecksNotice, PhotoNotSavedNotice>;

// The notices for the whole process: like the chat room, it outlives any one device client.
class DeviceNotices : public QObject {
    Q_OBJECT
public:
    static DeviceNotices& instance();
    void raise(const DeviceNotice& notice) { emit raised(notice); }

signals:
    void raised(const DeviceNotice& notice);
};
