/*
 * Answers native calls on the debug channel: a text sent as addDebugMessage goes to the debug log,
 * an argument of another type gets an error, and other method names succeed without any effect.
 */
#include "main/debug_channel.h"

#include "platform/debug_log.h"
#include "platform/native_channels.h"

namespace {

MethodResult answerDebugCall(const MethodCall& call) {
    if (call.method != QLatin1String("addDebugMessage")) return MethodResult::success();
    if (call.argument.metaType().id() != QMetaType::QString)
        return MethodResult::error(QStringLiteral("INVALID_ARGUMENT"),
                                   QStringLiteral("addDebugMessage expects a text argument"));
    addDebugMessage(call.argument.toString());
    return MethodResult::success();
}

} // namespace

void installDebugChannelHandler() { NativeChannels::instance().setMethodCallHandler(kDebugChannelName, answerDebugCall); }
