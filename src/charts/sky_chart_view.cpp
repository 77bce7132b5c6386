#include "charts/sky_chart_view.h"

#include "platform/async.h"
#include "platform/debug_log.h"

#include <memory>
#include <utility>

#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

SkyChartView::SkyChartView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkyChartView::setChart(GridPainter chart) {
    for (const QMetaObject::Connection& connection : _connections)
        disconnect(connection);
    _connections.clear();
    _chart = std::move(chart);
    for (const QPointer<ChangeNotifier>& trigger : _chart->repaintTriggers()) {
        if (trigger)
            _connections.append(connect(trigger.data(), &ChangeNotifier::changed, this, [this] { _invalidate(); }));
    }
    _invalidate();
}

void SkyChartView::_invalidate() {
    ++_generation;
    update();
}

void SkyChartView::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    canvas.fillRect(rect(), QColor(0x0B, 0x0F, 0x1A));
    if (!_frame.isNull()) canvas.drawImage(QPointF(0, 0), _frame);
    const QSize pixels = size() * devicePixelRatioF();
    const bool stale = _frameGeneration != _generation || _frame.size() != pixels;
    if (_chart && stale && !_rendering) _render();
}

QCoro::Task<> SkyChartView::_render() {
    _rendering = true;
    const AliveGuard alive(this);
    const quint64 generation = _generation;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    try {
        const ChartView view = _chart->buildView();
        // Named before the co_await: GCC 12 destroys a lambda temporary inside one twice. The image
        // must reach the event loop with no second reference, or the labels' painter copies all its
        // pixels there first: so the recycled image is moved all the way into the paint, and the
        // result comes back through a holder the loop moves it out of, not as the future's result
        // (the future and its watcher keep a copy of that).
        auto painted = std::make_shared<RenderedChart>();
        auto paint = [view, pixels, ratio, recycled = std::exchange(_spare, QImage()), painted]() mutable {
            *painted = renderChart(view, pixels, ratio, std::move(recycled));
        };
        QFuture<void> painting = QtConcurrent::run(std::move(paint));
        co_await painting;
        if (!alive) co_return;
        RenderedChart rendered = std::move(*painted);
        QStringList labels;
        labels.reserve(rendered.labels.size());
        for (const ChartLabel& label : std::as_const(rendered.labels)) labels.append(label.text);
        // The labels' texts, for screen readers: what the chart says in words.
        setAccessibleDescription(labels.join(u'\n'));
        finishChart(rendered);
        _spare = std::exchange(_frame, std::move(rendered.image));
        _frameLabels = std::move(labels);
        _frameGeneration = generation;
    } catch (const std::exception& error) {
        if (!alive) co_return;
        addDebugMessage(QStringLiteral("SkyChartView: ") + QString::fromUtf8(error.what()));
        _frameGeneration = generation;
    }
    _rendering = false;
    update();
}
