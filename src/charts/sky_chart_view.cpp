#include "charts/sky_chart_view.h"

#include "platform/async.h"
#include "platform/debug_log.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QHash>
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
    // Shown, the next picture is painted on a worker now and put on screen only if it differs from
    // the one there: a chart rebuilt every second mostly draws what it drew. Hidden or not laid
    // out yet, its first paint asks for it.
    if (isVisible() && !size().isEmpty()) {
        if (!_rendering) _render();
        return;
    }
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

namespace {

// A picture's pixels and its labels as drawn, to tell a repaint that would show the same.
bool sameLabels(const QList<ChartLabel>& a, const QList<ChartLabel>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ChartLabel& x, const ChartLabel& y) {
        return x.text == y.text && x.anchor == y.anchor && x.alignment == y.alignment && x.pixelSize == y.pixelSize &&
               x.color == y.color && x.bold == y.bold && x.transform == y.transform;
    });
}

size_t pixelsHash(const QImage& image) {
    return image.isNull() ? 0 : qHashBits(image.constBits(), size_t(image.sizeInBytes()));
}

} // namespace

QCoro::Task<> SkyChartView::_render() {
    _rendering = true;
    const AliveGuard alive(this);
    bool changed = false;
    // A newer chart given while one was painted is painted next, here, without a paint asking.
    for (bool first = true; _chart && (first || _frameGeneration != _generation); first = false) {
        const quint64 generation = _generation;
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = size() * ratio;
        try {
            const ChartView view = _chart->buildView();
            // Named before the co_await: GCC 12 destroys a lambda temporary inside one twice. The
            // image must reach the event loop with no second reference, or the labels' painter
            // copies all its pixels there first: so the recycled image is moved all the way into
            // the paint, and the result comes back through a holder the loop moves it out of, not
            // as the future's result (the future and its watcher keep a copy of that).
            auto painted = std::make_shared<RenderedChart>();
            auto hash = std::make_shared<size_t>(0);
            auto paint = [view, pixels, ratio, recycled = std::exchange(_spare, QImage()), painted, hash]() mutable {
                *painted = renderChart(view, pixels, ratio, std::move(recycled));
                *hash = pixelsHash(painted->image);
            };
            QFuture<void> painting = QtConcurrent::run(std::move(paint));
            co_await painting;
            if (!alive) co_return;
            RenderedChart rendered = std::move(*painted);
            _frameGeneration = generation;
            const bool same = !_frame.isNull() && _frame.size() == rendered.image.size() && *hash == _frameHash &&
                              sameLabels(rendered.labels, _frameChartLabels);
            if (same) {
                // What is on screen already: only its debug lines count.
                rendered.labels.clear();
                finishChart(rendered);
                _spare = std::move(rendered.image);
                continue;
            }
            QStringList labels;
            labels.reserve(rendered.labels.size());
            for (const ChartLabel& label : std::as_const(rendered.labels)) labels.append(label.text);
            // The labels' texts, for screen readers: what the chart says in words.
            setAccessibleDescription(labels.join(u'\n'));
            _frameHash = *hash;
            _frameChartLabels = rendered.labels;
            finishChart(rendered);
            _spare = std::exchange(_frame, std::move(rendered.image));
            _frameLabels = std::move(labels);
            changed = true;
        } catch (const std::exception& error) {
            if (!alive) co_return;
            addDebugMessage(QStringLiteral("SkyChartView: ") + QString::fromUtf8(error.what()));
            _frameGeneration = generation;
        }
    }
    _rendering = false;
    if (changed) update();
}
