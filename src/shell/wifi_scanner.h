#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One access point as the platform's Wi-Fi scan reports it.
struct ScannedAccessPoint {
    QString ssid;
    QString bssid; // six two-digit hex groups separated by colons
    int level = 0;
};

// The latest Wi-Fi scan results, and the filter that tells the device's own single-board computer
// access points by their hardware address. Nothing fills the results yet.
class WiFiScanner : public QObject {
    Q_OBJECT
public:
    static WiFiScanner& instance();

    const QList<ScannedAccessPoint>& latestResults() const { return _latestResults; }

    // The access points whose lower-cased BSSID begins with a board prefix, in input order.
    static QList<ScannedAccessPoint> findRaspberryPiNetworks(const QList<ScannedAccessPoint>& accessPoints);

Q_SIGNALS:
    void scanResults(const QList<ScannedAccessPoint>& accessPoints);

private:
    WiFiScanner() = default;
    QList<ScannedAccessPoint> _latestResults;
};
