/*
 * Maps the server's one-byte refusal of a chat message to a reason, and that reason to the text
 * shown to the user.
 */
#pragma once

#include <QString>

// A one-byte CHAT_MESSAGE reply: the server refused the message.
enum class ChatReject { invalid, tooFast, notLoggedIn, unknown };

// Takes any int: 0, negative numbers and codes above 3 all become unknown, which gets the general
// text below.
inline ChatReject chatRejectFromByte(int byte) {
    switch (byte) {
    case 1: return ChatReject::invalid;
    case 2: return ChatReject::tooFast;
    case 3: return ChatReject::notLoggedIn;
    default: return ChatReject::unknown;
    }
}

// The status-line text shown for the refusal.
inline QString chatRejectMessage(ChatReject reject) {
    switch (reject) {
    case ChatReject::invalid: return QStringLiteral("Message is empty or too long");
    case ChatReject::tooFast: return QStringLiteral("Sending too fast - wait a few seconds");
    case ChatReject::notLoggedIn: return QStringLiteral("Chat is for signed-in clients only");
    case ChatReject::unknown: break;
    }
    return QStringLiteral("The telescope did not accept the message");
}
