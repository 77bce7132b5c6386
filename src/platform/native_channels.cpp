/*
 * Keeps one table of handlers for the process and calls them directly, so the caller has the
 * answer on return. The table has no lock and belongs to one thread.
 */
#include "platform/native_channels.h"

NativeChannels& NativeChannels::instance() {
    static NativeChannels channels;
    return channels;
}

void NativeChannels::resetForTests() { instance()._handlers.clear(); }

void NativeChannels::setMethodCallHandler(const QString& channel, MethodCallHandler handler) {
    // An empty handler is never stored, so a handler that invokeMethod finds can be called.
    if (handler)
        _handlers.insert(channel, std::move(handler));
    else
        _handlers.remove(channel);
}

MethodResult NativeChannels::invokeMethod(const QString& channel, const QString& method,
                                          const QVariant& argument) const {
    const auto found = _handlers.constFind(channel);
    if (found == _handlers.constEnd()) return MethodResult::notImplemented();
    // A copy: the handler may replace or remove itself while it runs.
    const MethodCallHandler handler = found.value();
    return handler(MethodCall{method, argument});
}
