#include "maintenance/shutdown_outcome.h"

QString shutdownOutcomeMessage(bool sshUp, bool deviceTold, const std::optional<QString>& sshFailure) {
    const QString started = QStringLiteral("Shutdown started — mount keeps power ~30s");
    if (!sshUp) return deviceTold ? started : QStringLiteral("Could not tell the mount to shut down the SBC");
    if (!sshFailure) return started;
    const QString lower = sshFailure->toLower();
    for (const char* sign : {"timeout", "connection", "lost", "closed", "reset"})
        if (lower.contains(QLatin1String(sign))) return started;
    return QStringLiteral("Error sending shutdown command: ") + *sshFailure;
}
