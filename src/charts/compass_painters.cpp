/*
 * Paints a tilt ring, a compass needle, a north-south alignment band and an inclinometer.
 * Positions, colours and tolerance bands are worked out by functions that take no painter, and the
 * paint functions stroke and fill the results. Tilt maps linearly to pixels in both the ring and
 * the inclinometer, a quarter turn (pi / 2) giving the full travel. The paint functions save the
 * painter before changing it and restore it afterwards, so that one layer's pen, brush or
 * transform does not reach the next.
 */
#include "charts/compass_painters.h"

#include "widgets/colour_opacity.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

const QColor kCompassGreen{0x4C, 0xAF, 0x50};
const QColor kCompassRed{0xF4, 0x43, 0x36};
const QColor kCompassOrange{0xFF, 0x98, 0x00};

QPointF compassCentre(QSizeF size) {
    // The centre sits a sixteenth of the height below the middle: 180 for a height of 320. Ring
    // and needle share it, so they stay concentric.
    return {size.width() / 2, size.height() / 2 + size.height() / 16};
}

double compassRadius(QSizeF size) {
    // Leaves 20 pixels around the circle on the shorter side: 300 x 400 gives 130. The result is
    // not positive once that side is 40 or less.
    return std::min(size.width(), size.height()) / 2 - 20;
}

void fillRing(QPainter& p, QPointF centre, double inner, double outer, const QColor& colour) {
    QPainterPath ring;
    ring.addEllipse(centre, outer, outer);
    ring.addEllipse(centre, inner, inner);
    // Under the odd-even rule the area inside both ellipses counts as outside, which leaves only
    // the band between them filled.
    ring.setFillRule(Qt::OddEvenFill);
    p.fillPath(ring, colour);
}

// Text turned a quarter turn clockwise and centred on its anchor.
void drawTurnedText(QPainter& p, QPointF anchor, const QString& text, int pixelSize, const QColor& colour) {
    p.save();
    QFont font = p.font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(colour);
    p.translate(anchor);
    p.rotate(90);
    // The anchor is now the origin, so a box symmetric about it centres the text there. It allows
    // 120 pixels along the text.
    p.drawText(QRectF(-60, -pixelSize, 120, 2.0 * pixelSize), Qt::AlignCenter, text);
    p.restore();
}

} // namespace

CompassCircleGeometry compassCircleGeometry(QSizeF size, double pitch, double roll) {
    CompassCircleGeometry g;
    g.centre = compassCentre(size);
    g.radius = compassRadius(size);
    const double e = 0.8 * g.radius;
    const double half = std::numbers::pi / 2;
    // With a radius of 100, e is 80, and a pitch of pi / 8 (a quarter of pi / 2) moves the bubble
    // 20 pixels right. Screen y grows downwards, hence the minus that sends a positive roll up.
    g.bubble = QPointF(g.centre.x() + pitch / half * e, g.centre.y() - roll / half * e);
    // Turns the bubble's distance back into degrees: 20 of 80 pixels is 22.5. The test on e keeps
    // a tiny area from dividing by zero.
    g.tiltDegrees = e > 0 ? std::hypot(g.bubble.x() - g.centre.x(), g.bubble.y() - g.centre.y()) / e * 90 : 0;
    // Up to and including 1 degree is green, above that up to 5 red, and beyond 5 there is no
    // fill.
    g.fill = g.tiltDegrees <= 1 ? TiltFill::green : g.tiltDegrees <= 5 ? TiltFill::red : TiltFill::none;
    return g;
}

void paintCompassCircle(QPainter& p, QSizeF size, double pitch, double roll) {
    const CompassCircleGeometry g = compassCircleGeometry(size, pitch, roll);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(whiteAt(24), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.centre, g.radius, g.radius);
    // The band is 20 pixels wide about the fixed circle's radius, so at zero tilt that circle runs
    // along its middle. fillPath leaves the pen alone, and the two outlines below still use the
    // thin one.
    if (g.fill != TiltFill::none)
        fillRing(p, g.bubble, g.radius - 10, g.radius + 10,
                 withOpacity(g.fill == TiltFill::green ? kCompassGreen : kCompassRed, 0.2));
    p.drawEllipse(g.bubble, g.radius - 10, g.radius - 10);
    p.drawEllipse(g.bubble, g.radius + 10, g.radius + 10);
    p.restore();
}

