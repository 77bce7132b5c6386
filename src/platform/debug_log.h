#pragma once

#include "platform/value_notifier.h"

#include <QString>
#include <QStringList>
#include <memory>

// The process-wide diagnostic log: the newest 100 texts, oldest first. A text that is already
// in the log is kept once, moved to the end and shown with its count ("text (×3)"), so a poll
// that logs the same line every second does not push everything else out. Every append
// publishes a new immutable list, so every append notifies, and a list a listener holds never
// changes.
using DebugMessageList = std::shared_ptr<const QStringList>;

inline constexpr int kDebugLogCapacity = 100;

ValueNotifier<DebugMessageList>& debugMessages();
void addDebugMessage(const QString& message);

// Shows the debug overlay; off at start.
ValueNotifier<bool>& debugOverlayVisible();

// Tests start from an empty log and a hidden overlay.
void resetDebugLogForTests();
