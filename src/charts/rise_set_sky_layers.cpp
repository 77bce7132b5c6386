/*
 * Draws what the rise/set close-ups share, at screen points already projected, and works out the
 * turn of the Moon's lit side. The Sun, Moon and planet functions paint a disc and then reserve
 * its place in the ChartTextPainter, so the order of calls decides which of the conditional planet
 * names still find room. Stars take two steps: riseSetKeptStars picks indices and points, and
 * drawRiseSetStars paints them. The only state held between calls is the record of each chart's
 * last log lines.
 */
#include "charts/rise_set_sky_layers.h"

#include "astronomy/coordinates.h"
#include "catalogues/bright_star.h"
#include "charts/chart_text.h"
#include "charts/rise_set_horizontal_layout.h"
#include "charts/sky_bodies.h"
#include "platform/debug_log.h"

#include <QHash>
#include <QPainter>

#include <cmath>
#include <functional>
#include <numbers>

namespace {
// Keyed by chart, so a chart is compared only with its own last lines; the mutex guards the whole
// map.
struct RiseSetLogState {
    QMutex mutex;
    QHash<QString, QStringList> previous;
};

RiseSetLogState& riseSetLogState() {
    static RiseSetLogState state;
    return state;
}
} // namespace

void resetRiseSetLogForTests() {
    RiseSetLogState& state = riseSetLogState();
    QMutexLocker lock(&state.mutex);
    state.previous.clear();
}

// With A and B stored and B and C passed in, only C is logged. A counts as new if it returns
// later, since the stored list is replaced and not added to.
void riseSetLogOnChange(const QString& chart, const QStringList& lines) {
    RiseSetLogState& state = riseSetLogState();
    QStringList fresh;
    {
        // Covers the reference into the hash, which another chart's insertion could invalidate.
        // Logging waits until the lock is released.
        QMutexLocker lock(&state.mutex);
        QStringList& last = state.previous[chart];
        for (const QString& line : lines)
            if (!last.contains(line)) fresh.append(line);
        last = lines;
    }
    for (const QString& line : std::as_const(fresh))
        addDebugMessage(line);
}

bool riseSetMoonWaxing(double phaseAngle) {
    return phaseAngle > 0;
}

double riseSetEquatorialMoonRotation(double sunRA, double sunDec, double moonRA, double moonDec, bool setSide,
                                     bool waxing) {
    const double dA = (sunRA - moonRA) * 15 * kDegreesToRadians;
    const double ds = sunDec * kDegreesToRadians;
    const double dm = moonDec * kDegreesToRadians;
    // Position angle of the Sun from north through east: with both declinations 0 and the Sun 6
    // hours east, atan2(1, 0) gives 90 degrees. A difference across 0h needs no wrapping, as only
    // its sine and cosine are used.
    const double chi = std::atan2(std::cos(ds) * std::sin(dA),
                                  std::sin(ds) * std::cos(dm) - std::cos(ds) * std::sin(dm) * std::cos(dA));
    // The waxing disc starts lit on its left, where north lies on the rise side: chi 0 needs no
    // turn, and chi 90 turns it anticlockwise to face down, toward east.
    const double base = setSide ? std::numbers::pi - chi : -chi;
    return waxing ? base : base + std::numbers::pi;
}

double riseSetHorizontalMoonRotation(double sunAz, double sunAlt, double moonAz, double moonAlt, bool waxing) {
    const double b = moonIlluminationAngle(sunAz, sunAlt, moonAz, moonAlt);
    return waxing ? b : b + std::numbers::pi;
}

void drawRiseSetMoon(QPainter& canvas, ChartTextPainter& text, QPointF p, double radius, double illumination,
                     bool waxing, double rotation) {
    // The waning shape is the waxing one mirrored: its bright limb starts on the right.
    drawMoonDisc(canvas, p, radius, illumination, rotation, !waxing);
    // The disc with its halo.
    text.keepClear(QRectF(p.x() - 1.5 * radius, p.y() - 1.5 * radius, 3 * radius, 3 * radius));
    const QString label = QString::number(moonPercent(illumination)) + QStringLiteral("% (") +
                          (waxing ? QStringLiteral("Waxing") : QStringLiteral("Waning")) + QLatin1Char(')');
    drawChartBodyLabel(text, label, p, radius, true);
}

void drawRiseSetSun(QPainter& canvas, ChartTextPainter& text, QPointF p, double radius, double labelSize, bool bold) {
    drawSunDisc(canvas, p, radius);
    text.keepClear(QRectF(p.x() - 1.5 * radius, p.y() - 1.5 * radius, 3 * radius, 3 * radius));
    text.draw(QStringLiteral("Sun"), QPointF(p.x() + radius + 4, p.y() - 4), Qt::AlignLeft | Qt::AlignBottom,
              labelSize, withOpacity(Qt::white, 0.7), bold);
}

