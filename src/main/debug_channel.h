#pragma once

#include <QString>

// The channel through which native code may append to the debug log; the application only answers.
inline const QString kDebugChannelName = QStringLiteral("com.example.korvo/debug");

void installDebugChannelHandler();
