/*
 * Keeps the latest known state of the device in one QObject and tells its readers which part of it
 * changed. The values sit together in a private Fields struct; getters hand them out by value, and
 * the update, set and clear methods take new ones in. Each change is described by a
 * VantrelConcerns bit mask, and onConcerns() turns the broadcast into calls for the receivers
 * whose mask overlaps it. A preview timer and a disposed flag stand outside Fields, since they
 * belong to the object's own running and not to what a display reads.
 */
#pragma once

#include "device/access_result.h"
#include "device/asi_camera_info.h"
#include "device/capture_mode.h"
#include "device/client_role.h"
#include "device/connection_kind.h"
#include "device/grayscale_image_provider.h"
#include "device/guide_star_state.h"
#include "device/imager_type.h"
#include "device/pi_users.h"
#include "models/gray_region.h"
#include "platform/date_time.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <type_traits>

// The class holds no more than a pointer to the timer, so a forward declaration is enough and code
// that includes this header does not depend on the timer's own header.
class Timer;

// Which picture the imager display shows.
enum class ImageMode { liveView, preview, none };

// The concerns of the device state, so that a display re-reads only its own on a change.
enum class VantrelConcern : unsigned {
    // Each concern is a single bit, so that one change can carry several of them in one mask. Two
    // concerns that shared a bit would wake each other's displays.
    connection = 1u << 0,      // the link, its kind and the role
    usersAndControl = 1u << 1, // who is on, who controls, the control requests
    hardware = 1u << 2,        // what is attached and its parameters
    guiding = 1u << 3,         // guiding, its settings, calibrations, drift and watchdogs
    guiderFrame = 1u << 4,     // the guider's picture
    capture = 1u << 5,         // captures and the imagers' sessions and settings
    imagerFrame = 1u << 6,     // the imagers' live view and preview pictures
    display = 1u << 7,         // which picture shows, previews, live-view levels
    mount = 1u << 8,           // the mount's status, place and parameters
    computer = 1u << 9,        // the device computer's load and temperature
    plateSolve = 1u << 10,
    script = 1u << 11,
    // The highest bit in use. Bits 0 to 12 together make 0x1fff, the number written out in
    // kEveryVantrelConcern. A concern added as 1u << 13 needs that constant raised to 0x3fff as
    // well, or a notification meant for everything would pass its displays by.
    weather = 1u << 12,
};
using VantrelConcerns = QFlags<VantrelConcern>;
// A scoped enum has no | of its own, so joining two plain concerns would not compile without this.
// With it, connection | mount becomes a VantrelConcerns of 0x001 | 0x100 = 0x101.
Q_DECLARE_OPERATORS_FOR_FLAGS(VantrelConcerns)
inline constexpr VantrelConcerns kEveryVantrelConcern = VantrelConcerns::fromInt(0x1fff);

// One drift reply: "ra_pixels", "dec_pixels", "ra_ms", "dec_ms" and "timestamp" (ms since epoch).
using DriftRecord = QMap<QString, qint64>;

// The in-memory model of everything the device has reported, and of the few display states that
// belong with it. Every change is told twice: concernsChanged() with the concerns it touched, which
// every display follows for its own (onConcerns), and changed() for the few that truly need
// everything (the device tests list them; a guider frame must not rebuild a chat).
// Listeners run synchronously, in connection order. Every update
// stores its values and then notifies once, except where a comment says "on change" or gives
// another rule. Collections are taken over without copying and handed out as copies (implicitly
// shared, so the state's own never changes under a reader). Never persisted.
class VantrelState : public QObject {
    Q_OBJECT
public:
    static constexpr int kDriftCapacity = 100;
    static constexpr int kAutoPreviewMs = 3000;
    static constexpr int kAutoPreviewRenotifyMs = 300;
    static constexpr int kPreviewSuppressedMs = 500;

    explicit VantrelState(QObject* parent = nullptr);
    ~VantrelState() override;

