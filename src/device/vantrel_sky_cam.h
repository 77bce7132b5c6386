#pragma once

#include "device/vantrel_component.h"
#include "platform/async.h"

#include <QByteArray>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <variant>

class VantrelConnection;
class VantrelLink;

// The all-sky camera's exposure controls, as the device reports them.
struct SkyCamCtrls {
    enum class Mode : quint8 { manual = 1, automatic = 3 };
    // Control ids of SET_SKY_CAM_CTRL.
    enum Id : quint8 { modeId = 0, gainId = 1, gammaId = 2, exposureId = 3 };

    quint8 mode = 0; // 3 automatic exposure, 1 manual
    quint16 gain = 0;
    quint16 gamma = 0;
    quint16 exposure = 0;

    // None for fewer than 8 bytes.
    static std::optional<SkyCamCtrls> tryParse(QByteArrayView bytes);
};

// Whether the device took a control change, and the controls after it when it said.
struct SkyCamSetResult {
    bool accepted = false;
    std::optional<SkyCamCtrls> ctrls;
};

// The sky camera's four request-and-answer commands. Requests of one kind share one answer while
// it is pending; control changes are shared only when they ask for the same change.
class VantrelSkyCam : public VantrelComponent {
public:
    static constexpr int kFrameWaitMs = 12000;
    static constexpr int kCtrlsWaitMs = 5000;
    static constexpr int kSetWaitMs = 5000;
    static constexpr int kStopWaitMs = 5000;

    struct Parts {
        QObject* lifetime;
        const VantrelConnection& connection;
        VantrelLink& link;
    };

    explicit VantrelSkyCam(Parts parts);

    // A JPEG picture, or none.
    QCoro::Task<std::optional<QByteArray>> fetchSkyCamFrame();
    QCoro::Task<std::optional<SkyCamCtrls>> fetchSkyCamCtrls();
    QCoro::Task<SkyCamSetResult> setSkyCamCtrl(quint8 id, quint16 value);
    QCoro::Task<> stopSkyCam();

    void reset(VantrelReset reason) override;

private:
    Parts _parts;
    PendingSlot<std::optional<QByteArray>> _frame{PendingPolicy::Join};
    PendingSlot<std::optional<SkyCamCtrls>> _ctrls{PendingPolicy::Join};
    PendingSlot<SkyCamSetResult> _set{PendingPolicy::Join};
    std::pair<quint8, quint16> _setInFlight{0, 0}; // what the pending change asks for
    PendingSlot<std::monostate> _stop{PendingPolicy::Join};
};
