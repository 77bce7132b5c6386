#pragma once

#include "models/mount_records.h"
#include "platform/change_notifier.h"
#include "platform/date_time.h"
#include "platform/value_notifier.h"

#include <QMetaObject>

#include <optional>

class Timer;

// The hour angle the geocentric view's telescope cone shows while the mount is on its way: it
// moves linearly from where the cone was to the target over the slew time the server announced,
// holds the cone at its old place for up to 3 s while a slew is expected but not yet announced, and
// otherwise gives none, so the chart falls back to the tracked object's own hour angle. Hours
// throughout, hour angles in (-12, 12]. It notifies on every 50 ms tick while it moves or holds;
// while idle no timer runs. The ephemeris page owns one and hands it to its chart.
class TelescopeConeAnimation : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;
    static constexpr DateTime::Duration kHold = std::chrono::seconds(3);
    static constexpr double kAdoptionTolerance = 0.05;

    // Follows the process-wide device client's GoTo replies; throws std::logic_error (the
    // client's own message) while no client exists, so no animation is made then.
    explicit TelescopeConeAnimation(QObject* parent = nullptr);
    // Follows the given GoTo replies (the client's stream).
    explicit TelescopeConeAnimation(ValueNotifier<std::optional<TargetGotoReply>>& gotoReplies,
                                    QObject* parent = nullptr);
    ~TelescopeConeAnimation() override;

    // The hour angle the cone shows now, or none.
    std::optional<double> coneHA() const { return coneHAAt(DateTime::now()); }
    std::optional<double> coneHAAt(const DateTime& now) const;
    std::optional<double> targetHA() const { return _targetHA; }
    bool isTicking() const;

    // None (or a value that is not finite) keeps the target; no one is notified.
    void setTarget(std::optional<double> hourAngle);
    // Takes over a slew that was already running when the page was built: `remaining` is what it
    // still needs, `startHA` where the cone begins, `totalDuration` its whole length when known.
    void adoptMidSlewIfNeeded(DateTime::Duration remaining, double startHA,
                              std::optional<DateTime::Duration> totalDuration = std::nullopt);
    // Ends the subscriptions and the ticker, then drops the listeners.
    void dispose();

    // Into (-12, 12]: 13 gives -11, -12 gives 12, 24 gives 0.
    static double signedHourAngle(double hours);

private:
    void _subscribe(ValueNotifier<std::optional<TargetGotoReply>>& gotoReplies);
    bool _isSlewing(const DateTime& now) const;
    bool _isHolding(const DateTime& now) const;
    void _onMountSlew();
    void _onGotoSlewExpected();
    void _onGotoReply(const std::optional<TargetGotoReply>& reply);
    void _startTicker();
    void _tick();

    std::optional<double> _targetHA;
    std::optional<double> _fromHA;
    std::optional<DateTime> _slewStart;
    std::optional<DateTime::Duration> _slewDuration;
    std::optional<DateTime> _holdUntil;
    std::optional<double> _holdHA;
    Timer* _ticker = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
};