    // Fields.
    bool serverConnected() const { return _f.serverConnected; }
    ConnectionKind connectionType() const { return _f.connectionType; }
    QString apSsid() const { return _f.apSsid; }
    QString connectionName() const { return _f.connectionName; }
    QString connectionAddress() const { return _f.connectionAddress; }
    bool masterClient() const { return _f.masterClient; }
    ClientRole clientRole() const { return _f.clientRole; }
    // Starts empty, which keeps "no answer stored" apart from the real values of the enum. Check
    // that it holds a value before reading it.
    std::optional<AccessResult> accessResult() const { return _f.accessResult; }
    QString userName() const { return _f.userName; }
    QString masterName() const { return _f.masterName; }
    PiUsers users() const { return _f.users; }
    QStringList controlRequestList() const { return _f.controlRequestList; }
    bool controlRequestsUnseen() const { return _f.controlRequestsUnseen; }
    std::optional<QString> controlAskTarget() const { return _f.controlAskTarget; }
    QMap<QString, bool> hardwarePresence() const { return _f.hardwarePresence; }
    QString currentCameraType() const { return _f.currentCameraType; }
    QString currentMountType() const { return _f.currentMountType; }
    qint64 mountStatus() const { return _f.mountStatus; }
    // Right ascension is kept in hours and declination in degrees, so the two cannot be mixed in
    // one formula as they stand. One hour is 15 degrees: 6.5 hours are 97.5 degrees.
    double mountRaHours() const { return _f.mountRaHours; }
    double mountDecDegrees() const { return _f.mountDecDegrees; }
    double mountBatteryPercent() const { return _f.mountBatteryPercent; }
    double mountTemperatureC() const { return _f.mountTemperatureC; }
    // Battery and temperature are plain doubles that start at 0, so a 0 there does not by itself
    // tell a reading from the starting value. This flag starts false and is what sets the two
    // cases apart.
    bool mountTelemetryValid() const { return _f.mountTelemetryValid; }
    std::optional<QString> mountFirmwareVersion() const { return _f.mountFirmwareVersion; }
    std::optional<DateTime> mountStatusTime() const { return _f.mountStatusTime; }
    QMap<qint64, qint64> mountParameterMap() const { return _f.mountParameterMap; }
    // The readings of the device computer are optionals that start empty, so a missing reading is
    // not mistaken for a load of 0 percent or a temperature of 0 degrees. A display needs a form
    // for the empty case.
    std::optional<double> piCpuPercent() const { return _f.piCpuPercent; }
    std::optional<double> piTemperatureC() const { return _f.piTemperatureC; }
    std::optional<qint64> piRamUsed() const { return _f.piRamUsed; }
    std::optional<qint64> piRamTotal() const { return _f.piRamTotal; }
    std::optional<double> piSupplyVolts() const { return _f.piSupplyVolts; }
    std::optional<qint64> piThrottleFlags() const { return _f.piThrottleFlags; }
    std::optional<qint64> piNetworkRxRate() const { return _f.piNetworkRxRate; }
    std::optional<qint64> piNetworkTxRate() const { return _f.piNetworkTxRate; }
    std::optional<DateTime> piStatusTime() const { return _f.piStatusTime; }
    bool weatherValid() const { return _f.weatherValid; }
    std::optional<double> weatherTemperatureC() const { return _f.weatherTemperatureC; }
    std::optional<double> weatherHumidityPercent() const { return _f.weatherHumidityPercent; }
    std::optional<double> weatherWind() const { return _f.weatherWind; }
    std::optional<double> weatherGust() const { return _f.weatherGust; }
    std::optional<double> weatherCloudLow() const { return _f.weatherCloudLow; }
    std::optional<double> weatherCloudMid() const { return _f.weatherCloudMid; }
    std::optional<double> weatherCloudHigh() const { return _f.weatherCloudHigh; }
    std::optional<double> weatherPrecipitationMm() const { return _f.weatherPrecipitationMm; }
    std::optional<DateTime> weatherTime() const { return _f.weatherTime; }
    bool captureActive() const { return _f.captureActive; }
    bool quickPhotoActive() const { return _f.quickPhotoActive; }
    bool quickVideoActive() const { return _f.quickVideoActive; }
    QString captureTimeElapsed() const { return _f.captureTimeElapsed; }
    qint64 captureShutterSeconds() const { return _f.captureShutterSeconds; }
    qint64 captureFrameCount() const { return _f.captureFrameCount; }
    qint64 captureIntervalSeconds() const { return _f.captureIntervalSeconds; }
    CaptureCamera captureCameraType() const { return _f.captureCameraType; }
    CaptureMode captureMode() const { return _f.captureMode; }
    ImagerType activeImagerType() const { return _f.activeImagerType; }
    QString activeImagerName() const { return _f.activeImagerName; }
    bool exposureWatchdogActive() const { return _f.exposureWatchdogActive; }
    qint64 watchdogLitMean() const { return _f.watchdogLitMean; }
    qint64 watchdogExposureUs() const { return _f.watchdogExposureUs; }
    QString watchdogMode() const { return _f.watchdogMode; }
    double watchdogMatchX() const { return _f.watchdogMatchX; }
    double watchdogMatchY() const { return _f.watchdogMatchY; }
    double watchdogRadiusFrac() const { return _f.watchdogRadiusFrac; }
    int programmedProfile() const { return _f.programmedProfile; }
    bool watchdogGuideEnabled() const { return _f.watchdogGuideEnabled; }
    bool watchdogLimb() const { return _f.watchdogLimb; }
    double moonIlluminationAngle() const { return _f.moonIlluminationAngle; }
    ImageMode imageMode() const { return _f.imageMode; }
    std::optional<QByteArray> guiderFrame() const { return _f.guiderFrame; }
    // Width and height start at 320 by 240 although no frame is stored at that point, so a size
    // greater than zero does not prove that there is a picture. Ask guiderFrame() for that.
    qint64 guiderFrameWidth() const { return _f.guiderFrameWidth; }
    qint64 guiderFrameHeight() const { return _f.guiderFrameHeight; }
    // Null until a provider is stored. The shared pointer keeps a picture alive for a reader that
    // is still drawing it when the state moves on to a newer one, and const stops that reader from
    // altering what others see.
    std::shared_ptr<const GrayscaleImageProvider> guiderImageProvider() const { return _f.guiderImageProvider; }
    QString imageSource() const { return _f.imageSource; }
    std::optional<GrayRegion> guiderDetail() const { return _f.guiderDetail; }
    std::shared_ptr<const GrayscaleImageProvider> guiderDetailProvider() const { return _f.guiderDetailProvider; }
    QMap<QString, qint64> currentCameraParams() const { return _f.currentCameraParams; }
    QMap<QString, qint64> cameraMaxValues() const { return _f.cameraMaxValues; }
    QMap<QString, qint64> scopeParams() const { return _f.scopeParams; }
    QMap<QString, qint64> guiderSettings() const { return _f.guiderSettings; }
    bool plateSolveInProgress() const { return _f.plateSolveInProgress; }
    // Starts at -1, so a 0 read here was stored after construction and is not the starting value.
    qint64 plateSolveCode() const { return _f.plateSolveCode; }
    bool plateSolveSynced() const { return _f.plateSolveSynced; }
    double plateSolveRaHours() const { return _f.plateSolveRaHours; }
    double plateSolveDecDegrees() const { return _f.plateSolveDecDegrees; }
    double plateSolveRotation() const { return _f.plateSolveRotation; }
    double plateSolveMountFov() const { return _f.plateSolveMountFov; }
    double plateSolveFov() const { return _f.plateSolveFov; }
    // A plain double that starts at 0, unlike the optional taken by updatePlateSolveResult().
    // Turned into a date unchecked, that 0 would show as 1 January 1970.
    double plateSolveCaptureUnixSec() const { return _f.plateSolveCaptureUnixSec; }
    QString plateSolveMessage() const { return _f.plateSolveMessage; }
    qint64 squareX() const { return _f.squareX; }
    qint64 squareY() const { return _f.squareY; }
    qint64 squareSize() const { return _f.squareSize; }
    // The overlay coordinates start at 0, which is also a possible pixel position. The numbers
    // alone therefore cannot show whether an overlay was stored, and this flag has to be read with
    // them.
    bool guideOverlayValid() const { return _f.guideOverlayValid; }
    qint64 overlayOriginX() const { return _f.overlayOriginX; }
    qint64 overlayOriginY() const { return _f.overlayOriginY; }
    qint64 raAxisX() const { return _f.raAxisX; }
    qint64 raAxisY() const { return _f.raAxisY; }
    qint64 decAxisX() const { return _f.decAxisX; }
    qint64 decAxisY() const { return _f.decAxisY; }
    qint64 overlayFlags() const { return _f.overlayFlags; }
    qint64 reticleCalibrationStatus() const { return _f.reticleCalibrationStatus; }
    bool decSwapped() const { return _f.decSwapped; }
    bool raSwapped() const { return _f.raSwapped; }
    bool autoBacklash() const { return _f.autoBacklash; }
    qint64 backlashStatus() const { return _f.backlashStatus; }
    // Not the same flag as guiderActive(), despite the near-identical name. They are two fields
    // with an updater each, updateGuidingStatus() and updateGuiderActiveStatus().
    bool guidingActive() const { return _f.guidingActive; }
    bool guiderActive() const { return _f.guiderActive; }
    GuideStarState guideStarState() const { return _f.guideStarState; }
    QList<DriftRecord> driftData() const { return _f.driftData; }
    bool scriptRunning() const { return _f.scriptRunning; }
    qint64 scriptPhase() const { return _f.scriptPhase; }
    QString scriptOwner() const { return _f.scriptOwner; }
    QString scriptTarget() const { return _f.scriptTarget; }
    qint64 scriptWaitSeconds() const { return _f.scriptWaitSeconds; }
    qint64 scriptStepCounter() const { return _f.scriptStepCounter; }
    QStringList availableDSLRs() const { return _f.availableDSLRs; }
    QVariantMap dslrSettings() const { return _f.dslrSettings; }
    QVariantMap dslrOptions() const { return _f.dslrOptions; }
    QString pictureStyle() const { return _f.pictureStyle; }
    // Tells that the live view is on, not that a picture has come. The frame is a separate
    // optional that may still be empty, so a display has to check dslrLiveViewFrame() too.
    bool dslrLiveViewActive() const { return _f.dslrLiveViewActive; }
    std::optional<QByteArray> dslrLiveViewFrame() const { return _f.dslrLiveViewFrame; }
    std::optional<QByteArray> dslrPreviewImage() const { return _f.dslrPreviewImage; }
    std::optional<QByteArray> lastDSLRPreview() const { return _f.lastDSLRPreview; }
    QList<ASICameraInfo> ccdCameras() const { return _f.ccdCameras; }
    std::optional<qint64> currentCCDId() const { return _f.currentCCDId; }
    bool ccdInitialized() const { return _f.ccdInitialized; }
    bool ccdLiveViewActive() const { return _f.ccdLiveViewActive; }
    std::optional<QByteArray> ccdLiveViewFrame() const { return _f.ccdLiveViewFrame; }
    std::optional<QByteArray> ccdPreviewImage() const { return _f.ccdPreviewImage; }
    std::optional<QByteArray> lastCCDPreview() const { return _f.lastCCDPreview; }
    QMap<QString, qint64> ccdCameraParams() const { return _f.ccdCameraParams; }
    double liveViewBlackPoint() const { return _f.liveViewBlackPoint; }
    double liveViewWhitePoint() const { return _f.liveViewWhitePoint; }
    double liveViewLevel() const { return _f.liveViewLevel; }
    bool manualPreviewArmed() const { return _f.manualPreviewArmed; }
    bool manualPreviewActive() const { return _f.manualPreviewActive; }
    bool autoPreviewShowing() const { return _f.autoPreviewShowing; }
    bool previewSuppressed() const { return _f.previewSuppressed; }

