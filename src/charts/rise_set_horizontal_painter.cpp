#include "charts/rise_set_horizontal_painter.h"

#include "charts/chart_text.h"
#include "charts/earth_shadow.h"
#include "charts/sky_bodies.h"
#include "models/mount_notifiers.h"
#include "platform/debug_log.h"

#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

const QColor kRiseSetYellow(0xFF, 0xEB, 0x3B);

QColor riseSetAlpha(QColor c, double opacity) {
    c.setAlphaF(opacity);
    return c;
}

// The same warning on every paint of the same inputs says nothing new: log it when it changes.
void riseSetLogOnChange(const QString& warning) {
    static QMutex mutex;
    static QString last;
    QMutexLocker lock(&mutex);
    if (warning == last) return;
    last = warning;
    if (!warning.isEmpty()) addDebugMessage(warning);
}

double riseSetDiscRadius(double semiDiameter, const QSizeF& size) {
    return semiDiameter * size.width() / 10 * 1.1;
}

void riseSetRing(QPainter& canvas, QPointF p, double radius, const QColor& color, double width) {
    canvas.setPen(QPen(color, width));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawEllipse(p, radius, radius);
}

} // namespace

RiseSetHorizontalPainter::RiseSetHorizontalPainter(ChartInputs inputs, BrightStarList brightStars,
                                                   MessierList messierObjects)
    : _in(std::move(inputs)), _brightStars(std::move(brightStars)), _messierObjects(std::move(messierObjects)),
      _home{homeIsWestOfMeridian(), homeAzimuthDegrees()}, _event(riseSetHorizontalEvent(_in, _home)) {
    riseSetLogOnChange(_event.warning);
}

void RiseSetHorizontalPainter::paint(QPainter& canvas, const QSizeF& size) const {
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    ChartTextPainter text(canvas);
    if (_in.trackedObject == TrackedObject::none) {
        text.draw(QStringLiteral("No astronomical object tracked."), QPointF(size.width() / 2, size.height() / 2),
                  Qt::AlignCenter, 14, riseSetAlpha(Qt::white, 0.7));
        canvas.restore();
        return;
    }
    const bool pair = riseSetSunMoonPair(_in);
    const bool moonFirst = _in.trackedObject != TrackedObject::sun;
    _drawGrid(canvas, text, size, pair, moonFirst);
    if (pair)
        _drawDualObjectsOutline(canvas, size, moonFirst);
    else
        _drawSingleObjectOutline(canvas, size);
    _crossHairDebug(canvas, text, size);
    _drawPathLine(canvas, size, _in.sunAzPath, _in.sunAltPath, kRiseSetYellow, false);
    _drawPathLine(canvas, size, _in.moonAzPath, _in.moonAltPath, Qt::white, true);
    _drawBodies(canvas, text, size);
    _drawInfo(text);
    canvas.restore();
}

void RiseSetHorizontalPainter::_drawGrid(QPainter& canvas, ChartTextPainter& text, const QSizeF& size, bool pair,
                                         bool moonFirst) const {
    const double c = _event.az;
    const QColor faint = riseSetAlpha(Qt::white, 0.38);
    const QColor horizon(kRiseSetYellow.red(), kRiseSetYellow.green(), kRiseSetYellow.blue(), 128);
    for (double g = std::floor(c - 5) + 0.5; g <= c + 4.5; g += 0.5) {
        const bool whole = g == std::floor(g);
        canvas.setPen(QPen(_in.secondGridColor, whole ? 1 : 0.5));
        canvas.drawLine(worldToScreen(g, 8, size), worldToScreen(g, -1, size));
    }
    const std::optional<double> companion =
        pair ? std::optional<double>(riseSetCompanionEventAz(_in, moonFirst, _event.isRiseEvent)) : std::nullopt;
    for (int i = -5; i <= 5; ++i) {
        const double u = i + std::round(c);
        const double w = std::fmod(std::fmod(u, 360.0) + 360.0, 360.0);
        const QPointF p = worldToScreen(u, -1, size) + QPointF(0, 5);
        const bool lit = riseSetAzimuthLabelHighlighted(w, _event.eventAz, companion);
        text.draw(QString::number(static_cast<int>(w)) + QStringLiteral("°"), p, Qt::AlignHCenter | Qt::AlignTop, 10,
                  lit ? horizon : faint);
    }
    for (int k = 0; k <= 18; ++k) {
        const double b = -1 + k * 0.5;
        const bool whole = k % 2 == 0;
        const bool isHorizon = k == 2;
        canvas.setPen(QPen(isHorizon ? horizon : _in.gridColor, whole ? 1 : 0.5));
        const QPointF right = worldToScreen(c + 4.5, b, size);
        canvas.drawLine(worldToScreen(c - 5, b, size), right);
        if (whole)
            text.draw(QString::number(static_cast<int>(b)) + QStringLiteral("°"), right + QPointF(5, 0),
                      Qt::AlignLeft | Qt::AlignVCenter, 10, isHorizon ? horizon : faint);
    }
}

