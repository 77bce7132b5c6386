/*
 * Paints the rise/set close-up in altitude and azimuth: grid, event outlines, catalogue objects,
 * planets, paths, the Sun, the Moon and the Earth's shadow. The constructor settles the home side,
 * the event and the centre azimuth once; paint and its helpers work from those values, so a
 * repaint shows the same event. paint fixes the order of the layers, since a later one covers an
 * earlier one, and holds the less important labels back until the others have their places.
 * Painters share one thing, a cache of projected bright stars, whose key names what the projection
 * depends on.
 */
#include "charts/rise_set_horizontal_painter.h"

#include "astronomy/angle_reduction.h"
#include "catalogues/bright_star.h"
#include "charts/chart_text.h"
#include "charts/dso_painter.h"
#include "charts/earth_shadow.h"
#include "charts/rise_set_sky_layers.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kRiseSetYellow(0xFF, 0xEB, 0x3B);

const QString kRiseSetHzChart = QStringLiteral("RiseSetHorizontalPainter");

// The catalogue stars a chart keeps for one centre, sidereal time, site and size: converting the
// whole list to altitude and azimuth is the dear part of a paint.
struct RiseSetHzStarKey {
    // _drawBrightStars fills the key by position, so the order of the fields matters. Whatever
    // changes a star's screen point or its being kept belongs in here; otherwise the cache would
    // hand out the points of another view.
    double centerAz = 0, lst = 0, latitude = 0, width = 0, height = 0;
    // The instant the catalogue is precessed to.
    qint64 micros = 0;
    // Held, so that a list loaded later can never take its address.
    BrightStarList stars;
    // The doubles are compared exactly, so the slightest change of time, centre or size counts as
    // a new view.
    bool operator==(const RiseSetHzStarKey&) const = default;
};

RiseSetPaintCache<RiseSetHzStarKey, QList<RiseSetStarPoint>>& riseSetHzStarCache() {
    // Created on first use and shared by the painters of this kind, so one built later from equal
    // inputs can reuse the points.
    static RiseSetPaintCache<RiseSetHzStarKey, QList<RiseSetStarPoint>> cache;
    return cache;
}

double riseSetDiscRadius(double semiDiameter, const QSizeF& size) {
    // The window is 10 degrees wide, so width / 10 is the pixels per degree, and 1.1 puts the ring
    // a tenth outside the disc: a semi-diameter of 0.25 on 800 px gives 20, then 22.
    return semiDiameter * size.width() / 10 * 1.1;
}

void riseSetRing(QPainter& canvas, QPointF p, double radius, const QColor& color, double width) {
    canvas.setPen(QPen(color, width));
    // QPainter keeps its brush between calls; without this the ring would be filled with whatever
    // brush was set before.
    canvas.setBrush(Qt::NoBrush);
    canvas.drawEllipse(p, radius, radius);
}

} // namespace

// The initialisers build on one another: _toDate takes the date from _in, and _event needs both
// _in and _home. Members are initialised in the order of their declaration, so the class has to
// declare them in that order. They read _in because inputs has been moved from by then.
RiseSetHorizontalPainter::RiseSetHorizontalPainter(ChartInputs inputs, BrightStarList brightStars,
                                                   MessierList messierObjects)
    : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)),
      _toDate(_in.dateTime), _home{homeIsWestOfMeridian(), homeAzimuthDegrees()}, _event(riseSetHorizontalEvent(_in, _home)) {
    // The centre is the event's az and not its eventAz; the two differ for a close Sun-Moon pair,
    // whose centre is the midpoint.
    _centerAz.set(_event.az);
    // With nothing tracked, paint draws no catalogue objects, so missing catalogues are not worth
    // a log line.
    if (_in.trackedObject == TrackedObject::none) return;
    QStringList lines;
    if (!_event.warning.isEmpty()) lines.append(_event.warning);
    if (!_brightStars || _brightStars->isEmpty())
        lines.append(kRiseSetHzChart + QStringLiteral(": No bright stars to draw"));
    if (!_messierObjects || _messierObjects->isEmpty())
        lines.append(kRiseSetHzChart + QStringLiteral(": No Messier objects available"));
    // The lines go out together in one call, which is made even when there are none.
    riseSetLogOnChange(kRiseSetHzChart, lines);
}