    // Connection and role.
    void updateServerConnection(bool connected);
    void updateCurrentAPConnection(const QString& ssid, const QString& address);
    void updateLocalNetworkConnection(const QString& name, const QString& address);
    void updateVPSConnection(const QString& name, const QString& address);
    void clearCurrentAPConnection();
    // Offline is not a connection to restore: nothing happens.
    void restoreConnection(ConnectionKind kind, const QString& name, const QString& address);
    void updateMasterClientStatus(bool isMaster);
    // The master's name comes before the user's own. Both are strings, so swapped arguments
    // compile and would show the wrong person in control.
    void updateAccessInfo(const QString& masterName, const QString& userName, AccessResult result, ClientRole role);

    // Users and control requests. The requests are pruned to the connected users at each users
    // list, and no more than kMaxControlRequests wait: past them the oldest is dropped.
    static constexpr int kMaxControlRequests = 32;
    // The list is taken by value, as in the other updaters for collections. A caller that is done
    // with its own can std::move it in; one that passes a named variable keeps it unchanged.
    void updateUsers(PiUsers users);
    void addControlRequest(const QString& name);
    void dismissControlRequest(const QString& name);
    // An empty optional means that there is no target. An optional that holds an empty string is a
    // different value: it counts as a target that is present.
    void updateControlAsk(const std::optional<QString>& name); // on change
    void markControlRequestsSeen();

