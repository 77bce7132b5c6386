#pragma once

#include "device/asi_camera_info.h"
#include "device/camera_scan_result.h"
#include "device/imager_type.h"
#include "device/vantrel_component.h"
#include "platform/async.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelCcdSettings;
class VantrelConnection;
class VantrelDslr;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// Finding the imaging camera and bringing the CCD imager into service: the camera scan (CCD or
// DSLR first), the ASI camera list, the choice of the imager, its initialisation by name with the
// live-view exposure and gain that follow, and which imager a device already at work uses.
class VantrelCameras : public VantrelComponent {
public:
    static constexpr int kCcdDetectionWaitMs = 8000;
    static constexpr int kInitializationWaitMs = 20000;
    static constexpr int kActiveImagerWaitMs = 3000;

    struct Parts {
        QObject* lifetime;
        VantrelConnection& connection;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks;
        VantrelCcdSettings& ccdSettings;
        VantrelDslr& dslr;
    };

    // Fills the camera hooks: the scan and the active-imager question for the guider-service
    // restart, the restore of a running capture's camera for the reconnection.
    explicit VantrelCameras(Parts parts);

    // Never fails: what went wrong is in the result's error.
    QCoro::Task<CameraScanResult> scanAndInitializeCameras();
    // True when the device reported at least one ASI camera; a call while one runs joins it.
    QCoro::Task<bool> startCheckingCCDCamera();
    // True when the device initialised the camera and the live-view settings have followed.
    QCoro::Task<bool> initializeASICamera(int id);
    // The device's trimmed answer: "dslr", "ccd", "none" or a camera name; none without one.
    QCoro::Task<std::optional<QString>> getActiveImagerType();

    static std::optional<ASICameraInfo> selectImagerCamera(const QList<ASICameraInfo>& cameras);
    static ImagerType parseCameraTypeFromName(const QString& text);

    // Lost replies answer the pending waits: the CCD result false, the active imager none.
    void reset(VantrelReset reason) override;

private:
    QCoro::Task<CameraScanResult> _detectCcd(CameraScanResult result, int stepDelayMs);
    void _handleGetASICamerasResponse(const QByteArray& payload);
    void _handleInitCCDCameraByNameResponse(const QByteArray& payload);
    QCoro::Task<> _handleGetActiveImagerTypeResponse(QByteArray payload);
    QCoro::Task<> _runInitializationFollowUp(Completion<bool> result);
    void _onCCDCameraInitialized();
    QCoro::Task<> _applyCCDSettingsOnInitialization();
    QCoro::Task<> _restoreCCDFromActiveImagerName(QString name);
    void _applyCCDCameraFromName(const QString& name);
    void _noCameras();
    void _completeCcdResult(bool value);
    // The hooks' forms: the scan's error text, and the answer with none as empty.
    QCoro::Task<std::optional<QString>> _scanError();
    QCoro::Task<QString> _activeImagerText();

    Parts _parts;
    bool _ccdDetecting = false;
    std::optional<Completion<bool>> _ccdResult;
    PendingSlot<QString> _activeImager{PendingPolicy::CompleteOldWithNothing};
};
