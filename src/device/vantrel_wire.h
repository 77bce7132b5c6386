#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"
#include "device/vantrel_commands.h"

#include <QByteArray>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <variant>
#include <vector>

class VantrelLinkStatus;

// The one way frames reach the channel: checks the connection and the role, frames the payload
// and writes it. Writes on one channel form a chain, whichever queue or operation started them,
// so two flushes never overlap.
class VantrelWire {
public:
    using WriteObserver = std::function<void(VantrelCommands command)>;

    VantrelWire(const QObject* lifetime, const VantrelLinkStatus& link);

    // True when the frame was written and flushed.
    QCoro::Task<bool> sendCommand(VantrelCommands command, QByteArray payload);
    // Without a payload. Not a coroutine: its empty payload is made here rather than in the
    // caller's co_await expression, where GCC 12 destroys temporaries too early.
    QCoro::Task<bool> sendCommand(VantrelCommands command) { return sendCommand(command, QByteArray()); }
    bool validateConnectionState(const QString& action) const;
    // Called with each command whose frame is about to be written, in registration order.
    void onWrite(WriteObserver observer) { _writeObservers.push_back(std::move(observer)); }

private:
    const QObject* _lifetime;
    const VantrelLinkStatus& _link;
    std::vector<WriteObserver> _writeObservers;
    // The channel of the last write and that write's completion (failures swallowed).
    std::weak_ptr<ByteChannel> _lastChannel;
    Completion<std::monostate> _lastWrite;
};
