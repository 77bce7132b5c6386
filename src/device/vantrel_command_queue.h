#pragma once

#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <optional>

struct VantrelLinkBook;
class VantrelReceiver;
class VantrelWire;

struct _QueuedCommand {
    VantrelCommands command;
    QByteArray payload;
    quint64 serial = 0; // tells an entry apart once the queue has changed around it
};

// The prioritised command queue, drained by one runner that sends a frame at a time with a short
// pause between frames and never while a large payload arrives. Joystick and guide pulses
// overtake everything; sky-camera traffic waits for all else.
class VantrelCommandQueue : public VantrelComponent {
public:
    VantrelCommandQueue(QObject* lifetime, VantrelLinkBook& book, VantrelWire& wire, VantrelReceiver& receiver);

    // Returns at once; the reply, if any, is dispatched by its code.
    void queueCommand(VantrelCommands command, QByteArray payload = {});
    QCoro::Task<void> _processQueue();

    // Lower numbers go first; computed from the client's state at the moment of choosing.
    int _priorityOf(VantrelCommands command) const;
    // True when sentMs lies less than 5 s in the past, else when the command is queued.
    // The entry the runner sends next: the lowest priority number, the earliest among equals.
    qsizetype _nextIndex() const;
    bool _isRequestPending(VantrelCommands command, std::optional<qint64> sentMs) const;

    void _performQueueHealthCheck() const;
    void _logQueueStatus() const;
    void _clearCommandQueueForModeSwitch();

    bool contains(VantrelCommands command) const;
    qsizetype size() const { return _queue.size(); }
    bool isRunning() const { return _running; }
    void clear() { _queue.clear(); }

    void reset(VantrelReset reason) override;

private:
    QObject* _lifetime;
    VantrelLinkBook& _book;
    VantrelWire& _wire;
    VantrelReceiver& _receiver;
    QList<_QueuedCommand> _queue;
    bool _running = false;
    quint64 _nextSerial = 0;
};
