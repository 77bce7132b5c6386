#pragma once

#include "device/vantrel_commands.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <functional>

// Hands a decoded frame to the handler that owns its code. Replies carry no request number: a
// handler completes the one waiting request of its kind or writes what it got into the device
// state. The feature components register their handlers here by command.
class VantrelDispatcher {
public:
    using Handler = std::function<void(const QByteArray& payload)>;

    // Replaces the handler of a command's replies; an empty handler removes it.
    void setHandler(VantrelCommands command, Handler handler);
    // RECORD_CCD answers a quick video recording while one waits for it (quickVideoPending), else
    // a CCD live-view start.
    void setRecordCcdHandlers(Handler quickVideo, Handler liveViewStart, std::function<bool()> quickVideoPending);

    void processServerData(QByteArrayView header, const QByteArray& payload);

private:
    std::array<Handler, kVantrelCommandCount> _handlers;
    Handler _quickVideoHandler;
    Handler _liveViewStartHandler;
    std::function<bool()> _quickVideoPending;
};
