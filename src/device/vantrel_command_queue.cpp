/*
 * Takes commands from the rest of the client, chooses their sending order and writes them to the
 * wire from a single coroutine. A command passes the link, role and duplicate checks, is appended
 * with a serial number, and wakes the runner, which picks the best entry, waits for the write and
 * only then removes it. Two flags with send times track unanswered frame requests, and the
 * receiver clears them when a frame arrives or is cut. Since the queue can change during each
 * wait, the runner checks again after every one, and an epoch counter tells it when a reset has
 * replaced it.
 */
#include "device/vantrel_command_queue.h"

#include "platform/async.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/sleep.h"
#include "platform/timer.h"
#include "device/vantrel_link_status.h"
#include "device/vantrel_receiver.h"
#include "device/vantrel_wire.h"

#include <exception>

namespace {

// A request written this recently still counts as pending.
constexpr qint64 kRequestPendingMs = 5000;
// More entries than this at a health check are logged.
constexpr int kHealthThreshold = 10;
// The pause after each frame: guider requests are small and frequent.
constexpr int kGuiderRequestPauseMs = 10;
// Applies to every command that is not a guider request, live-view frame requests included.
constexpr int kCommandPauseMs = 20;
// A runner that ended with entries left starts again after this.
constexpr int kRestartMs = 10;
// The mode-switch clean-up is reported this long after it emptied the queue.
constexpr int kModeSwitchReportMs = 100;

bool isGuiderRequest(VantrelCommands command) {
    return command == VantrelCommands::GET_IMAGE || command == VantrelCommands::GET_DRIFT_DATA;
}

} // namespace

VantrelCommandQueue::VantrelCommandQueue(QObject* lifetime, const VantrelLinkStatus& link, VantrelWire& wire,
                                         VantrelReceiver& receiver)
    : _lifetime(lifetime), _link(link), _wire(wire), _receiver(receiver) {
    // A frame cut short is a reply that will not come: the next one may be asked for at once.
    const auto ended = [this](int code) {
        if (code == vantrelCode(VantrelCommands::GET_CCD_IMAGE)) _ccdFrameOutstanding = false;
        if (code == vantrelCode(VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME)) _dslrLiveViewFrameOutstanding = false;
    };
    // Both endings share one handler, matched by frame code; any other code leaves the two flags
    // as they are.
    receiver.onFrameArrived(ended);
    receiver.onFrameCut(ended);
}

// Replaces in place, so the list holds at most one pair per command and _noticeOf may stop at the
// first match.
void VantrelCommandQueue::setSendNotice(VantrelCommands command, SendNotice notice) {
    for (auto& [known, existing] : _notices) {
        if (known == command) {
            existing = std::move(notice);
            return;
        }
    }
    _notices.emplace_back(command, std::move(notice));
}

// The pointer leads into _notices and is valid only until setSendNotice adds an entry, which may
// move the vector's storage.
const VantrelCommandQueue::SendNotice* VantrelCommandQueue::_noticeOf(VantrelCommands command) const {
    for (const auto& [known, notice] : _notices) {
        if (known == command) return &notice;
    }
    return nullptr;
}

// Also true for the entry being written at the moment, since the runner removes it only after the
// write.
bool VantrelCommandQueue::contains(VantrelCommands command) const {
    for (const auto& entry : _queue) {
        if (entry.command == command) return true;
    }
    return false;
}

