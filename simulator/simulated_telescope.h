#pragma once

#include "simulated_mount.h"
#include "simulator_faults.h"
#include "simulator_options.h"
#include "sky_renderer.h"

#include "device/vantrel_commands.h"
#include "models/script_job.h"
#include "support/fake_account_server.h"
#include "support/fake_vantrel_access_server.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class Preferences;
class TelescopeChat;
class TelescopeSharing;
class Timer;

// One simulated Korvo telescope on 127.0.0.1: the Vantrel server (access, mount, cameras, guider,
// focuser, solving, scripts, weather) and the account server whose relay leads to it. Everything
// it answers follows the process clock, so a manual clock drives it in tests.
class SimulatedTelescope : public QObject {
    Q_OBJECT
public:
    explicit SimulatedTelescope(const SimulatorOptions& options, QObject* parent = nullptr);
    ~SimulatedTelescope() override;

    // Opens the listeners; false when a port cannot be had.
    bool start();

    FakeVantrelAccessServer& vantrel() { return _vantrel; }
    FakeAccountServer& accounts() { return _accounts; }
    SimulatedMount& mount() { return *_mount; }
    TelescopeSharing& sharing() { return *_sharing; }
    TelescopeChat& chat() { return *_chat; }
    const SimulatorOptions& options() const { return _options; }

    QString accountUrl() const { return _accounts.baseUrl(); }
    quint16 broadcastPort() const { return _vantrel.tcpPort(FakeVantrelAccessServer::kBroadcast); }
    quint16 mainPort() const { return _vantrel.tcpPort(FakeVantrelAccessServer::kMain); }
    // The address the application selects to reach the telescope through the relay.
    QString relayAddress() const { return QStringLiteral("relay:") + _options.setupId; }
    // Lines for scripts and tests: "key=value".
    QStringList addressLines() const;

    // The telescope's computer answers SSH on this loopback port: the relay leads its port 22 there.
    void setSshPort(quint16 port);
    // What a fresh preference store needs for the application to start on this telescope: the
    // account server and the site as the observer's location. The connection screen then offers
    // this telescope, the account server's only one.
    void writeApplicationPreferences(Preferences& preferences) const;
    // The same for any window of a simulator whose account server answers at that address.
    static void writeApplicationPreferences(Preferences& preferences, const QString& accountUrl,
                                            const SimulatorOptions& options);
    // The application's secure-store key for the SSH key of this telescope's computer.
    QString sshKeyName() const;

    // The focuser's position now, in steps.
    double focuserPosition() const;
    // The imaging camera's field of view along its long side, in degrees: its sensor's width over
    // the focal length.
    double imagerFieldDeg() const;
    // Puts the focuser at a position (the state a night starts from); it stops there.
    void setFocuserPosition(double steps);
    // The Gaussian sigma of a star in the imaging camera now, pixels.
    double imagerStarSigma() const;
    void setBahtinovMask(bool on) { _bahtinovMask = on; }
    bool bahtinovMask() const { return _bahtinovMask; }
    // The user's "adjust": turns the knobs by the given fraction of the present polar error.
    void adjustPolarAxis(double fraction);

    // Frames as the cameras would take them now.
    SkyRenderer::Frame imagerFrame(double exposureSeconds);
    // The sky camera's fisheye picture of the whole sky now.
    SkyRenderer::Frame skyCameraFrame();
    SkyRenderer::Frame guiderFrame();
    // The guide star's offset from where guiding holds it, guider pixels (x right, y down).
    QPointF guideError() const { return _guideError; }
    bool isGuiding() const { return _guiding; }

    // Files written by captures, newest last.
    QStringList capturedFiles() const { return _capturedFiles; }
    QString captureFolder() const { return _captureDir.path(); }

