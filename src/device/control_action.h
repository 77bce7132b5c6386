#pragma once

#include <QString>

// The one control action the present user may take now; "no action" is an empty optional.
enum class ControlAction { release, returnBorrowed, takeBack, forceTake, takeControl, requestControl };

// "ControlAction.takeBack"
inline QString controlActionText(ControlAction action) {
    static const char* const names[] = {"release", "returnBorrowed", "takeBack", "forceTake", "takeControl", "requestControl"};
    return QStringLiteral("ControlAction.") + QLatin1String(names[int(action)]);
}
