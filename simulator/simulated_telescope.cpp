#include "simulated_telescope.h"

#include "capture_files.h"
#include "simulator_accounts.h"
#include "telescope_chat.h"
#include "telescope_sharing.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/timer.h"
#include "ssh/ssh_manager.h"
#include "support/fake_camera_device.h"
#include "support/fake_guider.h"
#include "support/fake_vantrel_device_replies.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

using C = VantrelCommands;
constexpr int telescopeCode(C command) {
    return vantrelCode(command);
}
constexpr double kTelescopeDegToRad = M_PI / 180.0;
// How long a finished capture run still reports itself.
constexpr double kTelescopeRunEndSeconds = 5;
// The telescope's own sshd port, which the application asks the relay for.
constexpr int kSshPortThroughRelay = 22;

QByteArray telescopeOk() {
    return QByteArray(1, '\x01');
}

double telescopeLittleDouble(const QByteArray& bytes, qsizetype at) {
    if (bytes.size() < at + 8) return std::nan("");
    ByteReader reader(QByteArrayView(bytes).sliced(at, 8), Endian::Little);
    return reader.f64();
}

QString telescopeName(const QByteArray& field) {
    const qsizetype end = field.indexOf('\0');
    return QString::fromUtf8(end < 0 ? field : field.left(end)).trimmed();
}