bool RiseSetHorizontalPainter::catalogObjectInView(const QSizeF& size, double centerAz, double az, double alt) {
    // Measures from the point of the horizon at the centre azimuth, so a star can be judged before
    // it has a screen point. The limit follows from the canvas size, and a star exactly on it is
    // in view.
    return EarthShadow::angularSepHorizontal(centerAz, 0.0, az, alt) <= riseSetCatalogueReachDeg(size);
}

void RiseSetHorizontalPainter::paint(QPainter& canvas, const QSizeF& size) const {
    // Leaves before save is called, so save and restore stay paired.
    if (_in.trackedObject == TrackedObject::none) {
        paintRiseSetNothingTracked(canvas, size);
        return;
    }
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    ChartTextPainter text(canvas);
    const bool pair = riseSetSunMoonPair(_in);
    const bool moonFirst = _in.trackedObject != TrackedObject::sun;
    const QList<RiseSetInfoRow> rows = riseSetHorizontalInfoRows(_in, _event.isRiseEvent, _home);
    // The room for the info box is claimed before the first label is placed, although the rows are
    // drawn near the end; a label could otherwise end up beneath them.
    keepRiseSetInfoRowsClear(text, rows);
    // The grid's figures, and after them the catalogue's names, give way to every other label.
    text.hold(true);
    _drawGrid(canvas, text, size, pair, moonFirst);
    text.hold(false);
    // The same test decides the info rows of the Sun and the Moon, so the box and the outlines
    // agree on whether there is a pair.
    if (pair)
        _drawDualObjectsOutline(canvas, size, moonFirst);
    else
        _drawSingleObjectOutline(canvas, size);
    _crossHairDebug(canvas, text, size);
    _drawSelectedDSO(canvas, size);
    _drawSelectedStar(canvas, size);
    text.hold(true);
    _drawMessierObjects(canvas, size, text);
    _drawBrightStars(canvas, size, text);
    text.hold(false);
    // Holding has ended by now, so the planets' names are placed ahead of the catalogue names that
    // come before them in this list.
    _drawPlanetaryObjects(canvas, size, text);
    _drawPathLine(canvas, size, _in.sunAzPath, _in.sunAltPath, kRiseSetYellow, false);
    _drawPathLine(canvas, size, _in.moonAzPath, _in.moonAltPath, Qt::white, true);
    // Follows the path lines, so that the discs cover them.
    _drawBodies(canvas, text, size);
    _crossHairLabel(text, size);
    drawRiseSetInfoRows(text, rows);
    // The held labels come last, when the places of the others are known, and before restore
    // brings back the caller's painter state.
    text.drawHeld();
    canvas.restore();
}