NeedleColours compassNeedleColours(bool warning, bool calibration) {
    // calibration matters only together with warning: it picks orange over red.
    if (!warning) return {Qt::white, kCompassGreen, std::nullopt};
    if (calibration) return {kCompassOrange, withOpacity(kCompassOrange, 0.6), kCompassOrange};
    return {kCompassRed, withOpacity(kCompassRed, 0.6), kCompassRed};
}

void paintCompassNeedle(QPainter& p, QSizeF size, double bearing, bool warning, bool calibration) {
    const double r = compassRadius(size);
    const NeedleColours colours = compassNeedleColours(warning, calibration);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(compassCentre(size));
    p.rotate(bearing);
    // Up is negative y, so the needle's top end at -0.9 r points to the bearing; rotate turns
    // clockwise, and a bearing of 90 points it right.
    const QRectF needle(-3, -0.9 * r, 6, 1.8 * r);
    QLinearGradient gradient(needle.topLeft(), needle.bottomLeft());
    gradient.setColorAt(0, colours.top);
    gradient.setColorAt(1, colours.bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(needle, 3, 3);
    if (colours.dot) {
        p.setBrush(*colours.dot);
        p.drawEllipse(QPointF(0, -0.9 * r), 4, 4);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF({QPointF(-2, -2), QPointF(2, -2), QPointF(0, 2)}));
    }
    p.restore();
}

AlignmentBand compassAlignmentBand(double bearing, double outer, double inner) {
    // Takes a bearing from 0 to 360 and does not wrap others. North needs two tests because it
    // lies at both ends of the range: with a tolerance of 5, 357, 3 and 183 pass and 174 does not.
    auto within = [bearing](double tolerance) {
        return bearing <= tolerance || bearing >= 360 - tolerance ||
               (bearing >= 180 - tolerance && bearing <= 180 + tolerance);
    };
    // The narrow tolerance is tested first, since a bearing within it would also pass the wider
    // one.
    if (within(inner)) return AlignmentBand::inner;
    if (within(outer)) return AlignmentBand::outer;
    return AlignmentBand::none;
}

QRectF compassAlignmentBandRect(QSizeF size) {
    // A full-height strip a tenth of the width, centred: for a width of 300 it runs from 135 to
    // 165.
    const double w = size.width() / 10;
    return {(size.width() - w) / 2, 0, w, size.height()};
}

void paintCompassAlignment(QPainter& p, QSizeF size, double bearing, double outer, double inner) {
    const AlignmentBand band = compassAlignmentBand(bearing, outer, inner);
    if (band == AlignmentBand::none) return;
    p.save();
    p.setPen(QPen(whiteAt(38), 1));
    p.setBrush(withOpacity(band == AlignmentBand::inner ? kCompassGreen : kCompassRed, 0.2));
    p.drawRect(compassAlignmentBandRect(size));
    p.restore();
}

void paintLevelCenterLines(QPainter& p, QSizeF size, const QColor& colour, double width) {
    p.save();
    p.setPen(QPen(colour, width));
    p.drawLine(QPointF(size.width() / 3, 0), QPointF(size.width() / 3, size.height()));
    p.drawLine(QPointF(0, size.height() / 2), QPointF(size.width(), size.height() / 2));
    p.restore();
}

