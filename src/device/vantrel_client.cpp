#include "device/vantrel_client.h"

#include "device/chat_room.h"
#include "device/vantrel_state.h"
#include "platform/debug_log.h"

#include <memory>
#include <stdexcept>

namespace {

class VantrelInstanceNotifier : public ChangeNotifier {
public:
    using ChangeNotifier::notifyListeners;
};

VantrelInstanceNotifier& vantrelInstanceNotifier() {
    static VantrelInstanceNotifier notifier;
    return notifier;
}

std::unique_ptr<VantrelClient>& current() {
    static std::unique_ptr<VantrelClient> client;
    return client;
}

} // namespace

VantrelClient::VantrelClient(VantrelState* state, QObject* parent)
    : QObject(parent), _state(state), _chatRoom(ChatRoom::instance()),
      _connection({this, *state, _hooks, _chatRoom, _components,
                   [this](const QByteArray& chunk) { _link.receiver().onData(chunk); },
                   [this] { return _accessFlow.buildMasterPortRequest(); }}),
      _link(this, _connection), _roleSwitch({this, _connection, _link, *state, _hooks, _components}),
      _control({this, _connection, _link, _roleSwitch, *state, _chatRoom}),
      _accessFlow({this, _connection, _link, _roleSwitch, _control, *state, _hooks}),
      _guiderFrames({this, _connection,
                     // The queue takes nothing before the role is decided.
                     [this]() -> QCoro::Task<bool> {
                         if (!co_await _connection.connect()) co_return false;
                         co_return co_await _connection.waitForRoleDecision();
                     },
                     _link, *state, _hooks}),
      _guider({this, _connection, _link, _control, *state, _guiderFrames}),
      _manualMount({this, _connection, _link, _control, *state, _hooks}),
      _calibration({this, _link, _control, *state, _manualMount, _hooks}),
      _ccdSettings({this, _link, *state, _hooks}), _dslr({this, _connection, _link, *state, _hooks}),
      _cameras({this, _connection, _link, *state, _hooks, _ccdSettings, _dslr}),
      _ccdImaging({this, _connection, [this] { return _connection.isOnRelay(); }, _link, *state, _hooks, _ccdSettings,
                   _capture, _captureTexts, _ccdPreviews, _captureStatus}),
      _dslrImaging({this, _connection, _link, *state, _hooks, _guiderFrames, _capture, _ccdImaging}),
      _captureStatus({this, _connection, _link, *state, _hooks, _capture, _captureTexts, _ccdImaging, _dslrImaging, _dslr}),
      _captureRuns({this, _connection, _link, *state, _capture, _captureStatus, _dslrImaging}),
      _pointing({this, _connection, _link, *state, _hooks}), _site({this, _connection, _link, *state, _hooks}),
      _scripts({this, _connection, _link, *state, _hooks}), _skyCam({this, _connection, _link}),
      _weatherPower({this, _connection, _link, *state, _hooks}) {
    _components.add(&_link);
    _components.add(&_roleSwitch);
    _components.add(&_control);
    _components.add(&_manualMount);
    _components.add(&_calibration);
    _components.add(&_dslr);
    _components.add(&_cameras);
    _components.add(&_ccdImaging);
    _components.add(&_captureRuns);
    _components.add(&_pointing);
    _components.add(&_site);
    _components.add(&_scripts);
    _components.add(&_skyCam);
    _components.add(&_weatherPower);
}

VantrelClient::~VantrelClient() = default;

void VantrelClient::_dispose() {
    if (_connection.isDisposed()) return;
    _connection.dispose();
    _link.queue().clear();
}

VantrelClient& VantrelClient::initialize(VantrelState* state) {
    // The old client stops at once and goes later: its coroutines may be resuming from inside
    // the caller.
    if (current()) {
        current()->_dispose();
        current().release()->deleteLater();
    }
    current() = std::make_unique<VantrelClient>(state);
    if (state) state->updateMasterClientStatus(false);
    vantrelInstanceNotifier().notifyListeners();
    return *current();
}

ChangeNotifier& VantrelClient::instanceChanges() { return vantrelInstanceNotifier(); }

VantrelClient& VantrelClient::instance() {
    if (!current()) throw std::logic_error("VantrelClient not initialized. Call initialize() first.");
    return *current();
}

bool VantrelClient::isInitialized() { return current() != nullptr; }

void VantrelClient::shutdown() {
    if (!current()) return;
    current()->_dispose();
    current().reset();
    vantrelInstanceNotifier().notifyListeners();
}

VantrelState* VantrelClient::state() const { return _state; }

void VantrelClient::queueCommand(VantrelCommands command, QByteArray payload) {
    _link.queue().queueCommand(command, std::move(payload));
}

