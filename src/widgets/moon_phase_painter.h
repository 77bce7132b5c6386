#pragma once

#include <QSizeF>

class QPainter;

// The Moon's phase as a disc: dark Moon, and the lit part bounded by the terminator, on the left
// for a waxing Moon and on the right for a waning one; a thin Moon (15 % lit or less) in yellow.
class MoonPhasePainter {
public:
    MoonPhasePainter(double phase, bool isWaxing) : _phase(phase), _isWaxing(isWaxing) {}

    // Paints into the box (0, 0, size).
    void paint(QPainter& painter, const QSizeF& size) const;

private:
    double _phase;
    bool _isWaxing;
};
