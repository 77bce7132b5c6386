#pragma once

#include "dashboard/dashboard_readouts.h"
#include "dashboard/radar_weather_detail.h"
#include "device/vantrel_state.h"
#include "platform/app_lifecycle.h"
#include "platform/date_time.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Timer;

// The dashboard's data: polls the device's mount status every 3 s (one request outstanding at a
// time, a lost reply held back for 8 s), its weather every 15 min, and keeps the network
// histories and the sky camera's controls. Everything else it shows comes from the device state,
// whose change notifications rebuild the panel. Works through the process-wide device client.
class MountDashboard : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusPeriodMs = 3000;
    static constexpr qint64 kStatusHoldBackMs = 8000;
    static constexpr int kWeatherPeriodMs = 900'000;
    static constexpr qint64 kFreshMs = 10'000;
    static constexpr qint64 kWeatherFreshSeconds = 5400;
    static constexpr int kHistoryLength = 20;

    using DetailChange = std::function<void(RadarWeatherDetail)>;

    MountDashboard(RadarWeatherDetail detail, DetailChange onDetailChange, QObject* parent = nullptr);
    ~MountDashboard() override;

    // Takes the device client, starts listening and polling. Without a client it logs and stays
    // "Not connected".
    void open();
    // Stops both timers and every listener.
    void close();

    // The camera pane rebuilt the panel with this detail.
    void setDetail(RadarWeatherDetail detail);
    RadarWeatherDetail detail() const { return _detail; }

    VantrelState* state() const { return _state; }
    bool connected() const;
    bool isFresh(const std::optional<DateTime>& time) const;
    bool weatherFresh() const;
    bool computerFresh() const;
    bool mountValid() const;

    DashboardSnapshot snapshot() const;
    DashboardRows rows() const { return buildDashboardRows(snapshot()); }

    // A tap on a weather tile.
    void toggleWeatherDetail(RadarWeatherDetail detail);

    const QList<double>& rxHistory() const { return _rxHistory; }
    const QList<double>& txHistory() const { return _txHistory; }
    std::optional<DateTime> pendingStatusRequest() const { return _pendingStatus; }
    bool statusTimerActive() const;
    bool weatherTimerActive() const;

    // Sky camera.
    bool camLive() const;
    bool camCanEdit() const;
    const std::optional<SkyCamValues>& camCtrls() const { return _camCtrls; }
    std::optional<CamField> openCamField() const { return _openField; }
    bool camApplying() const { return _applying; }
    void requestCamCtrls();
    void openCamPicker(CamField field);
    void closeCamPicker();
    void applyCamValue(CamField field, int value);
    SkyCamValues camCtrlsWith(CamField field, int value) const;
    // The value the picker starts on: the current one, or the stand-in without controls.
    int camCurrentValue(CamField field) const;

Q_SIGNALS:
    // Rebuild the panel.
    void changed();

private:
    void startPolling();
    void stopPolling();
    void poll();
    void startWeatherPolling();
    void requestWeather();
    void onStateChanged();
    void onLifecycle(AppLifecycleState state);
    void recordNetworkSample();
    QCoro::Task<> fetchCamCtrls();
    QCoro::Task<> sendCamValue(CamField field, int value);

    RadarWeatherDetail _detail;
    DetailChange _onDetailChange;
    QPointer<VantrelState> _state;
    bool _opened = false;
    Timer* _statusTimer = nullptr;
    Timer* _weatherTimer = nullptr;
    std::optional<DateTime> _pendingStatus;
    std::optional<DateTime> _lastMountStatus;
    std::optional<DateTime> _lastComputerReading;
    QList<double> _rxHistory, _txHistory;

    std::optional<CamField> _openField;
    std::optional<SkyCamValues> _camCtrls;
    bool _requested = false;
    bool _fetching = false;
    bool _applying = false;
};
