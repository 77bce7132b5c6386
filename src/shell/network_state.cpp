/*
 * Keeps one process-wide network record, and on clearing resets it, writes it to the preferences
 * and then tells the listeners.
 */
#include "shell/network_state.h"

#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <exception>

// Never deleted, so it stays valid for code that runs during static destruction.
NetworkState& NetworkState::instance() {
    static NetworkState* state = new NetworkState;
    return *state;
}

void NetworkState::clearNetworkState() {
    _ssid.clear();
    _bssid.clear();
    _signalStrength = 0;
    _isConnected = false;
    // The task can be dropped: it has no suspension point, so the values are handed over before
    // listeners run.
    _saveNetworkState();
    notifyListeners();
}

QCoro::Task<> NetworkState::_saveNetworkState() {
    try {
        Preferences& preferences = Preferences::instance();
        preferences.setString(QStringLiteral("connected_ssid"), _ssid);
        preferences.setString(QStringLiteral("connected_bssid"), _bssid);
        preferences.setInt(QStringLiteral("signal_strength"), _signalStrength);
        preferences.setBool(QStringLiteral("is_connected"), _isConnected);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error saving network state: ") + QString::fromUtf8(error.what()));
    }
    co_return;
}