    // Hardware, guide camera and guiding.
    void updateHwStatus(QMap<QString, bool> presence);
    void updateCurrentHardwareTypes(const QString& cameraType, const QString& mountType);
    void updateCurrentCameraParams(QMap<QString, qint64> params);
    void updateCameraMaxValues(QMap<QString, qint64> values);
    void updateScopeParams(QMap<QString, qint64> params);
    void updateGuiderSettings(QMap<QString, qint64> settings);
    void updateGuidingStatus(bool on);
    void updateGuiderActiveStatus(bool on);
    void updateGuideStarState(GuideStarState star);
    // The order is both pixel drifts first, then both durations in milliseconds. All four are
    // qint64, so the compiler does not notice a swapped pair. The fifth entry of a DriftRecord,
    // its timestamp, is not a parameter, so a caller cannot supply one.
    void updateDriftData(qint64 raPixels, qint64 decPixels, qint64 raMs, qint64 decMs);
    void clearDriftPoints();
    // Size and position have an updater each, and each call notifies. Changing both this way lets
    // listeners see the new size with the old position in between; updateGuideOverlay() takes both
    // in one call.
    void updateSquareSize(qint64 size);
    void updateSquarePosition(qint64 x, qint64 y);
    // Nothing happens when a complete overlay with the same ten values is already stored.
    void updateGuideOverlay(qint64 x, qint64 y, qint64 size, qint64 originX, qint64 originY, qint64 raAxisX,
                            qint64 raAxisY, qint64 decAxisX, qint64 decAxisY, qint64 flags);

    // Guider picture.
    void updateImageData(QByteArray bytes, qint64 width, qint64 height);
    void updateImageProvider(std::shared_ptr<const GrayscaleImageProvider> provider);
    void updateGuiderDetail(std::optional<GrayRegion> region);

