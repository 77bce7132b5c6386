#pragma once

#include "shell/observer_location.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

// The welcome screen's behaviour without a window: find a first location quickly (the saved one,
// else an IP estimate of at most 4 s), show it for a moment and move on; with none, move on at
// once with zeros.
class WelcomeScreenState : public QObject {
    Q_OBJECT
public:
    static constexpr int kIpTimeoutMs = 4000;
    static constexpr int kReadyDelayMs = 800;

    explicit WelcomeScreenState(QObject* parent = nullptr) : QObject(parent) {}

    double latitude() const { return _latitude; }
    double longitude() const { return _longitude; }
    double altitude() const { return _altitude; }
    bool isLocated() const { return _located; }
    // The accepted location's source; none until one is accepted.
    std::optional<LocationSource> source() const { return _source; }

    // Run once after the first frame.
    QCoro::Task<> initializeLocation();

Q_SIGNALS:
    void changed();
    // Replace the welcome screen with the connection screen at this place.
    void proceed(double latitude, double longitude, double altitude);

private:
    QCoro::Task<> _initializeLocationWeb();
    QCoro::Task<> _acceptLocation(ObserverLocation location);
    void _proceedWithoutGPS();

    double _latitude = 0;
    double _longitude = 0;
    double _altitude = 0;
    bool _located = false;
    std::optional<LocationSource> _source;
};
