#pragma once

#include "device/vantrel_component.h"

#include <QByteArray>
#include <QObject>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class Timer;
class VantrelControl;
class VantrelLink;
class VantrelManualMount;
class VantrelState;
struct VantrelClientHooks;

// The exposure watchdog's figures beyond its switch and mode, each with the device's default.
struct ExposureWatchdogOptions {
    int targetBrightness = 160; // of the lit area, 0..255
    int maxGain = 50;
    int maxExpUs = 500000;
    double moonPhase = 0.5;
    double moonElongation = 90; // degrees
    double moonWaxing = 0;
    double sunAlt = -90; // degrees
    int profile = 0;     // programmed profile, 0..7
    double moonSemiDiameter = 0.25; // degrees
    bool useLimb = false;
    std::optional<double> illuminationAngle; // degrees; 0 when absent
};

// The autoguider's reticle calibration (after an optional backlash calibration) with its status
// poll, the dark-calibration status, and the exposure and guide watchdogs on the device.
class VantrelCalibration : public VantrelComponent {
public:
    static constexpr int kPollMs = 500;
    static constexpr int kBacklashAttempts = 3;
    static constexpr int kRetryPauseMs = 2000;
    // The device's own code for how to run the calibration.
    static constexpr quint16 kReticleMode = 6;

    struct Parts {
        QObject* lifetime;
        VantrelLink& link;
        VantrelControl& control;
        VantrelState& state;
        VantrelManualMount& manualMount;
        const VantrelClientHooks& hooks;
    };

    explicit VantrelCalibration(Parts parts);
    ~VantrelCalibration();

    QCoro::Task<> startReticleCalibration();
    // The status held now (the reply updates it later), and true.
    QCoro::Task<std::pair<qint64, bool>> getReticleCalibrationStatus();
    bool isReticlePolling() const;
    bool isAnyCalibrationActive() const;

    QCoro::Task<bool> setExposureWatchdog(bool enabled, int mode, ExposureWatchdogOptions options = {});
    QCoro::Task<bool> setWatchdogGuide(bool enabled, bool limb, std::optional<double> illuminationAngle = {});

    static QByteArray exposureWatchdogRecord(bool enabled, int mode, const ExposureWatchdogOptions& options);
    static QByteArray guideWatchdogRecord(bool enabled, bool limb, double illuminationAngle);

    // The status poll ends with the session.
    void reset(VantrelReset reason) override;

private:
    QCoro::Task<> _runReticleCalibration();
    void _startPolling();
    void _stopPolling();
    void _pollTick();
    void _handleDarkStatus(const QByteArray& payload);
    void _handleReticleStatus(const QByteArray& payload);
    void _handleExposureWatchdog(const QByteArray& payload);

    Parts _parts;
    Timer* _pollTimer;
    std::optional<qint64> _pollStartedMs;
};
