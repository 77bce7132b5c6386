/*
 * Assembles a complete simulated telescope from a mount model, a sky renderer, a command server
 * and an account server with its relay, all set up from one options object. The constructor builds
 * the parts and registers the command replies; start() then opens the ports and sets the ticker
 * going, which moves captures and scripts forward. Time comes from the shared Clock throughout, so
 * mount, weather and accounts agree on it. The console and the address lines are the text side for
 * whoever runs the simulator.
 */
#include "simulated_telescope.h"

#include "telescope_wire.h"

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


using namespace telescope_wire;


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
    // Draws from the generator happen in a fixed order, this angle first and the drift angle
    // second. Another draw in between would change the drift that a given seed produces.
    const double angle = random.generateDouble() * 2 * M_PI;
    const double errorDeg = options.gotoErrorArcmin / 60.0;
    // The mount wants right ascension in hours on the sky, hence the 15: 30 arcminutes at angle 0
    // give 0.5° or 0.0333 h, with no declination part.
    settings.gotoError = {errorDeg * std::cos(angle) / 15.0, errorDeg * std::sin(angle)};
    _mount = std::make_unique<SimulatedMount>(settings, options.startHourAngleDeg, options.startDecDeg, now());
    _sky = std::make_unique<SkyRenderer>(SkyRenderer::loadCatalogue(), options.seed, options.faintStarsPerSqDeg,
                                         options.limitingMag);
    const double driftAngle = random.generateDouble() * 2 * M_PI;
    // Arcseconds per second divided by arcseconds per pixel gives pixels per second: 0.5 over 2 is
    // a drift of 0.25.
    const double driftPixels = options.driftArcsecPerSec / arcsecPerPixelGuider();
    _driftPerSecond = {driftPixels * std::cos(driftAngle), driftPixels * std::sin(driftAngle)};
    _focuserBase = options.focusStartStep;
    // Both start from the same moment, so neither has any elapsed time behind it when the
    // telescope appears.
    _focuserSince = _guiderSince = now();

    // A folder named in the options is used as it is and stays afterwards; only an empty option
    // leads to a temporary one.
    QString folder = options.captureFolder;
    if (folder.isEmpty()) {
        // Removed with the telescope.
        _ownCaptureFolder =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/korvo-simulator-captures-XXXXXX"));
        folder = _ownCaptureFolder->path();
    }
    // Creates missing parent folders too, and does no harm where the folder exists.
    QDir().mkpath(folder);
    _captureDir = QDir(folder);

    SimulatorAccounts::install(_accounts, options);
    _accounts.setSetups(QJsonArray{QJsonObject{{"id", options.setupId},
                                               {"name", options.setupName},
                                               {"online", true},
                                               {"lat", options.latitude},
                                               {"lon", options.longitude}}});
    // The integer division gives the accounts whole seconds, where now() keeps the fraction.
    _accounts.setNow([] { return Clock::instance().nowUtcMicros() / 1'000'000; });

    TelescopeSharing::Settings sharing;
    sharing.requestSeconds = options.controlRequestSeconds;
    sharing.graceSeconds = options.controlGraceSeconds;
    // Sharing has to exist before the chat, which holds on to it, and before commands arrive that
    // ask who is in control.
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

    // Created here but not started: until start() succeeds, captures and scripts do not advance by
    // themselves.
    _ticker = new Timer(this);
    connect(_ticker, &Timer::timeout, this, [this] {
        advanceCapture();
        advanceScripts();
    });
}

SimulatedTelescope::~SimulatedTelescope() = default;

double SimulatedTelescope::now() {
    // Seconds as the mount counts them, with the fraction kept: 1,500,000 microseconds are 1.5.
    return double(Clock::instance().nowUtcMicros()) / 1e6;
}

bool SimulatedTelescope::start() {
    // The account server is tried only if the command server could listen. On failure the relay
    // gets no targets and the ticker stays off.
    if (!_vantrel.listen(_options.broadcastPort, _options.mainPort) || !_accounts.listen(_options.accountPort))
        return false;
    // The relay gets its ports only once both listeners are up, and it leads to the same two ports
    // that a direct connection uses.
    _accounts.setRelayTarget(_options.setupId, FakeVantrelAccessServer::kBroadcast, broadcastPort());
    _accounts.setRelayTarget(_options.setupId, FakeVantrelAccessServer::kMain, mainPort());
    _ticker->startPeriodic(1000);
    return true;
}

QStringList SimulatedTelescope::addressLines() const {
    // One key=value pair to a line, which both a person and a script can read.
    QStringList lines = {QStringLiteral("account_url=") + accountUrl(),
                         QStringLiteral("telescope=") + relayAddress(),
                         QStringLiteral("broadcast_port=%1").arg(broadcastPort()),
                         QStringLiteral("main_port=%1").arg(mainPort()),
                         QStringLiteral("user=") + _options.username,
                         QStringLiteral("second_user=") + _options.secondUsername,
                         QStringLiteral("admin_user=") + _options.adminUsername,
                         QStringLiteral("captures=") + captureFolder()};
    // Zero means that no SSH port was set, so setSshPort() has to come first for this line to
    // appear.
    if (_sshPort) lines << QStringLiteral("ssh_port=%1").arg(_sshPort);
    return lines;
}