    // Calibrations and watchdogs.
    void updateReticleCalibrationStatus(qint64 status, bool decSwapped);
    void updateDarkCalibrationStatus(qint64 status);
    // The state has a single decSwapped field, yet updateReticleCalibrationStatus() takes a value
    // of that name as well. Whoever changes the handling of one has to look at the other.
    void updateRADecSwapStatus(bool raSwapped, bool decSwapped);
    void updateBacklashStatus(qint64 status);
    void updateAutoBacklash(bool enabled);
    // The parameters after active default to empty, which differs from a 0 or an empty text. They
    // go by position, so earlier ones must be filled with {} to reach a later one: (true, {}, {},
    // {}, 0.5, 0.5) gives the match point and leaves light mean, exposure, mode and radius
    // unstated.
    void updateExposureWatchdog(bool active, std::optional<qint64> litMean = {}, std::optional<qint64> exposureUs = {},
                                std::optional<QString> mode = {}, std::optional<double> matchX = {},
                                std::optional<double> matchY = {}, std::optional<double> radiusFrac = {});
    // An optional<bool> has three states: empty, false and true. Testing it with a bare if asks
    // whether a value was given and not what it is, so a given false would count as yes.
    void updateWatchdogGuide(std::optional<bool> enabled = {}, std::optional<bool> limb = {},
                             std::optional<double> illuminationAngle = {});
    void updateProgrammedSettings(int profile);

    // Mount, device computer, plate solve, script, weather.
    void updateMountStatus(double raHours, double decDegrees, std::optional<qint64> status = {},
                           std::optional<double> battery = {}, std::optional<double> temperature = {},
                           std::optional<bool> telemetryValid = {}, std::optional<QString> firmwareVersion = {});
    // There are no defaults, so a caller has to state all eight readings and pass an empty
    // optional for one it lacks. Total memory comes before used memory here, the reverse of the
    // getters, and both have the same type, so a swap compiles.
    void updatePiStatus(std::optional<double> supplyVolts, std::optional<qint64> rxRate, std::optional<qint64> txRate,
                        std::optional<qint64> ramTotal, std::optional<qint64> ramUsed,
                        std::optional<double> temperatureC, std::optional<double> cpuPercent,
                        std::optional<qint64> throttleFlags);
    // Id and value have the same type. Swapped, they would file the parameter under its own value
    // as the key, without a compile error.
    void updateMountParameter(qint64 id, qint64 value);
    // Takes no argument, so a caller can raise the flag with it but not lower it.
    // updatePlateSolveResult() and clearPlateSolveResult() are the calls that follow a solve.
    void setPlateSolveInProgress(); // on change
    void updatePlateSolveResult(const QString& message, qint64 code, bool synced, double raHours, double decDegrees,
                                double rotation, double mountFov, double fov,
                                std::optional<double> captureUnixSec = {});
    void clearPlateSolveResult();
    // Nothing happens when all six equal the stored ones.
    void updateScriptState(bool running, qint64 stepCounter, const QString& owner, qint64 waitSeconds, qint64 phase,
                           const QString& target);
    // Precipitation is the one reading that may be absent; the seven plain doubles after it must
    // be given. Since those seven share a type, their order is the caller's responsibility:
    // temperature, humidity, wind, gust, then low, middle and high cloud.
    void updateWeather(const DateTime& time, std::optional<double> precipitation, double temperature, double humidity,
                       double wind, double gust, double cloudLow, double cloudMid, double cloudHigh);
    // Notifies only when there was weather to clear.
    void clearWeather();

    // Capture and imager.
    void updateCaptureActive(bool active, std::optional<CaptureCamera> cameraType = {}, std::optional<CaptureMode> mode = {});
    // The device refused a run this client started, or its camera failed it: said before the run's
    // end is stored, so that a listener tells a refused run from one that ended.
    void reportCaptureStartRefused(const QString& reason) { Q_EMIT captureStartRefused(reason); }
    // The three numbers come as count, interval, shutter, while the getters list shutter, count,
    // interval. All are qint64, so a call written in the getters' order compiles and mixes them
    // up: 30 frames would be read as an interval of 30 seconds.
    void updateCaptureStatus(qint64 frameCount, qint64 intervalSeconds, qint64 shutterSeconds, const QString& elapsed,
                             std::optional<CaptureMode> mode = {});
    void setQuickPhotoActive(bool on); // on change
    void setQuickVideoActive(bool on); // on change
    void updateActiveImagerType(ImagerType type, const QString& name);
    void updateAvailableDSLRs(QStringList list);
    void updateDSLRInitialization();
    void updateDSLROptions(QVariantMap options);
    void updateDSLRSettings(const QVariantMap& settings);
    // An empty optional and an optional that holds an invalid QVariant are two different inputs.
    // Wrap a setting only when it is meant to count as given; otherwise pass {}.
    void updateCurrentSettings(std::optional<QVariant> aperture = {}, std::optional<QVariant> iso = {},
                               std::optional<QString> pictureStyle = {}, std::optional<QVariant> shutterSpeed = {});
    void updateDSLRLiveViewState(bool on);
    void updateCCDLiveViewState(bool on);
    void updatedslrLiveView(QByteArray jpeg);
    void updateccdLiveView(QByteArray jpeg);
    void clearccdLiveView();
    // To set force without having a file name, pass {} in its place: (jpeg, {}, true).
    void updateDSLRPreviewImage(QByteArray jpeg, const QString& fileName = {}, bool force = false);
    void updateCCDPreviewImage(QByteArray jpeg);
    void cleardslrPreviewImage();
    void clearCCDPreviewImage();
    void clearDslrSession();
    void updateCCDCameras(QList<ASICameraInfo> cameras);
    // An empty optional stands for no selected camera. That leaves 0 free as an ordinary id, so
    // test for a value and do not compare with 0.
    void setCurrentCCDId(std::optional<qint64> id);
    void updateCCDInitialization(bool on);
    void updateCCDCameraParams(QMap<QString, qint64> params);
    void clearCCDCameras();
    void clearCcdSession();

