#pragma once

#include "device/vantrel_commands.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The CCD imager's settings: reading them all at once, one setter per setting, and the client's
// own bookkeeping of exposure and gain (what it sent last, the live-view restore point, the
// exposure that times quick captures, and a copy in the preferences).
class VantrelCcdSettings {
public:
    // A live-view exposure lies within 1..250000 µs.
    static constexpr int kLiveViewMaxExposureUs = 250000;
    static constexpr int kLiveViewDefaultExposureUs = 60000;

    struct Parts {
        QObject* lifetime;
        VantrelLink& link;
        VantrelState& state;
        const VantrelClientHooks& hooks;
    };

    explicit VantrelCcdSettings(Parts parts);

    // Each sends its command at once and answers whether the frame was written.
    QCoro::Task<bool> setCCDGain(int gain);
    QCoro::Task<bool> setCCDExposure(int microseconds);
    QCoro::Task<bool> setCCDWhiteBalanceRed(int value);
    QCoro::Task<bool> setCCDWhiteBalanceBlue(int value);
    QCoro::Task<bool> setCCDFlip(bool horizontal, bool vertical);
    QCoro::Task<bool> setCCDOverclock(int value);
    QCoro::Task<bool> setCCDUSBSpeed(int value);
    QCoro::Task<bool> setCCDHighSpeed(bool on);
    QCoro::Task<bool> setCCDMonoBin(bool on);
    QCoro::Task<bool> setCCDCooling(double celsius);
    // 0 RGGB, 1 BGGR, 2 GRBG, 3 GBRG.
    QCoro::Task<bool> setCCDBayerPattern(int index);
    QCoro::Task<bool> setCCDROI(int x, int y, int width, int height);
    QCoro::Task<bool> setCCDImageFormat(QString format);

    // Queues the request; the reply replaces the device state's CCD parameters.
    void getCCDAllSettings();
    // Sends the restore point's exposure (within the live-view bound) and gain.
    QCoro::Task<> restoreOriginalCCDSettings();
    // For diagnostics: "lastSentExposure", "lastSentGain", "originalCCDExposure",
    // "originalCCDGain", "stateExposure", "stateGain" (absent values are invalid variants).
    QVariantMap getCurrentCCDSettingsState() const;
    // Makes the last sent exposure and gain the restore point.
    void saveCurrentCCDSettings();

    int lastSentExposure() const { return _lastSentExposure; }
    int lastSentGain() const { return _lastSentGain; }
    // The exposure that times a quick capture when the last sent one is below 1 µs.
    int timingExposure() const { return _timingExposure; }
    std::optional<int> originalCCDExposure() const { return _originalCCDExposure; }
    std::optional<int> originalCCDGain() const { return _originalCCDGain; }
    void updateExposureForCCD(int microseconds) { _timingExposure = microseconds; }
    // The live-view exposure and gain a camera initialisation has sent become both the last sent
    // values and the restore point.
    void adoptLiveViewSettings(int exposure, int gain);

    // Below 1 µs: the default; above the bound: the bound.
    static int boundLiveViewExposure(qint64 microseconds);

private:
    QCoro::Task<bool> _send(VantrelCommands command, QByteArray payload);
    void _handleGetCCDAllSettingsResponse(const QByteArray& payload);
    void _handleSetResponse(const QByteArray& payload, const QString& key);
    void _handleLoggedResponse(const QByteArray& payload, const QString& command, const QString& subject);
    void _saveCCDSettingsToPrefs();
    void _loadCCDSettingsFromPrefs();

    Parts _parts;
    int _lastSentExposure = kLiveViewDefaultExposureUs;
    int _lastSentGain = 0;
    int _timingExposure = 1000000;
    std::optional<int> _originalCCDExposure;
    std::optional<int> _originalCCDGain;
};
