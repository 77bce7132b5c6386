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

struct DebugLogEntry {
    QString text;
    int count = 1;
    QString shown; // text with its count, made once per count
};

QList<DebugLogEntry>& debugLogEntries() {
    static QList<DebugLogEntry> entries;
    return entries;
}

QString debugLogShown(const DebugLogEntry& entry) {
    if (entry.count == 1) return entry.text;
    return entry.text + QStringLiteral(" (×%1)").arg(entry.count);
}
} // namespace

ValueNotifier<DebugMessageList>& debugMessages() {
    auto*& slot = messagesSlot();
    if (!slot) slot = new ValueNotifier<DebugMessageList>(std::make_shared<const QStringList>());
    return *slot;
}

void addDebugMessage(const QString& message) {
    // A text already in the log moves to the end with its count, so a periodic poll keeps one line.
    QList<DebugLogEntry>& entries = debugLogEntries();
    int count = 1;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).text != message) continue;
        count = entries.at(i).count + 1;
        entries.removeAt(i);
        break;
    }
    DebugLogEntry added{message, count, {}};
    added.shown = debugLogShown(added);
    entries.append(std::move(added));
    while (entries.size() > kDebugLogCapacity) entries.removeFirst();
    // The list shares each entry's text: a message costs one new line, not a copy of the log.
    QStringList next;
    next.reserve(entries.size());
    for (const DebugLogEntry& entry : entries) next.append(entry.shown);
    debugMessages().setValue(std::make_shared<const QStringList>(std::move(next)));
}

void addDebugMessageOnce(const QString& message) {
    // The log itself keeps a repeated text once with its count.
    addDebugMessage(message);
}

ValueNotifier<bool>& debugOverlayVisible() {
    auto*& slot = overlaySlot();
    if (!slot) slot = new ValueNotifier<bool>(false);
    return *slot;
}

void resetDebugLogForTests() {
    debugLogEntries().clear();
    debugMessages().setValue(std::make_shared<const QStringList>());
    debugOverlayVisible().setValue(false);
}