void RiseSetHorizontalPainter::_drawGrid(QPainter& canvas, ChartTextPainter& text, const QSizeF& size, bool pair,
                                         bool moonFirst) const {
    const double c = _event.az;
    const QColor faint = withOpacity(Qt::white, 0.38);
    const QColor horizon(kRiseSetYellow.red(), kRiseSetYellow.green(), kRiseSetYellow.blue(), 128);
    // Starting half a degree past a whole one makes each g a multiple of 0.5, which a double holds
    // exactly, so whole degrees can be told with ==. For c = 93.6 the lines run from 88.5 to 98.
    for (double g = std::floor(c - 5) + 0.5; g <= c + 4.5; g += 0.5) {
        const bool whole = g == std::floor(g);
        canvas.setPen(QPen(_in.secondGridColor, whole ? 1 : 0.5));
        canvas.drawLine(worldToScreen(g, 8, size), worldToScreen(g, -1, size));
    }
    const std::optional<double> companion =
        pair ? std::optional<double>(riseSetCompanionEventAz(_in, moonFirst, _event.isRiseEvent)) : std::nullopt;
    for (int i = -5; i <= 5; ++i) {
        const double u = i + std::round(c);
        // The place comes from the unwrapped u and the text from the wrapped w: with c = 2 the
        // label at u = -3 reads 357°.
        const double w = reduceDegrees(u);
        const QPointF p = worldToScreen(u, -1, size) + QPointF(0, 5);
        const bool lit = riseSetAzimuthLabelHighlighted(w, _event.eventAz, companion);
        text.draw(QString::number(static_cast<int>(w)) + QStringLiteral("°"), p, Qt::AlignHCenter | Qt::AlignTop, 10,
                  lit ? horizon : faint);
    }
    for (int k = 0; k <= 18; ++k) {
        // Altitudes from -1 to 8 in half degrees. Counting in k keeps the tests below exact: an
        // even k is a whole degree and k = 2 is altitude 0, the horizon.
        const double b = -1 + k * 0.5;
        const bool whole = k % 2 == 0;
        const bool isHorizon = k == 2;
        canvas.setPen(QPen(isHorizon ? horizon : _in.gridColor, whole ? 1 : 0.5));
        // The lines stop half a degree short of the window's right edge, a twentieth of its width,
        // which leaves room for the altitude labels.
        const QPointF right = worldToScreen(c + 4.5, b, size);
        canvas.drawLine(worldToScreen(c - 5, b, size), right);
        // The lowest can meet the last azimuth below it in the corner.
        if (whole)
            text.drawIfClear(QString::number(static_cast<int>(b)) + QStringLiteral("°"), right + QPointF(5, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, 10, isHorizon ? horizon : faint);
    }
}

void RiseSetHorizontalPainter::_drawPathLine(QPainter& canvas, const QSizeF& size, const QList<double>& azimuths,
                                             const QList<double>& altitudes, const QColor& color,
                                             bool skipFar) const {
    // The lists are read in step, and a surplus in the longer one is ignored. Fewer than two
    // points make no line.
    const qsizetype n = std::min(azimuths.size(), altitudes.size());
    if (n < 2) return;
    QPainterPath path;
    bool started = false;
    QPointF previous;
    double previousAz = 0, previousAlt = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double az = azimuths[i];
        const double alt = altitudes[i];
        const QPointF p = worldToScreen(az, alt, size);
        // A skipped point leaves previous untouched, so the next one is tested against the last
        // point used and a large gap becomes a break.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        // paint asks for this on the Moon's path and not on the Sun's: points more than 1000 px
        // outside the canvas are left out of the path.
        if (skipFar && (p.x() < -1000 || p.x() > size.width() + 1000 || p.y() < -1000 ||
                        p.y() > size.height() + 1000))
            continue;
        // A break starts a new subpath, so one path object carries separate stretches and is
        // stroked once.
        if (!started || riseSetPathBreaks(previous, previousAz, previousAlt, p, az, alt, size.width()))
            path.moveTo(p);
        else
            path.lineTo(p);
        started = true;
        previous = p;
        previousAz = az;
        previousAlt = alt;
    }
    canvas.setPen(QPen(withOpacity(color, 0.3), 2));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(path);
}

void RiseSetHorizontalPainter::_drawSingleObjectOutline(QPainter& canvas, const QSizeF& size) const {
    const bool moon = _in.trackedObject == TrackedObject::moon;
    // Only the Sun and the Moon get a ring here; other tracked objects leave without one.
    if (!moon && _in.trackedObject != TrackedObject::sun) return;
    const double r = riseSetDiscRadius(moon ? _in.moonSemiDiameter : _in.sunSemiDiameter, size);
    // The ring marks the place of the event, not the body's present place, which _drawBodies
    // shows.
    riseSetRing(canvas, worldToScreen(_event.eventAz, _event.eventAlt, size), r,
                withOpacity(moon ? QColor(Qt::white) : kRiseSetYellow, 0.3), 1.5);
}

// Draws two faint rings where the bodies have their events, then a stronger one at the first
// body's position at the event, with dashed guides to the horizon and to the right-hand scale.
// moonFirst decides the order, and with it the radii, the colours and whose position is taken.
void RiseSetHorizontalPainter::_drawDualObjectsOutline(QPainter& canvas, const QSizeF& size, bool moonFirst) const {
    const QColor firstColor = moonFirst ? QColor(Qt::white) : kRiseSetYellow;
    const QColor otherColor = moonFirst ? kRiseSetYellow : QColor(Qt::white);
    const double firstR = riseSetDiscRadius(moonFirst ? _in.moonSemiDiameter : _in.sunSemiDiameter, size);
    const double otherR = riseSetDiscRadius(moonFirst ? _in.sunSemiDiameter : _in.moonSemiDiameter, size);
    riseSetRing(canvas, worldToScreen(_event.eventAz, _event.eventAlt, size), firstR, withOpacity(firstColor, 0.3),
                1.5);
    const double otherAz = riseSetCompanionEventAz(_in, moonFirst, _event.isRiseEvent);
    // These altitudes repeat kRiseSetSunEventAlt and kRiseSetMoonEventAlt, which are local to the
    // layout's source file; a change there has to be made here as well.
    riseSetRing(canvas, worldToScreen(otherAz, moonFirst ? -0.833 : -0.583, size), otherR,
                withOpacity(otherColor, 0.3), 1.5);
    const std::optional<double> az = moonFirst ? _in.moonAzAtEvent : _in.sunAzAtEvent;
    const std::optional<double> alt = moonFirst ? _in.moonAltAtEvent : _in.sunAltAtEvent;
    // Without a position at the event the two rings stand alone.
    if (!az || !alt) return;
    const QPointF p = worldToScreen(*az, *alt, size);
    riseSetRing(canvas, p, firstR, withOpacity(firstColor, 0.5), 2);
    canvas.setPen(QPen(withOpacity(firstColor, 0.3), 1));
    // height / 1.28 is 0.78125 of the height, close to the horizon at 0.78: on a canvas 800 high,
    // 625 against 624.
    drawRiseSetDashedLine(canvas, p + QPointF(0, firstR), QPointF(p.x(), size.height() / 1.28));
    drawRiseSetDashedLine(canvas, p + QPointF(firstR, 0), QPointF(size.width() - 10, p.y()));
}

