#pragma once

#include "platform/async.h"
#include "platform/byte_channel.h"
#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <variant>

struct VantrelLinkBook;

// The one way frames reach the channel: checks the connection and the role, frames the payload
// and writes it. Writes on one channel form a chain, whichever queue or operation started them,
// so two flushes never overlap.
class VantrelWire : public VantrelComponent {
public:
    VantrelWire(const QObject* lifetime, VantrelLinkBook& book);

    // True when the frame was written and flushed.
    QCoro::Task<bool> _sendCommand(VantrelCommands command, QByteArray payload);
    bool _validateConnectionState(const QString& action) const;

    void reset(VantrelReset) override {}

private:
    const QObject* _lifetime;
    VantrelLinkBook& _book;
    // The channel of the last write and that write's completion (failures swallowed).
    std::weak_ptr<ByteChannel> _lastChannel;
    Completion<std::monostate> _lastWrite;
};
