#pragma once

#include <QObject>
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

using DeviceNotice = std::variant<GuiderNotice, PolarAlignTurnNotice>;

// The notices for the whole process: like the chat room, it outlives any one device client.
class DeviceNotices : public QObject {
    Q_OBJECT
public:
    static DeviceNotices& instance();
    void raise(const DeviceNotice& notice) { emit raised(notice); }

signals:
    void raised(const DeviceNotice& notice);
};
