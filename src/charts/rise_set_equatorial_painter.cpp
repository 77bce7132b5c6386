/*
 * Draws the close-up of the sky around a rising or setting body in right ascension and
 * declination. The constructor settles the centre and the projection frame from the inputs, and
 * paint() then sends each layer's coordinates through that one frame, so grid, paths, horizon,
 * catalogue objects and discs line up. Layers are painted back to front, while labels compete for
 * room: some are held back and drawn once the others have their places. The grid with its horizon
 * and the projected bright stars are kept in two caches shared by the painters, keyed by the
 * values they were built from. The drawing helpers change the canvas's pen and brush freely,
 * relying on the save and restore in paint().
 */
#include "charts/rise_set_equatorial_painter.h"

#include "catalogues/bright_star.h"
#include "charts/chart_angles.h"
#include "charts/chart_text.h"
#include "charts/dso_painter.h"
#include "charts/earth_shadow.h"
#include "charts/equatorial_grid_lines.h"
#include "charts/overlay_colors.h"
#include "charts/rise_set_sky_layers.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString kRiseSetEqChart = QStringLiteral("RiseSetEquatorialPainter");

// What the grid and the horizon look like for one centre, side, sidereal time and size: the same
// on every paint until one of them moves.
struct RiseSetEqGridKey {
    // Compared exactly, without tolerance: the smallest change of sidereal time or size makes a
    // different key, and a NaN in any of them never equals itself.
    double centerRA = 0, centerDec = 0, lst = 0, latitude = 0, width = 0, height = 0;
    bool setSide = false;
    bool operator==(const RiseSetEqGridKey&) const = default;
};

// Text with the top left corner of its box in logical pixels; _drawGrid must draw it with left and
// top alignment for the place to hold.
struct RiseSetEqLabel {
    QString text;
    QPointF topLeft;
};

// Geometry only: colours and pen widths are applied at paint time, so a change of grid colour
// needs no rebuild and has no place in the key. In the polar view the paths and labels stay empty
// and just the horizon is filled.
struct RiseSetEqGridLayer {
    QPainterPath raLines;
    QPainterPath decWhole;
    QPainterPath decHalf;
    QList<RiseSetEqLabel> labels;
    std::optional<QLineF> horizon;
};

// The bright stars' projected places depend on the frame, on the instant and on which list is
// loaded, so all three take part in the comparison.
struct RiseSetEqStarKey {
    RiseSetEqGridKey frame;
    // The instant the catalogue is precessed to.
    qint64 micros = 0;
    // Held, so that a list loaded later can never take its address.
    BrightStarList stars;
    bool operator==(const RiseSetEqStarKey&) const = default;
};

// One cache for the whole program, created at the first call; _drawGrid and _drawHorizonLine both
// read it, so painting the horizon can reuse the layer the grid has just asked for.
RiseSetPaintCache<RiseSetEqGridKey, RiseSetEqGridLayer>& riseSetEqGridCache() {
    static RiseSetPaintCache<RiseSetEqGridKey, RiseSetEqGridLayer> cache;
    return cache;
}

RiseSetPaintCache<RiseSetEqStarKey, QList<RiseSetStarPoint>>& riseSetEqStarCache() {
    static RiseSetPaintCache<RiseSetEqStarKey, QList<RiseSetStarPoint>> cache;
    return cache;
}

// The size is cut to whole pixels because QFont takes an int. Labels measured here have to be
// drawn at the same size, 10 for the grid, or their centring and edge distances no longer fit.
QFontMetricsF riseSetEqMetrics(double pixelSize) {
    QFont font;
    font.setPixelSize(static_cast<int>(pixelSize));
    return QFontMetricsF(font);
}

void riseSetEqRing(QPainter& canvas, QPointF p, double radius, const QColor& color, double width) {
    canvas.setPen(QPen(color, width));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawEllipse(p, radius, radius);
}

