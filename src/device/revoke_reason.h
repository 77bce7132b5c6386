#pragma once

#include <QString>
#include <QtGlobal>

// Why the server took control away (MASTER_REVOKED). The wire byte is the position; any other
// byte, or none, reads as unknown.
enum class RevokeReason { stale, adminTakeover, takenBack, released, lent, script, unknown };

inline RevokeReason revokeReasonFromByte(int byte) {
    if (byte < 0 || byte > int(RevokeReason::script)) return RevokeReason::unknown;
    return RevokeReason(byte);
}

// "RevokeReason.adminTakeover"
inline QString revokeReasonText(RevokeReason reason) {
    static const char* const names[] = {"stale", "adminTakeover", "takenBack", "released", "lent", "script", "unknown"};
    return QStringLiteral("RevokeReason.") + QLatin1String(names[int(reason)]);
}