QString telescopeClock(double seconds) {
    const qint64 s = qint64(std::max(0.0, seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// An astro sequence: twelve frame counts over the exposure ladder, then the interval; none when a
// count or the interval is out of range or no frame is asked.
struct TelescopeLadderRun {
    QList<double> exposures;
    double interval = 0;
};
std::optional<TelescopeLadderRun> telescopeLadderRun(const QByteArray& payload) {
    static constexpr int ladder[12] = {2, 4, 8, 15, 30, 60, 120, 240, 480, 960, 1920, 3840};
    if (payload.size() < 52) return std::nullopt;
    ByteReader reader(payload, Endian::Big);
    TelescopeLadderRun run;
    for (int slot = 0; slot < 12; ++slot) {
        const quint32 count = reader.u32();
        if (count > 999) return std::nullopt;
        for (quint32 i = 0; i < count; ++i)
            run.exposures << double(ladder[slot]);
    }
    const quint32 interval = reader.u32();
    if (run.exposures.isEmpty() || interval > 3600) return std::nullopt;
    run.interval = interval;
    return run;
}

} // namespace

SimulatedTelescope::SimulatedTelescope(const SimulatorOptions& options, QObject* parent)
    : QObject(parent), _options(options) {
    SimulatedMount::Settings settings;
    settings.latitude = options.latitude;
    settings.longitude = options.longitude;
    settings.slewDegPerSec = options.slewDegPerSec;
    settings.settleSeconds = options.settleSeconds;
    settings.horizonDeg = options.horizonDeg;
    settings.polarAltArcmin = options.polarAltArcmin;
    settings.polarAzArcmin = options.polarAzArcmin;
    // The pointing-model error has a fixed size and a direction from the seed.
    QRandomGenerator random(options.seed);
    const double angle = random.generateDouble() * 2 * M_PI;
    const double errorDeg = options.gotoErrorArcmin / 60.0;
    settings.gotoError = {errorDeg * std::cos(angle) / 15.0, errorDeg * std::sin(angle)};
    _mount = std::make_unique<SimulatedMount>(settings, options.startHourAngleDeg, options.startDecDeg, now());
    _sky = std::make_unique<SkyRenderer>(SkyRenderer::loadCatalogue(), options.seed, options.faintStarsPerSqDeg,
                                         options.limitingMag);
    const double driftAngle = random.generateDouble() * 2 * M_PI;
    const double driftPixels = options.driftArcsecPerSec / arcsecPerPixelGuider();
    _driftPerSecond = {driftPixels * std::cos(driftAngle), driftPixels * std::sin(driftAngle)};
    _focuserBase = options.focusStartStep;
    _focuserSince = _guiderSince = now();

    QString folder = options.captureFolder;
    if (folder.isEmpty()) {
        // Removed with the telescope.
        _ownCaptureFolder =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvo-simulator-captures-XXXXXX"));
        folder = _ownCaptureFolder->path();
    }
    QDir().mkpath(folder);
    _captureDir = QDir(folder);

    SimulatorAccounts::install(_accounts, options);
    _accounts.setSetups(QJsonArray{QJsonObject{{"id", options.setupId},
                                               {"name", options.setupName},
                                               {"online", true},
                                               {"lat", options.latitude},
                                               {"lon", options.longitude}}});
    _accounts.setNow([] { return Clock::instance().nowUtcMicros() / 1'000'000; });

    TelescopeSharing::Settings sharing;
    sharing.requestSeconds = options.controlRequestSeconds;
    _sharing = std::make_unique<TelescopeSharing>(_vantrel, _accounts, sharing);
    _chat = std::make_unique<TelescopeChat>(_vantrel, *_sharing);
    installMount();
    installCameras();
    installDslr();
    installSkyCamera();
    installGuider();
    installFocuser();
    installSolving();
    installScripts();
    installStatus();

    _ticker = new Timer(this);
    connect(_ticker, &Timer::timeout, this, [this] {
        advanceCapture();
        advanceScripts();
    });
}

SimulatedTelescope::~SimulatedTelescope() = default;

double SimulatedTelescope::now() {
    return double(Clock::instance().nowUtcMicros()) / 1e6;
}

bool SimulatedTelescope::start() {
    if (!_vantrel.listen(_options.broadcastPort, _options.mainPort) || !_accounts.listen(_options.accountPort))
        return false;
    _accounts.setRelayTarget(_options.setupId, FakeVantrelAccessServer::kBroadcast, broadcastPort());
    _accounts.setRelayTarget(_options.setupId, FakeVantrelAccessServer::kMain, mainPort());
    _ticker->startPeriodic(1000);
    return true;
}

QStringList SimulatedTelescope::addressLines() const {
    QStringList lines = {QStringLiteral("account_url=") + accountUrl(),
                         QStringLiteral("telescope=") + relayAddress(),
                         QStringLiteral("broadcast_port=%1").arg(broadcastPort()),
                         QStringLiteral("main_port=%1").arg(mainPort()),
                         QStringLiteral("user=") + _options.username,
                         QStringLiteral("second_user=") + _options.secondUsername,
                         QStringLiteral("admin_user=") + _options.adminUsername,
                         QStringLiteral("captures=") + captureFolder()};
    if (_sshPort) lines << QStringLiteral("ssh_port=%1").arg(_sshPort);
    return lines;
}

void SimulatedTelescope::setSshPort(quint16 port) {
    _sshPort = port;
    _accounts.setRelayTarget(_options.setupId, kSshPortThroughRelay, port);
}

void SimulatedTelescope::writeApplicationPreferences(Preferences& preferences) const {
    writeApplicationPreferences(preferences, accountUrl(), _options);
}

void SimulatedTelescope::writeApplicationPreferences(Preferences& preferences, const QString& accountUrl,
                                                     const SimulatorOptions& options) {
    preferences.setString(QLatin1String(KorvoAccount::kServerUrlKey), accountUrl);
    preferences.setDouble(QStringLiteral("observer_cache_lat"), options.latitude);
    preferences.setDouble(QStringLiteral("observer_cache_lon"), options.longitude);
    preferences.setDouble(QStringLiteral("observer_cache_alt"), options.elevation);
}

QString SimulatedTelescope::sshKeyName() const {
    return SSHManager::onlineKeyName(_options.setupId);
}

void SimulatedTelescope::ack(C command) {
    _vantrel.setReply(telescopeCode(command),
                      [](const QByteArray&) -> std::optional<QByteArray> { return telescopeOk(); });
}

// --- Access ----------------------------------------------------------------------------------------

// The name of the user whose command is being answered, or of the one in control.
QString SimulatedTelescope::requesterName() const {
    if (const std::optional<FakeVantrelAccessServer::Peer> from = _vantrel.sender())
        if (const std::optional<TelescopeSharing::Session> who = _sharing->session(*from)) return who->name;
    return _sharing->controllerName();
}

// Answers that come later go to the connection that asked, if it is still there.
void SimulatedTelescope::answerLater(std::optional<FakeVantrelAccessServer::Peer> to, VantrelCommands command,
                                     const QByteArray& payload) {
    if (to) _vantrel.sendTo(*to, telescopeCode(command), payload);
}

// --- Mount -----------------------------------------------------------------------------------------

QByteArray SimulatedTelescope::trackedObjectReply(const QByteArray& request) {
    const double t = now();
    if (request.size() < 50) return {};
    const QString name = telescopeName(request.left(32));
    const RaDec target{telescopeLittleDouble(request, 32), telescopeLittleDouble(request, 40)};
    // A GoTo comes with the sidereal time of the request, or forced; the polls carry neither.
    const bool force = request[49] != 0 || request.size() >= 58;
    const bool validTarget = std::isfinite(target.raHours) && std::isfinite(target.decDeg) && target.raHours >= 0 &&
                             target.raHours < 24 && std::abs(target.decDeg) <= 90;
    const RaDec reported = _mount->reportedPosition(t);
    const double alt = _mount->altitudeDeg(t);
    const double az = _mount->azimuthDeg(t);
    if (name.startsWith(QLatin1String("sync:"), Qt::CaseInsensitive)) {
        const QString what = name.mid(5).trimmed();
        if (!validTarget) return QByteArray(1, '\0');
        if (what.compare(QLatin1String("home"), Qt::CaseInsensitive) == 0) {
            _mount->syncHome(t);
        } else {
            _mount->sync(target, t);
        }
        return telescopeOk();
    }
    if (!force) return DeviceReplies::trackedObject(reported.raHours, reported.decDeg, alt, az);
    SimulatedMount::GotoAnswer answer;
    if (name.compare(QLatin1String("home"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("park"), Qt::CaseInsensitive) == 0) {
        answer = _mount->goHome(t);
    } else if (!validTarget) {
        answer = {false, -1, QStringLiteral("Invalid target coordinates")};
    } else {
        answer = _mount->goTo(name, target, t);
    }
    const RaDec shown = validTarget ? target : reported;
    // A GoTo onto where the mount already points needs no slew: it answers 0 s and says so.
    const bool already = answer.accepted && answer.seconds < 0.5;
    if (already) answer.message = QStringLiteral("Already at %1").arg(name);
    const double slew = !answer.accepted ? -1.0 : already ? 0.0 : std::ceil(answer.seconds);
    return DeviceReplies::trackedObject(shown.raHours, shown.decDeg, alt, az, slew, answer.message.toUtf8());
}

QByteArray SimulatedTelescope::trackingState() const {
    const double t = now();
    DeviceReplies::TrackingState state;
    const SimulatedMount::Status status = _mount->status(t);
    state.flags = quint8((_mount->isSynced() ? 1 : 0) | 2 | (status == SimulatedMount::Status::tracking ? 4 : 0));
    state.side = _mount->atHome() ? 0 : (_mount->pointsEast(t) ? 1 : 2);
    state.name = (_mount->atHome() ? QStringLiteral("HOME") : _mount->targetName()).toUtf8();
    const RaDec reported = _mount->reportedPosition(t);
    state.pointingRa = reported.raHours;
    state.pointingDec = reported.decDeg;
    if (const std::optional<RaDec> target = _mount->target()) {
        state.targetRa = target->raHours;
        state.targetDec = target->decDeg;
    }
    state.slew = std::ceil(_mount->slewSecondsLeft(t));
    if (*state.slew >= 1) state.message = QStringLiteral("Slewing to %1").arg(_mount->targetName()).toUtf8();
    return DeviceReplies::trackingState(state);
}

QByteArray SimulatedTelescope::mountStatus() const {
    const double t = now();
    const RaDec reported = _mount->reportedPosition(t);
    // Battery 87 %, mount 14 °C, as 12-bit fields.
    QByteArray out = DeviceReplies::mountStatus(quint8(_mount->status(t)), reported.raHours, reported.decDeg,
                                                quint16(87 * 40.95), quint16((14 + 50) * 40.95));
    ByteWriter w(Endian::Big);
    w.u8(3).u8(23).i16(512).u16(1400).u16(3900).u16(5080).i32(0).u32(42000).u32(18000).u16(123);
    return out + w.take();
}

void SimulatedTelescope::installMount() {
    _vantrel.setReply(telescopeCode(C::TRACKED_OBJECT), [this](const QByteArray& request) -> std::optional<QByteArray> {
        const QByteArray reply = trackedObjectReply(request);
        if (reply.isEmpty()) return std::nullopt;
        return reply;
    });
    _vantrel.setReply(telescopeCode(C::GET_TRACKING_STATE),
                      [this](const QByteArray&) -> std::optional<QByteArray> { return trackingState(); });
    _vantrel.setReply(telescopeCode(C::MOUNT_GET_STATUS),
                      [this](const QByteArray&) -> std::optional<QByteArray> { return mountStatus(); });
    _vantrel.setReply(telescopeCode(C::LOCATION_AND_TIME),
                      [this](const QByteArray& request) -> std::optional<QByteArray> {
                          if (!request.isEmpty()) return telescopeOk();
                          return DeviceReplies::site(1, _options.latitude, _options.longitude, _options.elevation,
                                                     _options.utcOffsetHours);
                      });
    for (C command : {C::MOUNT_JOYSTICK_CONTROL, C::MOUNT_SET_PARAMS})
        ack(command);
    _vantrel.setReply(telescopeCode(C::MOUNT_GET_PARAMS), [](const QByteArray&) -> std::optional<QByteArray> {
        QByteArray all(40, '\0');
        for (int i = 0; i < 40; ++i)
            all[i] = char(10 + i % 20);
        return all;
    });
}

// --- Cameras ---------------------------------------------------------------------------------------

double SimulatedTelescope::arcsecPerPixelImager() const {
    return 206.265 * _options.pixelMicrons / _options.focalLengthMm;
}
double SimulatedTelescope::arcsecPerPixelGuider() const {
    return 206.265 * _options.guiderPixelMicrons / _options.guiderFocalLengthMm;
}

double SimulatedTelescope::focuserPosition() const {
    const double rate = _focuserCode == 0 ? 0.0 : (_focuserCode <= 2 ? _options.focuserFastFactor : 1.0);
    const double sign = (_focuserCode == 1 || _focuserCode == 3) ? 1.0 : -1.0;
    return _focuserBase + sign * rate * (now() - _focuserSince) * 1000.0 / _options.focuserMsPerStep;
}

double SimulatedTelescope::imagerStarSigma() const {
    const double seeing = _options.seeingArcsec / 2.3548 / arcsecPerPixelImager();
    const double blur = _options.blurPixelsPerStep * (focuserPosition() - _options.bestFocusStep);
    return std::sqrt(seeing * seeing + blur * blur);
}

SkyRenderer::Frame SimulatedTelescope::imagerFrame(double exposureSeconds) {
    const double t = now();
    const RaDec sky = _mount->skyPosition(t);
    SkyRenderer::View view;
    view.raHours = sky.raHours;
    view.decDeg = sky.decDeg;
    view.width = _options.sensorWidth;
    view.height = _options.sensorHeight;
    view.arcsecPerPixel = arcsecPerPixelImager();
    view.sigmaPixels = imagerStarSigma();
    view.skyLevel = _options.skyLevel;
    view.noiseSigma = _options.noiseSigma;
    view.hotPixels = _options.hotPixels;
    view.frameNumber = ++_frameNumber;
    // Brightness grows with the square root of the exposure so that long frames stay readable.
    view.fluxScale = std::clamp(std::sqrt(std::max(exposureSeconds, 0.001) / 0.06), 0.3, 20.0) * (1 + _ccdGain / 100.0);
    view.bahtinovMask = _bahtinovMask;
    view.bahtinovShift = 0.8 * _options.blurPixelsPerStep * (focuserPosition() - _options.bestFocusStep);
    // A slewing mount smears nothing here, but its frames show the field moving.
    return _sky->render(view);
}

void SimulatedTelescope::installCameras() {
    FakeCameraDevice::AsiCamera camera;
    camera.name = _options.ccdName.toUtf8();
    camera.maxWidth = _options.sensorWidth;
    camera.maxHeight = _options.sensorHeight;
    camera.isColor = false;
    camera.isCooled = true;
    camera.isUSB3 = true;
    const QByteArray cameraList =
        _options.dslr ? FakeCameraDevice::cameraList({}) : FakeCameraDevice::cameraList({camera});
    _vantrel.setReply(telescopeCode(C::GET_CCD_CAMERAS),
                      [cameraList](const QByteArray&) -> std::optional<QByteArray> { return cameraList; });
    _vantrel.setReply(telescopeCode(C::INIT_CCD_CAMERA), [this](const QByteArray& name) -> std::optional<QByteArray> {
        _ccdInitialized = !_options.dslr && QString::fromUtf8(name).trimmed() == _options.ccdName.trimmed();
        return QByteArray(1, _ccdInitialized ? '\x01' : '\0');
    });
    _vantrel.setReply(telescopeCode(C::GET_ACTIVE_IMAGER_TYPE), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (_options.dslr) return _options.dslrName.toUtf8();
        return _ccdInitialized ? _options.ccdName.toUtf8() : QByteArray("none");
    });
    _vantrel.setReply(telescopeCode(C::SET_CCD_EXPOSURE),
                      [this](const QByteArray& payload) -> std::optional<QByteArray> {
                          if (payload.size() >= 4) {
                              const quint32 micros = ByteReader(payload, Endian::Big).u32();
                              if (micros >= 1 && micros <= 3600u * 1000000u) _ccdExposureSeconds = micros / 1e6;
                          }
                          return telescopeOk();
                      });
    _vantrel.setReply(telescopeCode(C::SET_CCD_GAIN), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        if (payload.size() >= 4) {
            const quint32 gain = ByteReader(payload, Endian::Big).u32();
            if (gain <= 600) _ccdGain = int(gain);
        }
        return telescopeOk();
    });
    for (C command : {C::SET_CCD_GAMMA, C::SET_CCD_OFFSET, C::SET_CCD_BINNING, C::SET_CCD_ROI, C::SET_CCD_IMAGE_FORMAT,
                      C::SET_CCD_COOLING, C::SET_CCD_FLIP, C::SET_CCD_WB_R, C::SET_CCD_WB_B})
        ack(command);
    // RECORD_CCD starts live view (or a short video, answered the same).
    ack(C::RECORD_CCD);
    _vantrel.setReply(telescopeCode(C::GET_CCD_IMAGE), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (!_ccdInitialized) return QByteArray(1, '\0');
        // Viewers see the frames the camera takes for the controller; one is taken for them only
        // when none is fresh.
        const std::optional<FakeVantrelAccessServer::Peer> from = _vantrel.sender();
        const bool viewer = from && _sharing->controllerConnection() != from;
        if (!viewer || _liveFrame.isEmpty() || now() - _liveFrameAt >= _ccdExposureSeconds + 1.0) {
            _liveFrame = SkyRenderer::jpeg(imagerFrame(_ccdExposureSeconds));
            _liveFrameAt = now();
        }
        return _liveFrame;
    });
    _vantrel.setReply(telescopeCode(C::GET_PREVIEW_CCD), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (_lastPreview.isEmpty()) return std::nullopt;
        return _lastPreview;
    });
    _vantrel.setReply(telescopeCode(C::QUICK_CAPTURE_CCD), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (!_ccdInitialized || captureInProgress()) return QByteArray(1, '\0');
        takeQuickPhoto(C::QUICK_CAPTURE_CCD, _ccdExposureSeconds, false);
        return std::nullopt;
    });
    _vantrel.setReply(telescopeCode(C::CAPTURE_CCD), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        if (!_ccdInitialized || payload.size() < 12 || captureInProgress()) return QByteArray(1, '\0');
        ByteReader reader(payload, Endian::Big);
        const quint32 shutter = reader.u32();
        const quint32 frames = reader.u32();
        const quint32 interval = reader.u32();
        if (shutter < 1 || shutter > 3600 || frames < 1 || frames > 9999 || interval > 3600) return QByteArray(1, '\0');
        startCapture(QStringLiteral("B"), QList<double>(qsizetype(frames), double(shutter)), interval);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::TIMELAPSE_CCD), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        if (!_ccdInitialized || payload.size() < 8 || captureInProgress()) return QByteArray(1, '\0');
        ByteReader reader(payload, Endian::Big);
        const quint32 frames = reader.u32();
        const quint32 interval = reader.u32();
        if (frames < 1 || frames > 9999 || interval > 3600) return QByteArray(1, '\0');
        startCapture(QStringLiteral("T"), QList<double>(qsizetype(frames), _ccdExposureSeconds), interval);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::SEQUENCE_CCD), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        const std::optional<TelescopeLadderRun> run = telescopeLadderRun(payload);
        if (!_ccdInitialized || !run || captureInProgress()) return QByteArray(1, '\0');
        startCapture(QStringLiteral("A"), run->exposures, run->interval);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::STOP_CCD_CAPTURE), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceCapture();
        _capture.reset();
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_CAPTURE_STATUS),
                      [this](const QByteArray&) -> std::optional<QByteArray> { return captureStatus(); });
}