// The leader lines of a ring: down through it and out to the right edge.
void riseSetEqLeaders(QPainter& canvas, QPointF p, double radius, const QColor& color, const QSizeF& size) {
    // For a ring of radius 20 at (200, 300) the vertical leader runs from y 280 to 332, 12 pixels
    // below the ring, and the horizontal one from x 220 to 10 pixels short of the right edge.
    canvas.setPen(QPen(color, 1));
    drawRiseSetDashedLine(canvas, QPointF(p.x(), p.y() - radius), QPointF(p.x(), p.y() + radius + 12));
    drawRiseSetDashedLine(canvas, QPointF(p.x() + radius, p.y()), QPointF(size.width() - 10, p.y()));
}

// The chart's scale is a tenth of the width per degree, and the ring is 10% larger than the disc
// so that it stays visible round it. A semi-diameter of 0.25 degrees on a chart 800 wide gives a
// disc of 20 pixels and a ring of 22.
double riseSetEqRadius(double semiDiameter, const QSizeF& size) {
    return 1.1 * semiDiameter * size.width() / 10;
}

// The result is cached under RiseSetEqGridKey, so whatever this reads from the frame, the size or
// the latitude must be part of that key; otherwise a stale layer would be drawn after a change.
RiseSetEqGridLayer riseSetEqBuildGrid(const RiseSetEquatorialFrame& frame, const QSizeF& size, double latitude) {
    RiseSetEqGridLayer layer;
    const double w = size.width();
    const double h = size.height();
    const auto project = [&](double dec, double ra) { return frame.toScreen(dec, ra, size); };
    const QFontMetricsF metrics = riseSetEqMetrics(10);
    const double textHeight = metrics.height();

    // The polar view gets its circles and hour lines from _drawPolarGrid on each paint, so for it
    // this function goes straight on to the horizon.
    if (!frame.polar()) {
        // Right-ascension labels on the right edge, every four minutes round the centre.
        for (double v = frame.centerRA() - 0.4; v <= frame.centerRA() + 0.4; v += 1.0 / 15) {
            // Near 0 h the running value leaves the range of a right ascension: with the centre at
            // 0.2 h the loop starts at -0.2, which stands for 23.8 h and is labelled 23:48.
            const double c = reduceHours(v);
            const std::optional<double> anchor = equatorialEdgeLabelAnchor(c, size, project);
            if (!anchor || *anchor < 10 || *anchor > h - 10) continue;
            // The text is centred on its anchor but kept 5 pixels inside the chart. The inner
            // maximum matters on a very low chart: std::clamp is undefined when its upper bound is
            // below the lower one, as with height 20 and text height 12, where the bound would be
            // 3.
            const double top = std::clamp(*anchor - textHeight / 2, 5.0, std::max(5.0, h - textHeight - 5));
            layer.labels.append({riseSetEdgeLabelText(c), QPointF(w - 35, top)});
        }
        layer.raLines = equatorialHourCircleBands(frame.centerRA(), frame.sinCenterDec(), frame.cosCenterDec(),
                                                  frame.stereoCosReach(size, 50), size, project);

        // Declination lines, sampled over a whole turn of right ascension round the centre.
        const double cosReach = frame.stereoCosReach(size, 100);
        // A cosine below -1 would make acos return NaN, and the distance test in the loop below
        // would then skip no line at all; bounded at -1 it means a reach of 180 degrees.
        const double reachDeg = std::acos(std::max(-1.0, cosReach)) / kDegreesToRadians;
        // A turn in steps of 0.1 h needs 241 samples with both ends. Since 0.1 is not exact in
        // binary, the sum may pass 12 one step early, so the loop counts what it filled and also
        // stops at the arrays' end.
        std::array<double, 241> ra{};
        std::array<double, 241> cosLambda{};
        int samples = 0;
        for (double u = -12; u <= 12 && samples < 241; u += 0.1, ++samples) {
            ra[samples] = reduceHours(frame.centerRA() + u);
            // The cosine of the right ascension difference at 15 degrees per hour: 2 h from the
            // centre is 30 degrees, so 0.866. It does not depend on declination, so it is worked
            // out once here and reused for each declination line.
            cosLambda[samples] =
                std::cos(reduceSignedDegreesClosed(15 * (ra[samples] - frame.centerRA())) * kDegreesToRadians);
        }
        // Half-degree steps from -88 to +88. Counting in integers keeps the values exact, and an
        // even index is a whole degree: i = 176 gives 0, i = 177 gives 0.5.
        for (int i = 0; i < 353; ++i) {
            const double dec = -88 + 0.5 * i;
            // Two points are never closer on the sphere than their difference in declination, so
            // such a line has no point within reach. With the centre at 20 degrees and a reach of
            // 12, lines from 8 to 32 remain.
            if (std::abs(dec - frame.centerDec()) > reachDeg) continue;
            const bool whole = i % 2 == 0;
            QPainterPath& path = whole ? layer.decWhole : layer.decHalf;
            const std::optional<QPointF> lowest =
                appendEquatorialParallel(path, dec, ra, cosLambda, samples, frame.sinCenterDec(),
                                         frame.cosCenterDec(), cosReach, size, project);
            // Only whole degrees are labelled, and only where the line yielded a lowest point; the
            // label takes its x from that point but always stands at the same height near the
            // bottom edge.
            if (!whole || !lowest) continue;
            const QString label = equatorialParallelLabel(dec);
            const double x = equatorialParallelLabelLeft(lowest->x(), metrics.horizontalAdvance(label), w);
            layer.labels.append({label, QPointF(x, h - textHeight - 10)});
        }
    }

    // The horizon: its points of altitude 0 near the chart, fitted by a line.
    QList<QPointF> horizon;
    const QPointF centre(w / 2, 0.78 * h);
    const double reach = std::max(w, h);
    for (int az = 0; az <= 360; ++az) {
        const RaDec point = riseSetHorizontalToEquatorial(az, latitude, frame.lst(), frame.centerRA());
        const QPointF p = project(point.decDeg, point.raHours);
        // Only points near the chart may shape the fitted line. The lower bound of -400 also turns
        // away points at kFarSideMarker, -1000, and a NaN coordinate fails these comparisons too.
        if (p.x() >= -400 && p.y() >= -400 && std::hypot(p.x() - centre.x(), p.y() - centre.y()) <= reach)
            horizon.append(p);
    }
    const QLineF line = riseSetHorizonLine(horizon, size, latitude, frame.setSide());
    // Clipping is done once here and kept with the layer; an empty result means the horizon misses
    // the chart, and _drawHorizonLine then draws nothing.
    layer.horizon = riseSetClipLineToRect(line.p1(), line.p2(), size);
    return layer;
}

} // namespace