QCoro::Task<bool> VantrelClient::sendCommand(QString name, QByteArray payload) {
    const std::optional<VantrelCommands> command = vantrelCommandByName(name);
    if (!command) {
        addDebugMessage(QStringLiteral("Unknown command: %1").arg(name));
        co_return false;
    }
    co_return co_await _link.wire().sendCommand(*command, std::move(payload));
}

QCoro::Task<bool> VantrelClient::restartLinGuider() {
    if (!_connection.isMasterClient()) co_return false;
    // Payload 1 restarts the guider service; 0 would power the device's computer off.
    co_return co_await _link.wire().sendCommand(VantrelCommands::SEND_SHUTDOWN, QByteArray(1, '\x01'));
}

void VantrelClient::stopAllImageRequests() { VantrelClientHooks::run(_hooks.imaging.stopDslrLiveViewFrameRequests); }

QCoro::Task<CameraScanResult> VantrelClient::scanAndInitializeCameras() { return _cameras.scanAndInitializeCameras(); }
QCoro::Task<bool> VantrelClient::startCheckingCCDCamera() { return _cameras.startCheckingCCDCamera(); }
QCoro::Task<bool> VantrelClient::initializeASICamera(int id) { return _cameras.initializeASICamera(id); }
QCoro::Task<std::optional<QString>> VantrelClient::getActiveImagerType() { return _cameras.getActiveImagerType(); }

QCoro::Task<bool> VantrelClient::setCCDGain(int gain) { return _ccdSettings.setCCDGain(gain); }
QCoro::Task<bool> VantrelClient::setCCDExposure(int microseconds) { return _ccdSettings.setCCDExposure(microseconds); }
QCoro::Task<bool> VantrelClient::setCCDWhiteBalanceRed(int value) { return _ccdSettings.setCCDWhiteBalanceRed(value); }
QCoro::Task<bool> VantrelClient::setCCDWhiteBalanceBlue(int value) { return _ccdSettings.setCCDWhiteBalanceBlue(value); }
QCoro::Task<bool> VantrelClient::setCCDFlip(bool horizontal, bool vertical) {
    return _ccdSettings.setCCDFlip(horizontal, vertical);
}
QCoro::Task<bool> VantrelClient::setCCDOverclock(int value) { return _ccdSettings.setCCDOverclock(value); }
QCoro::Task<bool> VantrelClient::setCCDUSBSpeed(int value) { return _ccdSettings.setCCDUSBSpeed(value); }
QCoro::Task<bool> VantrelClient::setCCDHighSpeed(bool on) { return _ccdSettings.setCCDHighSpeed(on); }
QCoro::Task<bool> VantrelClient::setCCDMonoBin(bool on) { return _ccdSettings.setCCDMonoBin(on); }
QCoro::Task<bool> VantrelClient::setCCDCooling(double celsius) { return _ccdSettings.setCCDCooling(celsius); }
QCoro::Task<bool> VantrelClient::setCCDBayerPattern(int index) { return _ccdSettings.setCCDBayerPattern(index); }
QCoro::Task<bool> VantrelClient::setCCDROI(int x, int y, int width, int height) {
    return _ccdSettings.setCCDROI(x, y, width, height);
}
QCoro::Task<bool> VantrelClient::setCCDImageFormat(QString format) { return _ccdSettings.setCCDImageFormat(std::move(format)); }
void VantrelClient::getCCDAllSettings() { _ccdSettings.getCCDAllSettings(); }
QCoro::Task<> VantrelClient::restoreOriginalCCDSettings() { return _ccdSettings.restoreOriginalCCDSettings(); }
QVariantMap VantrelClient::getCurrentCCDSettingsState() const { return _ccdSettings.getCurrentCCDSettingsState(); }

QCoro::Task<bool> VantrelClient::startCheckingDSLR(int timeoutMs) { return _dslr.startCheckingDSLR(timeoutMs); }
QCoro::Task<bool> VantrelClient::getDSLROptions() { return _dslr.getDSLROptions(); }
bool VantrelClient::getDSLRSettings() { return _dslr.getDSLRSettings(); }
bool VantrelClient::setDSLRISO(const QString& iso) { return _dslr.setDSLRISO(iso); }
bool VantrelClient::setDSLRShutterSpeed(const QString& speed) { return _dslr.setDSLRShutterSpeed(speed); }
bool VantrelClient::setDSLRAperture(double fNumber) { return _dslr.setDSLRAperture(fNumber); }
bool VantrelClient::setDSLRPictureStyle(const QString& style) { return _dslr.setDSLRPictureStyle(style); }
bool VantrelClient::setDSLRImageFormat(const QString& format) { return _dslr.setDSLRImageFormat(format); }
bool VantrelClient::setDSLRWhiteBalance(const QString& whiteBalance) { return _dslr.setDSLRWhiteBalance(whiteBalance); }
QCoro::Task<std::optional<DslrStorage>> VantrelClient::getDSLRStorage() { return _dslr.getDSLRStorage(); }
QCoro::Task<bool> VantrelClient::formatDSLRStorage() { return _dslr.formatDSLRStorage(); }
QCoro::Task<std::optional<DslrRawFlush>> VantrelClient::flushDSLRRaw() { return _dslr.flushDSLRRaw(); }