    // Display.
    void setImageMode(ImageMode mode); // on change
    void startAutoPreview();
    void checkForAutoPreview();
    void keepCapturePreview();
    void armManualPreview();
    // Of the arm, activate and deactivate calls this is the one that returns a result, so look at
    // it before treating the preview as active. Armed and active are separate fields, and being
    // armed does not mean that a preview is showing.
    bool activateManualPreview();
    void deactivateManualPreview();
    // The order is black, level, white, while the getters go black, white, level. Swapping the
    // last two compiles, and goes unnoticed with the starting values 0, 1 and 1 because level and
    // white are equal there.
    void setLiveViewLevels(double black, double level, double white);
    void resetLiveViewLevels();

    // Getters.
    QString getConnectionDisplayName() const;
    // A second name for hardwarePresence(). mountParameters() and controlRequests() likewise
    // repeat mountParameterMap() and controlRequestList(). Each pair reads one field, so the two
    // names cannot disagree.
    QMap<QString, bool> hwStatus() const { return _f.hardwarePresence; }
    QMap<qint64, qint64> mountParameters() const { return _f.mountParameterMap; }
    QStringList controlRequests() const { return _f.controlRequestList; }
    // Both halves are needed because the unseen mark is stored apart from the list. If the last
    // request goes away while the mark is still set, controlRequestsUnseen() returns true but this
    // returns false, so a badge does not point at an empty list.
    bool hasUnseenControlRequests() const { return _f.controlRequestsUnseen && !_f.controlRequestList.isEmpty(); }
    // Worked out from the camera list and not from a flag of its own: one listed camera is enough,
    // and an empty list means no. The CCD side has a ccdInitialized flag instead, so there cameras
    // can be listed while none is initialized.
    bool isDSLRInitialized() const { return !_f.availableDSLRs.isEmpty(); }
    // The selected id and the camera list are set by separate methods, so there may be no id, or
    // one that matches no listed camera. The result is an optional for that reason and must be
    // checked.
    std::optional<ASICameraInfo> currentCCDInfo() const;
    bool hasAnyPreview() const;
    bool hasLiveViewLevelsAdjustment() const;
    bool isAutoPreviewTimerActive() const;

    // Lifecycle.
    // Tells the listeners to read the state again (a setting they mirror went to the device).
    void notifyChanged(VantrelConcerns which = kEveryVantrelConcern) { notify(which); }
    void resetForLinGuiderRestart();
    // Cancels the timers and ends notification; nothing is called afterwards.
    void dispose();