// --- DSLR ------------------------------------------------------------------------------------------

double SimulatedTelescope::dslrShutterSeconds() const {
    const QString text = QString::fromUtf8(_dslrSettings.value(1)).trimmed();
    bool ok = false;
    double seconds = 0;
    if (text.startsWith(QLatin1String("1/"))) {
        const double denominator = text.mid(2).toDouble(&ok);
        seconds = ok && denominator > 0 ? 1 / denominator : 0;
    } else {
        seconds = text.toDouble(&ok);
    }
    // Bulb, or a text the camera would not know, exposes for a second.
    return ok && std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 3600.0) : 1.0;
}

void SimulatedTelescope::installDslr() {
    constexpr quint64 kCardKb = 31'166'976;
    _dslrSettings = {"800", "1/30", "5.6", "Standard", "RAW", "Auto"};
    _dslrCardFreeKb = kCardKb - 3'166'976;
    const auto present = [this] { return _options.dslr; };
    _vantrel.setReply(
        telescopeCode(C::GET_DSLR_NAMES), [this, present](const QByteArray&) -> std::optional<QByteArray> {
            return present() ? FakeCameraDevice::dslrNameList({_options.dslrName.toUtf8()}) : QByteArray(1, '\0');
        });
    _vantrel.setReply(telescopeCode(C::GET_DSLR_SETTINGS),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present()) return QByteArray();
                          return FakeCameraDevice::dslrSettingsReply(_dslrSettings);
                      });
    _vantrel.setReply(telescopeCode(C::GET_DSLR_OPTIONS), [present](const QByteArray&) -> std::optional<QByteArray> {
        if (!present()) return QByteArray();
        return FakeCameraDevice::dslrOptionsReply(
            {100, 200, 400, 800, 1600, 3200, 6400},
            {65535, 30000, 15000, 8000, 4000, 2000, 1000, 500, 250, 125, 67, 33, 17, 8, 4, 1}, {56},
            {"RAW", "JPEG", "RAW + JPEG"}, {"Auto", "Daylight", "Tungsten"});
    });
    // The setters take the text as it comes; a number for ISO, one the camera offers for the others.
    const QList<QPair<C, int>> setters = {{C::SET_DSLR_ISO, 0},          {C::SET_DSLR_SHUTTER, 1},
                                          {C::SET_DSLR_APERTURE, 2},     {C::SET_PICTURE_STYLE, 3},
                                          {C::SET_DSLR_IMAGE_FORMAT, 4}, {C::SET_DSLR_WHITE_BALANCE, 5}};
    for (const QPair<C, int>& setter : setters) {
        const int slot = setter.second;
        _vantrel.setReply(telescopeCode(setter.first),
                          [this, present, slot](const QByteArray& text) -> std::optional<QByteArray> {
                              const QByteArray value = text.trimmed();
                              bool ok = !value.isEmpty() && value.size() <= 32 && present();
                              if (ok && slot == 0) {
                                  const int iso = value.toInt(&ok);
                                  ok = ok && iso >= 100 && iso <= 25600;
                              }
                              if (ok) _dslrSettings[slot] = value;
                              return QByteArray(1, ok ? '\x01' : '\0');
                          });
    }
    _vantrel.setReply(telescopeCode(C::START_DSLR_LIVE_VIEW),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          _dslrLiveView = present() && !captureInProgress();
                          return QByteArray(1, _dslrLiveView ? '\x01' : '\0');
                      });
    _vantrel.setReply(telescopeCode(C::STOP_DSLR_LIVE_VIEW), [this](const QByteArray&) -> std::optional<QByteArray> {
        _dslrLiveView = false;
        return telescopeOk();
    });
    // Live view pauses while the mirror is up for an exposure: the frame comes back empty.
    _vantrel.setReply(telescopeCode(C::GET_DSLR_LIVE_VIEW_FRAME),
                      [this](const QByteArray&) -> std::optional<QByteArray> {
                          advanceCapture();
                          if (!_dslrLiveView || (captureInProgress() && _capture->mode != QLatin1String("T")))
                              return QByteArray();
                          return SkyRenderer::jpeg(imagerFrame(std::min(dslrShutterSeconds(), 0.5)));
                      });
    _vantrel.setReply(telescopeCode(C::PREVIEW_DSLR), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (_lastDslrPreview.isEmpty()) {
            answerLater(_vantrel.sender(), C::PREVIEW_DSLR_ERROR, {});
            return std::nullopt;
        }
        return _lastDslrPreview;
    });
    // The answer comes once the picture is taken and read out.
    _vantrel.setReply(telescopeCode(C::QUICK_CAPTURE_DSLR),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present() || captureInProgress()) return QByteArray(1, '\0');
                          _dslrLiveView = false;
                          takeQuickPhoto(C::QUICK_CAPTURE_DSLR, dslrShutterSeconds(), true);
                          return std::nullopt;
                      });
    // A run's start shows in the capture status only.
    _vantrel.setReply(
        telescopeCode(C::CAPTURE_DSLR), [this, present](const QByteArray& payload) -> std::optional<QByteArray> {
            if (!present() || payload.size() < 12 || captureInProgress()) return std::nullopt;
            ByteReader reader(payload, Endian::Big);
            const quint32 shutter = reader.u32();
            const quint32 frames = reader.u32();
            const quint32 interval = reader.u32();
            if (shutter < 1 || shutter > 3600 || frames < 1 || frames > 9999 || interval > 3600) return std::nullopt;
            _dslrLiveView = false;
            startCapture(QStringLiteral("B"), QList<double>(qsizetype(frames), double(shutter)), interval, true);
            return std::nullopt;
        });
    _vantrel.setReply(telescopeCode(C::START_SEQUENCE_DSLR),
                      [this, present](const QByteArray& payload) -> std::optional<QByteArray> {
                          const std::optional<TelescopeLadderRun> run = telescopeLadderRun(payload);
                          if (!present() || !run || captureInProgress()) return QByteArray(1, '\0');
                          _dslrLiveView = false;
                          startCapture(QStringLiteral("A"), run->exposures, run->interval, true);
                          return telescopeOk();
                      });
    _vantrel.setReply(telescopeCode(C::START_TIMELAPSE_DSLR),
                      [this, present](const QByteArray& payload) -> std::optional<QByteArray> {
                          if (!present() || payload.size() < 8 || captureInProgress()) return QByteArray(1, '\0');
                          ByteReader reader(payload, Endian::Big);
                          const quint32 frames = reader.u32();
                          const quint32 interval = reader.u32();
                          if (frames < 1 || frames > 9999 || interval > 3600) return QByteArray(1, '\0');
                          startCapture(QStringLiteral("T"), QList<double>(qsizetype(frames), dslrShutterSeconds()),
                                       interval, true);
                          return telescopeOk();
                      });
    // A paused sequence's clock stands still until it resumes; either camera's.
    for (const bool dslr : {true, false}) {
        _vantrel.setReply(telescopeCode(dslr ? C::PAUSE_SEQUENCE_DSLR : C::PAUSE_SEQUENCE_CCD),
                          [this, dslr](const QByteArray&) -> std::optional<QByteArray> {
                              if (!_capture || _capture->dslr != dslr || _capture->pausedAt) return QByteArray(1, '\0');
                              advanceCapture();
                              if (_capture) _capture->pausedAt = now();
                              return QByteArray(1, _capture ? '\x01' : '\0');
                          });
        _vantrel.setReply(telescopeCode(dslr ? C::RESUME_SEQUENCE_DSLR : C::RESUME_SEQUENCE_CCD),
                          [this, dslr](const QByteArray&) -> std::optional<QByteArray> {
                              if (!_capture || _capture->dslr != dslr || !_capture->pausedAt)
                                  return QByteArray(1, '\0');
                              _capture->start += now() - *_capture->pausedAt;
                              _capture->pausedAt.reset();
                              return telescopeOk();
                          });
    }
    _vantrel.setReply(telescopeCode(C::STOP_CAPTURE_DSLR), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceCapture();
        if (_capture && _capture->dslr) _capture.reset();
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_DSLR_STORAGE),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present()) return QByteArray();
                          return ByteWriter(Endian::Big).u32(quint32(_dslrCardFreeKb)).u32(quint32(kCardKb)).take();
                      });
    _vantrel.setReply(telescopeCode(C::FORMAT_DSLR_STORAGE),
                      [this, present](const QByteArray&) -> std::optional<QByteArray> {
                          if (!present() || captureInProgress()) return QByteArray(1, '\0');
                          _dslrCardFreeKb = kCardKb;
                          return telescopeOk();
                      });
    // Every RAW file is written out as it is taken: nothing waits on the card.
    _vantrel.setReply(telescopeCode(C::FLUSH_DSLR_RAW), [present](const QByteArray&) -> std::optional<QByteArray> {
        if (!present()) return QByteArray();
        return QByteArray("\x01\x00\x00", 3);
    });
}

