/*
 * Keeps the dashboard's data current by sending requests on two timers and reading the replies
 * from the shared device state, not from the requests themselves. A state change arrives in
 * onStateChanged(), which updates the request marks, network histories and camera flags, then
 * emits changed() so that the panel takes a new snapshot(). The sky camera's controls take another
 * path: coroutines fetch or set them and store the result in _camCtrls. open() must come first,
 * because until it has found a device state, connected() is false and nothing is polled.
 */
#include "dashboard/mount_dashboard.h"

#include "device/vantrel_client.h"
#include "device/vantrel_sky_camera.h"
#include "device/vantrel_state.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/timer.h"

#include <exception>

namespace {

// Whole milliseconds, with the fraction cut off; negative when the second time is the earlier one.
qint64 msBetween(const DateTime& earlier, const DateTime& later) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(later - earlier).count();
}

SkyCamValues dashValuesOf(const SkyCamCtrls& c) {
    return {c.mode, c.gain, c.gamma, c.exposure};
}

} // namespace

MountDashboard::MountDashboard(RadarWeatherDetail detail, DetailChange onDetailChange, QObject* parent)
    : QObject(parent), _detail(detail), _onDetailChange(std::move(onDetailChange)) {}

MountDashboard::~MountDashboard() {
    close();
}

void MountDashboard::open() {
    if (_opened) return;
    _opened = true;
    VantrelClient* client = nullptr;
    try {
        client = &VantrelClient::instance();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Mount dashboard: VantrelClient not available: ") + exceptionText(error));
        return;
    }
    _state = client->state();
    if (!_state) return;
    // Everything the dashboard shows but the pictures.
    _state->onConcerns(kEveryVantrelConcern & ~VantrelConcerns(VantrelConcern::guiderFrame) &
                           ~VantrelConcerns(VantrelConcern::imagerFrame) & ~VantrelConcerns(VantrelConcern::display),
                       this, &MountDashboard::onStateChanged);
    connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, &MountDashboard::onLifecycle);
    // The listeners are connected before the first requests go out, so that no change those bring
    // is missed.
    client->queueCommand(VantrelCommands::GET_HW_STATUS);
    startPolling();
    startWeatherPolling();
    requestCamCtrls();
}

// Clearing _state makes connected() false, so anything called later sends nothing. Clearing
// _opened lets open() start again. The network histories are kept, and a camera coroutine still
// waiting is not cancelled.
void MountDashboard::close() {
    if (!_opened) return;
    _opened = false;
    stopPolling();
    delete _weatherTimer;
    _weatherTimer = nullptr;
    disconnect(&AppLifecycle::instance(), nullptr, this, nullptr);
    if (_state) disconnect(_state, nullptr, this, nullptr);
    _state = nullptr;
}

// The one place that changes _detail after construction. An unchanged detail emits nothing, which
// spares the panel a rebuild.
void MountDashboard::setDetail(RadarWeatherDetail detail) {
    if (_detail == detail) return;
    _detail = detail;
    Q_EMIT changed();
}

bool MountDashboard::statusTimerActive() const {
    return _statusTimer && _statusTimer->isActive();
}

bool MountDashboard::weatherTimerActive() const {
    return _weatherTimer && _weatherTimer->isActive();
}

void MountDashboard::onLifecycle(AppLifecycleState state) {
    if (state == AppLifecycleState::Active) {
        startPolling();
        startWeatherPolling();
        return;
    }
    stopPolling();
    delete _weatherTimer;
    _weatherTimer = nullptr;
}

// Polls at once, so the first status does not wait a full period. A running timer is left alone,
// so a repeated Active state neither restarts it nor sends an extra request.
void MountDashboard::startPolling() {
    if (_statusTimer) return;
    poll();
    _statusTimer = new Timer(this);
    connect(_statusTimer, &Timer::timeout, this, &MountDashboard::poll);
    _statusTimer->startPeriodic(kStatusPeriodMs);
}

void MountDashboard::stopPolling() {
    delete _statusTimer;
    _statusTimer = nullptr;
    // Forgetting the outstanding request lets the next startPolling() ask at once instead of
    // waiting out the hold-back.
    _pendingStatus.reset();
}

void MountDashboard::poll() {
    if (!connected()) return;
    const DateTime now = DateTime::now();
    // A request blocks further ones until its reply clears the mark in onStateChanged(). If the
    // reply is lost, the ticks at 3 s and 6 s are skipped and the one at 9 s, past the 8 s
    // hold-back, asks again.
    if (_pendingStatus && msBetween(*_pendingStatus, now) < kStatusHoldBackMs) return;
    _pendingStatus = now;
    VantrelClient::instance().queueCommand(VantrelCommands::MOUNT_GET_STATUS);
}