// The later initialisers read _in, not the moved-from parameter, and members are initialised in
// the order of their declaration in the class, so _in has to be declared before _toDate and _home.
// The centre needs the home position, and the frame needs the centre.
RiseSetEquatorialPainter::RiseSetEquatorialPainter(ChartInputs inputs, BrightStarList brightStars,
                                                   MessierList messierObjects)
    : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)),
      _toDate(_in.dateTime), _home{homeIsWestOfMeridian(), homeRaFromLst(_in.lst), homeHaHours()} {
    const RiseSetEquatorialCentre centre = riseSetEquatorialCentre(_in, _home);
    _centerRA.set(centre.raHours);
    _centerDec.set(centre.decDeg);
    _frame = RiseSetEquatorialFrame(centre, _in.lst);
    // With nothing tracked, paint() shows a notice instead of the sky, so absent catalogues are
    // not reported.
    if (_in.trackedObject == TrackedObject::none) return;
    QStringList missing;
    if (!_brightStars || _brightStars->isEmpty())
        missing.append(kRiseSetEqChart + QStringLiteral(": No bright stars to draw"));
    if (!_messierObjects || _messierObjects->isEmpty())
        missing.append(kRiseSetEqChart + QStringLiteral(": No Messier objects available"));
    riseSetLogOnChange(kRiseSetEqChart, missing);
}

void RiseSetEquatorialPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones; the width is a divisor of the scale in effect throughout.
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    if (_in.trackedObject == TrackedObject::none) {
        paintRiseSetNothingTracked(canvas, size);
        return;
    }
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    ChartTextPainter text(canvas);
    const TrackedObject t = _in.trackedObject;
    const bool rise = !_frame.setSide();
    const QList<RiseSetInfoRow> rows = riseSetEquatorialInfoRows(_in, rise, _home);
    // Done before any other text so that labels keep off the info box's area, although its rows
    // themselves are drawn near the end.
    keepRiseSetInfoRowsClear(text, rows);
    // The grid's figures, and after them the catalogue's names, give way to every other label.
    text.hold(true);
    _drawGrid(canvas, size, text);
    text.hold(false);
    _drawPaths(canvas, size);
    _drawHorizonLine(canvas, size);
    if (t != TrackedObject::home) _crossHairDebug(canvas, size, text);
    _drawSelectedDSO(canvas, size);
    _drawSelectedStar(canvas, size);
    text.hold(true);
    _drawMessierObjects(canvas, size, text);
    _drawBrightStars(canvas, size, text);
    text.hold(false);
    _drawPlanetaryObjects(canvas, size, text);
    // The rings go on before _drawEquatorialView, so the filled discs of the Sun and the Moon lie
    // over them.
    if (t == TrackedObject::sun || t == TrackedObject::moon) {
        if (riseSetEquatorialDualMode(_in))
            _drawDualObjectsOutline(canvas, rise, size);
        else
            _drawSingleObjectOutline(canvas, t == TrackedObject::moon, rise, size);
    }
    _drawEquatorialView(canvas, size, text);
    if (t != TrackedObject::home) _crossHairLabels(size, text);
    drawRiseSetInfoRows(text, rows);
    // Has to follow the last label that takes precedence over the held ones, and to come before
    // the canvas is restored.
    text.drawHeld();
    canvas.restore();
}

void RiseSetEquatorialPainter::_drawGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const double w = size.width();
    const double h = size.height();
    if (_frame.polar()) {
        _drawPolarGrid(canvas, size, text);
        return;
    }
    // Must be filled with the same values as the key in _drawHorizonLine, as both ask one cache
    // for one layer.
    const RiseSetEqGridKey key{_frame.centerRA(), _frame.centerDec(), _in.lst, _in.latitude, w, h, _frame.setSide()};
    const auto layer = riseSetEqGridCache().get(key, [&] { return riseSetEqBuildGrid(_frame, size, _in.latitude); });
    canvas.setBrush(Qt::NoBrush);
    QColor raColor = _in.gridColor;
    // 51 of 255 is an opacity of 0.2, the same as the declination lines get below; any alpha the
    // input colour came with is replaced.
    raColor.setAlpha(51);
    canvas.setPen(QPen(raColor, 0.4));
    canvas.drawPath(layer->raLines);
    QColor decColor = _in.secondGridColor;
    decColor.setAlphaF(0.2f);
    canvas.setPen(QPen(decColor, 0.4));
    canvas.drawPath(layer->decWhole);
    canvas.setPen(QPen(decColor, 0.2));
    canvas.drawPath(layer->decHalf);
    const QColor labelColor = withOpacity(Qt::white, 0.38);
    // The right-ascension and declination labels can meet in a corner: the first drawn keeps it.
    for (const RiseSetEqLabel& label : layer->labels)
        text.drawIfClear(label.text, label.topLeft, Qt::AlignLeft | Qt::AlignTop, 10, labelColor);
    const TrackedObject t = _in.trackedObject;
    if (t == TrackedObject::sun || t == TrackedObject::moon || t == TrackedObject::home) {
        canvas.setPen(QPen(withOpacity(Qt::white, 0.3), 1));
        canvas.drawLine(QPointF(w / 2 - 10, 0.78 * h), QPointF(w / 2 + 10, 0.78 * h));
        canvas.drawLine(QPointF(w / 2, 0.78 * h - 10), QPointF(w / 2, 0.78 * h + 10));
    }
}