// Called for each entry at every pick, so a queued CCD frame request can change rank while it
// waits.
int VantrelCommandQueue::_priorityOf(VantrelCommands command) const {
    using C = VantrelCommands;
    switch (command) {
    case C::MOUNT_JOYSTICK_CONTROL:
    case C::GUIDE_CONTINUOUS:
        return -1;
    case C::GET_PREVIEW_CCD:
    case C::PREVIEW_DSLR:
    case C::SET_DSLR_APERTURE:
    case C::SET_DSLR_ISO:
    case C::SET_DSLR_SHUTTER:
    case C::GET_DSLR_SETTINGS:
        return 0;
    case C::GET_CCD_IMAGE:
        // Without a running stream the request ranks behind ordinary commands (1) and guider
        // requests (2).
        if (!_ccdLiveViewStreaming || !_ccdLiveViewStreaming()) return 3;
        // A streaming frame request normally shares rank 0 with previews. While a preview is
        // queued it drops to 2, so neither that preview nor ordinary commands wait behind
        // live-view frames.
        return contains(C::GET_PREVIEW_CCD) || contains(C::PREVIEW_DSLR) ? 2 : 0;
    case C::GET_IMAGE:
    case C::GET_DRIFT_DATA:
        return 2;
    case C::GET_DSLR_LIVE_VIEW_FRAME:
        return 3;
    case C::TRACKED_OBJECT:
        return 4;
    case C::GET_SKY_CAM_FRAME:
    case C::GET_SKY_CAM_CTRLS:
    case C::SET_SKY_CAM_CTRL:
    case C::STOP_SKY_CAM:
        return 5;
    // A command not named above lands here, ahead of guider requests but behind previews and
    // camera settings.
    default:
        return 1;
    }
}

// The caller gets no sign of a refusal: the command and its payload are dropped, with at most a
// debug message. Entries are not held back for a later connection or role decision.
void VantrelCommandQueue::queueCommand(VantrelCommands command, QByteArray payload) {
    const QString name = vantrelCommandName(command);
    if (!_link.isConnected()) {
        addDebugMessage(QStringLiteral("Not queueing command while disconnected: %1 (ID: %2)")
                            .arg(name)
                            .arg(vantrelCode(command)));
        return;
    }
    if (_link.isAwaitingRole()) {
        addDebugMessage(QStringLiteral("Not queueing command before the Pi has decided our role: %1").arg(name));
        return;
    }
    switch (command) {
    case VantrelCommands::GET_DSLR_SETTINGS:
    case VantrelCommands::GET_DSLR_OPTIONS:
    case VantrelCommands::GET_CCD_ALL_SETTINGS:
        if (contains(command)) return;
        break;
    case VantrelCommands::GET_CCD_IMAGE:
        // The first test covers a request still in the queue, the second one that was written and
        // awaits its reply.
        if (contains(command) || _frameAwaited(command, _ccdFrameOutstanding, _ccdFrameSentMs)) return;
        // May still be set here when the wait has run out; _taken sets it again with a fresh time
        // once the new request is picked.
        _ccdFrameOutstanding = false;
        break;
    case VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME:
        if (contains(command) ||
            _frameAwaited(command, _dslrLiveViewFrameOutstanding, _dslrLiveViewFrameSentMs))
            return;
        _dslrLiveViewFrameOutstanding = false;
        break;
    default:
        break;
    }
    // The entry must be in the queue before the runner is woken, as an empty queue ends it at
    // once.
    _queue.append(QueuedCommand{command, std::move(payload), ++_nextSerial});
    _processQueue();
}

bool VantrelCommandQueue::_frameAwaited(VantrelCommands command, bool outstanding, qint64 sentMs) const {
    if (!outstanding) return false;
    // With a limit of 10000 ms, a request sent at 2000 is awaited without question until 11999;
    // from 12000 on, only a partly received reply of the same code keeps it waiting.
    if (Clock::instance().monotonicMs() - sentMs < kFrameReplyWaitMs) return true;
    // Its reply is on its way in, unless the frame of that code has been pending so long that it
    // may be one cut short: a live view must not stop asking for it.
    if (_receiver.pendingCode() == vantrelCode(command) && _receiver.pendingForMs() < kFrameReplyWaitMs) return true;
    addDebugMessage(QStringLiteral("No reply to %1 within %2 s - asking again")
                        .arg(vantrelCommandName(command))
                        .arg(kFrameReplyWaitMs / 1000));
    return false;
}

