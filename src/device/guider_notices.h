#pragma once

#include <QObject>
#include <QtGlobal>

// What the guider has to tell the observer of its star and its dithers. The layer that shows
// messages words them (camera_pane/guider_messages.h).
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

// The guider's notices for the whole process: like the chat room, it outlives any one device client.
class GuiderNotices : public QObject {
    Q_OBJECT
public:
    static GuiderNotices& instance();
    void raise(const GuiderNotice& notice) { emit raised(notice); }

signals:
    void raised(const GuiderNotice& notice);
};