void RiseSetHorizontalPainter::_crossHairDebug(QPainter& canvas, ChartTextPainter&, const QSizeF& size) const {
    // A cross 12 px each way at the chart's centre on the horizon. Its label is left to
    // _crossHairLabel, which paint calls later.
    const QPointF p = worldToScreen(_event.az, 0, size);
    const QColor color = withOpacity(Qt::white, 0.54);
    canvas.setPen(QPen(color, 1));
    canvas.drawLine(QPointF(p.x() - 6, p.y()), QPointF(p.x() + 6, p.y()));
    canvas.drawLine(QPointF(p.x(), p.y() - 6), QPointF(p.x(), p.y() + 6));
}

void RiseSetHorizontalPainter::_crossHairLabel(ChartTextPainter& text, const QSizeF& size) const {
    // After the bodies, so the label can step aside from a disc or a label at the event's place.
    const QPointF p = worldToScreen(_event.az, 0, size);
    // The figure is the centre azimuth, so for a close Sun-Moon pair it belongs to neither event
    // but lies between them.
    text.drawClear({QStringLiteral("Az: ") + riseSetFormatAzimuth(_event.az)}, ChartTextPainter::spotsBeside(p, 15), 20,
                   10, withOpacity(Qt::white, 0.54));
}

void RiseSetHorizontalPainter::_drawBodies(QPainter& canvas, ChartTextPainter& text, const QSizeF& size) const {
    const auto visible = [&](double alt, QPointF p, double r) {
        // The altitude limits are wider than the window, and the radius is allowed for on all four
        // sides, so a body still shows while just its edge is on the canvas.
        return alt >= -4 && alt <= 8 && p.x() + r >= 0 && p.x() - r <= size.width() && p.y() + r >= 0 &&
               p.y() - r <= size.height();
    };
    const QPointF sun = worldToScreen(_in.sunAz, _in.sunAlt, size);
    const double sunR = riseSetDiscRadius(_in.sunSemiDiameter, size);
    // The radius tested carries the extra tenth of riseSetDiscRadius; the size handed on does not,
    // so the test errs towards drawing.
    if (visible(_in.sunAlt, sun, sunR)) drawRiseSetSun(canvas, text, sun, _in.sunSemiDiameter * size.width() / 10, 10, true);
    const QPointF moon = worldToScreen(_in.moonAz, _in.moonAlt, size);
    const double moonR = riseSetDiscRadius(_in.moonSemiDiameter, size);
    if (visible(_in.moonAlt, moon, moonR)) {
        // The illumination is the same before and after full Moon, so the signed elongation has to
        // tell waxing from waning. The rotation needs the same flag.
        const bool waxing = riseSetMoonWaxing(_in.moonSignedElongation);
        drawRiseSetMoon(canvas, text, moon, _in.moonSemiDiameter * size.width() / 10, _in.moonIllumination, waxing,
                        riseSetHorizontalMoonRotation(_in.sunAz, _in.sunAlt, _in.moonAz, _in.moonAlt, waxing));
    }
    // Handed on whether or not the Moon passed the test above. Three fields of the input are
    // cleared first: the drawn Moon and the Sun's equatorial place.
    HorizontalShadowInput shadow = horizontalShadowInput(_in, moon);
    shadow.drawnMoon = std::nullopt;
    shadow.sunDec = std::nullopt;
    shadow.sunRA = std::nullopt;
    // The lambda lends this chart's own mapping, so the shadow shares the scale and centre of the
    // discs.
    EarthShadow::paintFromHorizontal(
        canvas, size, [this](double az, double alt, const QSizeF& s) { return worldToScreen(az, alt, s); }, shadow,
        &text);
}

