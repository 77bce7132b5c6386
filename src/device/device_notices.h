#pragma once

#include "device/access_result.h"
#include "device/chat_reject.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <optional>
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

// The device's own words for a GoTo it gave up waiting for, as in its reply.
struct GotoUnansweredNotice {
    QString message;

    bool operator==(const GotoUnansweredNotice&) const = default;
};

// What the device reports of a run once the link is back, or that this application stopped it.
enum class RunOutcome { stillRunning, finished, failed, notRunning, stoppedByLoss };

// A run (a capture, a script) that a lost link cut off: its outcome unknown at the loss (none), then
// as the device reports it at the first report after the link is back.
struct RunCutNotice {
    QString run; // how the run is called in a sentence, "capture" or "script run"
    std::optional<RunOutcome> outcome;

    bool operator==(const RunCutNotice&) const = default;
};

// The telescope's access decision for a client that connected as a viewer.
struct ViewerAccessNotice {
    AccessResult result = AccessResult::unknown;
    QString login;    // the name this client logged in with
    QString userName; // the name the telescope gave it
    QString masterName;
    bool lentToMaster = false; // control is lent by this client to the master named

    bool operator==(const ViewerAccessNotice&) const = default;
};

// Once a lost link is back, what became of the role this client held.
struct RoleAfterLossNotice {
    enum class Kind {
        otherHasControl, // it was the controller
        loanEnded,       // it borrowed control from lender
        loanReturned,    // it lent control to borrower and has it back
        loanTaken,       // it lent control to borrower and another has it now
    };
    Kind kind = Kind::otherHasControl;
    QString master;
    QString lender;
    QString borrower;

    bool operator==(const RoleAfterLossNotice&) const = default;
};

// Control changed hands, or is offered, by the server's word.
struct RoleChangeNotice {
    enum class Kind { adminTookControl, takenBack, scriptTookControl, controlEnded, lent, free, released };
    Kind kind = Kind::controlEnded;
    QString lender{}; // for lent

    bool operator==(const RoleChangeNotice&) const = default;
};

// Another user asks this controller for control, or turned down this client's request.
struct ControlAskNotice {
    enum class Kind { asking, turnedDown };
    Kind kind = Kind::asking;
    QString name;

    bool operator==(const ControlAskNotice&) const = default;
};

// An action refused before it was sent, with its reason.
struct ControlRefusalNotice {
    enum class Reason { notController, mountSlewing, guiding };
    Reason reason = Reason::notController;
    QString action{};
    QString masterName{};
    int seconds = 0; // for mountSlewing: what is left of the slew

    bool operator==(const ControlRefusalNotice&) const = default;
};

// The server refused a chat message.
struct ChatRefusedNotice {
    ChatReject reason = ChatReject::unknown;

    bool operator==(const ChatRefusedNotice&) const = default;
};

// The link's watch: the telescope has been silent for seconds (counted on from previousSeconds),
// answers again, or the live picture waits for a frame, or has one again. logged: the developer's
// log takes this one too.
struct LinkWatchNotice {
    enum class Kind { silent, answersAgain, pictureWaits, pictureBack };
    Kind kind = Kind::silent;
    qint64 seconds = 0;
    std::optional<qint64> previousSeconds{};
    bool logged = false;

    bool operator==(const LinkWatchNotice&) const = default;
};

using DeviceNotice =
    std::variant<GuiderNotice, PolarAlignTurnNotice, SlewNotice, PositionChecksNotice, PhotoNotSavedNotice,
                 GotoUnansweredNotice, RunCutNotice, ViewerAccessNotice, RoleAfterLossNotice, RoleChangeNotice,
                 ControlAskNotice, ControlRefusalNotice, ChatRefusedNotice, LinkWatchNotice>;

// The notices for the whole process: like the chat room, it outlives any one device client.
class DeviceNotices : public QObject {
    Q_OBJECT
public:
    static DeviceNotices& instance();
    void raise(const DeviceNotice& notice) { emit raised(notice); }

signals:
    void raised(const DeviceNotice& notice);
};