    // Runs run (a callable, or a member function of receiver) after each change that touches one
    // of the concerns; the connection ends with receiver.
    template <typename Receiver, typename Run>
    QMetaObject::Connection onConcerns(VantrelConcerns concerns, Receiver* receiver, Run run) {
        // Passing receiver as the context object makes Qt drop the connection when receiver is
        // destroyed, so the raw pointer captured below is not used after that. Each call adds a
        // further connection: registering the same receiver and run twice runs it twice per
        // change. Keep the returned handle to disconnect sooner.
        return connect(this, &VantrelState::concernsChanged, receiver,
                       [concerns, receiver, run](VantrelConcerns which) {
                           // One common bit is enough. For a receiver of guiding | mount (0x108),
                           // a change of mount | computer (0x300) leaves 0x100 and goes on, while
                           // computer alone (0x200) leaves 0 and stops here. However many bits
                           // match, run is called once per signal.
                           if (!(which & concerns)) return;
                           // The choice has to be made at compile time: receiver->*run does not
                           // compile for a lambda, nor run() for a member function pointer, and if
                           // constexpr discards the branch that does not fit. A member function
                           // given here must be callable without arguments.
                           if constexpr (std::is_member_function_pointer_v<Run>) {
                               (receiver->*run)();
                           } else {
                               (void)receiver;  // only a member function needs it
                               // The enclosing lambda is not mutable, so its copy of run is const.
                               // A callable that modifies its own captures will not compile here;
                               // keep such state in the receiver.
                               run();
                           }
                       });
    }

Q_SIGNALS:
    void changed();
    // If a listener updates the state from its slot, a second emission runs to its end before the
    // first reaches the remaining listeners. Those hear the later mask first and already find the
    // newer values at both calls, so a slot should read the state afresh and not infer an order
    // from the masks.
    void concernsChanged(VantrelConcerns which);
    // Emitted directly by reportCaptureStartRefused(), with no concern and no stored value.
    // Receivers registered through onConcerns() do not hear it, and one that connects late cannot
    // read the reason back from the state.
    void captureStartRefused(const QString& reason);

private:
    // Both keys exist from the start with the value false. To learn whether hardware is attached,
    // read the value: contains() is true for a missing camera too.
    static QMap<QString, bool> offlineHardwarePresence() { return {{"camera", false}, {"mount", false}}; }
    static QMap<QString, qint64> offlineCameraParams() { return {{"exposure", 0}, {"gain", 0}}; }
    // The keys are spelled in different styles and QMap compares case. Looking up "maxExpo" would
    // find nothing and value() would return 0, the same as the starting value, so the slip would
    // be hard to notice.
    static QMap<QString, qint64> offlineCameraMaxValues() { return {{"maxexpo", 0}, {"maxGain", 0}}; }
    static QMap<QString, qint64> offlineScopeParams() { return {{"aperture", 0}, {"focal", 0}}; }
    // Has the same two keys as offlineCameraParams() but starts at 60000 and 20 instead of zeros,
    // so the two maps cannot stand in for each other.
    static QMap<QString, qint64> offlineCcdCameraParams() { return {{"exposure", 60000}, {"gain", 20}}; }

