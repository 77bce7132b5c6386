#pragma once

#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include "platform/async.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Timer;
class VantrelControl;
class VantrelLink;
class VantrelLinkStatus;
class VantrelState;
struct VantrelClientHooks;

// Direct mount operations: the joystick, the imager and guider focusers, the autoguider's
// backlash calibration with its status poll, the right-ascension and declination swap, and the
// mount's firmware update. Everything is sent at once; only the backlash poll queues.
class VantrelManualMount : public VantrelComponent {
public:
    static constexpr int kPollMs = 500;
    static constexpr int kTestMovePixels = 25;
    static constexpr int kWaitPasses = 60;
    static constexpr int kOtaWaitMs = 200000;
    // The firmware-update codes the computer panel reads.
    static constexpr int kOtaUpdated = 2;
    static constexpr int kOtaNotConfirmed = 4;
    // Backlash statuses.
    static constexpr int kDone = 3;
    static constexpr int kFailed = 4;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelControl& control;
        VantrelState& state;
        VantrelClientHooks& hooks; // fills the swap-state request after the redirect
    };

    explicit VantrelManualMount(Parts parts);
    ~VantrelManualMount();

    // Direction 0 stop, 1 up, 2 down, 3 left, 4 right.
    QCoro::Task<bool> sendMountJoystickControl(int direction);
    // 0 stop, 1 fast outward, 2 fast inward, 3 slow outward, 4 slow inward.
    QCoro::Task<bool> sendMountImagerFocuser(int code);
    QCoro::Task<bool> sendMountGuiderFocuser(int code);

    // True when the calibration was started (its poll runs from then on).
    QCoro::Task<bool> startBacklashCalibration();
    // The last known status (0 before any); asks the device again at most every 500 ms.
    QCoro::Task<int> getBacklashStatus();
    // True when the calibration ended with "DONE".
    QCoro::Task<bool> waitForBacklashCalibration();
    bool isBacklashCalibrationActive() const;
    bool isBacklashPolling() const;
    void updateAutoBacklash(bool value);

    QCoro::Task<bool> getSwapStates();
    QCoro::Task<bool> setRADecSwap(bool decSwap, bool raSwap);

    // The device's result code: 0 when nothing was sent, 4 ("not confirmed") when it never answered.
    QCoro::Task<int> triggerMountOta(QString password, QString ssid, QString url);

    // The reticle calibration's poll, which a backlash calibration must not overlap.
    void setReticlePollRunning(std::function<bool()> running) { _reticlePollRunning = std::move(running); }

    // The backlash poll ends with the session.
    void reset(VantrelReset reason) override;

    static QString backlashStatusLabel(int status);
    // The longest a calibration poll runs without a final status ("calibration_poll_limit_minutes",
    // 5 when absent): a device that never finishes must not block every later calibration.
    static qint64 calibrationPollLimitMs();

private:
    QCoro::Task<bool> _sendDriveByte(VantrelCommands command, QString reason, int value, bool needsIdleMount);
    void _startPolling();
    void _stopPolling();
    void _pollTick();
    void _handleBacklashStatus(const QByteArray& payload);
    void _handleSwapStates(const QByteArray& payload);
    void _handleSetSwap(const QByteArray& payload);
    void _handleMountOta(const QByteArray& payload);

    Parts _parts;
    Timer* _pollTimer = nullptr;
    std::optional<qint64> _pollStartedMs;
    std::optional<int> _lastStatus;
    std::optional<qint64> _lastStatusRequestMs;
    // Set by a successful start: statuses held before the device's first answer belong to an
    // earlier run.
    bool _awaitingFreshStatus = false;
    std::optional<Completion<int>> _pendingOta;
    std::function<bool()> _reticlePollRunning;
};