    // Text commands from the console ("adjust", "mask on", "status", and the faults "drop",
    // "stall 30", "cut"); the answer to print.
    QString console(const QString& line);

Q_SIGNALS:
    void captureWritten(const QString& path);

private:
    struct CaptureRun {
        QList<double> exposures; // seconds, one per frame
        double interval = 0;
        double start = 0;
        int framesWritten = 0;
        QString mode;
        bool dslr = false;
        std::optional<double> pausedAt; // a paused sequence's clock stands still
    };
    struct ScriptRun {
        ScriptJob job;
        double stepSince = 0; // when the step under way began
        bool cancelled = false;
        int lastStep = 0;
        bool capturing = false; // the capture step's run is the script's
    };

    static double now();
    QString requesterName() const;
    void answerLater(std::optional<FakeVantrelAccessServer::Peer> to, VantrelCommands command,
                     const QByteArray& payload);
    void installMount();
    void installCameras();
    void installDslr();
    void installSkyCamera();
    void installGuider();
    void installFocuser();
    void installSolving();
    void installScripts();
    void installStatus();
    void ack(VantrelCommands command);

    double arcsecPerPixelImager() const;
    double arcsecPerPixelGuider() const;
    QByteArray trackedObjectReply(const QByteArray& request);
    QByteArray trackingState() const;
    QByteArray mountStatus() const;
    void startCapture(const QString& mode, QList<double> exposures, double interval, bool dslr = false);
    void advanceCapture();
    bool captureInProgress();
    void takeQuickPhoto(VantrelCommands command, double exposure, bool dslr);
    QByteArray captureStatus();
    void writeCapture(int index, double exposure, bool dslr);
    double dslrShutterSeconds() const;
    void advanceGuider();
    void moveFocuser(int code);
    void advanceScripts();
    void startScriptCapture();
    QByteArray scriptState() const;

    SimulatorOptions _options;
    FakeVantrelAccessServer _vantrel;
    FakeAccountServer _accounts;
    SimulatorFaults _faults{_vantrel};
    // After the servers, so they go first.
    std::unique_ptr<TelescopeSharing> _sharing;
    std::unique_ptr<TelescopeChat> _chat;
    std::unique_ptr<SimulatedMount> _mount;
    std::unique_ptr<SkyRenderer> _sky;
    Timer* _ticker = nullptr;
    quint16 _sshPort = 0;

    // Cameras.
    bool _ccdInitialized = false;
    double _ccdExposureSeconds = 0.06;
    int _ccdGain = 20;
    quint32 _frameNumber = 0;
    QByteArray _lastPreview;
    QByteArray _liveFrame; // the newest live-view frame and when it was taken
    double _liveFrameAt = 0;
    int _ccdPreviewNumber = 0;
    int _dslrPreviewNumber = 0;
    std::optional<CaptureRun> _capture;
    std::unique_ptr<QTemporaryDir> _ownCaptureFolder;
    QDir _captureDir;
    QStringList _capturedFiles;
    bool _bahtinovMask = false;

    // DSLR: its settings in the order the device lists them (ISO, shutter, aperture, picture
    // style, image format, white balance), live view, the last preview and the card.
    QList<QByteArray> _dslrSettings;
    bool _dslrLiveView = false;
    QByteArray _lastDslrPreview;
    quint64 _dslrCardFreeKb = 0;

    // Sky camera: mode (3 automatic, 1 manual), gain, gamma, exposure.
    quint16 _skyCamControls[4] = {3, 50, 50, 1000};

    // Focuser: the direction code under way and since when.
    double _focuserBase = 0;
    int _focuserCode = 0;
    double _focuserSince = 0;

    // Guider.
    bool _guiding = false;
    QPointF _guideError;
    QPointF _lastPulseMs;
    double _guiderSince = 0;
    QPointF _driftPerSecond; // guider pixels a second, fixed from the seed

    // Scripts.
    QList<ScriptJob> _jobs;
    std::optional<ScriptRun> _script;
    QByteArray _scriptAuthor;
};
