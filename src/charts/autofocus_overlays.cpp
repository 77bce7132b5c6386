/*
 * Draws two see-through widgets over the camera picture, one with the focus readings and a metric
 * tag that can be tapped, the other with the focus curve or live trail. Both repaint when the
 * controller notifies a change and take their values from it afresh in paintEvent(). Painting and
 * press handling share the same rectangle functions, so the tag reacts exactly where it is drawn.
 */
#include "charts/autofocus_overlays.h"

#include "charts/overlay_colors.h"
#include "charts/overlay_glow.h"
#include "focus/focus_readouts.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

using namespace overlay_colors;

namespace {

QFont overlayFont(int pixelSize, bool bold) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

constexpr int kTagPixelSize = 11;

} // namespace

AutoFocusInfoOverlay::AutoFocusInfoOverlay(AutoFocusController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("autoFocusReadout"));
    overlay_glow::makeSeeThrough(*this, false); // the metric tag takes presses
    if (controller) connect(controller, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void AutoFocusInfoOverlay::setAutoMetric(bool autoMetric) {
    _autoMetric = autoMetric;
    update();
}

QRectF AutoFocusInfoOverlay::indicatorRect() const {
    return QRectF(width() - kInset - kIndicatorSize, kInset, kIndicatorSize, kIndicatorSize);
}

// Measured with the font paintEvent() uses for the tag, leaving 5 pixels on either side of the
// text. In a 320 pixel wide overlay the indicator spans x 276 to 312 and y 8 to 44, so the tag is
// centred on x 294 and starts at y 46.
QRectF AutoFocusInfoOverlay::metricTagRect() const {
    const QString text = _controller ? autoFocusReadout(*_controller, _autoMetric).metricTag : QStringLiteral("HFR");
    const QFontMetricsF metrics(overlayFont(kTagPixelSize, true));
    const double tagWidth = metrics.horizontalAdvance(text) + 10;
    const QRectF indicator = indicatorRect();
    return QRectF(indicator.center().x() - tagWidth / 2, indicator.bottom() + 2, tagWidth, metrics.height() + 4);
}

void AutoFocusInfoOverlay::paintEvent(QPaintEvent*) {
    // The guarded pointer turns null when the controller is destroyed, so an overlay that outlives
    // it draws nothing.
    if (!_controller) return;
    const AutoFocusReadout readout = autoFocusReadout(*_controller, _autoMetric);
    // The lines drawn, for screen readers.
    setAccessibleName(QStringList{readout.reading, readout.detail, readout.best}.join(u'\n'));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QFont first = overlayFont(14, true);
    const QFont other = overlayFont(12, false);
    // drawText() with a point places the text's baseline, so the ascent is added to keep the first
    // line's top at the inset.
    double baseline = kInset + QFontMetricsF(first).ascent();
    painter.setFont(first);
    painter.setPen(readout.great ? green : white());
    painter.drawText(QPointF(kInset, baseline), readout.reading);
    painter.setFont(other);
    painter.setPen(white(0.7));
    for (const QString& line : {readout.detail, readout.best}) {
        baseline += QFontMetricsF(other).height() + 2;
        painter.drawText(QPointF(kInset, baseline), line);
    }

    if (const std::optional<FocusQuality> quality = _controller->quality()) {
        const QRectF indicator = indicatorRect();
        // The quality painter is given only a size, so the origin moves to the indicator's corner;
        // restoring it puts the tag back in widget coordinates.
        painter.save();
        painter.translate(indicator.topLeft());
        FocusQualityPainter{*quality, _controller->focusRatio(), _controller->closeRatio()}.paint(painter,
                                                                                                  indicator.size());
        painter.restore();
    }

    const QRectF tag = metricTagRect();
    const QColor tone = readout.tagEnabled ? white(0.9) : white(0.35);
    painter.setPen(QPen(tone, 1));
    painter.setBrush(QColor(0, 0, 0, 90));
    painter.drawRoundedRect(tag, 4, 4);
    painter.setFont(overlayFont(kTagPixelSize, true));
    painter.drawText(tag, Qt::AlignCenter, readout.metricTag);
}

void AutoFocusInfoOverlay::mousePressEvent(QMouseEvent* event) {
    const bool enabled = _controller && !_controller->isRunning();
    _pressedOnTag = enabled && metricTagRect().contains(event->position());
    // Anywhere else the press belongs to the picture below.
    if (!_pressedOnTag) event->ignore();
}

void AutoFocusInfoOverlay::mouseReleaseEvent(QMouseEvent* event) {
    // A tap needs both press and release on the tag; sliding off before letting go cancels it.
    const bool tap = _pressedOnTag && metricTagRect().contains(event->position());
    _pressedOnTag = false;
    if (!tap) {
        event->ignore();
        return;
    }
    // Checked again because a run may have started between the press and the release.
    if (_controller && !_controller->isRunning() && _onMetricTap) _onMetricTap();
}

AutoFocusCurveOverlay::AutoFocusCurveOverlay(AutoFocusController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    overlay_glow::makeSeeThrough(*this, true);
    if (controller) connect(controller, &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
}

void AutoFocusCurveOverlay::paintEvent(QPaintEvent*) {
    if (!_controller) return;
    const QRectF plot = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    // The padding takes 12 pixels from each dimension, so a widget no larger than that has no room
    // to plot.
    if (plot.width() <= 0 || plot.height() <= 0) return;
    QPainter painter(this);
    // Every phase other than idle draws the curve, so it stays visible until the controller is
    // idle again.
    if (_controller->phase() == AutoFocusPhase::idle) {
        LiveTrailPainter{_controller->liveTrail(), _controller->metric() == FocusMetric::sharpness}.paint(painter, plot);
    } else {
        VCurvePainter{_controller->samples(), _controller->fit(), _controller->position(), _controller->targetStep(),
                      _controller->bestSample()}
            .paint(painter, plot);
    }
}
