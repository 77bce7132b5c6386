#pragma once

#include "device/guide_star_state.h"
#include "device/vantrel_commands.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

class VantrelControl;
class VantrelGuiderFrames;
class VantrelLink;
class VantrelLinkStatus;
class VantrelState;

// What guiding starts with; the callers map their settings to the device's codes.
struct GuidingSettings {
    int aperture = 0;    // millimetres
    int focalLength = 0; // millimetres
    int guideRate = 0;   // x100 = 4, x75 = 3, x50 = 2, x25 = 1, x12 = 0
    int thresholdAlgorithm = 0; // smart = 0, auto = 1, no threshold = 2
    int squareSize = 0;         // 16 px = 0, 32 px = 1, 64 px = 2, 128 px = 3
    bool dithering = false;
    int ditheringRange = 0;
    int raDirections = 0; // 0xFFFF both, 0xFF00 plus only, 0x00FF minus only, 0 none
    int decDirections = 0;
    int raFrames = 0;
    int decFrames = 0;
    int raPropGain = 0;
    int decPropGain = 0;
    int raIntGain = 0;
    int decIntGain = 0;
    int raMaxPulse = 0;
    int decMaxPulse = 0;
    int raMinPulse = 0;
    int decMinPulse = 0;
};

// The client side of the device's autoguider: its settings, starting and stopping guiding, the
// guide camera's exposure, gain, frame time and driver kinds, and the replies that report guide
// status, drift, guide-star and dither states, the guide overlay, settings, camera figures and
// hardware presence.
class VantrelGuider {
public:
    static constexpr int kStartStatusDelayMs = 500;
    static constexpr int kStopStatusDelayMs = 200;
    // Fixed maxima of the saved guide-camera percentages, whatever the device reports.
    static constexpr int kExposureMax = 255;
    static constexpr int kGainMax = 720;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelControl& control;
        VantrelState& state;
        VantrelGuiderFrames& frames;
    };

    explicit VantrelGuider(Parts parts);

    QCoro::Task<bool> startGuiding(GuidingSettings settings);
    QCoro::Task<bool> stopGuiding();
    QCoro::Task<bool> getGuideStatus();
    bool stopGuide();

    QCoro::Task<bool> setGuideRateAndThreshold(int rate, int threshold);
    QCoro::Task<bool> setSquareSize(int size);
    QCoro::Task<bool> setScopeParams(int aperture, int focal);
    QCoro::Task<bool> setDithering(bool enabled, int range);
    QCoro::Task<bool> setCorrectionDirections(int ra, int dec);
    QCoro::Task<bool> setAccumulationFrames(int ra, int dec);
    QCoro::Task<bool> setProportionalGains(int ra, int dec);
    QCoro::Task<bool> setIntegralGains(int ra, int dec);
    QCoro::Task<bool> setMaximumPulses(int ra, int dec);
    QCoro::Task<bool> setMinimumPulses(int ra, int dec);
    QCoro::Task<bool> setSquarePosition(int x, int y);
    QCoro::Task<bool> getSquareSize();
    QCoro::Task<bool> getScopeParams();
    QCoro::Task<bool> getSquarePosition();
    void requestGuiderSettings();
    QCoro::Task<bool> setCameraParams(int exposure, int gain);
    QCoro::Task<bool> setFrameTime(int value);
    QCoro::Task<> setCameraDriverType(int camera, int mount);

    // Two 16-bit big-endian values, each the low 16 bits of the number.
    static QByteArray pair(int first, int second);
    static QString cameraDriverName(int code);
    static QString mountDriverName(int code);

    int lastDitherState() const { return _lastDitherState; }

private:
    QCoro::Task<bool> _sendPair(VantrelCommands command, int first, int second);
    QCoro::Task<> _applySavedGuideCameraSettings();
    QCoro::Task<> _handleHwStatus(QByteArray payload);
    void _handleGuideStatus(const QByteArray& payload);
    void _handleDrift(const QByteArray& payload);
    void _applyGuideStarState(GuideStarState star, qint64 secondsLeft);
    void _handleSquarePosition(const QByteArray& payload);
    void _handleGuiderSettings(const QByteArray& payload);
    void _handleDriverType(const QByteArray& payload);
    void _registerHandlers();

    Parts _parts;
    // Never reset: a dither state equal to the last one seen, even in an earlier connection, shows nothing.
    int _lastDitherState = 0;
};