void SimulatedTelescope::setSshPort(quint16 port) {
    _sshPort = port;
    // Clients ask the relay for the fixed SSH port number; it leads to whichever port is really in
    // use here.
    _accounts.setRelayTarget(_options.setupId, kSshPortThroughRelay, port);
}

void SimulatedTelescope::writeApplicationPreferences(Preferences& preferences) const {
    // Fills in this telescope's own address and options. The overload below takes all it needs as
    // arguments, so preferences can also be written without a telescope.
    writeApplicationPreferences(preferences, accountUrl(), _options);
}

void SimulatedTelescope::writeApplicationPreferences(Preferences& preferences, const QString& accountUrl,
                                                     const SimulatorOptions& options) {
    // Points the application at the simulated account server, and the cached observer place below
    // at the simulated site, so both sides compute the same sky.
    preferences.setString(QLatin1String(KorvoAccount::kServerUrlKey), accountUrl);
    preferences.setDouble(QStringLiteral("observer_cache_lat"), options.latitude);
    preferences.setDouble(QStringLiteral("observer_cache_lon"), options.longitude);
    preferences.setDouble(QStringLiteral("observer_cache_alt"), options.elevation);
}

QString SimulatedTelescope::sshKeyName() const {
    // The name comes from the SSH manager itself, so a key stored under it is found again for this
    // setup.
    return SSHManager::onlineKeyName(_options.setupId);
}

void SimulatedTelescope::ack(C command) {
    // For commands that need nothing but a confirmation: the payload is ignored and nothing in the
    // simulation changes.
    _vantrel.setReply(telescopeCode(command),
                      [](const QByteArray&) -> std::optional<QByteArray> { return telescopeOk(); });
}

// --- Access ----------------------------------------------------------------------------------------

// The name of the user whose command is being answered, or of the one in control.
QString SimulatedTelescope::requesterName() const {
    // Without a sender, or with one that has no session, the name of the user in control is used
    // instead.
    if (const std::optional<FakeVantrelAccessServer::Peer> from = _vantrel.sender())
        if (const std::optional<TelescopeSharing::Session> who = _sharing->session(*from)) return who->name;
    return _sharing->controllerName();
}

// Answers that come later go to the connection that asked, if it is still there.
void SimulatedTelescope::answerLater(std::optional<FakeVantrelAccessServer::Peer> to, VantrelCommands command,
                                     const QByteArray& payload) {
    // Work started without a connection has nobody to answer, so nothing is sent.
    if (to) _vantrel.sendTo(*to, telescopeCode(command), payload);
}

// --- Mount -----------------------------------------------------------------------------------------
// --- Status, weather -------------------------------------------------------------------------------

void SimulatedTelescope::installStatus() {
    // Camera and mount present.
    _vantrel.setReply(telescopeCode(C::GET_HW_STATUS),
                      [](const QByteArray&) -> std::optional<QByteArray> { return QByteArray("\x01\x00\x01\x00", 4); });
    _vantrel.setReply(telescopeCode(C::GET_WEATHER), [](const QByteArray&) -> std::optional<QByteArray> {
        // One byte and nine doubles, 73 bytes in big-endian order. The readings are constants;
        // only the time changes between two replies.
        ByteWriter w(Endian::Big);
        w.u8(1).f64(8.5).f64(71).f64(6.5).f64(12).f64(5).f64(10).f64(25);
        // Cut to whole milliseconds first, then turned into seconds: 1,234,567 microseconds become
        // 1.234.
        w.f64(double(Clock::instance().nowUtcMicros() / 1000) / 1000.0).f64(0);
        return w.take();
    });
    // Confirmed but not stored, so the weather reply above stays as it is.
    ack(C::SET_WEATHER);
    _vantrel.setReply(telescopeCode(C::SET_PI_SCHEDULE), [](const QByteArray& payload) -> std::optional<QByteArray> {
        // Echoes the first five bytes as the accepted schedule; a shorter payload, such as an
        // empty one, gets the fixed five bytes below. Their length is given explicitly because
        // they contain zeros, at which a plain C string would end.
        if (payload.size() >= 5) return payload.left(5);
        return QByteArray("\x00\x17\x00\x11\x00", 5);
    });
}

QString SimulatedTelescope::console(const QString& line) {
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // value(0) gives an empty string for a blank line, which then ends in the list of commands.
    const QString command = words.value(0).toLower();
    // The fault commands come first, so a word they answer never reaches the commands below.
    if (const std::optional<QString> answer = _faults.command(words)) return *answer;
    if (command == QLatin1String("adjust")) {
        bool ok = false;
        const double fraction = words.size() > 1 ? words[1].toDouble(&ok) : 0.9;
        // Only fractions above 0 and up to 1 count: "adjust 0.5" uses 0.5, while "adjust", "adjust
        // 2" and "adjust x" all use 0.9.
        adjustPolarAxis(words.size() > 1 && ok && fraction > 0 && fraction <= 1 ? fraction : 0.9);
    } else if (command == QLatin1String("mask")) {
        // Anything other than "off" puts the mask on, a bare "mask" included.
        setBahtinovMask(words.value(1).toLower() != QLatin1String("off"));
    } else if (command != QLatin1String("status")) {
        return QStringLiteral("commands: status, adjust [fraction], mask on|off, ") + SimulatorFaults::help();
    }
    // Each known command falls through to here, so the line shows the state after the change.
    // "status" changes nothing and only reads it.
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