    // A default-constructed Fields is the complete starting state: the initializers set the values
    // and the two shared pointers begin as null. Give a new number or flag an initializer too, or
    // it would be read before it has a value.
    struct Fields {
        bool serverConnected{false};
        ConnectionKind connectionType{ConnectionKind::offline};
        QString apSsid{QStringLiteral("")};
        QString connectionName{QStringLiteral("")};
        QString connectionAddress{QStringLiteral("")};
        bool masterClient{false};
        ClientRole clientRole{ClientRole::viewer};
        std::optional<AccessResult> accessResult{};
        QString userName{QStringLiteral("")};
        QString masterName{QStringLiteral("")};
        PiUsers users{};
        QStringList controlRequestList{};
        bool controlRequestsUnseen{false};
        std::optional<QString> controlAskTarget{};
        QMap<QString, bool> hardwarePresence{offlineHardwarePresence()};
        // The camera and mount types name something before any hardware has been reported. A type
        // is therefore no sign that a device is attached; hardwarePresence is the field for that.
        QString currentCameraType{QStringLiteral("simulation")};
        QString currentMountType{QStringLiteral("simulation")};
        qint64 mountStatus{0};
        double mountRaHours{0};
        double mountDecDegrees{0};
        double mountBatteryPercent{0};
        double mountTemperatureC{0};
        bool mountTelemetryValid{false};
        std::optional<QString> mountFirmwareVersion{};
        std::optional<DateTime> mountStatusTime{};
        QMap<qint64, qint64> mountParameterMap{};
        std::optional<double> piCpuPercent{};
        std::optional<double> piTemperatureC{};
        std::optional<qint64> piRamUsed{};
        std::optional<qint64> piRamTotal{};
        std::optional<double> piSupplyVolts{};
        std::optional<qint64> piThrottleFlags{};
        std::optional<qint64> piNetworkRxRate{};
        std::optional<qint64> piNetworkTxRate{};
        std::optional<DateTime> piStatusTime{};
        bool weatherValid{false};
        std::optional<double> weatherTemperatureC{};
        std::optional<double> weatherHumidityPercent{};
        std::optional<double> weatherWind{};
        std::optional<double> weatherGust{};
        std::optional<double> weatherCloudLow{};
        std::optional<double> weatherCloudMid{};
        std::optional<double> weatherCloudHigh{};
        std::optional<double> weatherPrecipitationMm{};
        std::optional<DateTime> weatherTime{};
        bool captureActive{false};
        bool quickPhotoActive{false};
        bool quickVideoActive{false};
        // Kept as ready text, so a display can show it before the first status arrives. It is not
        // a number to calculate with.
        QString captureTimeElapsed{QStringLiteral("00:00:00")};
        qint64 captureShutterSeconds{0};
        qint64 captureFrameCount{0};
        qint64 captureIntervalSeconds{0};
        CaptureCamera captureCameraType{CaptureCamera::none};
        CaptureMode captureMode{CaptureMode::none};
        ImagerType activeImagerType{ImagerType::none};
        QString activeImagerName{QStringLiteral("")};
        bool exposureWatchdogActive{false};
        qint64 watchdogLitMean{0};
        qint64 watchdogExposureUs{0};
        QString watchdogMode{QStringLiteral("frame")};
        double watchdogMatchX{0.5};
        double watchdogMatchY{0.5};
        double watchdogRadiusFrac{0.25};
        int programmedProfile{0};
        bool watchdogGuideEnabled{false};
        bool watchdogLimb{false};
        double moonIlluminationAngle{0};
        ImageMode imageMode{ImageMode::none};
        std::optional<QByteArray> guiderFrame{};
        qint64 guiderFrameWidth{320};
        qint64 guiderFrameHeight{240};
        std::shared_ptr<const GrayscaleImageProvider> guiderImageProvider;
        // The starting value is the word "none" and not an empty string, so isEmpty() does not
        // tell whether there is a source.
        QString imageSource{QStringLiteral("none")};
        std::optional<GrayRegion> guiderDetail{};
        std::shared_ptr<const GrayscaleImageProvider> guiderDetailProvider;
        QMap<QString, qint64> currentCameraParams{offlineCameraParams()};
        QMap<QString, qint64> cameraMaxValues{offlineCameraMaxValues()};
        QMap<QString, qint64> scopeParams{offlineScopeParams()};
        QMap<QString, qint64> guiderSettings{};
        bool plateSolveInProgress{false};
        qint64 plateSolveCode{-1};
        bool plateSolveSynced{false};
        double plateSolveRaHours{0};
        double plateSolveDecDegrees{0};
        double plateSolveRotation{0};
        double plateSolveMountFov{0};
        double plateSolveFov{0};
        double plateSolveCaptureUnixSec{0};
        QString plateSolveMessage{QStringLiteral("")};
        // The square starts at the middle of the starting frame size: 320 / 2 = 160 and 240 / 2 =
        // 120. If the default frame size changes, these two must change with it to stay in the
        // middle.
        qint64 squareX{160};
        qint64 squareY{120};
        qint64 squareSize{32};
        bool guideOverlayValid{false};
        qint64 overlayOriginX{0};
        qint64 overlayOriginY{0};
        qint64 raAxisX{0};
        qint64 raAxisY{0};
        qint64 decAxisX{0};
        qint64 decAxisY{0};
        qint64 overlayFlags{0};
        qint64 reticleCalibrationStatus{0};
        bool decSwapped{false};
        bool raSwapped{false};
        // The one flag in this struct that starts true. Code that puts the fields back by hand and
        // sets every flag to false would change this default.
        bool autoBacklash{true};
        qint64 backlashStatus{0};
        bool guidingActive{false};
        bool guiderActive{false};
        GuideStarState guideStarState{GuideStarState::none};
        QList<DriftRecord> driftData{};
        bool scriptRunning{false};
        qint64 scriptPhase{0};
        QString scriptOwner{QStringLiteral("")};
        QString scriptTarget{QStringLiteral("")};
        qint64 scriptWaitSeconds{0};
        qint64 scriptStepCounter{0};
        QStringList availableDSLRs{};
        QVariantMap dslrSettings{};
        QVariantMap dslrOptions{};
        QString pictureStyle{QStringLiteral("Auto")};
        bool dslrLiveViewActive{false};
        std::optional<QByteArray> dslrLiveViewFrame{};
        std::optional<QByteArray> dslrPreviewImage{};
        std::optional<QByteArray> lastDSLRPreview{};
        QList<ASICameraInfo> ccdCameras{};
        std::optional<qint64> currentCCDId{};
        bool ccdInitialized{false};
        bool ccdLiveViewActive{false};
        std::optional<QByteArray> ccdLiveViewFrame{};
        std::optional<QByteArray> ccdPreviewImage{};
        std::optional<QByteArray> lastCCDPreview{};
        QMap<QString, qint64> ccdCameraParams{offlineCcdCameraParams()};
        double liveViewBlackPoint{0};
        double liveViewWhitePoint{1};
        double liveViewLevel{1};
        bool manualPreviewArmed{false};
        bool manualPreviewActive{false};
        bool autoPreviewShowing{false};
        bool previewSuppressed{false};
    };

    // Listeners read the state from inside this call, so store the new values before it. A value
    // stored afterwards would stay unseen until the next change of its concern.
    void notify(VantrelConcerns which);
    // Asks for the kind and all three strings together, so each caller has to say what becomes of
    // every one. Moving from an access point to another network cannot then leave the old SSID
    // behind by omission.
    void setConnection(ConnectionKind kind, const QString& ssid, const QString& name, const QString& address);
    void holdArrivedPreview();
    void endAutoPreview();

    Fields _f;
    // Has no initializer here, unlike _disposed, so a constructor must set it before
    // isAutoPreviewTimerActive() or any preview method can use it.
    Timer* _autoPreviewTimer;
    // The public interface has a dispose() but no call to undo it, so a disposed state is
    // finished; create a new object instead of using it again.
    bool _disposed = false;
};
