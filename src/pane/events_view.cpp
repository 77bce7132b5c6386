/*
 * Draws the event finder: a start/stop button with a status line, a scrolling row of icon buttons,
 * and two views that can take their place. EventsPanelModel decides what is shown; each press or
 * new input goes to it and is followed by a direct call of refresh(), which copies its state to
 * the widgets. The moon alarm replaces only the part above the row, the dataset table the whole
 * finder. Both are created when first needed and then kept. The two button classes share one frame
 * and one set of glyphs, painted in fractions of a square.
 */
#include "pane/events_view.h"

#include "pane/dataset_view.h"
#include "pane/moon_alarm_view.h"
#include "widgets/colour_opacity.h"
#include "widgets/strip_scroll_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

const QColor kEventsYellow(0xFF, 0xEB, 0x3B);

// One factory shared by all panels. As a static inside the function it is created on first use, so
// it can be set at any point of start-up; it is empty until setMoonAlarmViewFactory() fills it.
std::function<QWidget*(QWidget*)>& eventsMoonAlarmFactory() {
    static std::function<QWidget*(QWidget*)> factory;
    return factory;
}

// The frame every box of the panel shares, with a press shown inside the same corners.
void paintEventsFrame(QPainter& p, const QRectF& box, double radius, bool pressed, bool focused) {
    QPainterPath shape;
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // Filled before the outline is drawn, so the border stays clear on top of the press.
    if (pressed) p.fillPath(shape, whiteAt(16));
    p.setPen(QPen(focused ? kEventsYellow : whiteAt(38), focused ? 2.0 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// A crescent: the disc less an offset disc.
QPainterPath eventsCrescent(const QRectF& disc, double shift) {
    QPainterPath outer;
    outer.addEllipse(disc);
    QPainterPath bite;
    // A positive shift moves the bite right and up and leaves the crescent's body at the lower
    // left; a negative one leaves it at the upper right. For a 20-px glyph the disc has a radius
    // of 7.2, and a shift of 6 moves the bite by (6, -2.4).
    bite.addEllipse(disc.translated(shift, -shift * 0.4));
    return outer.subtracted(bite);
}

} // namespace

// Points are given as fractions of the square's side, so the same drawing serves the 20-px and the
// 48-px buttons. Only the width is read, so sq must be square. save() and restore() keep the pen,
// brush and hint from reaching the caller's later drawing.
void paintEventsGlyph(QPainter& p, EventsGlyph glyph, const QRectF& sq, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = sq.width();
    // A twelfth of the side but at least 1 px: about 1.7 for a side of 20, and 4 for 48.
    const QPen line(colour, std::max(1.0, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto at = [&](double x, double y) { return QPointF(sq.left() + x * s, sq.top() + y * s); };
    auto circle = [&](double x, double y, double r) { return QRectF(at(x - r, y - r), QSizeF(2 * r * s, 2 * r * s)); };
    p.setPen(line);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case EventsGlyph::dataset: {
        p.drawRoundedRect(QRectF(at(0.15, 0.15), at(0.85, 0.85)), s * 0.06, s * 0.06);
        for (double y : {0.33, 0.58})
            for (double x : {0.3, 0.55}) p.fillRect(QRectF(at(x, y), QSizeF(s * 0.15, s * 0.12)), colour);
        break;
    }
    case EventsGlyph::bubbleChartSharp:
    case EventsGlyph::bubbleChartOutlined: {
        // The two charts share their circles and differ only in the fill.
        if (glyph == EventsGlyph::bubbleChartSharp) p.setBrush(colour);
        p.drawEllipse(circle(0.32, 0.62, 0.17));
        p.drawEllipse(circle(0.68, 0.7, 0.12));
        p.drawEllipse(circle(0.62, 0.3, 0.17));
        break;
    }
    case EventsGlyph::nightlightRound:
    case EventsGlyph::nightlight:
    case EventsGlyph::darkMode:
    case EventsGlyph::darkModeTurned: {
        const QRectF disc = circle(0.5, 0.5, 0.36);
        // The turned variant is drawn like darkMode; a turn comes from the rotation that the icon
        // button sets on the painter.
        const bool filled = glyph == EventsGlyph::darkMode || glyph == EventsGlyph::darkModeTurned;
        const double shift = glyph == EventsGlyph::nightlight ? -s * 0.3 : s * 0.3;
        const QPainterPath crescent = eventsCrescent(disc, shift);
        if (filled) p.fillPath(crescent, colour);
        else p.drawPath(crescent);
        break;
    }
    case EventsGlyph::swipeUp:
    case EventsGlyph::swipeDown: {
        const bool up = glyph == EventsGlyph::swipeUp;
        const double tip = up ? 0.15 : 0.85;
        // Swapping tip and base and the sign of each offset mirrors the arrow. Up: the tip is at
        // 0.15, the wings end at 0.3, the shaft ends at 0.85 - 0.15 = 0.7, and the ring of radius
        // 0.08 is centred at 0.78, so it meets the shaft. Down: the tip is at 0.85, the shaft ends
        // at 0.3 and the ring is centred at 0.22.
        const double base = up ? 0.85 : 0.15;
        p.drawLine(at(0.5, tip), at(0.5, base - (up ? 0.15 : -0.15)));
        p.drawEllipse(circle(0.5, base - (up ? 0.07 : -0.07), 0.08));
        const double wing = up ? 0.15 : -0.15;
        p.drawPolyline(QPolygonF({at(0.32, tip + wing), at(0.5, tip), at(0.68, tip + wing)}));
        break;
    }
    case EventsGlyph::workspaces: {
        p.drawEllipse(circle(0.5, 0.3, 0.16));
        p.drawEllipse(circle(0.3, 0.68, 0.16));
        p.drawEllipse(circle(0.7, 0.68, 0.16));
        break;
    }
    case EventsGlyph::alarm: {
        p.drawEllipse(circle(0.5, 0.55, 0.32));
        p.drawPolyline(QPolygonF({at(0.5, 0.38), at(0.5, 0.57), at(0.62, 0.66)}));
        p.drawLine(at(0.1, 0.25), at(0.25, 0.12));
        p.drawLine(at(0.9, 0.25), at(0.75, 0.12));
        break;
    }
    case EventsGlyph::playArrow: {
        // Without a pen the triangle keeps to its corners; an outline would add half its width all
        // round.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(QPolygonF({at(0.3, 0.18), at(0.82, 0.5), at(0.3, 0.82)}));
        break;
    }
    case EventsGlyph::stop: {
        p.fillRect(QRectF(at(0.24, 0.24), at(0.76, 0.76)), colour);
        break;
    }
    }
    p.restore();
}

EventsBorderedIconButton::EventsBorderedIconButton(const EventsPanelButton& button, QWidget* parent)
    : QAbstractButton(parent), _button(button) {
    setToolTip(EventsPanelModel::buttonToolTip(button));
    setFixedSize(40, 40);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Swaps the state in place, so the widget keeps its focus and its click connection when the
// model's row changes.
void EventsBorderedIconButton::setButton(const EventsPanelButton& button) {
    _button = button;
    setToolTip(EventsPanelModel::buttonToolTip(button));
    update();
}

void EventsBorderedIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A radius of 20 on a 40-px square makes the frame a circle.
    paintEventsFrame(p, rect(), 20.0, isDown(), hasFocus());
    const QRectF glyph(10, 10, 20, 20);
    // Moves the origin to the glyph's centre, turns, and moves back; without the moves the glyph
    // would swing about the button's top left corner. The frame is already painted, so it doesn't
    // turn.
    p.translate(glyph.center());
    p.rotate(_button.rotationDegrees);
    p.translate(-glyph.center());
    paintEventsGlyph(p, _button.glyph, glyph, _button.isSelected ? kEventsYellow : whiteAt(70));
}

EventsStartStopButton::EventsStartStopButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(64, 64);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void EventsStartStopButton::setState(EventsGlyph glyph, bool active) {
    _glyph = glyph;
    _active = active;
    update();
}

void EventsStartStopButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintEventsFrame(p, rect(), 10.0, isDown(), hasFocus());
    // Stop is yellow whatever _active says; for the other glyphs the flag chooses between two
    // strengths of white.
    const QColor colour = _glyph == EventsGlyph::stop ? kEventsYellow : whiteAt(_active ? 70 : 54);
    paintEventsGlyph(p, _glyph, QRectF(8, 8, 48, 48), colour);
}

// Takes effect for panels that haven't shown their moon alarm yet, since a view once made is kept.
// An empty function brings MoonAlarmView back.
void EventsView::setMoonAlarmViewFactory(std::function<QWidget*(QWidget* parent)> factory) {
    eventsMoonAlarmFactory() = std::move(factory);
}

EventsView::EventsView(EventsPanelInputs inputs, std::shared_ptr<PageStorage> storage, QWidget* parent)
    : QWidget(parent), _model(std::move(inputs)) {
    setObjectName(QStringLiteral("eventsView"));
    setFixedHeight(kHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Holds everything but the dataset table, so refresh() can hide or show the finder as one.
    _finder = new QWidget(this);
    outer->addWidget(_finder);
    auto* column = new QVBoxLayout(_finder);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);

    _upper = new QStackedWidget(_finder);
    _startArea = new QWidget(_upper);
    auto* centre = new QVBoxLayout(_startArea);
    centre->setContentsMargins(8, 8, 8, 8);
    centre->setSpacing(0);
    centre->addStretch(1);
    _startStop = new EventsStartStopButton(_startArea);
    _startStop->setObjectName(QStringLiteral("eventsStartStop"));
    centre->addWidget(_startStop, 0, Qt::AlignHCenter);
    centre->addSpacing(16);
    auto* title = new QLabel(QStringLiteral("Event Finder"), _startArea);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
    centre->addWidget(title);
    centre->addSpacing(8);
    _status = new QLabel(_startArea);
    _status->setObjectName(QStringLiteral("eventsStatus"));
    QFont statusFont = _status->font();
    statusFont.setPixelSize(12);
    _status->setFont(statusFont);
    _status->setAlignment(Qt::AlignCenter);
    _status->setWordWrap(true);
    // Wrapped text gets two lines at most, so a long status can't push the button and title out of
    // place.
    _status->setMaximumHeight(QFontMetrics(statusFont).lineSpacing() * 2);
    _status->setStyleSheet(QStringLiteral("color: rgba(255,255,255,138);"));
    centre->addWidget(_status);
    centre->addStretch(1);
    _upper->addWidget(_startArea);
    column->addWidget(_upper, 1);

    _row = new StripScrollArea(_finder);
    _row->setFixedHeight(40);
    _row->setFrameShape(QFrame::NoFrame);
    _row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _row->setWidgetResizable(false);
    _row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* strip = new QWidget;
    auto* rowLayout = new QHBoxLayout(strip);
    rowLayout->setContentsMargins(8 + 16, 0, 8 + 16, 0);
    rowLayout->setSpacing(16);
    // The widgets are made once, in the model's order, and the index is all that ties them to it.
    // tapButton() and refresh() look the button up by it again, so an index must mean the same
    // button as long as the view lives.
    const QList<EventsPanelButton> row = _model.buttons();
    for (int i = 0; i < row.size(); ++i) {
        auto* b = new EventsBorderedIconButton(row[i], strip);
        if (row[i].action == EventsPanelButtonAction::searchMode) {
            b->setObjectName(QStringLiteral("eventsMode-%1").arg(int(row[i].mode)));
            b->setAccessibleName(EventsPanelModel::modeText(row[i].mode, false));
        }
        rowLayout->addWidget(b);
        _row->watchChild(b);
        connect(b, &QAbstractButton::clicked, this, [this, i] { tapButton(i); });
        _buttons.append(b);
    }
    // With widgetResizable off the area leaves the strip's size alone, so the strip is fitted to
    // its buttons before it is handed over.
    strip->adjustSize();
    _row->setWidget(strip);
    column->addWidget(_row);
    const QString scrollKey = QString::fromLatin1(EventsPanelModel::kScrollKey);
    // Restored before the signal is connected, so this call writes nothing back. The lambda holds
    // a shared pointer, which keeps the storage alive as long as the connection.
    _row->horizontalScrollBar()->setValue(storage->value(scrollKey));
    connect(_row->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [storage, scrollKey](int value) { storage->setValue(scrollKey, value); });

    connect(_startStop, &QAbstractButton::clicked, this, [this] {
        _model.tapStartStop();
        refresh();
    });
    refresh();
}

void EventsView::setInputs(EventsPanelInputs inputs) {
    _model.setInputs(std::move(inputs));
    refresh();
}

QString EventsView::statusText() const {
    return _status->text();
}

void EventsView::tapButton(int index) {
    // Read anew, so the model gets the button in its present state and not as it was at
    // construction. An index outside the row is ignored.
    const QList<EventsPanelButton> row = _model.buttons();
    if (index < 0 || index >= row.size()) return;
    _model.tap(row[index]);
    refresh();
}

// Must follow each change to the model. The dataset table is tested first, then the moon alarm,
// and the start area is what remains.
void EventsView::refresh() {
    if (_model.showDataset()) {
        // The table replaces the whole finder until the panel is opened again.
        if (!_dataset) {
            _dataset = new DatasetView(_model.inputs().latitude, _model.inputs().longitude, this);
            layout()->addWidget(_dataset);
        }
        _finder->hide();
        _dataset->show();
        update();
        // The finder is hidden, so its widgets keep their old state until a later call finds the
        // dataset closed.
        return;
    }
    if (_dataset) _dataset->hide();
    _finder->show();
    if (_model.showMoonAlarm()) {
        if (!_moonAlarm) {
            const auto& factory = eventsMoonAlarmFactory();
            // A factory that is set comes first; MoonAlarmView is used when there is none and also
            // when the factory answers null, so the stack always gets a widget.
            _moonAlarm = factory ? factory(_upper) : new MoonAlarmView(_upper);
            if (!_moonAlarm) _moonAlarm = new MoonAlarmView(_upper);
            _upper->addWidget(_moonAlarm);
        }
        _upper->setCurrentWidget(_moonAlarm);
    } else {
        _upper->setCurrentWidget(_startArea);
    }
    _startStop->setState(_model.startStopGlyph(), _model.startStopActive());
    _startStop->setToolTip(_model.startStopToolTip());
    _status->setText(_model.statusLine());
    const QList<EventsPanelButton> row = _model.buttons();
    // Both lengths are checked, so a row longer or shorter than the widgets updates only the
    // indexes that both have.
    for (int i = 0; i < row.size() && i < _buttons.size(); ++i) _buttons[i]->setButton(row[i]);
    update();
}

void EventsView::paintEvent(QPaintEvent*) {
    // The frame belongs to the finder; the table is shown without it. refresh() calls update() on
    // both of its paths, so the frame comes and goes with the switch.
    if (_model.showDataset()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintEventsFrame(p, rect(), 10.0, false, false);
}
