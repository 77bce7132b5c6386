#pragma once

#include <QColor>

// A colour with the opacity replaced, 0 to 1.
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// White at the given percentage of opacity.
inline QColor whiteAt(int percent) {
    return withOpacity(Qt::white, percent / 100.0);
}