// In the azimuthal equidistant projection about the pole one degree of polar distance is the same
// length in every direction, here a tenth of the width, so declination lines are true circles and
// hour circles straight rays.
void RiseSetEquatorialPainter::_drawPolarGrid(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    const bool north = _frame.centerDec() > 0;
    const QPointF pole = _frame.polePoint(size);
    const double k = size.width() / 10;
    const int reach = riseSetPolarReach(pole, size);
    const QColor labelColor = withOpacity(Qt::white, 0.38);
    canvas.setBrush(Qt::NoBrush);
    // The radius counts degrees from the pole. Steps of 0.5 are exact in binary, so the comparison
    // with floor() reliably picks out whole degrees. At u = 3 the label reads 87 in the north and
    // -87 in the south.
    for (double u = 1; u <= reach; u += 0.5) {
        const bool whole = u == std::floor(u);
        canvas.setPen(QPen(_in.secondGridColor, whole ? 1 : 0.5));
        canvas.drawEllipse(pole, u * k, u * k);
        if (whole)
            text.draw(degreeLabel(north ? 90 - u : u - 90), QPointF(pole.x(), pole.y() + u * k), Qt::AlignCenter, 10,
                      labelColor);
    }
    for (int i = 0; i < 24; ++i) {
        // The hour equal to the sidereal time gives 270 degrees, which points straight up because
        // y grows downwards. One hour more gives 255 degrees, up and to the left.
        const double phi = (15 * (_in.lst - i) + 270) * kDegreesToRadians;
        const QPointF dir(std::cos(phi), std::sin(phi));
        canvas.setPen(QPen(_in.gridColor, i % 2 == 1 ? 0.5 : 1));
        // The ray starts one degree away from the pole, leaving room for the pole's own label
        // instead of running 24 lines together there.
        canvas.drawLine(pole + k * dir, pole + reach * k * dir);
        // Even hours are labelled. As the reach is a whole number, reach - 3.5 falls midway
        // between two whole-degree circles: a reach of 12 puts the hours at 8.5 degrees from the
        // pole.
        if (i % 2 == 0)
            text.draw(QString::number(i).rightJustified(2, QLatin1Char('0')) + QLatin1Char('h'),
                      pole + (reach - 3.5) * k * dir, Qt::AlignCenter, 10, labelColor);
    }
    text.draw(degreeLabel(north ? 90 : -90), pole, Qt::AlignCenter, 12, withOpacity(Qt::white, 0.54));
}

void RiseSetEquatorialPainter::_drawPaths(QPainter& canvas, const QSizeF& size) const {
    // Declinations and right ascensions are paired by index; surplus entries of the longer list
    // are ignored, and with fewer than two in either list nothing is drawn.
    const auto drawPath = [&](const QList<double>& decs, const QList<double>& ras, const QColor& color) {
        const qsizetype n = std::min(decs.size(), ras.size());
        if (decs.size() < 2 || ras.size() < 2) return;
        QPainterPath path;
        std::optional<QPointF> previous;
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF p = _frame.toScreen(decs[i], ras[i], size);
            // A point that is not finite is passed over without ending the path: the next good
            // point is measured against the last good one and joined to it if near enough.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            // Where the projected track jumps across the chart a new stretch begins, or a false
            // line would cross the view. On a chart 900 wide a jump of more than 300 pixels counts
            // as a break.
            if (!previous || riseSetEquatorialPathBreaks(*previous, p, size.width()))
                path.moveTo(p);
            else
                path.lineTo(p);
            previous = p;
        }
        canvas.setPen(QPen(withOpacity(color, 0.3), 2));
        canvas.setBrush(Qt::NoBrush);
        canvas.drawPath(path);
    };
    drawPath(_in.moonDecPath, _in.moonRAPath, Qt::white);
    drawPath(_in.sunDecPath, _in.sunRAPath, overlay_colors::yellow);
}

