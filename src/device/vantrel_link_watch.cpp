/*
 * Times how long the device leaves prompt requests unanswered and reports it through
 * DeviceNotices. Writing such a request starts the clock and a one-second tick, and any incoming
 * data stops both. The tick announces the silence and finally calls closeLink. Independently of
 * that clock, a cut live-view frame raises a notice that the next complete one takes back.
 */
#include "device/vantrel_link_watch.h"

#include "device/device_notices.h"
#include "device/vantrel_link.h"
#include "device/vantrel_link_status.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/timer.h"

#include <utility>

namespace {

constexpr int kTickMs = 1000;

qint64 watchNowMs() { return Clock::instance().monotonicMs(); }

} // namespace

// _parts is declared before _tickTimer and therefore already filled when the timer reads the
// lifetime object from it.
VantrelLinkWatch::VantrelLinkWatch(Parts parts) : _parts(std::move(parts)), _tickTimer(new Timer(_parts.lifetime)) {
    QObject::connect(_tickTimer, &Timer::timeout, _parts.lifetime, [this] { _tick(); });
    _parts.link.wire().onWrite([this](VantrelCommands command) { _written(command); });
    _parts.link.receiver().onDataArrived([this] { _dataArrived(); });
    _parts.link.receiver().onFrameCut([this](int code) { _liveViewFrameCut(code); });
    _parts.link.receiver().onFrameArrived([this](int code) { _liveViewFrameArrived(code); });
}

namespace {

bool isLiveViewFrame(int code) {
    return code == vantrelCode(VantrelCommands::GET_CCD_IMAGE) ||
           code == vantrelCode(VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME);
}

} // namespace

void VantrelLinkWatch::_liveViewFrameCut(int code) {
    if (!isLiveViewFrame(code)) return;
    LinkWatchNotice waits{.kind = LinkWatchNotice::Kind::pictureWaits};
    // The exchange returns the old flag, so only the first cut of a series is logged, though each
    // one raises the notice.
    waits.logged = !std::exchange(_saidPictureWaits, true);
    DeviceNotices::instance().raise(waits);
}

void VantrelLinkWatch::_liveViewFrameArrived(int code) {
    // The code is tested first, so that a frame of another kind does not reset the flag.
    if (!isLiveViewFrame(code) || !std::exchange(_saidPictureWaits, false)) return;
    DeviceNotices::instance().raise(LinkWatchNotice{.kind = LinkWatchNotice::Kind::pictureBack});
}

VantrelLinkWatch::~VantrelLinkWatch() { delete _tickTimer; }

bool VantrelLinkWatch::answersAtOnce(VantrelCommands command) {
    using C = VantrelCommands;
    switch (command) {
    case C::GET_CCD_IMAGE:
    case C::GET_DSLR_LIVE_VIEW_FRAME:
    case C::GET_IMAGE:
    case C::GET_DRIFT_DATA:
    case C::GET_CAPTURE_STATUS:
    case C::GET_TRACKING_STATE:
    case C::GET_GUIDE_STATUS:
    case C::GET_HW_STATUS:
    case C::GET_ACTIVE_IMAGER_TYPE:
        return true;
    // Other commands do not start the clock, so a slow answer to them is not taken for silence.
    default:
        return false;
    }
}

void VantrelLinkWatch::_written(VantrelCommands command) {
    if (!answersAtOnce(command)) return;
    const int code = vantrelCode(command);
    // Has to come before the insert, or every first request would count as asked again.
    if (_unanswered.contains(code)) _askedAgain = true;
    _unanswered.insert(code);
    // Later requests do not move the start: with writes at 0 and 8 s, the silence is still counted
    // from 0.
    if (_awaitedSinceMs) return;
    _awaitedSinceMs = watchNowMs();
    if (!_tickTimer->isActive()) _tickTimer->startPeriodic(kTickMs);
}

void VantrelLinkWatch::_dataArrived() {
    // Any data ends the silence, whether or not it answers one of the requests noted.
    _awaitedSinceMs.reset();
    _unanswered.clear();
    _askedAgain = false;
    _tickTimer->stop();
    if (!_saidSilent) return;
    _saidSilent = false;
    _saidSeconds = 0;
    LinkWatchNotice again{.kind = LinkWatchNotice::Kind::answersAgain};
    again.logged = true;
    DeviceNotices::instance().raise(again);
}

void VantrelLinkWatch::_tick() {
    if (!_awaitedSinceMs || !_parts.status.isConnected() || _parts.status.isDisposed()) {
        _forget();
        return;
    }
    const qint64 silence = watchNowMs() - *_awaitedSinceMs;
    // Given up only once a request was asked again with nothing come: then the link is mute.
    if (silence >= kSilenceLostMs && _askedAgain) {
        addDebugMessage(QStringLiteral("No answer from the telescope for %1 s - closing the link").arg(silence / 1000));
        // Cleared before the call, so a reset() that closing the link sets off would find nothing
        // left to undo.
        _forget();
        if (_parts.closeLink) _parts.closeLink();
        return;
    }
    const qint64 seconds = silence / 1000;
    // Two ticks can fall within the same whole second; the second of them raises nothing.
    if (silence >= kSilenceShownMs && seconds != _saidSeconds) {
        LinkWatchNotice silent{.kind = LinkWatchNotice::Kind::silent, .seconds = seconds};
        if (_saidSilent) silent.previousSeconds = _saidSeconds;
        // Logged at the first and every tenth second; shown every second.
        silent.logged = !_saidSilent || seconds / 10 != _saidSeconds / 10;
        // A late tick that jumps from 19 to 21 s is still logged, because the tens differ, 1
        // against 2.
        DeviceNotices::instance().raise(silent);
        _saidSilent = true;
        _saidSeconds = seconds;
    }
}

// Drops the silence without an answersAgain notice, since no data came; a waiting picture notice
// is still taken back.
void VantrelLinkWatch::_forget() {
    _awaitedSinceMs.reset();
    _unanswered.clear();
    _askedAgain = false;
    _saidSilent = false;
    _saidSeconds = 0;
    _tickTimer->stop();
    if (std::exchange(_saidPictureWaits, false))
        DeviceNotices::instance().raise(LinkWatchNotice{.kind = LinkWatchNotice::Kind::pictureBack});
}

void VantrelLinkWatch::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::connectionReset:
    case VantrelReset::connectionLost:
    case VantrelReset::disconnect:
    case VantrelReset::disconnectFromServer:
    case VantrelReset::linGuiderRestart:
    case VantrelReset::roleSwitch:
        _forget();
        break;
    case VantrelReset::socketCleanup:
    case VantrelReset::repliesLost:
        // For these two reasons the clock and the requests noted so far carry on.
        break;
    }
}
