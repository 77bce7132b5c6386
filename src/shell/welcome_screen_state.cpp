/*
 * Finds a starting place and hands it on through proceed, or hands on zeros when there is none. A
 * place that is found is saved, stored in the members, announced with changed and passed on after
 * a short pause. The object may be destroyed during a wait, so the code checks that it is alive
 * before it touches members or emits.
 */
#include "shell/welcome_screen_state.h"

#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/sleep.h"

#include <exception>
#include <optional>

namespace {

} // namespace

QCoro::Task<> WelcomeScreenState::initializeLocation() {
    // Once a place has been accepted, a further call sends no second proceed.
    if (_located) co_return;
    co_await _initializeLocationWeb();
}

QCoro::Task<> WelcomeScreenState::_initializeLocationWeb() {
    AliveGuard alive(this);
    addDebugMessage(QStringLiteral("WelcomeScreen: web fast location (cache / IP)..."));
    std::optional<ObserverLocation> found;
    try {
        found = co_await ObserverLocation::loadCache();
        const std::chrono::milliseconds ipTimeout(kIpTimeoutMs);
        // The network is asked only when no saved place exists, so the 4000 ms limit does not
        // delay a start with one.
        if (!found) found = co_await ObserverLocation::fromPublicIp(ipTimeout);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("WelcomeScreen: web location error: ") + exceptionText(error));
        // An error ends the search: when reading the saved place throws, the network estimate is
        // not tried.
        if (alive) _proceedWithoutGPS();
        co_return;
    }
    if (!alive) co_return;
    if (found) {
        co_await _acceptLocation(*found);
        co_return;
    }
    addDebugMessage(QStringLiteral("WelcomeScreen: no cache/IP — continuing without a fix"));
    _proceedWithoutGPS();
}

QCoro::Task<> WelcomeScreenState::_acceptLocation(ObserverLocation location) {
    AliveGuard alive(this);
    addDebugMessage(QStringLiteral("WelcomeScreen: position from ") + locationSourceName(location.source()) +
                    QStringLiteral(" - lat: ") + formatShortestDouble(location.latitude()) + QStringLiteral(", lon: ") +
                    formatShortestDouble(location.longitude()) + QStringLiteral(", alt: ") +
                    toFixed(location.altitude(), 1) + QStringLiteral("m"));
    // A place that was found stays usable when it cannot be kept for the next start.
    try {
        co_await ObserverLocation::saveCache(location);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("WelcomeScreen: web location error: ") + exceptionText(error));
    }
    if (!alive) co_return;
    _latitude = location.latitude();
    _longitude = location.longitude();
    _altitude = location.altitude();
    _source = location.source();
    // Set with the other members before changed is emitted, so a listener reading them sees one
    // complete place.
    _located = true;
    Q_EMIT changed();
    co_await sleepFor(kReadyDelayMs);
    if (!alive) co_return;
    Q_EMIT proceed(_latitude, _longitude, _altitude);
}

void WelcomeScreenState::_proceedWithoutGPS() {
    addDebugMessage(QStringLiteral("WelcomeScreen: User chose to proceed without a location fix"));
    // The members stay untouched, so isLocated() remains false and tells these zeros from an
    // accepted place.
    Q_EMIT proceed(0, 0, 0);
}
