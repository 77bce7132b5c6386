/*
 * Draws two half-circle gauges, one for hour angle and one for declination, through one shared
 * routine. A paint() call first asks for the geometry and draws nothing if the box is too small;
 * otherwise it clips to the box and passes on its colour, label and angles. The painter classes
 * only turn their value into a needle angle and a sweep, with the sweep measured from a fixed
 * start: the +6 h end for hour angle, the top for declination. Start plus sweep therefore has to
 * equal the needle angle, or the arc would end away from the needle.
 */
#include "charts/browser_dial_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kBrowserDialTipRadius = 2.8;
constexpr double kBrowserDialLabelRoom = 9;
const QColor kBrowserDialRed(0xF4, 0x43, 0x36);
const QColor kBrowserDialGreen(0x4C, 0xAF, 0x50);

QColor browserDialWhite(double opacity) {
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// Multiplies the alpha already there instead of replacing it, so a dimmed gauge stays dimmed: a
// colour at 0.35 gives an arc at about 0.12.
QColor browserDialScaled(QColor colour, double factor) {
    colour.setAlphaF(float(colour.alphaF() * factor));
    return colour;
}

// Qt's arcs take sixteenths of a degree counter-clockwise; the canvas angles turn clockwise.
int browserDialQtAngle(double radians) { return int(std::lround(-radians * 180.0 / std::numbers::pi * 16.0)); }

// NaN on either side counts as a change, so a gauge holding one asks for a repaint at each
// comparison.
bool browserDialDiffers(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

// Negative numbers bring their own minus sign, so only zero and above get a plus: 2.5 with unit h
// reads +2.5h.
QString browserDialSigned(double value, const QString& unit) {
    return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', 1) + unit;
}

} // namespace

std::optional<BrowserDialGeometry> browserDialGeometry(QSizeF size) {
    if (size.width() < 8 || size.height() < 8) return std::nullopt;
    // The margin is the tip dot's radius plus 1, here 3.8, so the dot stays inside the box when
    // the needle lies flat at either end.
    const double m = std::max(1.0, kBrowserDialTipRadius) + 1.0;
    const QPointF centre(size.width() / 2.0, size.height() - m);
    // The tighter of height and width decides. A box of 100 x 60 puts the centre at (50, 56.2) and
    // allows 43.4 by height and 46.2 by width, so the radius is 43.4.
    const double radius = std::min(size.height() - 2 * m - kBrowserDialLabelRoom, size.width() / 2.0 - m);
    // A radius of 4 takes a box at least 15.6 wide and 20.6 high.
    if (radius < 4) return std::nullopt;
    return BrowserDialGeometry{centre, radius};
}

void paintBrowserSkyGauge(QPainter& painter, QPointF centre, QColor colour, const QString& label, double radius,
                          double startAngle, double sweepAngle, double needleAngle) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    QPen scale(browserDialWhite(0.12), 2);
    scale.setCapStyle(Qt::RoundCap);
    painter.setPen(scale);
    painter.setBrush(Qt::NoBrush);
    // In Qt's units this starts at 2880, the left end, and sweeps -2880, which is clockwise over
    // the top to the right end.
    painter.drawArc(circle, browserDialQtAngle(-std::numbers::pi), browserDialQtAngle(std::numbers::pi));

    painter.setPen(QPen(browserDialWhite(0.30), 1));
    painter.drawLine(QPointF(centre.x() - radius, centre.y()), QPointF(centre.x() + radius, centre.y()));
    painter.drawLine(QPointF(centre.x(), centre.y() - radius), QPointF(centre.x(), centre.y() + radius));

    // The sweep is zero when the value sits on its start, such as declination 0, and then only the
    // scale and needle show.
    if (std::abs(sweepAngle) > 0.001) {
        QPen arc(browserDialScaled(colour, 0.35), 2);
        arc.setCapStyle(Qt::RoundCap);
        painter.setPen(arc);
        painter.drawArc(circle, browserDialQtAngle(startAngle), browserDialQtAngle(sweepAngle));
    }

    // With y pointing down, an angle of -π/2 gives (0, -1), which is straight up.
    const QPointF tip = centre + radius * QPointF(std::cos(needleAngle), std::sin(needleAngle));
    const QPointF along = tip - centre;
    const double length = std::hypot(along.x(), along.y());
    painter.setPen(Qt::NoPen);
    if (length > 0.001) {
        // The unit normal is the needle direction turned by a quarter. Stepping the tip radius to
        // both sides makes a wedge with its point at the centre and a base as wide as the tip dot,
        // which then covers the join.
        const QPointF normal(-along.y() / length, along.x() / length);
        painter.setBrush(browserDialScaled(colour, 0.4));
        painter.drawPolygon(QPolygonF{centre, tip + kBrowserDialTipRadius * normal, tip - kBrowserDialTipRadius * normal});
    }
    painter.setBrush(colour);
    painter.drawEllipse(tip, kBrowserDialTipRadius, kBrowserDialTipRadius);

    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(label);
    // The label's box ends 1 unit above the top of the arc.
    const double top = centre.y() - radius - metrics.height() - 1;
    painter.setPen(browserDialWhite(0.70));
    painter.drawText(QRectF(centre.x() - textWidth / 2, top, textWidth + 1, metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, label);
    painter.restore();
}

double HourAngleClockPainter::screenAngleForHA(double hours) const {
    // Latitude 0 counts as northern. At 3 h a northern site gets 45° - 90° = -45°, up and to the
    // right, and a southern one -135°, up and to the left.
    const double s = _latitude >= 0 ? 1.0 : -1.0;
    return s * hours * 15.0 * std::numbers::pi / 180.0 - std::numbers::pi / 2;
}

// Beyond 6 hours the needle rests at the end of the scale, while label() still shows the full
// value and colour() fades the gauge: 8 h points where 6 h does but reads +8.0h.
double HourAngleClockPainter::needleAngle() const { return screenAngleForHA(std::clamp(_hourAngle, -6.0, 6.0)); }
// The sign of the sweep carries the direction: at 0 h it is -π/2 for a northern site and +π/2 for
// a southern one, both ending at the top.
double HourAngleClockPainter::sweepAngle() const { return needleAngle() - screenAngleForHA(6); }

QColor HourAngleClockPainter::colour() const {
    QColor c = kBrowserDialRed;
    if (std::abs(_hourAngle) > 6) c.setAlphaF(0.35f);
    return c;
}

QString HourAngleClockPainter::label() const { return browserDialSigned(_hourAngle, QStringLiteral("h")); }

void HourAngleClockPainter::paint(QPainter& painter, QSizeF size) const {
    const std::optional<BrowserDialGeometry> g = browserDialGeometry(size);
    if (!g) return;
    painter.save();
    // The label is placed by font height, so the clip keeps it from painting outside the box.
    painter.setClipRect(QRectF(QPointF(0, 0), size));
    paintBrowserSkyGauge(painter, g->centre, colour(), label(), g->radius, screenAngleForHA(6), sweepAngle(), needleAngle());
    painter.restore();
}

bool HourAngleClockPainter::shouldRepaint(const HourAngleClockPainter& old) const {
    return browserDialDiffers(_hourAngle, old._hourAngle) || browserDialDiffers(_latitude, old._latitude);
}

double DeclinationClockPainter::needleAngle() const {
    // Positive declinations turn left from the top: +30° gives -120°, +90° the left end and -90°
    // the right end.
    return -std::numbers::pi / 2 - std::clamp(_declination, -90.0, 90.0) * std::numbers::pi / 180.0;
}

// This comes to minus the clamped declination in radians, so +30° sweeps -π/6 from the top.
double DeclinationClockPainter::sweepAngle() const { return needleAngle() + std::numbers::pi / 2; }

QString DeclinationClockPainter::label() const { return browserDialSigned(_declination, QStringLiteral("°")); }

void DeclinationClockPainter::paint(QPainter& painter, QSizeF size) const {
    const std::optional<BrowserDialGeometry> g = browserDialGeometry(size);
    if (!g) return;
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), size));
    paintBrowserSkyGauge(painter, g->centre, kBrowserDialGreen, label(), g->radius, -std::numbers::pi / 2, sweepAngle(),
                         needleAngle());
    painter.restore();
}

bool DeclinationClockPainter::shouldRepaint(const DeclinationClockPainter& old) const {
    return browserDialDiffers(_declination, old._declination);
}
