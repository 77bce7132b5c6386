#pragma once

#include "models/mount_records.h"
#include "platform/change_notifier.h"
#include "platform/date_time.h"

#include <QMetaObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PointingDevice;

// Right ascensions in hours, declinations and altitudes in degrees, sidereal times in hours; a
// sidereal time of exactly 0 counts as absent.

// One GoTo as the camera pane asks for it. Absent coordinates: the device computes the position.
struct GotoTarget {
    TrackedObject kind = TrackedObject::none;
    QString name;
    std::optional<double> ra;
    std::optional<double> dec;
    std::optional<double> lst;
};

// The sky as the pane sees it at the moment of a call; the manager holds no astronomy of its own.
struct GotoSkyContext {
    using Altitude =
        std::function<std::optional<double>(TrackedObject, std::optional<double> ra, std::optional<double> dec)>;
    using RightAscension = std::function<std::optional<double>(TrackedObject)>;
    using SetTime =
        std::function<std::optional<DateTime>(TrackedObject, std::optional<double> ra, std::optional<double> dec)>;
    using HorizonFloor = std::function<double(TrackedObject)>;

    std::optional<double> lst;
    std::optional<MountSide> side;
    Altitude altitude;
    RightAscension rightAscension;
    SetTime setTime;
    HorizonFloor horizonFloor;
};

// Whether a GoTo's step checks slew control itself, or its caller has just checked it for this GoTo.
enum class GotoControl { check, checked };

enum class TrackingLimitPhase { idle, armed, warning, parking };
enum class TrackingLimitAction { remindViewer, warnMaster, parkNow };

// The gatekeeper and sender of the pane's GoTos and the watcher of the tracked object's limit
// (sinking below the horizon on the setting side, or passing its set time). The pane begins a GoTo
// (guards, snapshot of its state, arming of the limit), changes its own state, then sends; the
// device's answer comes back as a success or a roll-back.
class GotoManager : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr double kDefaultHorizonFloor = -0.5667;

    explicit GotoManager(std::shared_ptr<PointingDevice> device, QObject* parent = nullptr);
    ~GotoManager() override;

    void attach(std::function<void()> snapshot, std::function<void(const TargetGotoReply&)> success,
                std::function<void()> restore);
    void detach();

    bool begin(const GotoTarget& target, const GotoSkyContext& sky, GotoControl control = GotoControl::check);
    // The start of a GoTo home: its guards (those of sendGoto), then the pane's snapshot, so that
    // the device's refusal of it rolls the pane back as for any GoTo. The pane then enters home
    // mode and sends.
    bool beginHome(bool safetyPark = false);
    bool canBegin(const GotoTarget& target, const GotoSkyContext& sky, GotoControl control = GotoControl::check);
    std::optional<QString> limiterReason(const GotoTarget& target, const GotoSkyContext& sky) const;
    QCoro::Task<bool> sendGoto(GotoTarget target, bool safetyPark = false, GotoControl control = GotoControl::check);

    void armLimit(const GotoTarget& target, const GotoSkyContext& sky);
    void clearLimit();
    std::optional<TrackingLimitAction> watch(bool isController, bool masterInControl, const GotoSkyContext& sky);

    QString limitDisplayName() const;
    TrackingLimitPhase phase() const { return _phase; }
    bool isListening() const { return _listening; }
    bool snapshotPending() const { return _snapshotPending; }
    const std::optional<QString>& limitName() const { return _limitName; }

    // LST - RA brought into (-12, 12] hours, west positive.
    static double hourAngle(double lst, double ra);
    static QString displayName(const QString& name);

private:
    bool _passesGate(bool safetyPark);
    // True when the target carries a usable sidereal time; otherwise says why nothing goes out.
    bool _lstKnown(const GotoTarget& target);
    void _captureIfNeeded();
    void _failAndRestore();
    void _onLastGotoReply();
    bool _wouldCrossMeridian(std::optional<MountSide> side, double lst, double ra) const;
    bool _isHorizonDue(const GotoSkyContext& sky) const;
    bool _isSetTimeDue(const GotoSkyContext& sky, const DateTime& now) const;
    void _setPhase(TrackingLimitPhase phase);

    std::shared_ptr<PointingDevice> _device;
    std::function<void()> _snapshot;
    std::function<void()> _restore;
    std::function<void(const TargetGotoReply&)> _success;
    bool _snapshotPending = false;
    // The slew of the last GoTo the device accepted runs until then: a GoTo cut off under it
    // rolls the pane back too.
    std::optional<DateTime> _slewEndsAt;
    // The GoTo last begun is the one home: its refusal is said so.
    bool _awaitingHome = false;
    bool _listening = false;
    QMetaObject::Connection _replies;

    TrackingLimitPhase _phase = TrackingLimitPhase::idle;
    std::optional<DateTime> _setTime;
    std::optional<QString> _limitName;
    std::optional<TrackedObject> _limitKind;
    std::optional<double> _limitRa;
    std::optional<double> _limitDec;
};