void RiseSetHorizontalPainter::_drawPathLine(QPainter& canvas, const QSizeF& size, const QList<double>& azimuths,
                                             const QList<double>& altitudes, const QColor& color,
                                             bool skipFar) const {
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
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
        if (skipFar && (p.x() < -1000 || p.x() > size.width() + 1000 || p.y() < -1000 ||
                        p.y() > size.height() + 1000))
            continue;
        if (!started || riseSetPathBreaks(previous, previousAz, previousAlt, p, az, alt, size.width()))
            path.moveTo(p);
        else
            path.lineTo(p);
        started = true;
        previous = p;
        previousAz = az;
        previousAlt = alt;
    }
    canvas.setPen(QPen(riseSetAlpha(color, 0.3), 2));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(path);
}

void RiseSetHorizontalPainter::_drawSingleObjectOutline(QPainter& canvas, const QSizeF& size) const {
    const bool moon = _in.trackedObject == TrackedObject::moon;
    if (!moon && _in.trackedObject != TrackedObject::sun) return;
    const double r = riseSetDiscRadius(moon ? _in.moonSemiDiameter : _in.sunSemiDiameter, size);
    riseSetRing(canvas, worldToScreen(_event.eventAz, _event.eventAlt, size), r,
                riseSetAlpha(moon ? QColor(Qt::white) : kRiseSetYellow, 0.3), 1.5);
}

void RiseSetHorizontalPainter::_drawDualObjectsOutline(QPainter& canvas, const QSizeF& size, bool moonFirst) const {
    const QColor firstColor = moonFirst ? QColor(Qt::white) : kRiseSetYellow;
    const QColor otherColor = moonFirst ? kRiseSetYellow : QColor(Qt::white);
    const double firstR = riseSetDiscRadius(moonFirst ? _in.moonSemiDiameter : _in.sunSemiDiameter, size);
    const double otherR = riseSetDiscRadius(moonFirst ? _in.sunSemiDiameter : _in.moonSemiDiameter, size);
    riseSetRing(canvas, worldToScreen(_event.eventAz, _event.eventAlt, size), firstR, riseSetAlpha(firstColor, 0.3),
                1.5);
    const double otherAz = riseSetCompanionEventAz(_in, moonFirst, _event.isRiseEvent);
    riseSetRing(canvas, worldToScreen(otherAz, moonFirst ? -0.833 : -0.583, size), otherR,
                riseSetAlpha(otherColor, 0.3), 1.5);
    const std::optional<double> az = moonFirst ? _in.moonAzAtEvent : _in.sunAzAtEvent;
    const std::optional<double> alt = moonFirst ? _in.moonAltAtEvent : _in.sunAltAtEvent;
    if (!az || !alt) return;
    const QPointF p = worldToScreen(*az, *alt, size);
    riseSetRing(canvas, p, firstR, riseSetAlpha(firstColor, 0.5), 2);
    canvas.setPen(QPen(riseSetAlpha(firstColor, 0.3), 1));
    for (const QLineF& piece : riseSetDashPieces(p + QPointF(0, firstR), QPointF(p.x(), size.height() / 1.28)))
        canvas.drawLine(piece);
    for (const QLineF& piece : riseSetDashPieces(p + QPointF(firstR, 0), QPointF(size.width() - 10, p.y())))
        canvas.drawLine(piece);
}

