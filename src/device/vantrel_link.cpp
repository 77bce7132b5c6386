/*
 * Joins receiver, dispatcher, wire and queue, and reports written commands and arrived frames to
 * the guider's request record.
 */
#include "device/vantrel_link.h"

VantrelLink::VantrelLink(QObject* lifetime, const VantrelLinkStatus& status)
    : _receiver(lifetime, status,
                [this](QByteArrayView header, const QByteArray& payload) {
                    // _dispatcher is declared before _receiver, so it is built earlier and
                    // destroyed later.
                    _dispatcher.processServerData(header, payload);
                }),
      _wire(lifetime, status), _queue(lifetime, status, _wire, _receiver) {
    _wire.onWrite([this](VantrelCommands command) { _guiderRequests.written(command); });
    _receiver.onFrameArrived([this](int code) { _guiderRequests.arrived(code); });
}

void VantrelLink::reset(VantrelReset reason) {
    _receiver.reset(reason);
    _queue.reset(reason);
}