void RiseSetEquatorialPainter::_drawHorizonLine(QPainter& canvas, const QSizeF& size) const {
    const RiseSetEqGridKey key{_frame.centerRA(),      _frame.centerDec(), _in.lst, _in.latitude, size.width(),
                               size.height(), _frame.setSide()};
    // In the ordinary view _drawGrid has asked for this layer just before; in the polar view it
    // returned earlier, so this is the call that has the horizon built.
    const auto layer = riseSetEqGridCache().get(key, [&] { return riseSetEqBuildGrid(_frame, size, _in.latitude); });
    if (!layer->horizon) return;
    canvas.setPen(QPen(withOpacity(overlay_colors::yellow, 0.5), 1));
    canvas.drawLine(*layer->horizon);
}

// Draws the small cross alone, with no text; the matching figures come from _crossHairLabels after
// the discs are in place.
void RiseSetEquatorialPainter::_crossHairDebug(QPainter& canvas, const QSizeF& size, ChartTextPainter&) const {
    const QPointF p = _frame.toScreen(_frame.centerDec(), _frame.centerRA(), size);
    const QColor strong = withOpacity(Qt::white, 0.54);
    canvas.setPen(QPen(strong, 1));
    canvas.drawLine(QPointF(p.x(), p.y() - 6), QPointF(p.x(), p.y() + 6));
    canvas.setPen(QPen(withOpacity(Qt::white, 0.38), 1));
    canvas.drawLine(QPointF(p.x() - 6, p.y()), QPointF(p.x() + 6, p.y()));
}

void RiseSetEquatorialPainter::_crossHairLabels(const QSizeF& size, ChartTextPainter& text) const {
    // After the bodies, so the two lines can step aside from a disc or a label at the centre.
    const QPointF p = _frame.toScreen(_frame.centerDec(), _frame.centerRA(), size);
    text.drawClear({QStringLiteral("RA: ") + riseSetFormatRA(_frame.centerRA()),
                    QStringLiteral("Dec: ") + riseSetFormatDec(_frame.centerDec())},
                   ChartTextPainter::spotsBeside(p, 15), 20, 10, withOpacity(Qt::white, 0.54));
}

void RiseSetEquatorialPainter::_drawSelectedDSO(QPainter& canvas, const QSizeF& size) const {
    if (!_in.dsoType || !_in.dsoSize || !_in.dsoRA || !_in.dsoDec) return;
    // The catalogue place is carried to the chart's instant before projection, and its right
    // ascension is turned into hours first, since that is the unit the frame expects.
    const RaDec place = _toDate(riseSetCatalogueHours(*_in.dsoRA), *_in.dsoDec);
    const QPointF p = _frame.toScreen(place.decDeg, place.raHours, size);
    if (!riseSetOnChart(p, size)) return;
    drawDeclinationCrossHair(canvas, p, size, withOpacity(Qt::white, 0.3), place.decDeg);
    // The scale is taken at the object's own place, because a stereographic projection stretches
    // with distance from the centre and the object's angular size must follow it.
    DSOPainter::drawDSO(canvas, p, *_in.dsoType, size, *_in.dsoSize, 10, DsoProjection::stereographic,
                        _frame.pixelsPerDegree(size, place.raHours, place.decDeg));
}

void RiseSetEquatorialPainter::_drawSelectedStar(QPainter& canvas, const QSizeF& size) const {
    // The name acts only as a condition here: a star without one gets no mark, but the name itself
    // is not written.
    if (!_in.starName || !_in.starRA || !_in.starDec) return;
    const RaDec place = _toDate(riseSetCatalogueHours(*_in.starRA), *_in.starDec);
    const QPointF p = _frame.toScreen(place.decDeg, place.raHours, size);
    if (!riseSetOnChart(p, size)) return;
    drawSelectedStarMark(canvas, p);
}

