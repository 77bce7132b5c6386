#pragma once

#include "device/camera_scan_result.h"
#include "device/control_ask.h"
#include "device/dslr_records.h"
#include "device/lend_result.h"
#include "device/vantrel_access_flow.h"
#include "device/capture_bookkeeping.h"
#include "device/vantrel_calibration.h"
#include "device/vantrel_capture_runs.h"
#include "device/vantrel_capture_status.h"
#include "device/vantrel_ccd_imaging.h"
#include "device/vantrel_cameras.h"
#include "device/vantrel_ccd_settings.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_control.h"
#include "device/vantrel_guider.h"
#include "device/vantrel_guider_frames.h"
#include "device/vantrel_dslr.h"
#include "device/vantrel_dslr_imaging.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_watch.h"
#include "device/vantrel_manual_mount.h"
#include "device/vantrel_pointing.h"
#include "device/vantrel_role_switch.h"
#include "device/vantrel_scripts.h"
#include "device/vantrel_site.h"
#include "device/vantrel_sky_cam.h"
#include "device/vantrel_weather_power.h"
#include "platform/change_notifier.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

class ChatRoom;
class VantrelState;

// The one process-wide client of the telescope's control server. The rest of the application comes
// in through it: its own members and the parts it hands out, each operation declared once, in the
// part that has it. The client alone builds, wires and resets the parts.
//
// How the client is built:
// - VantrelConnection owns the link's status (channel, connected, role decision, master or
//   viewer, generation) and the connection lifecycle; every other part reads that status through
//   VantrelLinkStatus and changes it only through the connection's steps.
// - VantrelLink is the frame layer: receiver, dispatcher by command code, wire and command queue.
// - VantrelAccessFlow, VantrelRoleSwitch and VantrelControl are the access request, the role
//   changes and control sharing; each registers its own reply handlers on the dispatcher.
// - VantrelComponents resets, in registration order, the parts that keep state across frames.
// - VantrelClientHooks are the seams to parts not built into the client, one group per owner.
//
// Adding a device part (guider, cameras, imaging, capture, pointing, site, scripts, ...):
// 1. Write it as a class of its own in src/device whose constructor takes a Parts struct of what
//    it uses: the lifetime (the client), `const VantrelLinkStatus&` (or the connection, when it
//    must ask for a reconnection), `VantrelLink&` to queue, send and register its reply handlers
//    in its constructor, `VantrelState&`, and other parts it calls by reference. It never takes
//    the client, and no part's header includes this one.
// 2. State that belongs to the part lives in it; what others must read it offers read-only.
// 3. When it keeps state across frames, it derives from VantrelComponent and the client
//    registers it in _components after the parts already there.
// 4. It fills its group of VantrelClientHooks in its constructor (the client passes it the
//    group), so the connection and role steps reach it; the group's hooks leave the assembly
//    test's list of unset hooks.
// 5. Add it as a member below, after the parts it uses, with an accessor: callers reach its
//    operations through it (client.guider().startGuiding(...)), declared once, in the part.
class VantrelClient : public QObject {
    Q_OBJECT
public:
    explicit VantrelClient(VantrelState* state, QObject* parent = nullptr);
    ~VantrelClient() override;

    // Makes a new client over the state the process-wide one; a second call replaces it, after
    // disconnecting and disposing the old one so its sockets, timers and queues stop.
    static VantrelClient& initialize(VantrelState* state);
    static bool isInitialized();
    // Throws std::logic_error before initialize().
    static VantrelClient& instance();
    // Stops and drops the process-wide client, at once: its sockets close while the application
    // object still exists.
    static void shutdown();
    // Tests: as shutdown(); the next test starts without a client.
    static void resetInstanceForTests() { shutdown(); }
    // Notifies whenever initialize() or shutdown() has changed the process-wide client, so that
    // what follows the client can follow a new one.
    static ChangeNotifier& instanceChanges();

    // The fuzz target of the receive path: bytes as the channel hands them to the client, and the
    // resets between connections.
    void deliverForFuzzing(const QByteArray& chunk) { _link.receiver().onData(chunk); }
    void resetForFuzzing(VantrelReset reason) { _components.reset(reason); }

    VantrelState* state() const;
    // Filled by the parts built into the client and by the application's composition.
    VantrelClientHooks& hooks() { return _hooks; }
    ChatRoom& chatRoom() { return _chatRoom; }