void RiseSetHorizontalPainter::_crossHairDebug(QPainter& canvas, ChartTextPainter& text, const QSizeF& size) const {
    const QPointF p = worldToScreen(_event.az, 0, size);
    const QColor color = riseSetAlpha(Qt::white, 0.54);
    canvas.setPen(QPen(color, 1));
    canvas.drawLine(QPointF(p.x() - 6, p.y()), QPointF(p.x() + 6, p.y()));
    canvas.drawLine(QPointF(p.x(), p.y() - 6), QPointF(p.x(), p.y() + 6));
    text.draw(QStringLiteral("Az: ") + riseSetFormatAzimuth(_event.az), QPointF(p.x() + 15, p.y() - 15),
              Qt::AlignLeft | Qt::AlignTop, 10, color);
}

void RiseSetHorizontalPainter::_drawBodies(QPainter& canvas, ChartTextPainter& text, const QSizeF& size) const {
    const auto visible = [&](double alt, QPointF p, double r) {
        return alt >= -4 && alt <= 8 && p.x() + r >= 0 && p.x() - r <= size.width() && p.y() + r >= 0 &&
               p.y() - r <= size.height();
    };
    const QPointF sun = worldToScreen(_in.sunAz, _in.sunAlt, size);
    const double sunR = riseSetDiscRadius(_in.sunSemiDiameter, size);
    if (visible(_in.sunAlt, sun, sunR)) {
        drawSunDisc(canvas, sun, sunR);
        drawChartBodyLabel(text, QStringLiteral("Sun"), sun, sunR, true);
    }
    const QPointF moon = worldToScreen(_in.moonAz, _in.moonAlt, size);
    const double moonR = riseSetDiscRadius(_in.moonSemiDiameter, size);
    if (visible(_in.moonAlt, moon, moonR)) {
        // The disc's lit limb points at the Sun as this chart projects it.
        const QPointF towardSun = sun - moon;
        const double rotation = std::atan2(towardSun.y(), towardSun.x()) + M_PI;
        drawMoonDisc(canvas, moon, moonR, _in.moonIllumination, rotation);
        drawChartBodyLabel(text, QStringLiteral("Moon %1%").arg(moonPercent(_in.moonIllumination)), moon, moonR,
                           true);
    }
    HorizontalShadowInput shadow = horizontalShadowInput(_in, moon);
    shadow.drawnMoon = std::nullopt;
    shadow.sunDec = std::nullopt;
    shadow.sunRA = std::nullopt;
    EarthShadow::paintFromHorizontal(
        canvas, size, [this](double az, double alt, const QSizeF& s) { return worldToScreen(az, alt, s); }, shadow);
}

void RiseSetHorizontalPainter::_drawInfo(ChartTextPainter& text) const {
    const QList<RiseSetInfoRow> rows = riseSetHorizontalInfoRows(_in, _event.isRiseEvent, _home);
    const QColor labelColor = riseSetAlpha(Qt::white, 0.54);
    const QColor valueColor = riseSetAlpha(Qt::white, 0.7);
    QFont font;
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].label.isEmpty()) continue;
        const QPointF at(10, 10 + 16 * i);
        const QString label = rows[i].label + QStringLiteral(": ");
        text.draw(label, at, Qt::AlignLeft | Qt::AlignTop, 10, labelColor);
        text.draw(rows[i].value, at + QPointF(metrics.horizontalAdvance(label), 0), Qt::AlignLeft | Qt::AlignTop, 10,
                  valueColor);
    }
}