void RiseSetEquatorialPainter::_drawMessierObjects(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_messierObjects) return;
    // Projected anew on each paint, unlike the bright stars; objects off the chart are dropped
    // before any drawing or labelling.
    for (const MessierCatalogue& object : *_messierObjects) {
        const RaDec place = _toDate(riseSetCatalogueHours(object.ra()), object.dec());
        const QPointF p = _frame.toScreen(place.decDeg, place.raHours, size);
        if (!riseSetOnChart(p, size)) continue;
        DSOPainter::drawDSO(canvas, p, object.typeCode(), size, object.angularSize(), 10, DsoProjection::stereographic,
                            _frame.pixelsPerDegree(size, place.raHours, place.decDeg));
        drawChartCatalogueLabel(text, object.name(), p, 10);
    }
}

void RiseSetEquatorialPainter::_drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_brightStars || _brightStars->isEmpty()) return;
    // Latitude is given as 0 because star places in this frame do not depend on it, so a change of
    // latitude alone does not call for a new projection.
    const RiseSetEqStarKey key{{_frame.centerRA(), _frame.centerDec(), _in.lst, 0, size.width(), size.height(),
                                _frame.setSide()},
                               _in.dateTime.microsecondsSinceEpoch(),
                               _brightStars};
    const auto kept = riseSetEqStarCache().get(key, [&] {
        return riseSetKeptStars(*_brightStars, size, [&](const BrightStar& star) -> std::optional<QPointF> {
            const RaDec place = _toDate(star.ra(), star.dec());
            // Tested after precession, on the place that would be drawn; an empty result leaves
            // the star out without the cost of projecting it.
            if (!_frame.catalogObjectInView(size, place.raHours, place.decDeg)) return std::nullopt;
            return _frame.toScreen(place.decDeg, place.raHours, size);
        });
    });
    // The kept points are drawn together with the list they were made from, which is why that list
    // is part of the key.
    drawRiseSetStars(canvas, text, *_brightStars, *kept);
}

void RiseSetEquatorialPainter::_drawPlanetaryObjects(QPainter& canvas, const QSizeF& size,
                                                     ChartTextPainter& text) const {
    if (_in.planetaryRA.isEmpty() || _in.planetaryDec.isEmpty()) return;
    QList<RiseSetPlanetPoint> planets;
    forEachPlacedPlanet(_in.planetaryRA, _in.planetaryDec, [&](TrackedObject planet, double ra, double dec) {
        // The callback hands over right ascension first, toScreen takes declination first. Both
        // are plain doubles, so the compiler would not notice a swap.
        planets.append({planet, _frame.toScreen(dec, ra, size)});
    });
    drawRiseSetPlanets(canvas, text, size, planets);
}

// Rings the place the body has at its rise or set, whereas _drawEquatorialView draws the disc at
// its current place; the distance between them shows how far it moves among the stars.
void RiseSetEquatorialPainter::_drawSingleObjectOutline(QPainter& canvas, bool isMoon, bool isRise,
                                                        const QSizeF& size) const {
    const QColor color = isMoon ? QColor(Qt::white) : overlay_colors::yellow;
    const double ra = isMoon ? (isRise ? _in.moonRiseRA : _in.moonSetRA) : (isRise ? _in.sunRiseRA : _in.sunSetRA);
    const double dec = isMoon ? (isRise ? _in.moonRiseDec : _in.moonSetDec) : (isRise ? _in.sunRiseDec : _in.sunSetDec);
    const QPointF p = _frame.toScreen(dec, ra, size);
    const double r = riseSetEqRadius(isMoon ? _in.moonSemiDiameter : _in.sunSemiDiameter, size);
    riseSetEqRing(canvas, p, r, withOpacity(color, 0.3), 1.5);
    riseSetEqLeaders(canvas, p, r, withOpacity(color, 0.2), size);
}

