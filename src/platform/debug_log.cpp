#include "platform/debug_log.h"

namespace {
ValueNotifier<DebugMessageList>*& messagesSlot() {
    static ValueNotifier<DebugMessageList>* slot = nullptr;
    return slot;
}
ValueNotifier<bool>*& overlaySlot() {
    static ValueNotifier<bool>* slot = nullptr;
    return slot;
}
} // namespace

ValueNotifier<DebugMessageList>& debugMessages() {
    auto*& slot = messagesSlot();
    if (!slot) slot = new ValueNotifier<DebugMessageList>(std::make_shared<const QStringList>());
    return *slot;
}

void addDebugMessage(const QString& message) {
    auto& log = debugMessages();
    const QStringList& current = *log.value();
    QStringList next;
    const qsizetype keepFrom = current.size() >= kDebugLogCapacity ? current.size() - kDebugLogCapacity + 1 : 0;
    next.reserve(current.size() - keepFrom + 1);
    for (qsizetype i = keepFrom; i < current.size(); ++i) next.append(current.at(i));
    next.append(message);
    log.setValue(std::make_shared<const QStringList>(std::move(next)));
}

ValueNotifier<bool>& debugOverlayVisible() {
    auto*& slot = overlaySlot();
    if (!slot) slot = new ValueNotifier<bool>(false);
    return *slot;
}

void resetDebugLogForTests() {
    debugMessages().setValue(std::make_shared<const QStringList>());
    debugOverlayVisible().setValue(false);
}
