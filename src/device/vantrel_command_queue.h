#pragma once

#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class VantrelLinkStatus;
class VantrelReceiver;
class VantrelWire;

// The prioritised command queue, drained by one runner that sends a frame at a time with a short
// pause between frames and never while a large payload arrives. Joystick and guide pulses
// overtake everything; sky-camera traffic waits for all else. At most one CCD frame request and
// one DSLR live-view frame request are queued or outstanding at a time.
class VantrelCommandQueue : public VantrelComponent {
public:
    // What a part learns about its own command: taken is called when the runner takes it for
    // sending, notSent when that write failed.
    struct SendNotice {
        std::function<void()> taken;
        std::function<void()> notSent;
    };

    // A CCD or DSLR frame request unanswered this long is given up, so the next one goes out. The
    // device answers a frame request at once, with an empty payload while no new frame is ready.
    static constexpr qint64 kFrameReplyWaitMs = 10000;

    VantrelCommandQueue(QObject* lifetime, const VantrelLinkStatus& link, VantrelWire& wire, VantrelReceiver& receiver);

    // Returns at once; the reply, if any, is dispatched by its code.
    void queueCommand(VantrelCommands command, QByteArray payload = {});

    // True when sentMs lies less than 5 s in the past or the command waits in the queue.
    bool isRequestPending(VantrelCommands command, std::optional<qint64> sentMs) const;
    void performQueueHealthCheck() const;
    void logQueueStatus() const;
    void clearCommandQueueForModeSwitch();
    // Removes every queued entry of the command; one already being written still goes out.
    void removeQueued(VantrelCommands command);
    // The CCD or DSLR frame request no longer counts as outstanding, so the next may be queued.
    void clearFrameOutstanding(VantrelCommands command);

    // CCD live view runs and is not paused: its frame requests go before ordinary commands.
    // Unset: it does not run.
    void setCcdLiveViewStreaming(std::function<bool()> streaming) { _ccdLiveViewStreaming = std::move(streaming); }
    // One notice per command; a later one replaces it.
    void setSendNotice(VantrelCommands command, SendNotice notice);

    // The index of the entry the runner sends next: the lowest priority number, the earliest
    // among equals. The queue must not be empty.
    qsizetype nextIndex() const;
    bool contains(VantrelCommands command) const;
    qsizetype size() const { return _queue.size(); }
    bool isRunning() const { return _running; }
    void clear() { _queue.clear(); }

    void reset(VantrelReset reason) override;

private:
    struct QueuedCommand {
        VantrelCommands command;
        QByteArray payload;
        quint64 serial = 0; // tells an entry apart once the queue has changed around it
    };

    QCoro::Task<void> _processQueue();
    // Lower numbers go first; computed from the client's state at the moment of choosing.
    int _priorityOf(VantrelCommands command) const;
    // Marks the frame request outstanding (or not) and tells its part.
    void _taken(VantrelCommands command);
    void _notSent(VantrelCommands command);
    const SendNotice* _noticeOf(VantrelCommands command) const;
    // The frame request is outstanding and its reply may still come.
    bool _frameAwaited(VantrelCommands command, bool outstanding, qint64 sentMs) const;
    // The running runner, if any, is over: its link was replaced.
    void _releaseRunner();

    QObject* _lifetime;
    const VantrelLinkStatus& _link;
    VantrelWire& _wire;
    VantrelReceiver& _receiver;
    QList<QueuedCommand> _queue;
    bool _running = false;
    quint64 _runnerEpoch = 0;
    quint64 _nextSerial = 0;
    bool _ccdFrameOutstanding = false;
    bool _dslrLiveViewFrameOutstanding = false;
    qint64 _ccdFrameSentMs = 0;
    qint64 _dslrLiveViewFrameSentMs = 0;
    std::function<bool()> _ccdLiveViewStreaming;
    std::vector<std::pair<VantrelCommands, SendNotice>> _notices;
};