void drawRiseSetPlanets(QPainter& canvas, ChartTextPainter& text, const QSizeF& size,
                        const QList<RiseSetPlanetPoint>& planets) {
    for (const RiseSetPlanetPoint& planet : planets) {
        if (!riseSetOnChart(planet.point, size)) continue;
        const PlanetStyle style = planetStyle(planet.planet);
        // Semidiameter in degrees times W/10 pixels per degree: Jupiter's 0.02734 on a chart 1000
        // px wide gives 2.7 px.
        const double r = style.semiDiameter * size.width() / 10;
        drawPlanetDisc(canvas, planet.point, r, style, planet.planet == TrackedObject::saturn);
        text.keepClear(QRectF(planet.point.x() - 2 * r, planet.point.y() - r, 4 * r, 2 * r));
        // Under the info box or another label the name is left out; the disc still shows.
        drawChartBodyLabelIfClear(text, planetLabel(planet.planet), planet.point, r, false);
    }
}

// `place` returns nothing to reject a star. The result holds indices, so it fits only the list it
// was made from.
QList<RiseSetStarPoint> riseSetKeptStars(const QList<BrightStar>& stars, const QSizeF& size,
                                         const std::function<std::optional<QPointF>(const BrightStar&)>& place) {
    QList<RiseSetStarPoint> kept;
    for (qsizetype i = 0; i < stars.size(); ++i) {
        const std::optional<QPointF> p = place(stars[i]);
        if (!p) continue;
        // The negated range also drops a NaN coordinate.
        if (!(p->x() >= -50 && p->x() <= size.width() + 50 && p->y() >= -50 && p->y() <= size.height() + 50)) continue;
        kept.append({i, *p});
    }
    return kept;
}

void drawRiseSetStars(QPainter& canvas, ChartTextPainter& text, const QList<BrightStar>& stars,
                      const QList<RiseSetStarPoint>& kept) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    // drawCatalogueStar sets a brush but no pen and restores nothing, so the outline is switched
    // off here and the state saved around the loop.
    canvas.setPen(Qt::NoPen);
    for (const RiseSetStarPoint& star : kept)
        if (star.index < stars.size()) drawCatalogueStar(canvas, text, stars[star.index], star.point);
    canvas.restore();
}

double riseSetCatalogueHours(double ra) {
    return ra > 24 ? ra / 15 : ra;
}

bool riseSetOnChart(QPointF p, const QSizeF& size) {
    return p.x() >= 0 && p.x() <= size.width() && p.y() >= 0 && p.y() <= size.height();
}

namespace {

// Each row's label and value where the info box writes them.
void forEachRiseSetInfoText(const QList<RiseSetInfoRow>& rows,
                            const std::function<void(const QString&, QPointF, bool value)>& visit) {
    QFont font;
    // Must equal the size 10 both callers use, as the value is placed by the label's width in this
    // font.
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A blank row keeps its slot: row 2 is at y = 42 even when row 1 is empty.
        if (rows[i].label.isEmpty()) continue;
        const QPointF at(10, 10 + 16 * i);
        const QString label = rows[i].label + QStringLiteral(": ");
        visit(label, at, false);
        visit(rows[i].value, at + QPointF(metrics.horizontalAdvance(label), 0), true);
    }
}

} // namespace

void keepRiseSetInfoRowsClear(ChartTextPainter& text, const QList<RiseSetInfoRow>& rows) {
    forEachRiseSetInfoText(rows, [&](const QString& line, QPointF at, bool) {
        text.keepClear(text.measure(line, at, Qt::AlignLeft | Qt::AlignTop, 10));
    });
}

void paintRiseSetNothingTracked(QPainter& canvas, const QSizeF& size) {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    ChartTextPainter text(canvas);
    text.draw(QStringLiteral("No astronomical object tracked."), QPointF(size.width() / 2, size.height() / 2),
              Qt::AlignCenter, 14, withOpacity(Qt::white, 0.7));
    canvas.restore();
}

void drawRiseSetInfoRows(ChartTextPainter& text, const QList<RiseSetInfoRow>& rows) {
    const QColor labelColor = withOpacity(Qt::white, 0.54);
    const QColor valueColor = withOpacity(Qt::white, 0.7);
    forEachRiseSetInfoText(rows, [&](const QString& line, QPointF at, bool value) {
        text.draw(line, at, Qt::AlignLeft | Qt::AlignTop, 10, value ? valueColor : labelColor);
    });
}

void drawRiseSetDashedLine(QPainter& canvas, QPointF from, QPointF to) {
    if (QLineF(from, to).length() < 0.5) return;
    for (const QLineF& piece : riseSetDashPieces(from, to))
        canvas.drawLine(piece);
}

double riseSetCatalogueReachDeg(const QSizeF& size) {
    const double s = size.width() / 10;
    // The first term is 5 degrees at any width above 0. On 1000 by 500 px the second is 3.9, so
    // the reach is 1.2 * 6.34, about 7.6 degrees.
    return 1.2 * std::hypot(size.width() / (2 * s), 0.78 * size.height() / s);
}
