/*
 * Shows an interactive star chart: paints it, slides the view under a drag or an arrow key, and
 * reports what a tap hit. _state holds the centre in use, and painter() joins it with the chart
 * inputs; painting, the change check and the hit test all go through painter(), so a tap is tested
 * against the current view. Each beginDrag needs its endDrag, since taps are ignored while the
 * state is dragging.
 */
#include "pane/star_chart_widget.h"

#include "platform/debug_log.h"
#include "platform/timer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <exception>

namespace {

constexpr double kFinderKeyStepPixels = 8;

bool finderNear(QPointF tap, QPointF point, double radius) {
    return QLineF(tap, point).length() <= radius;
}

} // namespace

// The state is built from _inputs because the parameter has been moved from by then, so _inputs
// must be declared ahead of _state.
StarChartWidget::StarChartWidget(Inputs inputs, SelectionHandler onObjectSelected, QWidget* parent)
    : QWidget(parent), _inputs(std::move(inputs)), _onObjectSelected(std::move(onObjectSelected)),
      _state(stateInputs(_inputs)), _ticker(new Timer(this)) {
    setObjectName(QStringLiteral("StarChartWidget"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background with this set, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(_ticker, &Timer::timeout, this, &StarChartWidget::onFrame);
}

StarChartWidget::~StarChartWidget() = default;

FinderChartState::Inputs StarChartWidget::stateInputs(const Inputs& inputs) {
    return {inputs.centerRA, inputs.centerDec, inputs.chart.lst, inputs.isTracking, inputs.recenterToken};
}

// The centre comes from _state and not from _inputs, since drags move it away from the centre that
// was passed in.
StarChartPainter StarChartWidget::painter() const {
    return StarChartPainter(_state.centerRA(), _state.centerDec(), _inputs.chart);
}

// _inputs is replaced first, as both the state update and the painter used for the comparison read
// it.
void StarChartWidget::setInputs(Inputs inputs) {
    _inputs = std::move(inputs);
    _state.update(stateInputs(_inputs));
    repaintIfChanged();
}

// Compares with what was last painted, not last requested, so small changes add up until they
// warrant a repaint. Before the first successful paint there is nothing to compare with, and it
// asks for one.
void StarChartWidget::repaintIfChanged() {
    if (!_lastPainted || painter().shouldRepaint(*_lastPainted)) update();
}

void StarChartWidget::onFrame() {
    if (_state.tick()) repaintIfChanged();
}

// The ticker runs only between show and hide, so a hidden chart costs no frames.
void StarChartWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _ticker->startPeriodic(kFrameMs);
}

void StarChartWidget::hideEvent(QHideEvent* event) {
    _ticker->stop();
    QWidget::hideEvent(event);
}

void StarChartWidget::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    canvas.fillRect(rect(), QColor(0x05, 0x07, 0x10));
    try {
        StarChartPainter current = painter();
        current.paint(canvas, QSizeF(size()));
        // Stored only after paint has returned: if it throws, the previous painter stays the
        // reference for the next comparison.
        _lastPainted.emplace(std::move(current));
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("StarChartWidget: Error painting the chart: ") + QString::fromUtf8(error.what()));
    }
    if (hasFocus()) {
        canvas.setPen(QPen(QColor(0xFF, 0xEB, 0x3B, 160), 1, Qt::DotLine));
        canvas.setBrush(Qt::NoBrush);
        // A one-pixel outline falls one pixel beyond the rectangle's width and height, so both
        // shrink by one to keep the right and bottom edges visible.
        canvas.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// A press only records where it began; the moves and the release decide whether it becomes a drag
// or a tap.
void StarChartWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressPoint = event->position();
    _lastFocalPoint = event->position();
    _dragAxis = DragAxis::none;
}

void StarChartWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressPoint) return;
    const QPointF p = event->position();
    if (_dragAxis == DragAxis::none) {
        const QPointF moved = p - *_pressPoint;
        // Below the platform's drag distance the gesture can still end as a tap, so a slightly
        // shaky click selects an object.
        if (std::max(std::abs(moved.x()), std::abs(moved.y())) < QApplication::startDragDistance()) return;
        // The larger component picks the axis, a tie going to horizontal, and it holds until
        // release: a move of (12, 5) past the threshold locks the drag to horizontal.
        _dragAxis = std::abs(moved.x()) >= std::abs(moved.y()) ? DragAxis::horizontal : DragAxis::vertical;
        _state.beginDrag();
        // The drag starts where the gesture was recognised, as the platform's recogniser does.
        _lastFocalPoint = p;
        update();
        return;
    }
    if (_dragAxis == DragAxis::horizontal) _state.dragHorizontal(p.x() - _lastFocalPoint.x());
    else _state.dragVertical(p.y() - _lastFocalPoint.y());
    // Each move passes on only the distance since the previous one, so this point must advance
    // every time or the sky would slide too far.
    _lastFocalPoint = p;
    repaintIfChanged();
}

void StarChartWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!_pressPoint || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Cleared before the drag and tap paths part, so moves after the release are ignored in both
    // cases.
    _pressPoint.reset();
    if (_dragAxis != DragAxis::none) {
        _dragAxis = DragAxis::none;
        _state.endDrag();
        return;
    }
    handleTap(event->position(), QSizeF(size()));
}

// Each arrow press is a complete small drag: Left slides the sky by +8 pixels, as a mouse drag 8
// pixels to the right would. Other keys go to the base class, so parents can still act on them.
void StarChartWidget::keyPressEvent(QKeyEvent* event) {
    const auto browse = [this](bool horizontal, double pixels) {
        _state.beginDrag();
        if (horizontal) _state.dragHorizontal(pixels);
        else _state.dragVertical(pixels);
        _state.endDrag();
        repaintIfChanged();
    };
    // An arrow moves the view the way it points: the sky slides the other way, as under a drag
    // against the arrow.
    switch (event->key()) {
    case Qt::Key_Left: browse(true, kFinderKeyStepPixels); break;
    case Qt::Key_Right: browse(true, -kFinderKeyStepPixels); break;
    case Qt::Key_Up: browse(false, kFinderKeyStepPixels); break;
    case Qt::Key_Down: browse(false, -kFinderKeyStepPixels); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

void StarChartWidget::handleTap(QPointF position, QSizeF size) {
    if (_state.isDragging()) return;
    std::optional<CelestialObject> hit;
    try {
        hit = objectAt(painter(), position, size);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("StarChartWidget: Error finding the tapped object: ") +
                        QString::fromUtf8(error.what()));
    }
    // The handler is also called with an empty value, both when the tap hit nothing and when the
    // search threw.
    if (_onObjectSelected) _onObjectSelected(std::move(hit));
}

// The first match wins, not the nearest: stars, Messier objects, Moon, Sun, then planets. With a
// star and a Messier object both within kHitRadius, the star is returned even if the other is
// closer. The size must be that of the painted chart, or the positions won't line up with the tap.
std::optional<CelestialObject> StarChartWidget::objectAt(const StarChartPainter& painter, QPointF tap, QSizeF size) {
    const FinderChartInputs& in = painter.inputs();
    for (const auto& [index, p] : painter.getSelectableStarPositions(size)) {
        if (!finderNear(tap, p, kHitRadius)) continue;
        const BrightStar& star = in.selectableStars->at(index);
        return CelestialObject(star.displayName(), star.ra(), star.dec(), CelestialObject::Parts{std::nullopt, std::nullopt, star});
    }
    for (const auto& [index, p] : painter.getMessierPositions(size)) {
        if (!finderNear(tap, p, kHitRadius)) continue;
        const MessierCatalogue& object = in.messierObjects->at(index);
        return CelestialObject(object.name(), object.ra(), object.dec(), CelestialObject::Parts{object, std::nullopt, std::nullopt});
    }
    // The Moon and the Sun are bigger targets: twice the radius.
    if (const auto moon = painter.getObjectPosition(size, in.moonRA, in.moonDec);
        moon && finderNear(tap, *moon, 2 * kHitRadius))
        return CelestialObject(QStringLiteral("Moon"), in.moonRA, in.moonDec);
    if (const auto sun = painter.getObjectPosition(size, in.sunRA, in.sunDec);
        sun && finderNear(tap, *sun, 2 * kHitRadius))
        return CelestialObject(QStringLiteral("Sun"), in.sunRA, in.sunDec);
    for (const auto& [planet, p] : painter.getPlanetaryPositions(size)) {
        if (!finderNear(tap, p, kHitRadius)) continue;
        const auto style = StarChartPainter::planetStyle(planet);
        const QString label = style ? QString::fromLatin1(style->label) : trackedObjectName(planet);
        // Both coordinates are dereferenced, so a planet that has a position must have a value in
        // planetRA and planetDec.
        return CelestialObject(label, *in.planetRA->value(planet), *in.planetDec->value(planet), CelestialObject::Parts{std::nullopt, planet, std::nullopt});
    }
    return std::nullopt;
}
