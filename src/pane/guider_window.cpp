/*
 * Draws the guide star's drift as two curves on one shared scale, under a line of text with the
 * picked star and that scale. The points are read afresh from the drift state at each paint; its
 * change signal and setPosition() only ask for a repaint.
 */
#include "pane/guider_window.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

GuiderWindow::GuiderWindow(DriftState& drift, QWidget* parent) : QWidget(parent), _drift(&drift) {
    setObjectName(QStringLiteral("GuiderWindow"));
    connect(&drift, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void GuiderWindow::setPosition(std::optional<QPointF> zoomPosition, QPointF zoomOffset) {
    _zoomPosition = zoomPosition;
    _zoomOffset = zoomOffset;
    update();
}

void GuiderWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0x0C, 0x0C, 0x10));
    // The 28 px at the top hold the text row. A window up to 16 px wide or 36 px high has no plot
    // and gets only the background.
    const QRectF plot = QRectF(rect()).adjusted(8, 28, -8, -8);
    if (plot.width() <= 0 || plot.height() <= 0) return;
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
    p.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));
    // The pointer turns null when the drift state is deleted; the window then draws an empty plot.
    const QList<DriftPoint> points = _drift ? _drift->driftPoints() : QList<DriftPoint>();
    // Starting at 1 avoids a division by zero and keeps drifts below a pixel from filling the
    // plot. Words 32,500 and 29,000 are 2.5 and -1 px, which gives a range of 2.5.
    double range = 1;
    for (const DriftPoint& point : points)
        range = std::max({range, std::abs(driftPixels(point.raPixels)), std::abs(driftPixels(point.decPixels))});
    const auto curve = [&](auto value, const QColor& colour) {
        // A single point has no line, and the x step below would divide by zero.
        if (points.size() < 2) return;
        QPainterPath path;
        for (qsizetype i = 0; i < points.size(); ++i) {
            const double x = plot.left() + plot.width() * double(i) / double(points.size() - 1);
            // Subtracted because screen y grows downwards. With a range of 2.5, a drift of 2.5
            // touches the top edge and -1 lies 0.4 of the half-height below the middle.
            const double y = plot.center().y() - value(points[i]) / range * plot.height() / 2;
            if (i == 0) path.moveTo(x, y);
            else path.lineTo(x, y);
        }
        p.setPen(QPen(colour, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    };
    curve([](const DriftPoint& d) { return driftPixels(d.raPixels); }, QColor(0xF4, 0x43, 0x36));
    curve([](const DriftPoint& d) { return driftPixels(d.decPixels); }, QColor(0x21, 0x96, 0xF3));
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor::fromRgbF(1, 1, 1, 0.54f));
    const QString where = _zoomPosition ? QStringLiteral("Star %1, %2").arg(qRound(_zoomPosition->x())).arg(qRound(_zoomPosition->y()))
                                        : QStringLiteral("No star picked");
    p.drawText(QRectF(8, 4, width() - 16, 20), Qt::AlignLeft | Qt::AlignVCenter,
               where + QStringLiteral("   offset %1, %2").arg(qRound(_zoomOffset.x())).arg(qRound(_zoomOffset.y())));
    p.drawText(QRectF(8, 4, width() - 16, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("±%1 px").arg(range, 0, 'f', 1));
}
