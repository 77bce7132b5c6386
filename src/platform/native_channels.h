#pragma once

#include "platform/method_result.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

struct MethodCall {
    QString method;
    QVariant argument; // invalid when the caller gave none
};

using MethodCallHandler = std::function<MethodResult(const MethodCall&)>;

// Named channels between the application and native code, by channel name. Each channel has at most
// one handler; a call on a channel without one answers notImplemented, as on a host that does not
// provide it. Calls are answered synchronously on the caller's turn of the event loop.
class NativeChannels {
public:
    static NativeChannels& instance();
    // Tests start with no handlers.
    static void resetForTests();

    // Replaces the channel's handler; an empty handler removes it.
    void setMethodCallHandler(const QString& channel, MethodCallHandler handler);
    bool hasMethodCallHandler(const QString& channel) const { return _handlers.contains(channel); }

    MethodResult invokeMethod(const QString& channel, const QString& method, const QVariant& argument = {}) const;

private:
    QHash<QString, MethodCallHandler> _handlers;
};
