#include "charts/chart_text.h"

#include "charts/chart_paint_output.h"
#include "platform/formats.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

QString degreeLabel(double value) {
    return QString::number(roundHalfAwayFromZero(value)) + QStringLiteral("°");
}

const ChartTextPainter::Face& ChartTextPainter::_face(double pixelSize, bool bold) {
    const auto key = std::make_pair(static_cast<int>(std::lround(pixelSize)), bold);
    auto found = _faces.find(key);
    if (found == _faces.end()) {
        QFont font = _canvas.font();
        font.setPixelSize(std::max(1, key.first));
        font.setBold(bold);
        found = _faces.emplace(key, Face{font, QFontMetricsF(font, _canvas.device())}).first;
    }
    return found->second;
}

void ChartTextPainter::draw(const QString& text, QPointF anchor, Qt::Alignment alignment, double pixelSize,
                            const QColor& color, bool bold) {
    if (deferChartLabel({text, anchor, alignment, pixelSize, color, bold, _canvas.worldTransform()})) return;
    const Face& face = _face(pixelSize, bold);
    const QSizeF box(face.metrics.horizontalAdvance(text), face.metrics.height());
    QPointF topLeft = anchor;
    if (alignment & Qt::AlignRight)
        topLeft.rx() -= box.width();
    else if (alignment & Qt::AlignHCenter)
        topLeft.rx() -= box.width() / 2;
    if (alignment & Qt::AlignBottom)
        topLeft.ry() -= box.height();
    else if (alignment & Qt::AlignVCenter)
        topLeft.ry() -= box.height() / 2;
    _canvas.save();
    _canvas.setFont(face.font);
    _canvas.setPen(color);
    _canvas.drawText(QPointF(topLeft.x(), topLeft.y() + face.metrics.ascent()), text);
    _canvas.restore();
}

void drawChartLabels(QPainter& canvas, const QList<ChartLabel>& labels) {
    ChartTextPainter text(canvas);
    canvas.save();
    for (const ChartLabel& label : labels) {
        canvas.setWorldTransform(label.transform);
        text.draw(label.text, label.anchor, label.alignment, label.pixelSize, label.color, label.bold);
    }
    canvas.restore();
}
