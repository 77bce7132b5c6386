#include "device/access_result.h"
#include "device/client_role.h"

QString toString(ClientRole role) {
    switch (role) {
    case ClientRole::viewer: return QStringLiteral("ClientRole.viewer");
    case ClientRole::master: return QStringLiteral("ClientRole.master");
    case ClientRole::admin: return QStringLiteral("ClientRole.admin");
    }
    return QStringLiteral("ClientRole.viewer");
}

QString toString(AccessResult result) {
    static const char* const kNames[] = {"granted",       "inUse",  "wrongPassword", "busy",
                                         "guest",         "viewOnly", "legacyBlocked", "badPass",
                                         "passExpired",   "needAccount", "lent",      "unknown"};
    const int index = qBound(0, int(result), 11);
    return QStringLiteral("AccessResult.") + QLatin1String(kNames[index]);
}
