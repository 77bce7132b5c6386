#include "charts/sky_chart_view.h"

#include "platform/debug_log.h"

#include <QPainter>

#include <exception>

SkyChartView::SkyChartView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkyChartView::setChart(GridPainter chart) {
    for (const QMetaObject::Connection& connection : _connections)
        disconnect(connection);
    _connections.clear();
    _chart = std::move(chart);
    for (const QPointer<ChangeNotifier>& trigger : _chart->repaintTriggers()) {
        if (trigger) _connections.append(connect(trigger.data(), &ChangeNotifier::changed, this, [this] { update(); }));
    }
    update();
}

void SkyChartView::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    canvas.fillRect(rect(), QColor(0x0B, 0x0F, 0x1A));
    if (!_chart) return;
    canvas.setClipRect(rect());
    try {
        _chart->paint(canvas, QSizeF(size()));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("SkyChartView: ") + QString::fromUtf8(error.what()));
    }
}
