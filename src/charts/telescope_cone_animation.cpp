/*
 * Works out where the telescope cone stands from three kinds of event: a mount slew moves it
 * toward the target, an expected GoTo holds it still, and a successful GoTo reply without slew
 * time ends the hold. No angle is stored per tick: the timer merely notifies, and coneHAAt
 * computes the angle from the clock. Slew and hold share one ticker, and starting a slew clears
 * the hold. Without a target no angle is given.
 */
#include "charts/telescope_cone_animation.h"

#include "charts/chart_angles.h"
#include "device/vantrel_client.h"
#include "models/mount_notifiers.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>

TelescopeConeAnimation::TelescopeConeAnimation(QObject* parent) : ChangeNotifier(parent) {
    _subscribe(VantrelClient::instance().pointing().lastGotoReply());
}

TelescopeConeAnimation::TelescopeConeAnimation(ValueNotifier<std::optional<TargetGotoReply>>& gotoReplies,
                                               QObject* parent)
    : ChangeNotifier(parent) {
    _subscribe(gotoReplies);
}

TelescopeConeAnimation::~TelescopeConeAnimation() = default;

void TelescopeConeAnimation::_subscribe(ValueNotifier<std::optional<TargetGotoReply>>& gotoReplies) {
    _subscriptions.append(connect(&mountSlewNotifier(), &ChangeNotifier::changed, this, [this] { _onMountSlew(); }));
    _subscriptions.append(
        connect(&gotoSlewExpectedNotifier(), &ChangeNotifier::changed, this, [this] { _onGotoSlewExpected(); }));
    _subscriptions.append(connect(&gotoReplies, &ChangeNotifier::changed, this,
                                  [this, replies = &gotoReplies] { _onGotoReply(replies->value()); }));
}

double TelescopeConeAnimation::signedHourAngle(double hours) {
    const double h = reduceHours(hours);
    return h > 12 ? h - 24 : h;
}

bool TelescopeConeAnimation::_isSlewing(const DateTime& now) const {
    return _slewStart && _slewDuration && now < *_slewStart + *_slewDuration;
}

bool TelescopeConeAnimation::_isHolding(const DateTime& now) const {
    return _holdUntil && now < *_holdUntil;
}

bool TelescopeConeAnimation::isTicking() const {
    return _ticker && _ticker->isActive();
}

// A slew takes precedence over a hold. From 2 h to 4 h over 10 s, k is 0.25 after 2.5 s and the
// cone stands at 2.5 h. The target is read on each call, so one changed during the slew is still
// where the cone ends.
std::optional<double> TelescopeConeAnimation::coneHAAt(const DateTime& now) const {
    if (!_targetHA) return std::nullopt;
    if (_isSlewing(now) && _fromHA) {
        // Whole milliseconds, as the slew times are kept.
        const qint64 elapsed = (now - *_slewStart).count() / 1000;
        const qint64 length = _slewDuration->count() / 1000;
        const double k = length > 0 ? std::clamp(double(elapsed) / double(length), 0.0, 1.0) : 1.0;
        return *_fromHA + (*_targetHA - *_fromHA) * k;
    }
    if (_isHolding(now)) return _holdHA;
    return std::nullopt;
}

void TelescopeConeAnimation::setTarget(std::optional<double> hourAngle) {
    if (!hourAngle || !std::isfinite(*hourAngle)) return;
    _targetHA = signedHourAngle(*hourAngle);
}

void TelescopeConeAnimation::_onMountSlew() {
    const MountSlewPtr slew = mountSlewNotifier().value();
    if (!slew || slew->duration <= std::chrono::seconds(0)) return;
    // Read before the fields below are overwritten, so a slew that interrupts another starts from
    // where the cone is now.
    const std::optional<double> cone = coneHA();
    _fromHA = cone ? cone : _targetHA;
    _slewStart = slew->startedAt;
    _slewDuration = std::chrono::duration_cast<DateTime::Duration>(slew->duration);
    _holdUntil.reset();
    _holdHA.reset();
    _startTicker();
}

void TelescopeConeAnimation::_onGotoSlewExpected() {
    const DateTime now = DateTime::now();
    const std::optional<double> cone = coneHAAt(now);
    const std::optional<double> at = cone ? cone : _targetHA;
    if (!at || _isSlewing(now)) return;
    _holdHA = at;
    _holdUntil = now + kHold;
    _startTicker();
    notifyListeners();
}

void TelescopeConeAnimation::_onGotoReply(const std::optional<TargetGotoReply>& reply) {
    // A reply with a positive slew time leaves the hold in place until the slew notice clears it
    // or it expires.
    if (!reply || !reply->ok || reply->slewSeconds > 0 || !_holdUntil) return;
    _holdUntil.reset();
    _holdHA.reset();
    notifyListeners();
}

void TelescopeConeAnimation::adoptMidSlewIfNeeded(DateTime::Duration remaining, double startHA,
                                                  std::optional<DateTime::Duration> totalDuration) {
    if (remaining <= DateTime::Duration::zero() || !_targetHA || !std::isfinite(startHA)) return;
    const double from = signedHourAngle(startHA);
    if (std::abs(from - *_targetHA) < kAdoptionTolerance) return;
    const DateTime now = DateTime::now();
    // A running slew is kept if its start lies clearly apart from the target; one with almost no
    // distance to cover is replaced, since it would show no movement.
    if (_isSlewing(now) && _fromHA && std::abs(*_fromHA - *_targetHA) > kAdoptionTolerance) return;
    _fromHA = from;
    if (!totalDuration || remaining >= *totalDuration) {
        _slewStart = now;
        _slewDuration = remaining;
    } else {
        // Back-dated so the cone begins partway: with 60 s in all and 20 s left the start is 40 s
        // ago, and k is already 2/3.
        _slewStart = now - (*totalDuration - remaining);
        _slewDuration = *totalDuration;
    }
    _holdUntil.reset();
    _holdHA.reset();
    _startTicker();
    notifyListeners();
}

void TelescopeConeAnimation::_startTicker() {
    if (isTicking()) return;
    if (!_ticker) {
        _ticker = new Timer(this);
        connect(_ticker, &Timer::timeout, this, [this] { _tick(); });
    }
    _ticker->startPeriodic(kTickMs);
}

void TelescopeConeAnimation::_tick() {
    const DateTime now = DateTime::now();
    // The notification must still follow the stop, so that listeners learn that the slew or hold
    // has ended.
    if (!_isSlewing(now) && !_isHolding(now)) _ticker->stop();
    notifyListeners();
}

void TelescopeConeAnimation::dispose() {
    for (const QMetaObject::Connection& subscription : std::as_const(_subscriptions))
        disconnect(subscription);
    _subscriptions.clear();
    if (_ticker) _ticker->stop();
    disconnect(this, &ChangeNotifier::changed, nullptr, nullptr);
}
