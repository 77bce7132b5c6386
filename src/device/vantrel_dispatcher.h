#pragma once

#include "device/vantrel_commands.h"
#include "device/vantrel_component.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <functional>

struct VantrelLinkBook;

// Hands a decoded frame to the handler that owns its code. Replies carry no request number: a
// handler completes the one waiting request of its kind or writes what it got into the device
// state. The feature components register their handlers here by command.
class VantrelDispatcher : public VantrelComponent {
public:
    using Handler = std::function<void(const QByteArray& payload)>;

    explicit VantrelDispatcher(VantrelLinkBook& book);

    // Replaces the handler of a command's replies; an empty handler removes it.
    void setHandler(VantrelCommands command, Handler handler);
    // RECORD_CCD answers either a quick video recording or a CCD live-view start.
    void setRecordCcdHandlers(Handler quickVideo, Handler liveViewStart);

    void _processServerData(QByteArrayView header, const QByteArray& payload);

    void reset(VantrelReset) override {}

private:
    VantrelLinkBook& _book;
    std::array<Handler, kVantrelCommandCount> _handlers;
    Handler _quickVideoHandler;
    Handler _liveViewStartHandler;
};
