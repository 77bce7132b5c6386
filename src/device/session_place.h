#pragma once

#include <QString>

// Where the present user stands at the telescope.
enum class SessionPlace { master, signedViewer, guest };

// "SessionPlace.signedViewer"
inline QString sessionPlaceText(SessionPlace place) {
    static const char* const names[] = {"master", "signedViewer", "guest"};
    return QStringLiteral("SessionPlace.") + QLatin1String(names[int(place)]);
}
