/*
 * Draws a Bahtinov focus result in two layers: the spike lines over the picture, and a short text
 * readout. The spike widget holds an optional result and hands a copy to a painter class that
 * scales pick space to the surface, so the same drawing also works on another paint device. The
 * readout widget keeps no text of its own: a controller notification schedules a repaint, and
 * paintEvent asks for a fresh readout. Both take their verdict colours from one function, which
 * keeps the error line and the central spike matched.
 */
#include "charts/bahtinov_overlays.h"

#include "charts/overlay_colors.h"
#include "charts/overlay_glow.h"
#include "focus/focus_readouts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

using namespace overlay_colors;

namespace {

// The unknown state leaves the switch and gets yellow. toneColor() calls this for its three
// verdicts, so a colour changed here changes the readout as well.
QColor centralSpikeColor(BahtinovFocusState state) {
    switch (state) {
    case BahtinovFocusState::inFocus:
        return lightGreen;
    case BahtinovFocusState::near:
        return lightBlue;
    case BahtinovFocusState::far:
        return orange;
    case BahtinovFocusState::unknown:
        break;
    }
    return yellow;
}

// The error line takes the colour of the central spike of the matching verdict.
QColor toneColor(BahtinovTone tone) {
    switch (tone) {
    case BahtinovTone::inFocus:
        return centralSpikeColor(BahtinovFocusState::inFocus);
    case BahtinovTone::far:
        return centralSpikeColor(BahtinovFocusState::far);
    case BahtinovTone::near:
        return centralSpikeColor(BahtinovFocusState::near);
    case BahtinovTone::none:
        break;
    }
    // Without a verdict the text is a translucent white rather than the yellow of an unknown
    // spike.
    return white(0.54);
}

// Dashes of 5 pixels with gaps of 4 along the segment, drawn piece by piece so that the pattern
// starts at the first point whatever the pen does.
void dashedSegment(QPainter& painter, QPointF from, QPointF to) {
    const QLineF line(from, to);
    const double length = line.length();
    // Very short segments are skipped, which also keeps the divisions by length below away from
    // zero.
    if (length < 1) return;
    // The last dash is cut at the end point: a length of 20 gives dashes 0 to 5, 9 to 14 and 18 to
    // 20.
    for (double s = 0; s < length; s += 9) painter.drawLine(line.pointAt(s / length), line.pointAt(std::min(s + 5, length) / length));
}

} // namespace

void BahtinovSpikePainter::paint(QPainter& painter, QSizeF size) const {
    // Everything below relies on this check, since centerLine() is dereferenced and spikes 0 to 2
    // are read without another test.
    if (!_result.hasOverlay()) return;
    const double sx = size.width() / 640;
    const double sy = size.height() / 480;
    // Width and height scale separately, so a surface of another shape stretches the lines with
    // it: on 1280 x 480 the point (320, 240) maps to (640, 240). Only positions are scaled; pen
    // widths, dashes and the star mark keep their size in painter units.
    const auto map = [&](QPointF p) { return QPointF(p.x() * sx, p.y() * sy); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);

    QPen centreLine(white(0.7), 1.2);
    // dashedSegment() draws with the pen set here, and a square cap would add 0.6 to each end of
    // its dashes.
    centreLine.setCapStyle(Qt::FlatCap);
    painter.setPen(centreLine);
    dashedSegment(painter, map(_result.centerLine()->p1()), map(_result.centerLine()->p2()));

    QColor outer = cyan;
    outer.setAlphaF(0.9f);
    painter.setPen(QPen(outer, 1.4));
    // Spikes 0 and 2 are the outer pair and 1 is the central one, drawn after them so that it
    // stays on top where they cross.
    for (size_t i : {size_t(0), size_t(2)}) painter.drawLine(map(_result.spikes()[i].start), map(_result.spikes()[i].end));
    painter.setPen(QPen(centralSpikeColor(_result.state()), 1.8));
    painter.drawLine(map(_result.spikes()[1].start), map(_result.spikes()[1].end));

    const QPointF star = map(_result.center());
    painter.setPen(QPen(yellow, 1.5));
    painter.drawLine(star - QPointF(6, 0), star + QPointF(6, 0));
    painter.drawLine(star - QPointF(0, 6), star + QPointF(0, 6));
    painter.setPen(QPen(yellow, 1.2));
    painter.drawEllipse(star, 3.5, 3.5);
    painter.restore();
}

BahtinovInfoOverlay::BahtinovInfoOverlay(BahtinovFocusController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("bahtinovReadout"));
    overlay_glow::makeSeeThrough(*this, true);
    // A null controller is accepted and leaves the widget blank. The connection ends with either
    // object, and qOverload picks the update() that takes no arguments.
    if (controller) connect(controller, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void BahtinovInfoOverlay::paintEvent(QPaintEvent*) {
    // The QPointer turns null once the controller is destroyed, so a late repaint draws nothing
    // instead of reading a dead object.
    if (!_controller) return;
    const BahtinovReadout readout = bahtinovReadout(*_controller);
    // The lines drawn, for screen readers.
    setAccessibleName(QStringList{readout.error, readout.action, readout.confidence}.join(u'\n'));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold;
    bold.setPixelSize(14);
    bold.setBold(true);
    QFont regular;
    regular.setPixelSize(14);
    const double lineHeight = QFontMetricsF(regular).height();
    const double inset = 8;
    // Text is placed by its baseline, so the first line starts one ascent below the inset; the
    // next two each move down by the regular line height plus 2.
    double baseline = inset + QFontMetricsF(bold).ascent();
    overlay_glow::drawShadowedText(painter, QPointF(inset, baseline), readout.error, bold, toneColor(readout.tone));
    baseline += lineHeight + 2;
    overlay_glow::drawShadowedText(painter, QPointF(inset, baseline), readout.action, regular,
                                   readout.actionFailed ? orange : white(0.7));
    baseline += lineHeight + 2;
    overlay_glow::drawShadowedText(painter, QPointF(inset, baseline), readout.confidence, regular, white(0.7));
}

BahtinovSpikeOverlay::BahtinovSpikeOverlay(std::optional<BahtinovResult> result, QWidget* parent)
    : QWidget(parent), _result(std::move(result)) {
    overlay_glow::makeSeeThrough(*this, true);
}

void BahtinovSpikeOverlay::setResult(std::optional<BahtinovResult> result) {
    // The old state must be read before the move replaces _result. The size hint depends only on
    // whether there is an overlay, so the layout is told only when that flips, while the repaint
    // happens for each result because the spikes may have moved.
    const bool hadOverlay = hasOverlay();
    _result = std::move(result);
    if (hadOverlay != hasOverlay()) updateGeometry();
    update();
}

QSize BahtinovSpikeOverlay::sizeHint() const { return hasOverlay() ? QSize(640, 480) : QSize(0, 0); }

void BahtinovSpikeOverlay::paintEvent(QPaintEvent*) {
    if (!hasOverlay()) return;
    QPainter painter(this);
    // The painter takes its result by value, so it works on a copy and _result stays in place for
    // the next repaint.
    BahtinovSpikePainter(*_result).paint(painter, size());
}