// --- Sky camera ------------------------------------------------------------------------------------

SkyRenderer::Frame SimulatedTelescope::skyCameraFrame() {
    SkyRenderer::AllSkyView view;
    view.latitude = _options.latitude;
    view.longitude = _options.longitude;
    view.unixSeconds = now();
    view.skyLevel = _options.skyLevel;
    view.noiseSigma = _options.noiseSigma;
    view.frameNumber = ++_frameNumber;
    // Gain and exposure brighten the stars as they would the sensor's.
    const double exposureFactor = _skyCamControls[0] == 3 ? 1.0 : std::clamp(_skyCamControls[3] / 1000.0, 0.05, 20.0);
    view.fluxScale = exposureFactor * std::clamp(_skyCamControls[1] / 50.0, 0.1, 10.0);
    return _sky->renderAllSky(view);
}

void SimulatedTelescope::installSkyCamera() {
    const auto controls = [this] {
        ByteWriter w(Endian::Big);
        w.u8(quint8(_skyCamControls[0])).u8(0).u16(_skyCamControls[1]).u16(_skyCamControls[2]).u16(_skyCamControls[3]);
        return w.take();
    };
    _vantrel.setReply(telescopeCode(C::GET_SKY_CAM_FRAME), [this](const QByteArray&) -> std::optional<QByteArray> {
        return SkyRenderer::jpeg(skyCameraFrame(), 85);
    });
    _vantrel.setReply(telescopeCode(C::GET_SKY_CAM_CTRLS),
                      [controls](const QByteArray&) -> std::optional<QByteArray> { return controls(); });
    _vantrel.setReply(
        telescopeCode(C::SET_SKY_CAM_CTRL), [this, controls](const QByteArray& payload) -> std::optional<QByteArray> {
            if (payload.size() < 3) return QByteArray(1, '\0');
            const int id = quint8(payload[0]);
            const quint16 value = quint16((quint8(payload[1]) << 8) | quint8(payload[2]));
            // Mode 3 is automatic exposure and 1 manual; gain and gamma up to 100; exposure in ms.
            const bool valid = (id == 0 && (value == 1 || value == 3)) || ((id == 1 || id == 2) && value <= 100) ||
                               (id == 3 && value >= 1 && value <= 60000);
            if (valid) _skyCamControls[id] = value;
            return QByteArray(1, valid ? '\x01' : '\0') + controls();
        });
    _vantrel.setReply(telescopeCode(C::STOP_SKY_CAM),
                      [](const QByteArray&) -> std::optional<QByteArray> { return telescopeOk(); });
}