QCoro::Task<bool> VantrelClient::startCCDLiveView(bool restoreSettings) {
    return _ccdImaging.startCCDLiveView(restoreSettings);
}
QCoro::Task<bool> VantrelClient::resumeCCDLiveView() { return _ccdImaging.resumeCCDLiveView(); }
QCoro::Task<> VantrelClient::pauseCCDLiveView() { return _ccdImaging.pauseCCDLiveView(); }
QCoro::Task<bool> VantrelClient::stopCCDLiveView() { return _ccdImaging.stopCCDLiveView(); }
void VantrelClient::requestCCDPreview() { _ccdImaging.requestCCDPreview(); }
QCoro::Task<bool> VantrelClient::captureQuickCCD() { return _ccdImaging.captureQuickCCD(); }
QCoro::Task<bool> VantrelClient::captureQuickVideo() { return _ccdImaging.captureQuickVideo(); }
QCoro::Task<bool> VantrelClient::startCaptureCCD(int shutterSeconds, int frames, int intervalSeconds) {
    return _ccdImaging.startCaptureCCD(shutterSeconds, frames, intervalSeconds);
}
QCoro::Task<bool> VantrelClient::startCCDSequence(QList<int> frameCounts, int intervalSeconds) {
    return _ccdImaging.startCCDSequence(std::move(frameCounts), intervalSeconds);
}
QCoro::Task<bool> VantrelClient::captureCCDTimelapse(int frames, int intervalSeconds) {
    return _ccdImaging.captureCCDTimelapse(frames, intervalSeconds);
}
QCoro::Task<bool> VantrelClient::pauseCCDSequence() { return _ccdImaging.pauseCCDSequence(); }
QCoro::Task<bool> VantrelClient::resumeCCDSequence() { return _ccdImaging.resumeCCDSequence(); }
QCoro::Task<bool> VantrelClient::stopCaptureCCD() { return _ccdImaging.stopCaptureCCD(); }
void VantrelClient::resetCCDCaptureState() { _ccdImaging.resetCCDCaptureState(); }
QCoro::Task<> VantrelClient::resumeLiveViewAfterShortCcdRun() { return _ccdImaging.resumeLiveViewAfterShortCcdRun(); }

QCoro::Task<bool> VantrelClient::handleStartLiveView(bool force) { return _dslrImaging.handleStartLiveView(force); }
QCoro::Task<bool> VantrelClient::stopLiveView() { return _dslrImaging.stopLiveView(); }
void VantrelClient::startLiveViewRequests() { _dslrImaging.startLiveViewRequests(); }
void VantrelClient::stopLiveViewRequests() { _dslrImaging.stopLiveViewRequests(); }
void VantrelClient::requestDSLRPreview() { _dslrImaging.requestDSLRPreview(); }
void VantrelClient::startCaptureStatusPolling() { _captureStatus.startCaptureStatusPolling(); }
void VantrelClient::stopCaptureStatusPolling() { _captureStatus.stopCaptureStatusPolling(); }
void VantrelClient::queueCaptureStatusCommand() { _captureStatus.queueCaptureStatusCommand(); }
QCoro::Task<bool> VantrelClient::startCaptureDSLR(int exposureSeconds, int frames, int intervalSeconds) {
    return _captureRuns.startCaptureDSLR(exposureSeconds, frames, intervalSeconds);
}
QCoro::Task<bool> VantrelClient::startDSLRSequence(QList<int> steps) { return _captureRuns.startDSLRSequence(std::move(steps)); }
QCoro::Task<bool> VantrelClient::startDSLRTimelapse(int frames, int intervalSeconds) {
    return _captureRuns.startDSLRTimelapse(frames, intervalSeconds);
}
QCoro::Task<bool> VantrelClient::quickCaptureDSLR() { return _captureRuns.quickCaptureDSLR(); }
QCoro::Task<bool> VantrelClient::stopCaptureDSLR() { return _captureRuns.stopCaptureDSLR(); }
QCoro::Task<bool> VantrelClient::pauseDSLRSequence() { return _captureRuns.pauseDSLRSequence(); }
QCoro::Task<bool> VantrelClient::resumeDSLRSequence() { return _captureRuns.resumeDSLRSequence(); }
QCoro::Task<bool> VantrelClient::startMountCapture(QString method, MountCaptureOptions options) {
    return _captureRuns.startMountCapture(std::move(method), std::move(options));
}
QCoro::Task<bool> VantrelClient::stopMountCapture() { return _captureRuns.stopMountCapture(); }
QCoro::Task<bool> VantrelClient::pauseAstroSequence() { return _captureRuns.pauseAstroSequence(); }
QCoro::Task<bool> VantrelClient::resumeAstroSequence() { return _captureRuns.resumeAstroSequence(); }

