#pragma once

#include "platform/change_notifier.h"

#include <QString>
#include <qcoro/qcorotask.h>

// The Wi-Fi network behind the device link, kept in the preference store. Nothing fills it with
// live values yet: the connection flow only clears it when an attempt fails.
class NetworkState : public ChangeNotifier {
    Q_OBJECT
public:
    static NetworkState& instance();

    QString ssid() const { return _ssid; }
    QString bssid() const { return _bssid; }
    bool isConnected() const { return _isConnected; }

    void clearNetworkState();

private:
    NetworkState() = default;
    QCoro::Task<> _saveNetworkState();

    QString _ssid;
    QString _bssid;
    int _signalStrength = 0;
    bool _isConnected = false;
};