// A single photo answers once it is taken and read out.
void SimulatedTelescope::takeQuickPhoto(VantrelCommands command, double exposure, bool dslr) {
    const std::optional<FakeVantrelAccessServer::Peer> asker = _vantrel.sender();
    Timer::singleShot(int(std::lround((exposure + _options.downloadSeconds) * 1000)), this,
                      [this, command, exposure, dslr, asker] {
                          writeCapture(0, exposure, dslr);
                          answerLater(asker, command, telescopeOk());
                      });
}

// A run still taking frames; a finished one that only still reports its end gives way to the next.
bool SimulatedTelescope::captureInProgress() {
    advanceCapture();
    return _capture && _capture->framesWritten < _capture->exposures.size();
}

void SimulatedTelescope::startCapture(const QString& mode, QList<double> exposures, double interval, bool dslr) {
    CaptureRun run;
    run.exposures = std::move(exposures);
    run.interval = interval;
    run.start = now();
    run.mode = mode;
    run.dslr = dslr;
    _capture = run;
}

// Frames whose exposure and download have ended are written; a finished run ends.
void SimulatedTelescope::advanceCapture() {
    if (!_capture) return;
    const double t = _capture->pausedAt.value_or(now());
    double at = _capture->start;
    for (int i = 0; i < _capture->exposures.size(); ++i) {
        const double ready = at + _capture->exposures[i] + _options.downloadSeconds;
        if (t < ready) return;
        if (i >= _capture->framesWritten) {
            writeCapture(i, _capture->exposures[i], _capture->dslr);
            _capture->framesWritten = i + 1;
        }
        at = ready + _capture->interval;
    }
    // A finished run reads "00:00:00" with its last preview's number for a while, so the client
    // sees the last frame arrive and the run end, before the status turns "Idle".
    if (_capture->framesWritten == _capture->exposures.size() && t >= at - _capture->interval + kTelescopeRunEndSeconds)
        _capture.reset();
}

