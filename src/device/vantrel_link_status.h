#pragma once

#include "platform/byte_channel.h"

#include <QtGlobal>

// What the parts of the device client read of the link. The connection owns every value here and
// is the only one that changes them; the others ask it to (see VantrelConnection).
class VantrelLinkStatus {
public:
    // A channel is open and the access request was written.
    virtual bool isConnected() const = 0;
    // The current channel; it may stay recorded after the link was lost.
    virtual ByteChannelPtr channel() const = 0;
    // The access request is unanswered: only the access and handshake replies may go out.
    virtual bool isAwaitingRole() const = 0;
    // This client holds the controlling connection on the main server.
    virtual bool isMasterClient() const = 0;
    // This client stays on the broadcast server as a viewer.
    virtual bool isViewerMode() const = 0;
    // Raised by every disconnect and role-switch tear-down: a wait that finds it changed abandons
    // what it was doing.
    virtual quint64 connectionGeneration() const = 0;
    // The client was replaced: waits that resume afterwards leave everything alone.
    virtual bool isDisposed() const = 0;

protected:
    ~VantrelLinkStatus() = default;
};