// Unlike startPolling(), this asks again and restarts the period on every call, so a return to the
// foreground refreshes the weather.
void MountDashboard::startWeatherPolling() {
    requestWeather();
    delete _weatherTimer;
    _weatherTimer = new Timer(this);
    connect(_weatherTimer, &Timer::timeout, this, &MountDashboard::requestWeather);
    _weatherTimer->startPeriodic(kWeatherPeriodMs);
}

void MountDashboard::requestWeather() {
    if (!connected()) return;
    VantrelClient& client = VantrelClient::instance();
    client.queueCommand(VantrelCommands::GET_WEATHER);
    client.weatherPower().maybeFillWeather(); // decides by itself whether to fill in; not awaited
}

bool MountDashboard::connected() const {
    return _state && _state->serverConnected();
}

bool MountDashboard::isFresh(const std::optional<DateTime>& time) const {
    return time && msBetween(*time, DateTime::now()) < kFreshMs;
}

bool MountDashboard::weatherFresh() const {
    if (!connected() || !_state->weatherValid() || !_state->weatherTime()) return false;
    // The limit is 5,400,000 ms, or 90 minutes, so several of the 15-minute requests can fail
    // before the weather counts as stale.
    return msBetween(*_state->weatherTime(), DateTime::now()) < kWeatherFreshSeconds * 1000;
}

bool MountDashboard::computerFresh() const {
    return connected() && isFresh(_state->piStatusTime());
}

bool MountDashboard::mountValid() const {
    return connected() && isFresh(_state->mountStatusTime()) && _state->mountTelemetryValid();
}

void MountDashboard::onStateChanged() {
    if (!_state) return;
    const std::optional<DateTime> mountTime = _state->mountStatusTime();
    // State changes come for many reasons; only a new status time shows that the mount has
    // answered, and so ends the wait in poll().
    if (mountTime && mountTime != _lastMountStatus) {
        _lastMountStatus = mountTime;
        _pendingStatus.reset();
    }
    recordNetworkSample();
    // A weather detail must not stay open on stale data. The owner is asked to close it; _detail
    // itself changes only when setDetail() is called.
    if (_detail != RadarWeatherDetail::none && !weatherFresh() && _onDetailChange)
        _onDetailChange(RadarWeatherDetail::none);
    if (!connected()) {
        // The controls belong to the lost connection. Clearing _requested makes the first state
        // change after reconnecting fetch them afresh.
        _camCtrls.reset();
        _requested = false;
        _openField.reset();
    } else {
        // Only the master client may edit, so losing that role closes an open picker.
        if (!_state->masterClient()) _openField.reset();
        requestCamCtrls();
    }
    Q_EMIT changed();
}

void MountDashboard::recordNetworkSample() {
    const std::optional<DateTime> time = _state->piStatusTime();
    // This runs on every state change, so the reading's time decides whether there is a new
    // sample; otherwise one reading would fill the history with copies.
    if (!time || time == _lastComputerReading) return;
    _lastComputerReading = time;
    const std::optional<qint64> rx = _state->piNetworkRxRate(), tx = _state->piNetworkTxRate();
    // Both rates or neither, which keeps the two histories equally long and their entries paired.
    if (!rx || !tx) return;
    _rxHistory << double(*rx);
    _txHistory << double(*tx);
    while (_rxHistory.size() > kHistoryLength)
        _rxHistory.removeFirst();
    while (_txHistory.size() > kHistoryLength)
        _txHistory.removeFirst();
}

void MountDashboard::toggleWeatherDetail(RadarWeatherDetail detail) {
    if (!_onDetailChange) return;
    // With fresh weather, a tap on the open detail closes it and a tap on another switches to it.
    // With stale weather a tap can only close.
    if (weatherFresh()) {
        _onDetailChange(detail == _detail ? RadarWeatherDetail::none : detail);
    } else if (_detail != RadarWeatherDetail::none) {
        _onDetailChange(RadarWeatherDetail::none);
    }
}

