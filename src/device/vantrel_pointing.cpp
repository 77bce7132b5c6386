/*
 * Sends GoTo and position requests to the mount, decodes its position, tracking, status and
 * parameter replies, and passes them to the shared state and the notifiers. TRACKED_OBJECT serves
 * both GoTos and the periodic position checks, so its handler uses _gotoAwaitingReply and the
 * reply's contents to tell which was answered. A GoTo ends with a reply, with the reply timer or
 * with a lost link, while a forced one also completes the request its caller awaits. Viewers run a
 * separate timer that asks for the tracking state and mount status, held back by the time of the
 * last unanswered question.
 */
#include "device/vantrel_pointing.h"

#include "device/device_notices.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/incoming_number.h"
#include "platform/timer.h"

#include <QStringList>

#include <exception>
#include <limits>
#include <utility>

namespace {

// An empty kind equals neither value and so goes out as 0.
constexpr quint8 kindByte(std::optional<TrackedObject> kind) {
    if (kind == TrackedObject::dso) return 1;
    if (kind == TrackedObject::star) return 2;
    return 0;
}

// A text field of a reply: its bytes up to the first zero, malformed sequences replaced.
QString hexBytes(QByteArrayView bytes) {
    QStringList parts;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (char byte : bytes) parts << formatHex(quint8(byte), 2);
    return parts.join(QLatin1Char(' '));
}

// The device's slew time in whole seconds. A day bounds it: no slew lasts longer, and the status
// line counts its time in milliseconds of an int. The value is finite (checked where it came in).
constexpr qint64 kMaxSlewSeconds = 24 * 3600;
// 12.4 becomes 12, 90000 is held to 86400 and -90000 to -86400. The sign is kept because the GoTo
// reply reads a negative time as a refusal.
int slewSecondsOf(double seconds) {
    return int(std::clamp<qint64>(roundHalfAwayFromZero(seconds), -kMaxSlewSeconds, kMaxSlewSeconds));
}

// A slew time is only refused when it is not a number at all: a negative one is the device's
// refusal, and one past a day is held to a day.
constexpr IncomingRange kSlewSeconds{-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

// Checks a pair together so that callers can drop a reply before storing any of it. Once RA is
// refused, Dec is not looked at.
bool pointingAccepts(QStringView source, double ra, double dec) {
    return acceptIncomingNumber(source, u"RA", ra, kIncomingRaHours) &&
           acceptIncomingNumber(source, u"Dec", dec, kIncomingDecDegrees);
}


// Stores the moment of the announcement with the duration, from which the remaining time can be
// worked out later.
void announceSlew(int seconds) {
    mountSlewNotifier().setValue(std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(seconds)}));
}

} // namespace

VantrelPointing::VantrelPointing(Parts parts)
    : _parts(parts), _pollTimer(new Timer(parts.lifetime)), _viewerStatusTimer(new Timer(parts.lifetime)),
      _gotoReplyTimer(new Timer(parts.lifetime)) {
    QObject::connect(_pollTimer, &Timer::timeout, _parts.lifetime, [this] { _poll(); });
    QObject::connect(_viewerStatusTimer, &Timer::timeout, _parts.lifetime, [this] { _viewerStatusTick(); });
    QObject::connect(_gotoReplyTimer, &Timer::timeout, _parts.lifetime, [this] {
        // Nothing is left to report once an answer has closed the wait.
        if (!_gotoAwaitingReply) return;
        _endGotoUnanswered(QStringLiteral("The telescope did not answer the GoTo to %1: the mount's position is unknown")
                               .arg(_gotoDisplayName()));
    });
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::TRACKED_OBJECT, [this](const QByteArray& p) { _handleTrackedObjectResponse(p); });
    dispatcher.setHandler(VantrelCommands::GET_TRACKING_STATE, [this](const QByteArray& p) { _handleTrackingStateResponse(p); });
    dispatcher.setHandler(VantrelCommands::MOUNT_GET_STATUS, [this](const QByteArray& p) { _handleMountStatusResponse(p); });
    dispatcher.setHandler(VantrelCommands::MOUNT_GET_PARAMS, [this](const QByteArray& p) { _handleMountGetParamsResponse(p); });
    // Through these hooks other parts can start the requests without holding this object.
    _parts.hooks.pointing.requestTrackingState = [this] { requestTrackingState(); };
    _parts.hooks.pointing.startViewerStatusPolling = [this] { startViewerStatusPolling(); };
}

