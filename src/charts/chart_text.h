#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <map>

class QPainter;

// A colour with the opacity replaced, 0 to 1.
QColor withOpacity(QColor color, double opacity);

// The single-line labels of one paint: fonts by pixel size, measured and placed by their top left
// corner. Made once per paint and shared by the layers of that paint.
class ChartTextPainter {
public:
    explicit ChartTextPainter(QPainter& canvas) : _canvas(canvas) {}

    QSizeF measure(const QString& text, double pixelSize, bool bold = false);
    void draw(const QString& text, QPointF topLeft, double pixelSize, const QColor& color, bool bold = false);

private:
    const QFont& _font(double pixelSize, bool bold);

    QPainter& _canvas;
    std::map<std::pair<int, bool>, QFont> _fonts;
};
