#pragma once

#include "device/camera_scan_result.h"
#include "device/location_and_time.h"
#include "device/observer_site.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// What the workspace frame reads of the device state, in its own terms.
struct WorkspaceDeviceView {
    enum class Connection { offline, online };
    Connection connection = Connection::offline;
    QString connectionDisplayName;
    bool cameraPresent = false; // the guide camera, from the hardware status
    bool mountPresent = false;
    QString guideCameraType; // "simulation", "webcamera", "svbony", "zwo_asi"
    QString mountType;       // "simulation", "korvo"
    QString userName;        // as the device knows this client
    bool guiding = false;
    bool capturing = false;
    bool scriptRunning = false;
    QStringList availableDSLRs;
    bool ccdInitialized = false;
    QStringList ccdCameraNames;
    std::optional<QString> currentCCDName;             // the camera of the current id
    QString activeImagerType = QStringLiteral("none"); // lower case: "ccd", "dslr", "none", ...
    QString activeImagerName;
    bool ccdLiveViewActive = false;
    bool dslrLiveViewActive = false;

    bool isDSLRInitialized() const { return !availableDSLRs.isEmpty(); }
};

// What the workspace frame uses of the device client and the account roles, so that its state can
// be driven without them. Operations that fail
// throw std::exception with an English message (a missing client among them).
class WorkspaceServices : public QObject {
    Q_OBJECT
public:
    ~WorkspaceServices() override = default;

    virtual bool isConnected() const = 0;
    virtual bool isMasterClient() const = 0;
    virtual bool isViewerClient() const = 0;
    // The online setup id when the client's host is a relay address.
    virtual std::optional<QString> relaySetup() const = 0;
    virtual WorkspaceDeviceView device() const = 0;
    // "Admin", "Master", "Signed viewer" or "Guest".
    virtual QString roleLabel() const = 0;

    virtual QCoro::Task<std::optional<ObserverSite>> fetchObserverSite() = 0;
    virtual void adoptSiteClock(ObserverSite site) = 0;
    virtual QCoro::Task<bool> sendLocationAndTime(LocationAndTime values) = 0;
    virtual QCoro::Task<CameraScanResult> scanAndInitializeCameras() = 0;
    virtual QCoro::Task<bool> startDslrLiveView() = 0;
    virtual QCoro::Task<bool> startCcdLiveView() = 0;
    virtual QCoro::Task<bool> connect() = 0;
    // The link ended by itself (not a disconnect or a role switch) and is not taken up again yet.
    virtual bool linkLost() const = 0;
    // The telescope of the lost link, as the screens name it.
    virtual QString lostTelescopeName() const = 0;
    // One attempt to take the lost link up again, with the role, cameras, polling and live view
    // it had; true once it is back.
    virtual QCoro::Task<bool> reconnectAfterLoss() = 0;
    // The account whose sign-in the last attempt was refused for good; none otherwise.
    virtual std::optional<QString> signInRefusedAccount() const = 0;

Q_SIGNALS:
    // The device state notified a change.
    void deviceChanged();
};
