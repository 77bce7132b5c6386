#include "charts/chart_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

const QFont& ChartTextPainter::_font(double pixelSize, bool bold) {
    const auto key = std::make_pair(static_cast<int>(std::lround(pixelSize)), bold);
    auto found = _fonts.find(key);
    if (found == _fonts.end()) {
        QFont font = _canvas.font();
        font.setPixelSize(std::max(1, key.first));
        font.setBold(bold);
        found = _fonts.emplace(key, font).first;
    }
    return found->second;
}

QSizeF ChartTextPainter::measure(const QString& text, double pixelSize, bool bold) {
    const QFontMetricsF metrics(_font(pixelSize, bold));
    return {metrics.horizontalAdvance(text), metrics.height()};
}

void ChartTextPainter::draw(const QString& text, QPointF topLeft, double pixelSize, const QColor& color, bool bold) {
    const QFont& font = _font(pixelSize, bold);
    const QFontMetricsF metrics(font);
    _canvas.save();
    _canvas.setFont(font);
    _canvas.setPen(color);
    _canvas.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), text);
    _canvas.restore();
}
