#pragma once

#include "device/lend_result.h"

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

// What the shell's models have to tell the observer, as events; the layer that shows messages
// words them (camera_pane/shell_messages.h).

// A chat text not sent: by a client not signed in, or refused by the client with its reason.
struct ChatNotSentNotice {
    std::optional<QString> reason; // none: the sender is a guest

    bool operator==(const ChatNotSentNotice&) const = default;
};

// The telescope's answer to lending control to name; none when it did not answer.
struct LendNotice {
    QString name;
    std::optional<LendResult> result;

    bool operator==(const LendNotice&) const = default;
};

// How a change of control asked from the profile or the users sheet went.
struct ControlNotice {
    enum class Kind {
        tookBack,       // control lent is this client's again
        takeBackFailed, // taking lent control back
        releaseFailed,  // releasing or returning control
        forceTakeFailed,
        askRefused, // only a signed-in viewer may ask for control
        askUnanswered,
    };
    Kind kind = Kind::tookBack;

    bool operator==(const ControlNotice&) const = default;
};

// Control asked for that the one holding it cannot hand over: a borrower. Empty when unknown.
struct MasterCannotLendNotice {
    QString master;

    bool operator==(const MasterCannotLendNotice&) const = default;
};

// A change to the account this computer uses, by the account's name.
struct AccountChangeNotice {
    enum class Kind { created, signedIn, switched, passwordChanged };
    Kind kind = Kind::signedIn;
    QString name; // empty for a changed password

    bool operator==(const AccountChangeNotice&) const = default;
};

// A setup's access saved on the server whose file on the Pi was not written, and why.
struct PiAccessFileNotice {
    enum class Kind {
        lineBreak, // the server's access text holds one
        noAnswer,  // within the write's time limit
        failed,    // the command failed with reason
    };
    Kind kind = Kind::failed;
    QString reason;

    bool operator==(const PiAccessFileNotice&) const = default;
};

// A setup resumed or suspended from the setups page, or a change to it that failed with its reason.
struct SetupNotice {
    enum class Kind { resumed, suspended, failed };
    Kind kind = Kind::failed;
    QString setup; // the setup's name
    QString reason;

    bool operator==(const SetupNotice&) const = default;
};

// A setup's access as the server now holds it.
struct SetupAccessNotice {
    QString setup; // the setup's name
    bool isPrivate = false;
    QString master; // empty for none
    int maxViewers = 0;

    bool operator==(const SetupAccessNotice&) const = default;
};

// The status line's copy of what the workspace's strip says of the link, in the strip's own words.
struct LinkLineNotice {
    QString previous; // what it said before; empty for nothing
    QString text;     // empty takes previous down
    int durationMs = 0;
    bool onlyInPlace = false; // in place of previous, only while that is the last message shown

    bool operator==(const LinkLineNotice&) const = default;
};

using ShellNotice =
    std::variant<ChatNotSentNotice, LendNotice, ControlNotice, MasterCannotLendNotice, AccountChangeNotice,
                 PiAccessFileNotice, SetupNotice, SetupAccessNotice, LinkLineNotice>;

// The notices for the whole process, whichever model raised them.
class ShellNotices : public QObject {
    Q_OBJECT
public:
    static ShellNotices& instance();
    void raise(const ShellNotice& notice) { emit raised(notice); }

signals:
    void raised(const ShellNotice& notice);
};