// Runs before the write starts, so a reply that arrives while the write is still awaited finds the
// flag set and can clear it.
void VantrelCommandQueue::_taken(VantrelCommands command) {
    const qint64 now = Clock::instance().monotonicMs();
    if (command == VantrelCommands::GET_CCD_IMAGE) {
        _ccdFrameOutstanding = true;
        _ccdFrameSentMs = now;
    }
    if (command == VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME) {
        _dslrLiveViewFrameOutstanding = true;
        _dslrLiveViewFrameSentMs = now;
    }
    if (const SendNotice* notice = _noticeOf(command); notice && notice->taken) notice->taken();
}

// Undoes the flag set by _taken; without this the next frame request would be refused until the
// reply wait ran out.
void VantrelCommandQueue::_notSent(VantrelCommands command) {
    if (command == VantrelCommands::GET_CCD_IMAGE) _ccdFrameOutstanding = false;
    if (command == VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME) _dslrLiveViewFrameOutstanding = false;
    if (const SendNotice* notice = _noticeOf(command); notice && notice->notSent) notice->notSent();
}

// A QCoro task starts at once, so the caller runs this up to its first real suspension, and it
// carries on although queueCommand drops the returned task.
QCoro::Task<void> VantrelCommandQueue::_processQueue() {
    if (_running || _queue.isEmpty()) co_return;
    if (!_link.isConnected()) {
        addDebugMessage(QStringLiteral("Queue processing: Not connected, clearing queue"));
        _queue.clear();
        co_return;
    }
    AliveGuard alive(_lifetime);
    // A runner held up on a link that has since been replaced leaves the queue to the next one.
    const quint64 epoch = _runnerEpoch;
    // The order matters: once the lifetime object is gone, _runnerEpoch must not be read. A
    // superseded runner returns without touching _running, which may already belong to its
    // successor.
    auto superseded = [&] { return !alive || epoch != _runnerEpoch; };
    // Set before the first wait, so a queueCommand made meanwhile, even from a notice, only
    // appends its entry and starts no second runner.
    _running = true;
    while (!_queue.isEmpty() && _link.isConnected()) {
        bool leave = false;
        try {
            co_await _receiver.waitForLargePayload();
            if (superseded()) co_return;
            // The wait may have outlasted the queue's content, and nextIndex reads the first entry
            // without checking.
            if (_queue.isEmpty() || !_link.isConnected()) break;

            // Stays queued while it is written, so a duplicate queued meanwhile is still refused.
            const QueuedCommand entry = _queue[nextIndex()];
            const VantrelCommands command = entry.command;
            _taken(command);

            // The entry is a copy, so its payload and serial stay valid if the queue is cleared or
            // grows during the write.
            const bool sent = co_await _wire.sendCommand(command, entry.payload);
            if (superseded()) co_return;
            // One failed write discards everything queued, not just this command; only this
            // command's notice is told.
            if (!sent) {
                _notSent(command);
                addDebugMessage(QStringLiteral("Command failed - clearing queue"));
                _queue.clear();
                break;
            }
            // The queue may have been emptied or grown while the write was awaited.
            _queue.removeIf([&](const QueuedCommand& queued) { return queued.serial == entry.serial; });
            // Removal goes by serial, not by index or command: if entry 7 is cleared during its
            // write and the same command is queued again as 8, entry 8 stays.
            const int pauseMs = isGuiderRequest(command) ? kGuiderRequestPauseMs : kCommandPauseMs;
            co_await sleepFor(pauseMs);
            if (superseded()) co_return;
        } catch (const std::exception& error) {
            if (superseded()) co_return;
            addDebugMessage(QStringLiteral("Error in queue processing: %1").arg(QString::fromUtf8(error.what())));
            leave = true;
        }
        if (leave) {
            _queue.clear();
            break;
        }
    }
    // Must precede the restart below, because _processQueue returns immediately while the flag is
    // set.
    _running = false;
    if (!_queue.isEmpty() && _link.isConnected()) {
        Timer::singleShot(kRestartMs, _lifetime, [this] { _processQueue(); });
    }
}