    // The parts, one way in for each device feature: a caller reaches the operations it needs
    // through the part that has them (client.guider().startGuiding(...)).
    // Connection lifecycle, the settings the connection screen gives and the guider-service restart.
    VantrelConnection& connection() { return _connection; }
    const VantrelConnection& connection() const { return _connection; }
    // The telescope fallen silent: said, and given up as lost when it stays so.
    const VantrelLinkWatch& linkWatch() const { return _linkWatch; }
    // Control sharing, the guards every action needing control calls first, and chat.
    VantrelControl& control() { return _control; }
    VantrelGuider& guider() { return _guider; }
    VantrelGuiderFrames& guiderFrames() { return _guiderFrames; }
    const VantrelGuiderFrames& guiderFrames() const { return _guiderFrames; }
    // Manual mount control, backlash calibration and firmware.
    VantrelManualMount& manualMount() { return _manualMount; }
    const VantrelManualMount& manualMount() const { return _manualMount; }
    // Reticle calibration and watchdogs.
    VantrelCalibration& calibration() { return _calibration; }
    const VantrelCalibration& calibration() const { return _calibration; }
    // Camera detection and the CCD imager's initialisation.
    VantrelCameras& cameras() { return _cameras; }
    VantrelCcdSettings& ccdSettings() { return _ccdSettings; }
    const VantrelCcdSettings& ccdSettings() const { return _ccdSettings; }
    // DSLR detection, settings and memory card.
    VantrelDslr& dslr() { return _dslr; }
    // CCD live view, previews and captures.
    VantrelCcdImaging& ccdImaging() { return _ccdImaging; }
    const VantrelCcdImaging& ccdImaging() const { return _ccdImaging; }
    // DSLR live view and previews.
    VantrelDslrImaging& dslrImaging() { return _dslrImaging; }
    const VantrelDslrImaging& dslrImaging() const { return _dslrImaging; }
    VantrelCaptureStatus& captureStatus() { return _captureStatus; }
    const VantrelCaptureStatus& captureStatus() const { return _captureStatus; }
    // The DSLR and mount-driven capture runs.
    VantrelCaptureRuns& captureRuns() { return _captureRuns; }
    // Mount pointing, tracking and position polling.
    VantrelPointing& pointing() { return _pointing; }
    const VantrelPointing& pointing() const { return _pointing; }
    // Site, time and solving.
    VantrelSite& site() { return _site; }
    // Device scripts.
    VantrelScripts& scripts() { return _scripts; }
    const VantrelScripts& scripts() const { return _scripts; }
    // Sky camera (the screens go through VantrelSkyCamera).
    VantrelSkyCam& skyCam() { return _skyCam; }
    // Weather fill-in and the device computer's power.
    VantrelWeatherPower& weatherPower() { return _weatherPower; }
    const VantrelWeatherPower& weatherPower() const { return _weatherPower; }

    // Capture texts and CCD preview events for the screens.
    CaptureTexts& captureTexts() { return _captureTexts; }
    CcdPreviewEvents& ccdPreviewEvents() { return _ccdPreviews; }
    // The capture runs' flags and preview waits as the capture status sees them.
    const CaptureBookkeeping& captureBookkeeping() const { return _capture; }

    // Asks the device to restart its guider service; false unless this client is the master.
    QCoro::Task<bool> restartLinGuider();
    // The imager's live-view frame requests; the guider frames go on.
    void stopAllImageRequests();

    // Sending: queued by priority, or at once by the command's exact name.
    void queueCommand(VantrelCommands command, QByteArray payload = {});
    QCoro::Task<bool> sendCommand(QString name, QByteArray payload);

private:
    void _dispose();

    QPointer<VantrelState> _state;
    ChatRoom& _chatRoom;
    VantrelComponents _components;
    VantrelClientHooks _hooks;
    VantrelConnection _connection;
    VantrelLink _link;
    VantrelLinkWatch _linkWatch;
    VantrelRoleSwitch _roleSwitch;
    VantrelControl _control;
    VantrelAccessFlow _accessFlow;
    VantrelGuiderFrames _guiderFrames;
    VantrelGuider _guider;
    VantrelManualMount _manualMount;
    VantrelCalibration _calibration;
    VantrelCcdSettings _ccdSettings;
    VantrelDslr _dslr;
    VantrelCameras _cameras;
    CaptureBookkeeping _capture;
    CaptureTexts _captureTexts;
    CcdPreviewEvents _ccdPreviews;
    VantrelCcdImaging _ccdImaging;
    VantrelDslrImaging _dslrImaging;
    VantrelCaptureStatus _captureStatus;
    VantrelCaptureRuns _captureRuns;
    VantrelPointing _pointing;
    VantrelSite _site;
    VantrelScripts _scripts;
    VantrelSkyCam _skyCam;
    VantrelWeatherPower _weatherPower;
};
