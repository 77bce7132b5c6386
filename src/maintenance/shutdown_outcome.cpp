/*
 * Decides by fixed precedence: without SSH only deviceTold counts, and with it only the error text
 * does.
 */
#include "maintenance/shutdown_outcome.h"

ShutdownNotice shutdownOutcome(bool sshUp, bool deviceTold, const std::optional<QString>& sshFailure) {
    using Outcome = ShutdownNotice::Outcome;
    if (!sshUp) return {deviceTold ? Outcome::started : Outcome::deviceNotTold, {}};
    if (!sshFailure) return {Outcome::started, {}};
    const QString lower = sshFailure->toLower();
    // "Connection reset by peer" contains "connection" once lowercased, so it counts as started.
    for (const char* sign : {"timeout", "connection", "lost", "closed", "reset"})
        if (lower.contains(QLatin1String(sign))) return {Outcome::started, {}};
    return {Outcome::failed, *sshFailure};
}
