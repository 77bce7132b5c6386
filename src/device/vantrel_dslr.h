#pragma once

#include "device/camera_scan_result.h"
#include "device/dslr_records.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"
#include "platform/async.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelLink;
class VantrelLinkStatus;
class VantrelState;
struct VantrelClientHooks;

// The DSLR apart from its pictures: whether one is attached and its names, its exposure settings
// and the values it offers, changing one setting at a time, and its memory card (space, format,
// writing out RAW files). Setting changes show at once and are confirmed later; a settings read
// that answers a request older than a change never overwrites it.
class VantrelDslr : public VantrelComponent {
public:
    static constexpr int kStorageWaitMs = 8000;
    static constexpr int kFormatWaitMs = 60000;
    static constexpr int kFlushWaitMs = 600000;
    // A running DSLR live view has stopped this long before the flush is asked.
    static constexpr int kFlushAfterLiveViewMs = 400;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        VantrelLink& link;
        VantrelState& state;
        const VantrelClientHooks& hooks;
    };

    explicit VantrelDslr(Parts parts);

    // True when a DSLR answered within timeoutMs and its options and settings were requested. A
    // call while a check runs shares that check's answer and sends nothing.
    QCoro::Task<bool> startCheckingDSLR(int timeoutMs);
    // The DSLR step of the camera scan: fills "dslrDetected", "dslrInitialized" and, when it is
    // still empty, "error".
    QCoro::Task<CameraScanResult> detectDslr(CameraScanResult result, int timeoutMs);

    // Sent at once; true when written.
    QCoro::Task<bool> getDSLROptions();
    // Queued; the reply updates the device state.
    bool getDSLRSettings();

    // Each shows the value in the device state at once and queues the change: true means queued,
    // not confirmed.
    bool setDSLRISO(const QString& iso);
    bool setDSLRShutterSpeed(const QString& speed);
    bool setDSLRAperture(double fNumber);
    bool setDSLRPictureStyle(const QString& style);
    bool setDSLRImageFormat(const QString& format);
    bool setDSLRWhiteBalance(const QString& whiteBalance);

    // None when the device does not answer within its wait or cannot tell; a new call answers a
    // pending one first (none, false, none).
    QCoro::Task<std::optional<DslrStorage>> getDSLRStorage();
    QCoro::Task<bool> formatDSLRStorage();
    QCoro::Task<std::optional<DslrRawFlush>> flushDSLRRaw();

    // Lost replies answer every wait: the names check false, the card requests none.
    void reset(VantrelReset reason) override;

private:
    enum class Setting { iso, shutter, aperture, pictureStyle, imageFormat, whiteBalance };

    bool _changeSetting(Setting setting, const QString& text);
    void _beginDslrSettingChange();
    void _finishDslrSettingChange(bool succeeded);
    void _noDslr();
    QCoro::Task<> _handleGetDSLRNamesResponse(QByteArray payload);
    void _handleGetDSLRSettingsResponse(const QByteArray& payload);
    void _handleGetDSLROptionsResponse(const QByteArray& payload);
    void _handleSetResponse(Setting setting, const QByteArray& payload);
    template <typename T>
    QCoro::Task<std::optional<T>> _askCard(PendingSlot<T>& slot, VantrelCommands command, int waitMs,
                                           QString timeoutLine);

    Parts _parts;
    bool _checkRunning = false;
    std::optional<Completion<bool>> _names;
    int _settingGeneration = 0;
    int _settingsInFlight = 0;
    std::optional<int> _generationAsked;
    bool _setSucceededSinceRead = false;
    PendingSlot<std::optional<DslrStorage>> _storage{PendingPolicy::CompleteOldWithNothing};
    PendingSlot<bool> _format{PendingPolicy::CompleteOldWithNothing};
    PendingSlot<std::optional<DslrRawFlush>> _flush{PendingPolicy::CompleteOldWithNothing};
};