// The callbacks of all three timers capture this object, so the timers go with it.
VantrelPointing::~VantrelPointing() {
    delete _pollTimer;
    delete _viewerStatusTimer;
    delete _gotoReplyTimer;
}

// Layout: the name field, RA and Dec as doubles, one byte for the kind, one for the force flag,
// then lst only when given. That makes 18 bytes after the name, or 26 with lst. The length varies
// with lst, because an absent value is left out rather than sent as zero.
QByteArray VantrelPointing::buildTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) {
    ByteWriter writer(Endian::Little);
    writer.reserve(58);
    writer.bytes(utf8Field(name, kNameBytes));
    writer.f64(ra).f64(dec);
    writer.u8(kindByte(send.kind)).u8(send.forceGoto ? 1 : 0);
    if (send.lst) writer.f64(*send.lst);
    return writer.take();
}

// Queues a request and, for a GoTo, opens the wait for its answer. True means queued, not accepted
// by the mount.
bool VantrelPointing::sendTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) {
    // The queue drops what it cannot send yet; a caller must not take that for a request on its way.
    if (!_parts.connection.isConnected() || _parts.connection.isAwaitingRole()) {
        addDebugMessage(QStringLiteral("Tracked object not sent: no connection with a decided role"));
        return false;
    }
    const bool queued = _queueTrackedObject(name, ra, dec, send);
    // A sync gets no answer of its own; a GoTo does, ahead of the polls' next ones.
    if (queued && !name.startsWith(QLatin1String("sync:"))) {
        _gotoAwaitingReply = true;
        _gotoName = name;
        // Replies carry no request number, so a new GoTo takes over the name and the wait of one
        // still open.
        _gotoReplyTimer->start(kGotoReplyWaitMs);
    }
    return queued;
}