// The strict comparison keeps equals in arrival order: for TRACKED_OBJECT (4), DITHER (1),
// MOUNT_GET_STATUS (1), the best drops from 4 to 1 at index 1, and index 2 does not replace it.
qsizetype VantrelCommandQueue::nextIndex() const {
    qsizetype chosen = 0;
    int best = _priorityOf(_queue[0].command);
    for (qsizetype i = 1; i < _queue.size(); ++i) {
        const int priority = _priorityOf(_queue[i].command);
        if (priority < best) {
            best = priority;
            chosen = i;
        }
    }
    return chosen;
}

// The time must come from the same monotonic clock. Sent 4999 ms ago counts as pending; from 5000
// ms on, or with no time given, only the queue decides.
bool VantrelCommandQueue::isRequestPending(VantrelCommands command, std::optional<qint64> sentMs) const {
    if (sentMs && Clock::instance().monotonicMs() - *sentMs < kRequestPendingMs) return true;
    return contains(command);
}

void VantrelCommandQueue::performQueueHealthCheck() const {
    if (_link.isConnected() && _queue.size() > kHealthThreshold) {
        addDebugMessage(QStringLiteral("Queue health: %1 commands waiting").arg(_queue.size()));
    }
}

void VantrelCommandQueue::logQueueStatus() const {
    int guider = 0;
    int ccd = 0;
    for (const auto& entry : _queue) {
        if (isGuiderRequest(entry.command)) ++guider;
        if (entry.command == VantrelCommands::GET_CCD_IMAGE) ++ccd;
    }
    // Other is the remainder: 7 entries with 2 guider and 1 CCD request give 4.
    addDebugMessage(QStringLiteral("Queue Status: Total=%1, Guider=%2, CCD=%3, Other=%4")
                        .arg(_queue.size())
                        .arg(guider)
                        .arg(ccd)
                        .arg(_queue.size() - guider - ccd));
}

// Only the log message is delayed. A write in progress is not stopped, and a frame request already
// sent still counts as outstanding.
void VantrelCommandQueue::clearCommandQueueForModeSwitch() {
    _queue.clear();
    Timer::singleShot(kModeSwitchReportMs, _lifetime,
                      [] { addDebugMessage(QStringLiteral("Mode switch queue cleanup completed")); });
}

void VantrelCommandQueue::removeQueued(VantrelCommands command) {
    _queue.removeIf([command](const QueuedCommand& queued) { return queued.command == command; });
}

// A request still in the queue is not removed and goes on blocking a second one through contains.
void VantrelCommandQueue::clearFrameOutstanding(VantrelCommands command) {
    if (command == VantrelCommands::GET_CCD_IMAGE) _ccdFrameOutstanding = false;
    if (command == VantrelCommands::GET_DSLR_LIVE_VIEW_FRAME) _dslrLiveViewFrameOutstanding = false;
}

// Both steps are needed: the new epoch makes a suspended runner quit at its next check, and since
// it then leaves _running alone, the flag must be cleared here or no new runner could start.
void VantrelCommandQueue::_releaseRunner() {
    ++_runnerEpoch;
    _running = false;
}

void VantrelCommandQueue::reset(VantrelReset reason) {
    switch (reason) {
    case VantrelReset::disconnect:
    case VantrelReset::disconnectFromServer:
    case VantrelReset::linGuiderRestart:
    case VantrelReset::roleSwitch:
        // Entries meant for the old connection or role are dropped together with the wait for
        // their replies.
        _queue.clear();
        _ccdFrameOutstanding = false;
        _dslrLiveViewFrameOutstanding = false;
        _releaseRunner();
        break;
    case VantrelReset::connectionReset:
    case VantrelReset::connectionLost:
        // The replies of a channel that ended will not come over the next one, nor will a write
        // still waiting on it end in time to matter.
        _ccdFrameOutstanding = false;
        _dslrLiveViewFrameOutstanding = false;
        // The queue itself is kept, including an entry whose write was under way, because a
        // superseded runner returns before removing it. The next accepted command starts a runner
        // over what is left.
        _releaseRunner();
        break;
    // Queue, flags and runner all carry on untouched.
    case VantrelReset::socketCleanup:
    case VantrelReset::repliesLost:
        break;
    }
}