DashboardSnapshot MountDashboard::snapshot() const {
    DashboardSnapshot s;
    s.detail = _detail;
    s.rxHistory = _rxHistory;
    s.txHistory = _txHistory;
    // Without a device state the snapshot keeps its defaults, apart from the detail and the
    // histories, which live here.
    if (!_state) return s;
    const VantrelState& st = *_state;
    s.connected = connected();
    s.weatherFresh = weatherFresh();
    s.computerFresh = computerFresh();
    s.mountValid = mountValid();
    s.mountHardwarePresent = st.hwStatus().value(QStringLiteral("mount"), true);
    s.temperature = st.weatherTemperatureC();
    s.humidity = st.weatherHumidityPercent();
    s.wind = st.weatherWind();
    s.gust = st.weatherGust();
    s.cloudLow = st.weatherCloudLow();
    s.cloudMid = st.weatherCloudMid();
    s.cloudHigh = st.weatherCloudHigh();
    s.precipitation = st.weatherPrecipitationMm();
    s.cpuPercent = st.piCpuPercent();
    s.cpuTemperature = st.piTemperatureC();
    s.supplyVolts = st.piSupplyVolts();
    s.ramUsed = st.piRamUsed();
    s.ramTotal = st.piRamTotal();
    s.throttleFlags = st.piThrottleFlags();
    s.rxRate = st.piNetworkRxRate();
    s.txRate = st.piNetworkTxRate();
    s.mountStatus = st.mountStatus();
    s.mountDriver = st.currentMountType();
    s.battery = st.mountBatteryPercent();
    s.mountTemperature = st.mountTemperatureC();
    s.raHours = st.mountRaHours();
    s.decDegrees = st.mountDecDegrees();
    s.camLive = camLive();
    s.camCanEdit = camCanEdit();
    s.cam = _camCtrls;
    return s;
}

bool MountDashboard::camLive() const {
    return connected() && _camCtrls && !_fetching;
}

bool MountDashboard::camCanEdit() const {
    return camLive() && _state->masterClient();
}

void MountDashboard::requestCamCtrls() {
    // _requested stays set after a success, so the calls from each state change fetch only once
    // per connection; _fetching prevents a second fetch while one is running.
    if (!connected() || _requested || _fetching) return;
    _requested = true;
    _fetching = true;
    fetchCamCtrls();
}

QCoro::Task<> MountDashboard::fetchCamCtrls() {
    const AliveGuard alive(this);
    std::optional<SkyCamCtrls> ctrls;
    try {
        ctrls = co_await VantrelSkyCamera::getCtrls();
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Mount dashboard: sky cam controls: ") + exceptionText(error));
    }
    // The dashboard may have been destroyed during the wait, so no member may be touched before
    // this check.
    if (!alive) co_return;
    _fetching = false;
    if (ctrls)
        _camCtrls = dashValuesOf(*ctrls);
    else
        _requested = false;
    Q_EMIT changed();
}

void MountDashboard::openCamPicker(CamField field) {
    if (!camCanEdit()) return;
    // The exposure can't be picked while the mode is 3.
    if (field == CamField::exp && (!_camCtrls || _camCtrls->mode == 3)) return;
    _openField = field;
    Q_EMIT changed();
}

void MountDashboard::closeCamPicker() {
    if (!_openField) return;
    _openField.reset();
    Q_EMIT changed();
}

SkyCamValues MountDashboard::camCtrlsWith(CamField field, int value) const {
    SkyCamValues v = _camCtrls.value_or(SkyCamValues{});
    // Clamped before narrowing, because a plain cast would wrap: 70000 would become 4464 instead
    // of 65535.
    const auto u16 = quint16(std::clamp(value, 0, 65535));
    switch (field) {
    case CamField::autoMode:
        v.mode = quint8(std::clamp(value, 0, 255));
        break;
    case CamField::gain:
        v.gain = u16;
        break;
    case CamField::gamma:
        v.gamma = u16;
        break;
    case CamField::exp:
        v.exposure = u16;
        break;
    }
    return v;
}

int MountDashboard::camCurrentValue(CamField field) const {
    const SkyCamValues v = _camCtrls.value_or(SkyCamValues{});
    switch (field) {
    case CamField::autoMode:
        return v.mode;
    case CamField::gain:
        return v.gain;
    case CamField::gamma:
        return v.gamma;
    case CamField::exp:
        return v.exposure;
    }
    return 0;
}

// Shows the new value at once, before the camera has confirmed it; sendCamValue() then replaces it
// with what the camera reports. _applying allows one change at a time, so a second one is dropped
// until the first has its answer.
void MountDashboard::applyCamValue(CamField field, int value) {
    if (_applying || !camCanEdit()) return;
    _applying = true;
    _camCtrls = camCtrlsWith(field, value);
    _openField.reset();
    Q_EMIT changed();
    sendCamValue(field, value);
}

QCoro::Task<> MountDashboard::sendCamValue(CamField field, int value) {
    const AliveGuard alive(this);
    SkyCamSetResult result;
    try {
        // The field's enum value is sent as the control's id, so the numbers in CamField must not
        // change.
        result = co_await VantrelSkyCamera::setCtrl(quint8(field), quint16(std::clamp(value, 0, 65535)));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Mount dashboard: sky cam change: ") + exceptionText(error));
    }
    if (!alive) co_return;
    _applying = false;
    if (result.ctrls) {
        _camCtrls = dashValuesOf(*result.ctrls);
        Q_EMIT changed();
    } else {
        // No controls came back, so the value shown is unconfirmed. Reading them again replaces
        // it, and camLive() is false until that fetch ends.
        _requested = false;
        Q_EMIT changed();
        requestCamCtrls();
    }
}