QByteArray SimulatedTelescope::captureStatus() {
    advanceCapture();
    if (!_capture) return QByteArrayLiteral("Idle");
    const double t = _capture->pausedAt.value_or(now());
    if (_capture->framesWritten == _capture->exposures.size()) {
        return QStringLiteral("00:00:00,%1s,%2x,%3s,done,%4,%5")
            .arg(qint64(_capture->exposures.last()))
            .arg(_capture->exposures.size())
            .arg(qint64(_capture->interval))
            .arg(_dslrPreviewNumber)
            .arg(_ccdPreviewNumber)
            .toUtf8();
    }
    double at = _capture->start;
    QString phase = QStringLiteral("waiting");
    double shutter = _capture->exposures.value(0);
    for (int i = 0; i < _capture->exposures.size(); ++i) {
        const double exposureEnd = at + _capture->exposures[i];
        const double ready = exposureEnd + _options.downloadSeconds;
        if (t < ready) {
            phase = t < exposureEnd && t >= at ? QStringLiteral("exposing") : QStringLiteral("waiting");
            shutter = _capture->exposures[i];
            break;
        }
        at = ready + _capture->interval;
    }
    if (_capture->pausedAt) phase = QStringLiteral("paused");
    // A running clock never reads 00:00:00, which is how a run says it has ended.
    return QStringLiteral("%1,%2s,%3x,%4s,%5,%6,%7")
        .arg(telescopeClock(std::max(1.0, std::ceil(t - _capture->start))))
        .arg(qint64(shutter))
        .arg(_capture->exposures.size())
        .arg(qint64(_capture->interval))
        .arg(phase)
        .arg(_dslrPreviewNumber)
        .arg(_ccdPreviewNumber)
        .toUtf8();
}

void SimulatedTelescope::writeCapture(int index, double exposure, bool dslr) {
    const double t = now();
    const SkyRenderer::Frame frame = imagerFrame(exposure);
    const QByteArray preview = SkyRenderer::jpeg(frame, 92);
    if (dslr) {
        _lastDslrPreview = preview;
        ++_dslrPreviewNumber;
    } else {
        _lastPreview = preview;
        ++_ccdPreviewNumber;
    }
    // Files are named after the observer in control, as the photo listing sorts them per user.
    const QString controller = _sharing->controllerName();
    const QString observer = controller.isEmpty() ? _options.username : controller;
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(qint64((t - exposure) * 1000), QTimeZone::utc());
    CaptureFiles::Facts facts;
    facts.camera = dslr ? _options.dslrName : _options.ccdName;
    facts.observer = observer;
    facts.startUtc = stamp;
    facts.exposureSeconds = exposure;
    const RaDec sky = _mount->skyPosition(t);
    facts.raHours = sky.raHours;
    facts.decDeg = sky.decDeg;
    facts.focalLengthMm = _options.focalLengthMm;
    facts.pixelMicrons = _options.pixelMicrons;
    facts.gain = dslr ? _dslrSettings.value(0).toInt() : _ccdGain;
    const QByteArray bytes = dslr ? CaptureFiles::dng(frame, facts) : CaptureFiles::fits(frame, facts);
    const QString name = QStringLiteral("%1_%2_%3.%4")
                             .arg(observer, stamp.toString(QStringLiteral("yyyyMMdd_HHmmss")))
                             .arg(index + 1, 3, 10, QLatin1Char('0'))
                             .arg(dslr ? QStringLiteral("dng") : QStringLiteral("fits"));
    QFile file(_captureDir.filePath(name));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        if (dslr) _dslrCardFreeKb -= std::min<quint64>(_dslrCardFreeKb, quint64(bytes.size() / 1024));
        _capturedFiles << file.fileName();
        Q_EMIT captureWritten(file.fileName());
    }
}

// --- Guider ----------------------------------------------------------------------------------------

void SimulatedTelescope::advanceGuider() {
    const double t = now();
    const double dt = std::clamp(t - _guiderSince, 0.0, 3600.0);
    _guiderSince = t;
    _guideError += _driftPerSecond * dt;
    if (_guiding && dt > 0) {
        // One pulse a second, each removing a share of the error.
        const double keep = std::pow(1 - _options.guideGain, dt);
        const QPointF correction = _guideError * (1 - keep);
        _guideError -= correction;
        _lastPulseMs = correction * 100.0; // 100 ms a pixel at the guide rate
    } else {
        _lastPulseMs = {};
    }
}

SkyRenderer::Frame SimulatedTelescope::guiderFrame() {
    advanceGuider();
    const double t = now();
    const RaDec sky = _mount->skyPosition(t);
    const double scale = arcsecPerPixelGuider();
    SkyRenderer::View view;
    // The guide-star error moves the field: x right is west, y down is south.
    view.raHours = sky.raHours -
                   _guideError.x() * scale / 3600.0 / 15.0 / std::max(0.05, std::cos(sky.decDeg * kTelescopeDegToRad));
    view.decDeg = std::clamp(sky.decDeg + _guideError.y() * scale / 3600.0, -90.0, 90.0);
    view.raHours = std::fmod(view.raHours + 24.0, 24.0);
    view.width = 640;
    view.height = 480;
    view.arcsecPerPixel = scale;
    view.sigmaPixels = std::max(0.8, _options.seeingArcsec / 2.3548 / scale);
    view.skyLevel = _options.skyLevel;
    view.noiseSigma = _options.noiseSigma;
    view.hotPixels = _options.hotPixels / 4;
    view.frameNumber = ++_frameNumber;
    view.fluxScale = 2;
    return _sky->render(view);
}

