#pragma once

#include "telescope_sharing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// The telescope's one chat: what a signed-in user sends goes to everyone connected, stamped with
// a number and the time, and the newest messages are kept for those who come later. Guests,
// empty or over-long or garbled messages and a second message within a second are refused with
// their one-byte answer.
class TelescopeChat {
public:
    static constexpr int kMaxBytes = 240;
    static constexpr int kKept = 100;
    static constexpr qint64 kMinIntervalMs = 1000;

    struct Message {
        quint32 id = 0;
        quint32 unixSeconds = 0;
        QString name;
        QString text;
        bool badge = false; // sent by the user in control
    };

    TelescopeChat(FakeVantrelAccessServer& server, TelescopeSharing& sharing);

    // The CHAT_HISTORY payload now.
    QByteArray history() const;
    static QByteArray record(const Message& message);

private:
    QByteArray receive(const QByteArray& text);

    FakeVantrelAccessServer& _server;
    TelescopeSharing& _sharing;
    QList<Message> _messages;
    quint32 _nextId = 1;
    QHash<QString, qint64> _lastSentMs; // by lower-cased user name
};
