#pragma once

#include <QString>
#include <QtGlobal>

// The outcome of an access request; the wire byte is the member's position.
enum class AccessResult : quint8 {
    granted = 0,
    inUse = 1,
    wrongPassword = 2,
    busy = 3,
    guest = 4,
    viewOnly = 5,
    legacyBlocked = 6,
    badPass = 7,
    passExpired = 8,
    needAccount = 9,
    lent = 10,
    unknown = 11,
};

inline AccessResult accessResultFromByte(quint8 byte) {
    return byte <= 10 ? static_cast<AccessResult>(byte) : AccessResult::unknown;
}

// "AccessResult.granted".
QString toString(AccessResult result);
