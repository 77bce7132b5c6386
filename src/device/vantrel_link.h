#pragma once

#include "device/vantrel_command_queue.h"
#include "device/vantrel_component.h"
#include "device/vantrel_dispatcher.h"
#include "device/vantrel_guider_requests.h"
#include "device/vantrel_receiver.h"
#include "device/vantrel_wire.h"

#include <QObject>

class VantrelLinkStatus;

// The frame layer of the device client, wired together: the receiver cuts frames out of the
// stream and hands them to the dispatcher; commands go out through the queue or at once through
// the wire. The device parts send, register their reply handlers and read the guider's
// outstanding requests here; the link's status comes from the connection, which feeds the
// receiver with what the channel delivers.
class VantrelLink : public VantrelComponent {
public:
    // lifetime: the object whose end ends every wait of the link (the client).
    VantrelLink(QObject* lifetime, const VantrelLinkStatus& status);

    VantrelReceiver& receiver() { return _receiver; }
    VantrelDispatcher& dispatcher() { return _dispatcher; }
    VantrelWire& wire() { return _wire; }
    VantrelCommandQueue& queue() { return _queue; }
    const VantrelGuiderRequests& guiderRequests() const { return _guiderRequests; }
    VantrelGuiderRequests& guiderRequests() { return _guiderRequests; }

    void reset(VantrelReset reason) override;

private:
    VantrelDispatcher _dispatcher;
    VantrelReceiver _receiver;
    VantrelWire _wire;
    VantrelCommandQueue _queue;
    VantrelGuiderRequests _guiderRequests;
};
