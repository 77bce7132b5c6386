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

void addDebugMessageOnce(const QString& message) {
    auto& log = debugMessages();
    const QStringList& current = *log.value();
    if (!current.isEmpty()) {
        const QString& last = current.last();
        const QString prefix = message + QStringLiteral(" (×");
        int count = 0;
        if (last == message) count = 1;
        else if (last.startsWith(prefix) && last.endsWith(QLatin1Char(')')))
            count = last.mid(prefix.size(), last.size() - prefix.size() - 1).toInt();
        if (count > 0) {
            QStringList next = current;
            next.last() = prefix + QString::number(count + 1) + QLatin1Char(')');
            log.setValue(std::make_shared<const QStringList>(std::move(next)));
            return;
        }
    }
    addDebugMessage(message);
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