InclinometerGeometry inclinometerGeometry(QSizeF size, double pitch, double roll, double latitude) {
    InclinometerGeometry g;
    const double a = size.width() / 3, b = size.height() / 2, gap = 0.12 * b;
    const double half = std::numbers::pi / 2, toDegrees = 180 / std::numbers::pi;
    g.reference = QPointF(a, b);
    g.b = b;
    g.g = gap;
    // Bubble and target use the same scale, b pixels for 90 degrees, so they coincide when roll is
    // zero and pitch equals the latitude's size. At latitude 45 the target lies b / 2 right of the
    // reference, where a pitch of pi / 4 puts the bubble.
    g.bubble = QPointF(a + pitch / half * b, b - roll / half * b);
    // Roll must be within 0.1 degree of zero and the size of pitch within 0.1 degree of the size
    // of latitude; the signs of pitch and latitude do not count.
    g.level =
        std::fabs(roll * toDegrees) <= 0.1 && std::fabs(std::fabs(pitch * toDegrees) - std::fabs(latitude)) <= 0.1;
    // The equator counts as north. The hemisphere swaps the east and west labels and picks the
    // pole label.
    const bool north = latitude >= 0;
    g.topLabel = north ? QStringLiteral("WEST") : QStringLiteral("EAST");
    g.bottomLabel = north ? QStringLiteral("EAST") : QStringLiteral("WEST");
    g.topLabelAt = QPointF(a, b - size.width() / 2 + 8);
    g.bottomLabelAt = QPointF(a, b + size.width() / 2 - 8);
    g.target = QPointF(a + std::clamp(std::fabs(latitude) / 90, 0.0, 1.0) * b, b);
    g.poleLabel = north ? QStringLiteral("NCP") : QStringLiteral("SCP");
    g.poleLabelAt = QPointF(g.target.x(), b - gap - 20);
    g.dialCentre = QPointF(size.width() - gap - 20, size.height() - gap - 40);
    // Negated because screen y grows downwards: latitude 30 with a gap of 50 ends about 43 right
    // of and 25 above the dial centre.
    const double angle = -latitude / toDegrees;
    g.dialEnd = QPointF(g.dialCentre.x() + gap * std::cos(angle), g.dialCentre.y() + gap * std::sin(angle));
    return g;
}

void paintInclinometer(QPainter& p, QSizeF size, double pitch, double roll, double latitude) {
    const InclinometerGeometry g = inclinometerGeometry(size, pitch, roll, latitude);
    const double a = g.reference.x(), b = g.b, gap = g.g;
    const QColor orange80 = withOpacity(kCompassOrange, 0.8);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The large circle spans a - 2b to a, which passes the left edge when the height exceeds a
    // third of the width; the clip cuts it, and a far-off bubble, at the page.
    p.setClipRect(QRectF(QPointF(0, 0), size));
    p.setPen(QPen(whiteAt(24), 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(a - b, b), b, b);

    p.setBrush(withOpacity(g.level ? kCompassGreen : kCompassRed, 0.2));
    p.setPen(QPen(whiteAt(54), 2));
    p.drawEllipse(g.bubble, gap, gap);

    drawTurnedText(p, g.topLabelAt, g.topLabel, 16, kCompassGreen);
    drawTurnedText(p, g.bottomLabelAt, g.bottomLabel, 16, kCompassGreen);

    p.setPen(QPen(orange80, 2));
    p.drawLine(QPointF(g.target.x() - gap, g.target.y()), QPointF(g.target.x() + gap, g.target.y()));
    p.drawLine(QPointF(g.target.x(), g.target.y() - gap), QPointF(g.target.x(), g.target.y() + gap));
    drawTurnedText(p, g.poleLabelAt, g.poleLabel, 16, kCompassOrange);

    const QPointF q = g.dialCentre;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(whiteAt(24), 1));
    p.drawEllipse(q, gap, gap);
    p.setPen(QPen(whiteAt(54), 1));
    p.drawLine(QPointF(q.x() - 1.2 * gap, q.y()), QPointF(q.x() + 1.2 * gap, q.y()));
    p.drawLine(QPointF(q.x(), q.y() - 1.2 * gap), QPointF(q.x(), q.y() + 1.2 * gap));
    // An upright line through the end of the radius marks its horizontal reach, gap times the
    // cosine of the latitude.
    p.drawLine(QPointF(g.dialEnd.x(), q.y() - 1.2 * gap), QPointF(g.dialEnd.x(), q.y() + 1.2 * gap));
    p.setPen(QPen(orange80, 1));
    p.drawLine(q, g.dialEnd);
    const QPointF radial = g.dialEnd - q;
    const double length = std::hypot(radial.x(), radial.y());
    if (length > 0) {
        // The radius turned a quarter turn gives the tangent direction, here scaled to gap: (30,
        // -40) with a gap of 50 becomes (40, 30). The length test avoids dividing by zero when the
        // area has no height.
        const QPointF across(-radial.y() / length * gap, radial.x() / length * gap);
        p.drawLine(g.dialEnd - across, g.dialEnd + across);
    }
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    drawTurnedText(p, QPointF(q.x(), q.y() - gap - 15), QStringLiteral("N"), 12, whiteAt(70));
    drawTurnedText(p, QPointF(q.x(), q.y() + gap + 15), QStringLiteral("S"), 12, whiteAt(70));
    p.restore();
}
