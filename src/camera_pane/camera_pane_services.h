#pragma once

#include "camera_pane/pane_imaging_device.h"
#include "models/script_job.h"
#include "models/small_body.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class CameraPaneCapture;
class GotoRoadSwitch;
class ChatRoom;
class ImagerFrameNotifier;
class PointingDevice;
class ScriptDevice;
class VantrelState;

// One report of the tracked target's place as the server gives it: hours, degrees.
struct PanePositionUpdate {
    double ra = 0;
    double dec = 0;
    double alt = 0;
    double az = 0;
};

// The guider pick box in the 640 x 480 frame.
struct GuiderRegion {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const GuiderRegion&, const GuiderRegion&) = default;
};

// What the camera pane uses of the device client, so that the pane runs against a fake. Reads
// answer a neutral value when there is no client; operations throw std::exception with the
// client's own error (its "not initialized" one among them), which the pane catches and logs.
class CameraPaneDevice : public QObject {
    Q_OBJECT
public:
    ~CameraPaneDevice() override = default;

    // The process-wide device state; nullptr when there is no client.
    virtual VantrelState* state() const = 0;
    virtual ChatRoom* chatRoom() const = 0;
    virtual bool isConnected() const = 0;
    // A DSLR time-lapse or sequence that this client started is running.
    virtual bool dslrSequenceRunning() const = 0;

    // An error text, or none once the message is queued.
    virtual std::optional<QString> sendChat(const QString& text) = 0;
    virtual void stopPositionPolling() = 0;
    virtual void setGuiderRegion(std::optional<GuiderRegion> region) = 0;

    // The guider stream's periodic frame requests.
    virtual void manageGuiderImageRequests(bool on) = 0;
    virtual bool guiderFrameRequestsActive() const = 0;
    // The device's answer, or false when refused or not connected.
    virtual QCoro::Task<bool> cancelScript() = 0;
    virtual QCoro::Task<bool> stopGuiding() = 0;
    virtual QCoro::Task<bool> setWatchdogGuide(bool enabled, bool limb, std::optional<double> illuminationAngle) = 0;
    virtual bool sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) = 0;

Q_SIGNALS:
    // The client's position stream: one for each answer to a tracked-object request.
    void positionUpdate(const PanePositionUpdate& update);
};

// The process-wide SSH maintenance connection, as the pane's maintenance panels switch it.
class CameraPaneSsh {
public:
    virtual ~CameraPaneSsh() = default;
    // Starts connecting without waiting; the connection reports its own failures.
    virtual void connect() = 0;
    virtual void disconnect() = 0;
};

struct CameraPaneServices {
    std::shared_ptr<CameraPaneDevice> device;
    std::shared_ptr<CameraPaneSsh> ssh;
    // The GoTo road's view of the device client; without one every GoTo fails as without a client.
    std::shared_ptr<PointingDevice> pointing = {};
    // Captures, intervalometer runs and the exposure watchdog; without one they fail as without a
    // client.
    std::shared_ptr<CameraPaneCapture> capture = {};
    // The saved script job of a name; the pane's script controller answers when none is given.
    std::function<std::optional<ScriptJob>(const QString& name)> scriptJobNamed = {};
    // The displays', joystick's and focus loops' view of the device client; the application's when none.
    std::shared_ptr<PaneImagingDevice> imaging = {};
    // Raised by the main imager display when it has drawn the newest picture; a photo waits on it
    // so that its preview is on screen before the button returns. The pane makes its own when none.
    std::shared_ptr<ImagerFrameNotifier> imagerFrames = {};
    // The script controller's view of the device client; the application's when none.
    std::shared_ptr<ScriptDevice> scripts = {};
    // Where the sky browser's GoTos come from: the pane's GoTo road is attached to it while the
    // pane is shown. None: the pane takes no GoTo from outside.
    std::shared_ptr<GotoRoadSwitch> gotoRoads = {};
};

// The application's: the process-wide device client and SSH manager.
CameraPaneServices appCameraPaneServices();
