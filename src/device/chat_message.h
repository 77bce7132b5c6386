#pragma once

#include "platform/date_time.h"

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// One message of the telescope's chat, as the server stamped and relayed it.
struct ChatMessage {
    quint32 id = 0; // the server's message number; the key for de-duplication
    DateTime time;  // local
    QString name;
    QString text;
    bool badge = false; // flag bit 0: shown with the control badge
    bool muted = false; // flag bit 1: the sender's name is dimmed
    qsizetype cutFrom = 0; // the text's bytes as received when they were cut, else 0

    // A client sends at most 240 bytes; what a server relays past this is cut, on a character's
    // boundary, so that a room of messages cannot grow without bound.
    static constexpr qsizetype kMaxTextBytes = 4096;

    // One chat record (models/chat_record.h), its text cut to kMaxTextBytes; none unless it has 10
    // bytes and the whole name.
    static std::optional<ChatMessage> parse(QByteArrayView bytes);
};