// Queues without opening a wait. The position checks call it directly, as they would otherwise be
// taken for a GoTo each time.
bool VantrelPointing::_queueTrackedObject(const QString& name, double ra, double dec, const TrackedObjectSend& send) {
    try {
        _parts.link.queue().queueCommand(VantrelCommands::TRACKED_OBJECT, buildTrackedObject(name, ra, dec, send));
        return true;
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error requesting tracked object: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

// Stopping first clears the old target and the failure mark. For that reason name must not refer
// to _polledName, which the stop empties before it is read here.
void VantrelPointing::startPositionPolling(const QString& name, std::optional<TrackedObject> kind, double ra, double dec) {
    stopPositionPolling();
    _polledName = name;
    _polledKind = kind;
    _polledRa = ra;
    _polledDec = dec;
    _pollingActive = true;
    _pollTimer->startPeriodic(kPollIntervalMs);
}

void VantrelPointing::stopPositionPolling() {
    _pollTimer->stop();
    // With the mark cleared, the first failure of the next run is reported again.
    _pollFailing = false;
    _polledName.reset();
    _polledKind.reset();
    _polledRa = 0.0;
    _polledDec = 0.0;
    _pollingActive = false;
}

// Returns a copy, so the caller's target stays valid when polling stops or moves to another
// object.
std::optional<TrackedTarget> VantrelPointing::currentTrackedTarget() const {
    if (!_pollingActive || !_polledName) return std::nullopt;
    return TrackedTarget{*_polledName, _polledKind, _polledRa, _polledDec};
}

// Asks for the position by repeating the tracked target with the force flag off. The pause leaves
// the timer and target in place, so checks resume by themselves when it is lifted.
void VantrelPointing::_poll() {
    if (!_pollingActive || _positionPollingPaused || !_polledName) return;
    // A poll keeps its answer whether or not the queue can send: the next tick asks again.
    if (!_queueTrackedObject(*_polledName, _polledRa, _polledDec, {_polledKind, false, std::nullopt}))
        _notePollFailing(true);
}

// Sends the polled target again with the force flag on and waits for the reply. Gives nothing when
// no target is polled, the link is not ready or no answer comes.
QCoro::Task<std::optional<TargetGotoReply>> VantrelPointing::forceGotoTrackedTarget() {
    const std::optional<TrackedTarget> target = currentTrackedTarget();
    if (!target || !_parts.connection.isConnected() || _parts.connection.isAwaitingRole()) co_return std::nullopt;
    const PendingRequest<TargetGotoReply> request = _forcedGoto.begin();
    // Another forced GoTo is already on its way: this caller shares its answer instead of sending
    // a second one.
    if (!request.shouldSend()) co_return co_await request.wait(-1);

    AliveGuard alive(_parts.lifetime);
    const bool wasPaused = _positionPollingPaused;
    // A one-byte refusal completes the forced GoTo whoever asked, so new position checks are held
    // off while the answer is awaited.
    _positionPollingPaused = true;
    signalGotoSlewExpected();
    std::optional<TargetGotoReply> answer;
    if (sendTrackedObject(target->name, target->ra, target->dec, {target->kind, true, std::nullopt})) {
        const qint64 startedMs = Clock::instance().monotonicMs();
        answer = co_await request.wait(kForcedGotoWaitMs);
        // The paused flag below is a member, so it is not restored once the lifetime has ended.
        if (!alive) co_return std::nullopt;
        // The wait also ends without an answer when reset clears the request. Only one that lasted
        // the full time is logged as unanswered.
        if (!answer && Clock::instance().monotonicMs() - startedMs >= kForcedGotoWaitMs)
            addDebugMessage(QStringLiteral("Forced GoTo to %1: no reply after %2s").arg(target->name).arg(kForcedGotoWaitMs / 1000));
    } else {
        // Nothing was sent, so no reply could complete this request; it must not stay pending.
        request.release();
    }
    // Puts back the earlier value rather than false, so that a pause set before this call survives
    // it.
    _positionPollingPaused = wasPaused;
    co_return answer;
}

void VantrelPointing::_completeForcedGoto(const TargetGotoReply& reply) { _forcedGoto.complete(reply); }

void VantrelPointing::requestTrackingState() {
    _parts.link.queue().queueCommand(VantrelCommands::GET_TRACKING_STATE);
    VantrelClientHooks::run(_parts.hooks.scripts.requestScriptState);
}

// With both times cleared, the first tick asks both questions whatever was asked before.
void VantrelPointing::startViewerStatusPolling() {
    _trackingStateAskedMs.reset();
    _mountStatusAskedMs.reset();
    _viewerStatusTimer->startPeriodic(kViewerStatusPeriodMs);
}

void VantrelPointing::_stopViewerStatusPolling() {
    _viewerStatusTimer->stop();
    _trackingStateAskedMs.reset();
    _mountStatusAskedMs.reset();
}

// Asks for the tracking state and the mount status, each at most once per hold-back time while
// unanswered. An answer clears its time, so the next tick may ask again.
void VantrelPointing::_viewerStatusTick() {
    const VantrelConnection& connection = _parts.connection;
    // A lost link may come back as the same viewer: the tick waits for it.
    if (!connection.isConnected() || connection.isAwaitingRole()) return;
    // Reached only with a decided role: a client that is no longer a plain viewer stops the timer
    // for good, until startViewerStatusPolling is called again.
    if (!connection.isViewerMode() || connection.isMasterClient()) {
        _stopViewerStatusPolling();
        return;
    }
    const qint64 now = Clock::instance().monotonicMs();
    const auto due = [now](const std::optional<qint64>& asked) {
        return !asked || now - *asked >= kViewerStatusHoldBackMs;
    };
    VantrelCommandQueue& queue = _parts.link.queue();
    // Checking the queue as well keeps a question that has not left yet from being queued twice.
    if (due(_trackingStateAskedMs) && !queue.contains(VantrelCommands::GET_TRACKING_STATE)) {
        _trackingStateAskedMs = now;
        queue.queueCommand(VantrelCommands::GET_TRACKING_STATE);
    }
    // The dashboard asks too while it is open: one question in the queue serves both.
    if (due(_mountStatusAskedMs) && !queue.contains(VantrelCommands::MOUNT_GET_STATUS)) {
        _mountStatusAskedMs = now;
        queue.queueCommand(VantrelCommands::MOUNT_GET_STATUS);
    }
}

// A lost connection reports an open GoTo as unanswered, a plain disconnect stops the viewer timer,
// and lost replies end the waits quietly. Every reason clears the viewer's question times.
void VantrelPointing::reset(VantrelReset reason) {
    if (reason == VantrelReset::connectionLost) {
        const MountSlewPtr slew = mountSlewNotifier().value();
        // A GoTo already answered still counts while its announced slew has time left, since the
        // mount's arrival can no longer be followed.
        if (_gotoAwaitingReply || (slew && slew->remainingSeconds() > 0))
            _endGotoUnanswered(QStringLiteral("Link lost during the GoTo to %1: the mount's position is unknown")
                                   .arg(_gotoDisplayName()));
    }
    // The questions on their way will not be answered.
    _trackingStateAskedMs.reset();
    _mountStatusAskedMs.reset();
    if (reason == VantrelReset::disconnect) _viewerStatusTimer->stop();
    if (reason == VantrelReset::repliesLost) {
        // The waiting caller gets no answer instead of sitting out its whole wait.
        _forcedGoto.clear();
        _gotoAwaitingReply = false;
        _gotoReplyTimer->stop();
    }
}

// _gotoName is kept after the answer, so a link lost later in the slew can still name its target.
// Without one the last tracking state's name serves, and failing that a general phrase. Only the
// first letter is raised: "vega" becomes "Vega".
QString VantrelPointing::_gotoDisplayName() const {
    QString name = _gotoName;
    if (name.isEmpty())
        if (const ServerTrackingStatePtr tracking = serverTrackingStateNotifier().value()) name = tracking->name;
    if (name.isEmpty()) return QStringLiteral("the target");
    return name.left(1).toUpper() + name.mid(1);
}

// Shared end of the reply timeout and the lost link. It closes the wait first so that the timer
// cannot report the same GoTo again.
void VantrelPointing::_endGotoUnanswered(const QString& text) {
    _gotoAwaitingReply = false;
    _gotoReplyTimer->stop();
    addDebugMessage(QStringLiteral("⚠️ ") + text);
    // The remaining time was an estimate for a slew whose outcome is now unknown, so the countdown
    // must not run on.
    if (mountSlewNotifier().value()) mountSlewNotifier().setValue(nullptr);
    const TargetGotoReply reply = TargetGotoReply::noAnswer(text);
    // A forced GoTo has its own shorter wait, and a lost link ends it with the other replies.
    _lastGotoReply.setValue(reply);
    // Replaces the slew's countdown on the status line.
    DeviceNotices::instance().raise(GotoUnansweredNotice{text});
}

// The length decides the form: one byte is a plain yes or no, 32 bytes are a position, and from 40
// bytes a slew time and an optional text follow. Anything from 2 to 31 bytes is logged and
// dropped.
void VantrelPointing::_handleTrackedObjectResponse(const QByteArray& payload) {
    const qsizetype length = payload.size();
    if (length == 0) {
        addDebugMessage(QStringLiteral("Empty payload received for tracked object response"));
        return;
    }
    if (length == 1) {
        const bool accepted = quint8(payload[0]) == 1;
        // Reads and clears the flag in one step. The old value is needed below to tell a refused
        // GoTo from a refused position check.
        const bool answersGoto = std::exchange(_gotoAwaitingReply, false);
        _gotoReplyTimer->stop();
        if (!accepted) {
            // A GoTo waiting for its answer takes this as its refusal (and may stop the polling).
            _lastGotoReply.setValue(TargetGotoReply::rejected());
            _completeForcedGoto(TargetGotoReply::rejected());
        }
        if (!accepted && _pollingActive && !answersGoto) {
            // The 1-s position checks are answered so too: said once, not every second.
            _notePollFailing(true);
            return;
        }
        addDebugMessage(QStringLiteral("Simple response received: ") +
                        (accepted ? QStringLiteral("SUCCESS") : QStringLiteral("FAILURE")));
        addDebugMessage(accepted ? QStringLiteral("Tracked object request processed successfully by server")
                                 : QStringLiteral("Tracked object request failed on server"));
        return;
    }
    // RA, Dec, altitude and azimuth are four doubles, 32 bytes together.
    if (length < 32) {
        addDebugMessage(QStringLiteral("Unknown payload format - could not parse tracked object response"));
        addDebugMessage(QStringLiteral("Payload length: %1").arg(length));
        addDebugMessage(QStringLiteral("First few bytes: ") + hexBytes(QByteArrayView(payload).first(std::min<qsizetype>(8, length))));
        return;
    }
    ByteReader reader(payload, Endian::Little);
    MountPosition position;
    position.ra = reader.f64();
    position.dec = reader.f64();
    position.alt = reader.f64();
    position.az = reader.f64();
    // The fifth double ends at byte 40. A shorter reply has no slew time, and 0 stands for that.
    const double slew = length >= 40 ? reader.f64() : 0.0;
    // A reply with a number off the sky is dropped whole: the last position stands.
    constexpr QStringView source = u"TRACKED_OBJECT";
    if (!pointingAccepts(source, position.ra, position.dec) ||
        !acceptIncomingNumber(source, u"altitude", position.alt, kIncomingAltitudeDegrees) ||
        !acceptIncomingNumber(source, u"azimuth", position.az, kIncomingAzimuthDegrees) ||
        !acceptIncomingNumber(source, u"slew time", slew, kSlewSeconds))
        return;
    if (length >= 40) {
        const int seconds = slewSecondsOf(slew);
        const QString message = textUpToZero(reader.rest());
        // 12.4 s announces a slew of 12 s, while 0.4 s rounds to 0 and announces none.
        if (seconds >= 1) announceSlew(seconds);
        if (seconds >= 1 && !message.isEmpty()) {
            DeviceNotices::instance().raise(SlewNotice{message, seconds});
            addDebugMessage(QStringLiteral("Mount slewing (%1 s): %2").arg(seconds).arg(message));
        } else if (!message.isEmpty() && !message.contains(QLatin1String("owns the slew"))) {
            // A text without a slew time is still shown, except the one about who owns the slew.
            // That one still goes into the GoTo reply below.
            DeviceNotices::instance().raise(SlewNotice{message, 0});
        }
        // Neither a slew time of a second or more nor a text means an ordinary position report: it
        // leaves an open GoTo wait alone.
        if (seconds >= 1 || !message.isEmpty()) {
            _gotoAwaitingReply = false;
            _gotoReplyTimer->stop();
            // A negative time is never a success, whatever the text says; for the others okFor
            // decides from the time and the text.
            const bool ok = seconds >= 0 && TargetGotoReply::okFor(seconds, message);
            const TargetGotoReply reply{ok, position.ra, position.dec, seconds, message};
            _lastGotoReply.setValue(reply);
            _completeForcedGoto(reply);
        }
    }
    // A full, accepted position is what ends a run of failing checks.
    _notePollFailing(false);
    _positionUpdates.setValue(std::make_shared<const MountPosition>(position));
    _parts.state.updateMountStatus(position.ra, position.dec);
}

// Reports changes only: ten failed checks in a row raise one notice, and the first good one raises
// the second.
void VantrelPointing::_notePollFailing(bool failing) {
    if (failing == _pollFailing) return;
    _pollFailing = failing;
    addDebugMessage(failing ? QStringLiteral("Telescope position checks are failing")
                            : QStringLiteral("Telescope position checks are working again"));
    DeviceNotices::instance().raise(PositionChecksNotice{failing});
}

// The fixed part is 66 bytes: flags, side, a 32-byte name and four doubles. A slew time extends it
// to 74, and any text starts after that.
void VantrelPointing::_handleTrackingStateResponse(const QByteArray& payload) {
    // Cleared before the length is checked, so that even an unusable answer lets the viewer's
    // timer ask again.
    _trackingStateAskedMs.reset();
    const qsizetype length = payload.size();
    if (length < 66) {
        addDebugMessage(QStringLiteral("GET_TRACKING_STATE: unexpected payload length %1").arg(length));
        return;
    }
    ByteReader reader(payload, Endian::Little);
    const quint8 flags = reader.u8();
    const quint8 sideByte = reader.u8();
    ServerTrackingState tracking;
    tracking.synced = flags & 0x01;
    tracking.trackingActive = flags & 0x02;
    tracking.motorsOn = flags & 0x04;
    // If both kind bits are set, dso wins; with neither, the kind stays empty. The subtype bits
    // below work the same way, with asteroid first.
    if (flags & 0x08) {
        tracking.kind = TrackedObject::dso;
    } else if (flags & 0x10) {
        tracking.kind = TrackedObject::star;
    }
    if (flags & 0x20) {
        tracking.subtype = QStringLiteral("asteroid");
    } else if (flags & 0x40) {
        tracking.subtype = QStringLiteral("comet");
    }
    // Any byte other than 1 or 2 leaves the side empty, which the log line shows as "meridian".
    if (sideByte == 1) tracking.side = MountSide::east;
    if (sideByte == 2) tracking.side = MountSide::west;
    tracking.name = textUpToZero(reader.bytes(32));
    tracking.pointingRa = reader.f64();
    tracking.pointingDec = reader.f64();
    tracking.targetRa = reader.f64();
    tracking.targetDec = reader.f64();
    const double slew = length >= 74 ? reader.f64() : 0.0;
    constexpr QStringView source = u"GET_TRACKING_STATE";
    // One bad number in either pair, or in the slew time, drops the whole reply, so state and
    // notifier keep their last values.
    if (!pointingAccepts(source, tracking.pointingRa, tracking.pointingDec) ||
        !pointingAccepts(source, tracking.targetRa, tracking.targetDec) ||
        !acceptIncomingNumber(source, u"slew time", slew, kSlewSeconds))
        return;
    // Here a negative time is no refusal of a request; it simply counts as no slew.
    if (length >= 74) tracking.slewSeconds = std::max(0, slewSecondsOf(slew));
    if (length >= 75) tracking.message = textUpToZero(reader.rest());

    const QString side = tracking.side ? mountSideName(*tracking.side) : QStringLiteral("meridian");
    // All nine values go in through one arg() call, which fills the markers together. A "%2"
    // inside the object's name is therefore not replaced by the next value.
    QString line = QStringLiteral("Server tracking state: name=%1 kind=%2 subtype=%3 synced=%4 session=%5 motors=%6 side=%7 "
                                  "pointing RA=%8h Dec=%9")
                       .arg(tracking.name, tracking.kind ? trackedObjectName(*tracking.kind) : QStringLiteral("-"),
                            tracking.subtype.value_or(QStringLiteral("-")), trueFalse(tracking.synced),
                            trueFalse(tracking.trackingActive), trueFalse(tracking.motorsOn), side,
                            toFixed(tracking.pointingRa, 4), toFixed(tracking.pointingDec, 3));
    if (tracking.slewSeconds >= 1) line += QStringLiteral(" slew=%1s").arg(tracking.slewSeconds);
    addDebugMessage(line);

    // Without a sync the pointing is not taken over as the mount's position, though the notifier
    // below still carries it.
    if (tracking.synced) _parts.state.updateMountStatus(tracking.pointingRa, tracking.pointingDec);
    // A shorter reply says nothing about a slew, so one already shown must not be cleared by it.
    if (length >= 74) _applySlewFromTrackingState(tracking.slewSeconds, tracking.message);
    // This moves tracking away, message included, so it has to remain the last use.
    serverTrackingStateNotifier().setValue(std::make_shared<const ServerTrackingState>(std::move(tracking)));
}

// Lets a client that did not send the GoTo show the slew too. Each report sets the countdown anew
// from the device's remaining time, and one below a second ends it.
void VantrelPointing::_applySlewFromTrackingState(int seconds, const QString& message) {
    if (seconds < 1) {
        if (mountSlewNotifier().value()) mountSlewNotifier().setValue(nullptr);
        return;
    }
    announceSlew(seconds);
    DeviceNotices::instance().raise(SlewNotice{message, seconds});
    addDebugMessage(QStringLiteral("Mount still slewing (%1 s): %2").arg(seconds).arg(message));
}

// Unlike the other replies decoded here, this one is big-endian. It grows in steps: 12 bytes of
// essentials, computer figures up to 26, network counters up to 34 and the firmware version up to
// 36.
void VantrelPointing::_handleMountStatusResponse(const QByteArray& payload) {
    _mountStatusAskedMs.reset();
    const qsizetype length = payload.size();
    if (length < 12) {
        addDebugMessage(QStringLiteral("Invalid mount status payload length: %1 (expected 12)").arg(length));
        return;
    }
    ByteReader reader(payload, Endian::Big);
    const quint8 status = reader.u8();
    // The angles are sent as millionths: 5588138 reads as 5.588138 hours.
    const double ra = reader.i32() / 1e6;
    // The declination ends at byte 8; the 12-bit battery and temperature follow at 9.
    const double dec = reader.i32() / 1e6;
    const quint8 b9 = reader.u8();
    const quint8 b10 = reader.u8();
    const quint8 b11 = reader.u8();
    // Two 12-bit values share three bytes, with the middle byte split between them. For CC CC 00
    // the battery is 0xCCC, 3276 / 40.95 = 80 %, and the temperature is 0xC00, 3072 / 40.95 - 50 =
    // about 25 °C.
    const double battery = ((b9 << 4) | (b10 >> 4)) / 40.95;
    // Tested before any update, so a bad position also keeps the computer figures of the same
    // reply out of the state.
    if (!pointingAccepts(u"MOUNT_GET_STATUS", ra, dec)) return;
    const double temperature = (((b10 & 0x0F) << 8) | b11) / 40.95 - 50;
    // Shorter replies carry no flags, so their telemetry counts as valid.
    bool telemetryValid = true;
    if (length >= 26) {
        const quint8 flags = reader.u8();
        telemetryValid = flags & 0x02;
        const quint8 cpuLoad = reader.u8();
        const qint16 cpuTenths = reader.i16();
        const quint16 ramUsed = reader.u16();
        const quint16 ramTotal = reader.u16();
        const quint16 millivolts = reader.u16();
        const qint32 throttle = reader.i32();
        // Left empty when the reply has no counters, so that missing figures are not shown as zero
        // traffic.
        std::optional<qint64> rx;
        std::optional<qint64> tx;
        if (length >= 34) {
            rx = reader.u32();
            tx = reader.u32();
        }
        // The first flag tells whether the computer figures may be used; without it they are read
        // past and dropped. A voltage of 0 is passed on as unknown, and 5050 becomes 5.05 V.
        if (flags & 0x01) {
            _parts.state.updatePiStatus(millivolts ? std::optional<double>(millivolts / 1000.0) : std::nullopt, rx, tx,
                                        ramTotal, ramUsed, cpuTenths / 10.0, double(cpuLoad), throttle);
        }
    }
    std::optional<QString> firmware;
    if (length >= 36) {
        // Read at its fixed place after the 34 bytes above. 412 becomes "4.12", and 0 leaves the
        // version unset.
        const quint16 version = ByteReader(QByteArrayView(payload).sliced(34, 2), Endian::Big).u16();
        if (version != 0) firmware = toFixed(version / 100.0, 2);
    }
    _parts.state.updateMountStatus(ra, dec, status, battery, temperature, telemetryValid, firmware);
    addDebugMessage(QStringLiteral("Essential mount status updated: status=%1, RA=%2, DEC=%3, battery=%4%, temp=%5°C")
                        .arg(int(status))
                        .arg(toFixed(ra, 6), toFixed(dec, 6), toFixed(battery, 1), toFixed(temperature, 1)));
}

// Two bytes are one parameter, its number and its value. Forty bytes are the full set in order of
// number, without the numbers themselves.
void VantrelPointing::_handleMountGetParamsResponse(const QByteArray& payload) {
    const qsizetype length = payload.size();
    addDebugMessage(QStringLiteral("_handleMountGetParamsResponse received payload with length: %1").arg(length));
    if (length == 2) {
        _parts.state.updateMountParameter(quint8(payload[0]), quint8(payload[1]));
        return;
    }
    if (length != 40) {
        addDebugMessage(QStringLiteral("Invalid mount parameter response: unexpected payload length %1").arg(length));
        return;
    }
    ByteReader reader(payload, Endian::Little);
    for (int id = 1; id <= 38; ++id) {
        // Parameters 23 and 27 take two bytes and the other 36 one each, which adds up to the 40
        // checked above. Every value must be read in turn: a wrong width would shift all that
        // follow.
        const qint64 value = (id == 23 || id == 27) ? qint64(reader.u16()) : qint64(reader.u8());
        _parts.state.updateMountParameter(id, value);
    }
    addDebugMessage(QStringLiteral("All mount parameters updated successfully"));
}