void SimulatedTelescope::installGuider() {
    _vantrel.setReply(telescopeCode(C::GET_IMAGE), [this](const QByteArray& request) -> std::optional<QByteArray> {
        const SkyRenderer::Frame frame = guiderFrame();
        if (request == QByteArray(1, '\x01')) return frame.gray;
        if (request == QByteArray(1, '\x02')) {
            QByteArray quarter(320 * 240, '\0');
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    const int sum = quint8(frame.gray[(2 * y) * 640 + 2 * x]) +
                                    quint8(frame.gray[(2 * y) * 640 + 2 * x + 1]) +
                                    quint8(frame.gray[(2 * y + 1) * 640 + 2 * x]) +
                                    quint8(frame.gray[(2 * y + 1) * 640 + 2 * x + 1]);
                    quarter[y * 320 + x] = char(sum / 4);
                }
            return quarter;
        }
        if (request.size() == 9 && request[0] == '\x03') {
            ByteReader reader(request, Endian::Big);
            reader.skip(1);
            const int x = reader.u16();
            const int y = reader.u16();
            const int width = reader.u16();
            const int height = reader.u16();
            if (width == 0 || height == 0 || x + width > 640 || y + height > 480) return std::nullopt;
            ByteWriter writer(Endian::Big);
            writer.u16(quint16(x)).u16(quint16(y)).u16(quint16(width)).u16(quint16(height));
            QByteArray out = writer.take();
            for (int row = y; row < y + height; ++row)
                out += frame.gray.mid(row * 640 + x, width);
            return out;
        }
        return std::nullopt;
    });
    _vantrel.setReply(telescopeCode(C::START_GUIDING), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceGuider();
        _guiding = true;
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::STOP_GUIDING), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceGuider();
        _guiding = false;
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_GUIDE_STATUS), [this](const QByteArray&) -> std::optional<QByteArray> {
        return QByteArray(2, _guiding ? '\xFF' : '\0');
    });
    _vantrel.setReply(telescopeCode(C::GET_DRIFT_DATA), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceGuider();
        auto raw = [](double pixels) { return quint16(std::clamp(30000.0 + 1000.0 * pixels, 0.0, 65535.0)); };
        auto ms = [](double pulse) { return quint16(std::clamp(std::abs(pulse), 0.0, 65535.0)); };
        return FakeGuider::drift(raw(_guideError.x()), raw(_guideError.y()), ms(_lastPulseMs.x()), ms(_lastPulseMs.y()),
                                 quint16(_guiding ? 1 : 0), 0, quint16(0));
    });
    for (C command :
         {C::SET_SQUARE_POSITION, C::SET_SQUARE_SIZE, C::SET_GUIDE_RATE_AND_THRESHOLD, C::SET_CORRECTION_DIRECTIONS,
          C::SET_ACCUMULATION_FRAMES, C::SET_PROPORTIONAL_GAINS, C::SET_INTEGRAL_GAINS, C::SET_MAXIMUM_PULSES,
          C::SET_MINIMUM_PULSES, C::DITHER, C::SET_SCOPE_PARAMS, C::SET_CAMERA_PARAMS})
        ack(command);
    _vantrel.setReply(telescopeCode(C::SET_FRAME_TIME),
                      [](const QByteArray&) -> std::optional<QByteArray> { return QByteArray("\x00\x01", 2); });
}

// --- Focuser ---------------------------------------------------------------------------------------

void SimulatedTelescope::moveFocuser(int code) {
    _focuserBase = focuserPosition();
    _focuserSince = now();
    _focuserCode = code;
}

void SimulatedTelescope::setFocuserPosition(double steps) {
    _focuserBase = steps;
    _focuserSince = now();
    _focuserCode = 0;
}

void SimulatedTelescope::installFocuser() {
    _vantrel.setReply(telescopeCode(C::MOUNT_IMAGER_FOCUSER),
                      [this](const QByteArray& payload) -> std::optional<QByteArray> {
                          if (payload.size() == 1 && quint8(payload[0]) <= 4) moveFocuser(quint8(payload[0]));
                          return std::nullopt;
                      });
}

// --- Solving and polar alignment -------------------------------------------------------------------

void SimulatedTelescope::installSolving() {
    _vantrel.setReply(telescopeCode(C::PLATE_SOLVE), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        const double t = now();
        if (_mount->status(t) == SimulatedMount::Status::slewing)
            return DeviceReplies::plateSolve(2, false, 0, 0, "Mount is slewing", t);
        const RaDec sky = _mount->skyPosition(t);
        // With the sync flag the mount takes the solution as where it points.
        const bool sync = !payload.isEmpty() && payload[0] != 0;
        if (sync) _mount->sync(sky, t);
        return DeviceReplies::plateSolve(0, sync, sky.raHours, sky.decDeg, sync ? "Solved and synced" : "Solved", t);
    });
    _vantrel.setReply(telescopeCode(C::POLAR_ALIGN_ROTATE),
                      [this](const QByteArray& payload) -> std::optional<QByteArray> {
                          const double degrees = telescopeLittleDouble(payload, 0);
                          if (!std::isfinite(degrees) || std::abs(degrees) > 180)
                              return DeviceReplies::polarAlignRotate(1, 0, "Invalid rotation");
                          const SimulatedMount::GotoAnswer answer = _mount->rotateAxis(degrees, now());
                          return DeviceReplies::polarAlignRotate(0, answer.seconds, answer.message.toUtf8());
                      });
}

void SimulatedTelescope::adjustPolarAxis(double fraction) {
    const PolarAlignError error = _mount->polarError();
    // The azimuth error is an angle on the sky; the knob turns about the vertical, at the axis's altitude.
    const double axisAltitude = std::asin(std::clamp(_mount->axis().z, -1.0, 1.0));
    _mount->turnKnobs(-error.azimuthDeg * 60 * fraction / std::max(0.05, std::cos(axisAltitude)),
                      -error.altitudeDeg * 60 * fraction, now());
}

// --- Scripts ---------------------------------------------------------------------------------------

QByteArray SimulatedTelescope::scriptState() const {
    ByteWriter w(Endian::Little);
    const bool running = _script && !_script->cancelled && _script->lastStep >= 1 && _script->lastStep <= 9;
    const quint8 step = _script ? quint8(std::max(0, _script->lastStep)) : 0;
    w.u8(running ? 1 : 0).u8(step);
    w.bytes(DeviceReplies::textField(_script ? _scriptAuthor : QByteArray(), 32));
    w.bytes(DeviceReplies::textField(_script ? _script->job.targetName.toUtf8() : QByteArray(), 32));
    const double stepLeft = _script ? std::max(0.0, _script->stepSince + _options.scriptStepSeconds - now()) : 0;
    w.i32(qint32(std::ceil(stepLeft))).i32(_script ? _script->lastStep : 0);
    return w.take();
}