void RiseSetEquatorialPainter::_drawDualObjectsOutline(QPainter& canvas, bool isRise, const QSizeF& size) const {
    const bool moonTracked = _in.trackedObject == TrackedObject::moon;
    // Picks one of four stored places by body and by side, so both bodies are shown for the same
    // kind of event, rise with rise or set with set.
    const auto place = [&](bool moon) {
        const double ra = moon ? (isRise ? _in.moonRiseRA : _in.moonSetRA) : (isRise ? _in.sunRiseRA : _in.sunSetRA);
        const double dec = moon ? (isRise ? _in.moonRiseDec : _in.moonSetDec) : (isRise ? _in.sunRiseDec : _in.sunSetDec);
        return _frame.toScreen(dec, ra, size);
    };
    const QColor trackedColor = moonTracked ? QColor(Qt::white) : overlay_colors::yellow;
    const QColor companionColor = moonTracked ? overlay_colors::yellow : QColor(Qt::white);
    const double trackedR = riseSetEqRadius(moonTracked ? _in.moonSemiDiameter : _in.sunSemiDiameter, size);
    const double companionR = riseSetEqRadius(moonTracked ? _in.sunSemiDiameter : _in.moonSemiDiameter, size);
    const QPointF first = place(moonTracked);
    const QPointF second = place(!moonTracked);
    riseSetEqRing(canvas, first, trackedR, withOpacity(trackedColor, 0.3), 1.5);
    riseSetEqRing(canvas, second, companionR, withOpacity(companionColor, 0.3), 1.5);
    const std::optional<double> ra = moonTracked ? _in.moonRAAtEvent : _in.sunRAAtEvent;
    const std::optional<double> dec = moonTracked ? _in.moonDecAtEvent : _in.sunDecAtEvent;
    // The tracked body gets a third, stronger ring at its event place, 0.5 against 0.3, but only
    // when both coordinates are present.
    if (ra && dec) {
        const QPointF p = _frame.toScreen(*dec, *ra, size);
        riseSetEqRing(canvas, p, trackedR, withOpacity(trackedColor, 0.5), 1.5);
        riseSetEqLeaders(canvas, p, trackedR, withOpacity(trackedColor, 0.2), size);
    }
    riseSetEqLeaders(canvas, first, trackedR, withOpacity(trackedColor, 0.2), size);
    riseSetEqLeaders(canvas, second, companionR, withOpacity(companionColor, 0.2), size);
}

void RiseSetEquatorialPainter::_drawEquatorialView(QPainter& canvas, const QSizeF& size,
                                                   ChartTextPainter& text) const {
    const QPointF moon = _frame.toScreen(_in.moonDec, _in.moonRA, size);
    const QPointF sun = _frame.toScreen(_in.sunDec, _in.sunRA, size);
    if (riseSetOnChart(moon, size)) {
        const bool waxing = riseSetMoonWaxing(_in.moonSignedElongation);
        // The disc has its true size at a tenth of the width per degree, without the factor 1.1 of
        // the rings.
        drawRiseSetMoon(canvas, text, moon, _in.moonSemiDiameter * size.width() / 10, _in.moonIllumination, waxing,
                        riseSetEquatorialMoonRotation(_in.sunRA, _in.sunDec, _in.moonRA, _in.moonDec, _frame.setSide(),
                                                      waxing));
    }
    if (riseSetOnChart(sun, size)) drawRiseSetSun(canvas, text, sun, _in.sunSemiDiameter * size.width() / 10, 12, false);
    // The Earth's shadow lies opposite the Sun, so the Sun's place is needed even when its disc is
    // off the chart: with the Sun at 6 h and +23 degrees the shadow is centred at 18 h and -23
    // degrees.
    EquatorialShadowInput shadow;
    shadow.latitude = _in.latitude;
    shadow.lst = _in.lst;
    shadow.moonDec = _in.moonDec;
    shadow.moonPhase = _in.moonIllumination;
    shadow.moonRA = _in.moonRA;
    shadow.moonSemiDiameter = _in.moonSemiDiameter;
    shadow.sunDec = _in.sunDec;
    shadow.sunRA = _in.sunRA;
    shadow.sunSemiDiameter = _in.sunSemiDiameter;
    // Called even when the Moon's disc was skipped above. It is given the frame's own projection,
    // so that the shadow lines up with the Moon in both the stereographic and the polar view.
    EarthShadow::paintFromEquatorial(
        canvas, moon, size,
        [this](double dec, double raHours, const QSizeF& s) { return _frame.toScreen(dec, raHours, s); }, shadow,
        &text);
}
