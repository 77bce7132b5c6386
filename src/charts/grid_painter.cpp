/*
 * Turns one set of chart inputs into a picture by choosing the painter for the display mode and
 * wrapping it as a callable view. Building the view takes the catalogue lists from their services;
 * running it needs only the painter it holds. renderChart runs a view into an image and gathers
 * log lines and labels, which finishChart must then apply on the event loop.
 */
#include "charts/grid_painter.h"

#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/chart_paint_output.h"
#include "charts/chart_text.h"
#include "charts/equatorial_painter.h"
#include "charts/geocentric_painter.h"
#include "charts/horizontal_painter.h"
#include "charts/rise_set_equatorial_painter.h"
#include "charts/rise_set_horizontal_painter.h"
#include "charts/telescope_cone_animation.h"
#include "charts/zoom_painter.h"
#include "platform/debug_log.h"

#include <QPainter>

GridPainter::GridPainter(ChartInputs inputs) : _in(std::move(inputs)) {
    _triggers.append(&BrightStarDataService::instance().changes());
    if (_in.telescopeCone) _triggers.append(_in.telescopeCone.data());
    MessierDataService::instance();
}

ChartInputs GridPainter::geocentricInputs(ChartInputs in) {
    // Works on the by-value copy through pointers to its fields. Only empty values are filled; a
    // NaN stays and is skipped by the painter.
    for (std::optional<double>* hourAngle :
         {&in.mercuryHA, &in.venusHA, &in.marsHA, &in.jupiterHA, &in.saturnHA, &in.uranusHA, &in.neptuneHA}) {
        if (!*hourAngle) *hourAngle = 0.0;
    }
    return in;
}

namespace {
template <typename Painter> ChartView viewOf(Painter painter) {
    // std::function needs a copyable target, so the painter sits behind a shared pointer: copies
    // of the view share one const painter and keep it alive.
    return [painter = std::make_shared<const Painter>(std::move(painter))](QPainter& canvas, const QSizeF& size) {
        painter->paint(canvas, size);
    };
}
} // namespace

ChartView GridPainter::buildView() const {
    const MessierList messier =
        _in.messierObjects ? _in.messierObjects : MessierDataService::instance().messierObjects();
    const BrightStarList stars = BrightStarDataService::instance().brightStars();
    switch (_in.displayMode) {
    case DisplayMode::zoom:
        return viewOf(ZoomPainter(_in, stars, messier));
    case DisplayMode::equatorial:
        return viewOf(EquatorialPainter(_in, stars, messier));
    case DisplayMode::horizontal:
        return viewOf(HorizontalPainter(_in, stars, messier));
    case DisplayMode::riseSet:
        if (_in.isEquatorialRiseSet) return viewOf(RiseSetEquatorialPainter(_in, stars, messier));
        return viewOf(RiseSetHorizontalPainter(_in, stars, messier));
    case DisplayMode::geocentric:
        return viewOf(GeocentricPainter(geocentricInputs(_in)));
    }
    // A mode outside the cases yields a view that draws nothing, since calling an empty
    // std::function would throw.
    return [](QPainter&, const QSizeF&) {};
}

void GridPainter::paint(QPainter& canvas, const QSizeF& size) const {
    buildView()(canvas, size);
}

RenderedChart renderChart(const ChartView& view, QSize pixelSize, qreal devicePixelRatio, QImage recycled) {
    ChartPaintOutput output;
    RenderedChart out;
    const bool reusable = recycled.size() == pixelSize && recycled.format() == QImage::Format_ARGB32_Premultiplied;
    out.image = reusable ? std::move(recycled) : QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
    // Set even on a recycled image, whose ratio may differ at the same pixel size. An 800 by 600
    // image at ratio 2 gives the view 400 by 300.
    out.image.setDevicePixelRatio(devicePixelRatio);
    // Clears what a recycled image still shows.
    out.image.fill(Qt::transparent);
    if (!out.image.isNull()) {
        QPainter canvas(&out.image);
        view(canvas, QSizeF(pixelSize) / devicePixelRatio);
    }
    out.log = std::move(output.log);
    out.labels = std::move(output.labels);
    return out;
}

void finishChart(RenderedChart& rendered) {
    if (!rendered.labels.isEmpty() && !rendered.image.isNull()) {
        QPainter canvas(&rendered.image);
        drawChartLabels(canvas, rendered.labels);
    }
    // Emptied so that a second call adds neither labels nor log lines twice.
    rendered.labels.clear();
    for (const QString& line : std::as_const(rendered.log))
        addDebugMessage(line);
    rendered.log.clear();
}
