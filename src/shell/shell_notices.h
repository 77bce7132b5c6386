#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

// What the shell's models have to tell the observer, as events; the layer that shows messages
// words them (camera_pane/shell_messages.h).

// A chat text not sent: by a client not signed in, or refused by the client with its reason.
struct ChatRefusedNotice {
    std::optional<QString> reason; // none: the sender is a guest

    bool operator==(const ChatRefusedNotice&) const = default;
};

using ShellNotice = std::variant<ChatRefusedNotice>;

// The notices for the whole process, whichever model raised them.
class ShellNotices : public QObject {
    Q_OBJECT
public:
    static ShellNotices& instance();
    void raise(const ShellNotice& notice) { emit raised(notice); }

signals:
    void raised(const ShellNotice& notice);
};