void RiseSetHorizontalPainter::_drawSelectedDSO(QPainter& canvas, const QSizeF& size) const {
    // The symbol needs a type and a size besides the place, so with one of the four absent nothing
    // is drawn.
    if (!_in.dsoType || !_in.dsoSize || !_in.dsoAz || !_in.dsoAlt) return;
    const QPointF p = worldToScreen(*_in.dsoAz, *_in.dsoAlt, size);
    if (!riseSetOnChart(p, size)) return;
    DSOPainter::drawDSO(canvas, p, *_in.dsoType, size, *_in.dsoSize, 7.5);
}

void RiseSetHorizontalPainter::_drawSelectedStar(QPainter& canvas, const QSizeF& size) const {
    // The name is tested for presence alone; its text is not used here.
    if (!_in.starName || !_in.starAz || !_in.starAlt) return;
    const QPointF p = worldToScreen(*_in.starAz, *_in.starAlt, size);
    if (!riseSetOnChart(p, size)) return;
    drawSelectedStarMark(canvas, p);
}

void RiseSetHorizontalPainter::_drawMessierObjects(QPainter& canvas, const QSizeF& size,
                                                   ChartTextPainter& text) const {
    if (!_messierObjects) return;
    for (const MessierCatalogue& object : *_messierObjects) {
        // riseSetCatalogueHours brings this catalogue's right ascension to hours, while the bright
        // stars pass theirs as it is, so the two conversions cannot be swapped. The place is
        // brought to the inputs' date before it is turned into altitude and azimuth.
        const RaDec ofDate = _toDate(riseSetCatalogueHours(object.ra()), object.dec());
        // The order is declination, latitude, sidereal time, right ascension; a swap among these
        // numbers would still compile.
        const Horizontal place = EarthShadow::altAzFromRaDec(ofDate.decDeg, _in.latitude, _in.lst, ofDate.raHours);
        const QPointF p = worldToScreen(place.azDeg, place.altDeg, size);
        if (!riseSetOnChart(p, size)) continue;
        DSOPainter::drawDSO(canvas, p, object.typeCode(), size, object.angularSize(), 10);
        drawChartCatalogueLabel(text, object.name(), p, 10);
    }
}

void RiseSetHorizontalPainter::_drawBrightStars(QPainter& canvas, const QSizeF& size, ChartTextPainter& text) const {
    if (!_brightStars || _brightStars->isEmpty()) return;
    const double centre = _centerAz.get();
    const RiseSetHzStarKey key{centre,       _in.lst, _in.latitude, size.width(), size.height(),
                                _in.dateTime.microsecondsSinceEpoch(), _brightStars};
    // The lambda that fills the cache may depend only on what the key holds; a further input would
    // need a field there. It returns nullopt to leave a star out, and tests the reach before it
    // works out a screen point.
    const auto kept = riseSetHzStarCache().get(key, [&] {
        return riseSetKeptStars(*_brightStars, size, [&](const BrightStar& star) -> std::optional<QPointF> {
            const RaDec ofDate = _toDate(star.ra(), star.dec());
            const Horizontal place = EarthShadow::altAzFromRaDec(ofDate.decDeg, _in.latitude, _in.lst, ofDate.raHours);
            if (!catalogObjectInView(size, centre, place.azDeg, place.altDeg)) return std::nullopt;
            return worldToScreen(place.azDeg, place.altDeg, size);
        });
    });
    // The kept points go with the list they were made from; the key holds that list, so the two
    // match.
    drawRiseSetStars(canvas, text, *_brightStars, *kept);
}

void RiseSetHorizontalPainter::_drawPlanetaryObjects(QPainter& canvas, const QSizeF& size,
                                                     ChartTextPainter& text) const {
    // A planet needs both an azimuth and an altitude, so one empty map already rules them all out.
    if (_in.planetaryAz.isEmpty() || _in.planetaryAlt.isEmpty()) return;
    QList<RiseSetPlanetPoint> planets;
    // The points are gathered first, so drawRiseSetPlanets is given the planets together rather
    // than one by one.
    forEachPlacedPlanet(_in.planetaryAz, _in.planetaryAlt, [&](TrackedObject planet, double az, double alt) {
        planets.append({planet, worldToScreen(az, alt, size)});
    });
    drawRiseSetPlanets(canvas, text, size, planets);
}