bool VantrelClient::sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) {
    return _pointing.sendTrackedObject(name, ra, dec, send);
}
void VantrelClient::startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra, double dec) {
    _pointing.startPositionPolling(name, kind, ra, dec);
}
void VantrelClient::stopPositionPolling() { _pointing.stopPositionPolling(); }
std::optional<TrackedTarget> VantrelClient::currentTrackedTarget() const { return _pointing.currentTrackedTarget(); }
QCoro::Task<std::optional<TargetGotoReply>> VantrelClient::forceGotoTrackedTarget() { return _pointing.forceGotoTrackedTarget(); }
void VantrelClient::requestTrackingState() { _pointing.requestTrackingState(); }

bool VantrelClient::sendLocationAndTime(const LocationAndTime& values) { return _site.sendLocationAndTime(values); }
QCoro::Task<std::optional<ObserverSite>> VantrelClient::fetchObserverSite() { return _site.fetchObserverSite(); }
void VantrelClient::adoptSiteClock(const ObserverSite& site) { _site.adoptSiteClock(site); }
QCoro::Task<bool> VantrelClient::plateSolve(bool sync) { return _site.plateSolve(sync); }
QCoro::Task<PolarAlignRotation> VantrelClient::polarAlignRotate(double dHA) { return _site.polarAlignRotate(dHA); }
bool VantrelClient::sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) {
    return _site.sendSmallBodyEphemeris(ephemeris);
}

QCoro::Task<bool> VantrelClient::setScript(ScriptJob job) { return _scripts.setScript(std::move(job)); }
QCoro::Task<bool> VantrelClient::deleteScript(QString id) { return _scripts.deleteScript(std::move(id)); }
QCoro::Task<bool> VantrelClient::cancelScript() { return _scripts.cancelScript(); }
void VantrelClient::requestScripts() { _scripts.requestScripts(); }
void VantrelClient::requestScriptState() { _scripts.requestScriptState(); }
void VantrelClient::addScriptsListener(const QObject* owner, VantrelScripts::Listener listener) {
    _scripts.addScriptsListener(owner, std::move(listener));
}
void VantrelClient::removeScriptsListener(const QObject* owner) { _scripts.removeScriptsListener(owner); }

QCoro::Task<std::optional<QByteArray>> VantrelClient::fetchSkyCamFrame() { return _skyCam.fetchSkyCamFrame(); }
QCoro::Task<std::optional<SkyCamCtrls>> VantrelClient::fetchSkyCamCtrls() { return _skyCam.fetchSkyCamCtrls(); }
QCoro::Task<SkyCamSetResult> VantrelClient::setSkyCamCtrl(quint8 id, quint16 value) { return _skyCam.setSkyCamCtrl(id, value); }
QCoro::Task<> VantrelClient::stopSkyCam() { return _skyCam.stopSkyCam(); }

QCoro::Task<> VantrelClient::maybeFillWeather() { return _weatherPower.maybeFillWeather(); }
void VantrelClient::sendWeather(const DateTime& observed, double temperature, double humidity, double wind, double gust,
                                double cloudLow, double cloudMid, double cloudHigh, double precipitation) {
    _weatherPower.sendWeather(observed, temperature, humidity, wind, gust, cloudLow, cloudMid, cloudHigh, precipitation);
}
bool VantrelClient::weatherIsFresh() const { return _weatherPower.weatherIsFresh(); }
bool VantrelClient::canWritePiSchedule() const { return _weatherPower.canWritePiSchedule(); }
QCoro::Task<std::optional<PiPowerSchedule>> VantrelClient::queryPiSchedule() { return _weatherPower.queryPiSchedule(); }
QCoro::Task<std::optional<PiPowerSchedule>> VantrelClient::setPiSchedule(bool enabled, int offHour, int offMinute,
                                                                         int onHour, int onMinute) {
    return _weatherPower.setPiSchedule(enabled, offHour, offMinute, onHour, onMinute);
}
QCoro::Task<bool> VantrelClient::powerOffPi() { return _weatherPower.powerOffPi(); }