// The capture step takes the job's programme (once per queued filter) with the imaging camera.
void SimulatedTelescope::startScriptCapture() {
    const ScriptJob& job = _script->job;
    QList<double> exposures;
    double interval = double(job.intervalSeconds);
    const QString key = job.exposureKey;
    if (key == QLatin1String("A")) {
        QByteArray payload;
        for (qint64 value : job.astro)
            payload += ByteWriter(Endian::Big).u32(quint32(std::clamp<qint64>(value, 0, 3600))).take();
        if (const std::optional<TelescopeLadderRun> run = telescopeLadderRun(payload)) {
            exposures = run->exposures;
            interval = run->interval;
        }
    } else if (key == QLatin1String("15") || key == QLatin1String("30")) {
        exposures = {key.toDouble()};
        interval = 1;
    } else {
        const double shutter =
            key == QLatin1String("T") ? std::max<double>(1, double(job.shutterSeconds)) : double(job.shutterSeconds);
        exposures =
            QList<double>(qsizetype(std::clamp<qint64>(job.frameCount, 0, 9999)), std::clamp(shutter, 1.0, 3600.0));
    }
    const qsizetype passes = std::max<qsizetype>(1, job.filters.size());
    QList<double> all;
    for (qsizetype i = 0; i < passes; ++i)
        all += exposures;
    if (all.isEmpty() || captureInProgress()) return;
    startCapture(key, all, std::clamp(interval, 0.0, 3600.0), _options.dslr);
    _script->capturing = true;
}

// Steps follow one another every step time; the capture step lasts as long as its run.
void SimulatedTelescope::advanceScripts() {
    const double t = now();
    if (!_script) {
        // A job starts when its time comes (within a minute of it), and leaves the store.
        for (qsizetype i = 0; i < _jobs.size(); ++i) {
            const double startAt = double(_jobs[i].scheduled.toUtc().microsecondsSinceEpoch()) / 1e6;
            if (startAt <= t && t < startAt + 60) {
                const ScriptJob job = _jobs.takeAt(i);
                _scriptAuthor = (job.savedBy.isEmpty() ? _sharing->controllerName() : job.savedBy).toUtf8();
                _script = ScriptRun{job, t, false, 0, false};
                break;
            }
        }
        if (!_script) return;
    }
    while (_script && !_script->cancelled) {
        const bool first = _script->lastStep == 0;
        if (!first) {
            if (t < _script->stepSince + _options.scriptStepSeconds) return;
            if (_script->lastStep == kScriptStepCapture && _script->capturing && captureInProgress()) return;
        }
        const int step = _script->lastStep + 1;
        _script->stepSince = t;
        _script->lastStep = step;
        if (step == 3 && _script->job.targetRa && _script->job.targetDec)
            _mount->goTo(_script->job.targetName, {*_script->job.targetRa, *_script->job.targetDec}, t);
        if (step == kScriptStepCapture) startScriptCapture();
        if (step == 9) _mount->goHome(t);
        answerLater(_sharing->controllerConnection(), C::GET_SCRIPT_STATE, scriptState());
        if (step == kScriptStepDone) _script.reset();
    }
}

void SimulatedTelescope::installScripts() {
    _vantrel.setReply(telescopeCode(C::SET_SCRIPT), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        QString error;
        const std::optional<ScriptJob> job = ScriptJob::fromJson(QJsonDocument::fromJson(payload).object(), &error);
        if (!job)
            return QByteArray("\x00"
                              "Bad job",
                              8);
        _jobs.removeIf([&](const ScriptJob& j) { return j.id == job->id; });
        _jobs.append(*job);
        advanceScripts();
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::LIST_SCRIPTS), [this](const QByteArray&) -> std::optional<QByteArray> {
        return ScriptJob::listToJsonText(_jobs);
    });
    _vantrel.setReply(telescopeCode(C::DELETE_SCRIPT), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        const QString id = QString::fromUtf8(payload);
        if (_jobs.removeIf([&](const ScriptJob& j) { return j.id == id; }) == 0)
            return QByteArray("\x00"
                              "No such script",
                              15);
        return telescopeOk();
    });
    _vantrel.setReply(telescopeCode(C::GET_SCRIPT_STATE), [this](const QByteArray&) -> std::optional<QByteArray> {
        advanceScripts();
        return scriptState();
    });
    _vantrel.setReply(telescopeCode(C::CANCEL_SCRIPT), [this](const QByteArray&) -> std::optional<QByteArray> {
        if (!_script) return telescopeOk();
        const QString requester = requesterName();
        if (!_scriptAuthor.isEmpty() && QString::fromUtf8(_scriptAuthor).compare(requester, Qt::CaseInsensitive) != 0)
            return QByteArray("\x00"
                              "Only the author can stop this script",
                              37);
        _script->cancelled = true;
        _script->lastStep = 10;
        if (_script->capturing) _capture.reset();
        const QByteArray state = scriptState();
        _script.reset();
        answerLater(_sharing->controllerConnection(), C::GET_SCRIPT_STATE, state);
        return telescopeOk();
    });
}

// --- Status, weather -------------------------------------------------------------------------------

void SimulatedTelescope::installStatus() {
    // Camera and mount present.
    _vantrel.setReply(telescopeCode(C::GET_HW_STATUS),
                      [](const QByteArray&) -> std::optional<QByteArray> { return QByteArray("\x01\x00\x01\x00", 4); });
    _vantrel.setReply(telescopeCode(C::GET_WEATHER), [](const QByteArray&) -> std::optional<QByteArray> {
        ByteWriter w(Endian::Big);
        w.u8(1).f64(8.5).f64(71).f64(6.5).f64(12).f64(5).f64(10).f64(25);
        w.f64(double(Clock::instance().nowUtcMicros() / 1000) / 1000.0).f64(0);
        return w.take();
    });
    ack(C::SET_WEATHER);
    _vantrel.setReply(telescopeCode(C::SET_PI_SCHEDULE), [](const QByteArray& payload) -> std::optional<QByteArray> {
        if (payload.size() >= 5) return payload.left(5);
        return QByteArray("\x00\x17\x00\x11\x00", 5);
    });
}

QString SimulatedTelescope::console(const QString& line) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0).toLower();
    if (const std::optional<QString> answer = _faults.command(words)) return *answer;
    if (command == QLatin1String("adjust")) {
        bool ok = false;
        const double fraction = words.size() > 1 ? words[1].toDouble(&ok) : 0.9;
        adjustPolarAxis(words.size() > 1 && ok && fraction > 0 && fraction <= 1 ? fraction : 0.9);
    } else if (command == QLatin1String("mask")) {
        setBahtinovMask(words.value(1).toLower() != QLatin1String("off"));
    } else if (command != QLatin1String("status")) {
        return QStringLiteral("commands: status, adjust [fraction], mask on|off, ") + SimulatorFaults::help();
    }
    const PolarAlignError error = _mount->polarError();
    const RaDec sky = _mount->skyPosition(now());
    return QStringLiteral("polar error alt %1' az %2'; pointing RA %3h Dec %4°; focuser %5 (best %6); mask %7; %8")
        .arg(error.altitudeDeg * 60, 0, 'f', 2)
        .arg(error.azimuthDeg * 60, 0, 'f', 2)
        .arg(sky.raHours, 0, 'f', 4)
        .arg(sky.decDeg, 0, 'f', 3)
        .arg(focuserPosition(), 0, 'f', 1)
        .arg(_options.bestFocusStep)
        .arg(_bahtinovMask ? QStringLiteral("on") : QStringLiteral("off"), _sharing->describe());
}
