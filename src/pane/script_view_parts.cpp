/*
 * Draws and lays out the small widgets from which the script panel is built: icon buttons, eliding
 * text, a scrollable strip, step labels, rounded value boxes, badges and job rows. They hold only
 * what they display; their owner pushes in content through constructors or setters and receives
 * clicks as Qt signals or through a callback. The running box wraps a given row and adds a live
 * step row, which feeds its step labels and forwards its stop button. Shared colours and outline
 * painting keep focus and disabled states alike across them.
 */
#include "pane/script_view_parts.h"

#include "models/script_job.h"
#include "pointing/script_step_highlight_cycle.h"
#include "widgets/strip_scroll_area.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const QColor kScriptPartsText(0xE0, 0xE0, 0xE0);
const QColor kScriptPartsBright(0xFF, 0xFF, 0xFF);
const QColor kScriptPartsDim(255, 255, 255, 110);
const QColor kScriptPartsBorder(255, 255, 255, 90);
const QColor kScriptPartsFocus(0xFF, 0xD6, 0x00);
const QColor kScriptPartsAmber(0xFF, 0xC1, 0x07);
const QColor kScriptPartsYellow(0xFF, 0xD6, 0x00);

// Built once on first use, in the order of scriptStripSteps(). Painting, size hints and the
// accessible name share this list, so their label order cannot differ.
const QStringList& scriptPartsStepLabels() {
    static const QStringList labels = [] {
        QStringList texts;
        for (ScriptStep step : scriptStripSteps()) texts << scriptStepLabel(step);
        return texts;
    }();
    return labels;
}

const QString kScriptPartsSeparator = QStringLiteral("  ·  ");

// A rounded outline that turns yellow and thicker with the keyboard focus.
void paintScriptPartsOutline(QPainter& p, const QRectF& box, double radius, bool focused, const QColor& colour) {
    // The inset of 1 leaves room for the focus pen: at 2 pixels wide it reaches one pixel to
    // either side of the line and so just touches the box edge without being clipped.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(focused ? kScriptPartsFocus : colour, focused ? 2 : 1));
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), radius, radius);
}

// Return and the keypad's Enter are distinct keys in Qt. Space is not listed because
// QAbstractButton already handles it.
bool isScriptPartsActivationKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// Draws the icon in the largest centred square that fits, with coordinates as fractions of that
// square, so one drawing serves any size. The painter is saved and restored, so the caller's pen,
// brush and hints survive.
void paintScriptIcon(QPainter& p, ScriptIcon icon, const QRectF& square, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(square.width(), square.height());
    const QRectF box(square.center().x() - s / 2, square.center().y() - s / 2, s, s);
    // The line grows with the icon but never gets thinner than 1.5: a side of 21 gives 2.1, and a
    // side below 15 stays at 1.5.
    QPen pen(colour, std::max(1.5, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Maps fractions to painter coordinates. In a square of side 20 at the origin, at(0.2, 0.5) is
    // the point (4, 10).
    const auto at = [&box](double x, double y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    switch (icon) {
    case ScriptIcon::back:
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        p.drawPolyline(QPolygonF({at(0.5, 0.2), at(0.2, 0.5), at(0.5, 0.8)}));
        break;
    case ScriptIcon::plus:
        p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        break;
    case ScriptIcon::save: {
        // A floppy disk: the body with a cut corner, the shutter and the label.
        p.drawPolygon(QPolygonF({at(0.2, 0.2), at(0.68, 0.2), at(0.8, 0.32), at(0.8, 0.8), at(0.2, 0.8)}));
        p.drawRect(QRectF(at(0.33, 0.2), at(0.62, 0.38)));
        p.drawRect(QRectF(at(0.32, 0.56), at(0.68, 0.8)));
        break;
    }
    case ScriptIcon::remove: {
        // A bin: the lid with its handle and the can with two ribs.
        p.drawLine(at(0.2, 0.28), at(0.8, 0.28));
        p.drawPolyline(QPolygonF({at(0.4, 0.28), at(0.42, 0.18), at(0.58, 0.18), at(0.6, 0.28)}));
        p.drawPolygon(QPolygonF({at(0.28, 0.28), at(0.33, 0.82), at(0.67, 0.82), at(0.72, 0.28)}));
        p.drawLine(at(0.44, 0.4), at(0.45, 0.7));
        p.drawLine(at(0.56, 0.4), at(0.55, 0.7));
        break;
    }
    case ScriptIcon::stop:
        // Filled rather than outlined, so the pen set above is switched off; otherwise it would
        // enlarge the square by half its width on each side.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(at(0.25, 0.25), at(0.75, 0.75)), s * 0.06, s * 0.06);
        break;
    }
    p.restore();
}

// ---- ScriptBarButton ----

ScriptBarButton::ScriptBarButton(ScriptIcon icon, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _colour(kScriptPartsText) {
    // The button shows only an icon, so its name has to reach screen readers and the tooltip
    // separately.
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    if (icon == ScriptIcon::back) setFixedSize(36, 30);
    else if (icon == ScriptIcon::stop) setFixedSize(28, 28);
    else setFixedSize(60, 30);
}

void ScriptBarButton::setColour(const QColor& colour) {
    _colour = colour;
    update();
}

void ScriptBarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    // Back and stop go without a frame until they have the keyboard focus; the other icons have
    // one at all times.
    const bool boxed = _icon != ScriptIcon::back && _icon != ScriptIcon::stop;
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 6, 6);
    }
    if (boxed || hasFocus()) paintScriptPartsOutline(p, box, 6, hasFocus(), kScriptPartsBorder);
    // The icon takes 70 percent of the shorter side. A 60 by 30 button gives a side of 21, placed
    // from x 19.5 to 40.5.
    const double side = std::min(box.width(), box.height()) * 0.7;
    paintScriptIcon(p, _icon, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                    isEnabled() ? _colour : kScriptPartsDim);
}

// ---- ScriptLineText ----

ScriptLineText::ScriptLineText(QWidget* parent, Qt::Alignment alignment)
    : QWidget(parent), _colour(kScriptPartsText), _alignment(alignment) {
    // The width may shrink below the hint, down to minimumSizeHint(), while the height stays at
    // that of one text line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ScriptLineText::setText(const QString& text) {
    // Owners set the text again on each refresh; returning early here spares a relayout and a
    // repaint when nothing changed.
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    // The width hint depends on the text, so the surrounding layout must be told to ask again.
    updateGeometry();
    update();
}

void ScriptLineText::setColour(const QColor& colour) {
    _colour = colour;
    update();
}

void ScriptLineText::setBold(bool bold) {
    // The size hints and the painting measure with font(), so changing the widget's own font keeps
    // them in step.
    QFont f = font();
    f.setBold(bold);
    setFont(f);
}

QSize ScriptLineText::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(_text) + 2, metrics.height() + 4};
}

QSize ScriptLineText::minimumSizeHint() const {
    // A minimum of 16 pixels lets long text give way in a narrow row; paintEvent() then shortens
    // it with an ellipsis.
    return {16, QFontMetrics(font()).height() + 4};
}

void ScriptLineText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_colour);
    p.drawText(rect(), int(_alignment), QFontMetrics(font()).elidedText(_text, Qt::ElideRight, width()));
}

// ---- ScriptTopBar ----

ScriptTopBar::ScriptTopBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    _back = new ScriptBarButton(ScriptIcon::back, QStringLiteral("Back to the list"), this);
    row->addWidget(_back);
    _title = new ScriptLineText(this);
    _title->setObjectName(QStringLiteral("scriptTitle"));
    _title->setBold(true);
    // The title takes the spare width, which pushes the buttons to the right end.
    row->addWidget(_title, 1);
    // A nested layout, so buttons added later line up behind the title in the order of the
    // addButton() calls.
    _buttons = new QHBoxLayout;
    _buttons->setSpacing(6);
    row->addLayout(_buttons);
}

ScriptBarButton* ScriptTopBar::addButton(ScriptIcon icon, const QString& accessibleName) {
    auto* button = new ScriptBarButton(icon, accessibleName, this);
    _buttons->addWidget(button);
    return button;
}

void ScriptTopBar::setStatus(const QString& status, const QColor& colour) {
    // The prefix is part of the stored text, so status "View only" makes titleText() return
    // "Script : View only".
    _title->setText(QStringLiteral("Script : ") + status);
    _title->setColour(colour);
}

QString ScriptTopBar::titleText() const {
    return _title->text();
}

// ---- ScriptScrollableStrip ----

ScriptScrollableStrip::ScriptScrollableStrip(QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _area = new StripScrollArea(this);
    _area->setFrameShape(QFrame::NoFrame);
    // With automatic resizing off, the content can be wider than the viewport and scroll. Its size
    // then comes from fitContent(), and content narrower than the viewport is centred.
    _area->setWidgetResizable(false);
    _area->setAlignment(Qt::AlignCenter);
    _area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _area->viewport()->setAutoFillBackground(false);
    _area->setWidget(content);
    // After setWidget, which turns the content's background fill on.
    content->setAutoFillBackground(false);
    // The content is not resized by the area: follow its size hint whenever its children change,
    // or badges added later stay in a row of no width.
    content->installEventFilter(this);
    layout->addWidget(_area);
}

void ScriptScrollableStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitContent();
}

bool ScriptScrollableStrip::eventFilter(QObject* watched, QEvent* event) {
    // A layout request arrives when the content's children or their size hints change. The event
    // is only observed: the base class returns false, so the content still handles it.
    if (watched == _area->widget() && event->type() == QEvent::LayoutRequest) fitContent();
    return QWidget::eventFilter(watched, event);
}

// Width follows the content's hint and height the viewport, so scrolling is needed only sideways.
// Called on a resize of the strip and on layout requests of the content.
void ScriptScrollableStrip::fitContent() {
    if (QWidget* content = _area->widget()) content->resize(content->sizeHint().width(), _area->viewport()->height());
}

// ---- ScriptStepLabels ----

ScriptStepLabels::ScriptStepLabels(QWidget* parent) : QWidget(parent), _lit(ScriptStepHighlightCycle::kLabelCount, false) {
    setAccessibleName(scriptPartsStepLabels().join(QLatin1Char(' ')));
}

void ScriptStepLabels::setLit(const QList<bool>& lit) {
    // A refresh that lights the same labels as before causes no repaint.
    if (lit == _lit) return;
    _lit = lit;
    update();
}

// Measures labels in bold, lit or not, and separators in plain, just as paintEvent() advances. The
// 8 is a margin of 4 at each end. Bold widths 40, 50 and 30 with separators of 10 give 8 + 120 +
// 20 = 148.
QSize ScriptStepLabels::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const QFontMetrics plain(font());
    int width = 8;
    for (const QString& label : scriptPartsStepLabels()) width += metrics.horizontalAdvance(label);
    width += plain.horizontalAdvance(kScriptPartsSeparator) * (scriptPartsStepLabels().size() - 1);
    return {width, 28};
}

void ScriptStepLabels::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont plain = font();
    QFont bold = font();
    bold.setBold(true);
    // Lit and dim labels take the same width, so the row does not shift as the highlight walks.
    const QFontMetrics wide(bold);
    const QFontMetrics narrow(plain);
    double x = 4;
    const QStringList& labels = scriptPartsStepLabels();
    for (int i = 0; i < labels.size(); ++i) {
        if (i > 0) {
            p.setFont(plain);
            p.setPen(kScriptPartsDim);
            const int w = narrow.horizontalAdvance(kScriptPartsSeparator);
            p.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, kScriptPartsSeparator);
            x += w;
        }
        // The bounds test lets _lit be shorter than the label list; labels beyond its end are
        // drawn dim.
        const bool on = i < _lit.size() && _lit[i];
        p.setFont(on ? bold : plain);
        p.setPen(on ? kScriptPartsYellow : kScriptPartsDim);
        const int w = wide.horizontalAdvance(labels[i]);
        p.drawText(QRectF(x, 0, w, height()), Qt::AlignCenter, labels[i]);
        x += w;
    }
}

// ---- ScriptLiveStepRow ----

ScriptLiveStepRow::ScriptLiveStepRow(int stepCode, bool preview, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent), _stepCode(stepCode), _preview(preview), _onStop(std::move(onStop)) {
    // Matches the height in the step labels' size hint, so the strip needs no vertical scrolling.
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Parentless because the strip's scroll area takes it over on the next line.
    _labels = new ScriptStepLabels(nullptr);
    auto* strip = new ScriptScrollableStrip(_labels, this);
    row->addWidget(strip, 1);
    _stop = new ScriptBarButton(ScriptIcon::stop, QStringLiteral("Stop the script"), this);
    _stop->setColour(kScriptPartsYellow);
    // Clicks go through the stored callback, which may be empty.
    connect(_stop, &QAbstractButton::clicked, this, [this] {
        if (_onStop) _onStop();
    });
    row->addWidget(_stop);
    // Created after the labels and the stop button because its callback runs refresh(), which uses
    // both. It is started only for a preview; a running script's row lights up from its fixed step
    // code instead.
    _cycle = new ScriptStepHighlightCycle([this] { refresh(); }, this);
    if (_preview) _cycle->start();
    refresh();
}

// Positions count from 1 and the cycle index from 0. A preview lights a single label, index 2
// lighting position 3, while a running script tests each position against its step code, so
// several can be lit.
QList<bool> ScriptLiveStepRow::litLabels() const {
    QList<bool> lit;
    for (int position = 1; position <= ScriptStepHighlightCycle::kLabelCount; ++position)
        lit << (_preview ? _cycle->index() == position - 1 : scriptStripPositionReached(position, _stepCode));
    return lit;
}

void ScriptLiveStepRow::refresh() {
    _labels->setLit(litLabels());
    // A preview never shows the button, and neither does a running row whose owner passed no
    // callback.
    _stop->setVisible(!_preview && bool(_onStop));
}

// ---- ScriptRoundBox ----

ScriptRoundBox::ScriptRoundBox(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// A placeholder stands for a missing value: it is drawn dim although the box still takes clicks. A
// disabled box is dim too, so textColour() treats the two alike.
void ScriptRoundBox::setContent(const QString& text, bool placeholder, bool enabled) {
    setText(text);
    setAccessibleName(text);
    _placeholder = placeholder;
    setEnabled(enabled);
    update();
}

QColor ScriptRoundBox::textColour() const {
    return isEnabled() && !_placeholder ? kScriptPartsBright : kScriptPartsDim;
}

void ScriptRoundBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintScriptPartsOutline(p, rect(), 8, hasFocus(), kScriptPartsBorder);
    p.setPen(textColour());
    // Ten pixels at either side keep the text clear of the rounded outline, and the text is elided
    // to that inner width.
    const QRect inner = rect().adjusted(10, 0, -10, 0);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, inner.width()));
}

void ScriptRoundBox::keyPressEvent(QKeyEvent* event) {
    // Return and Enter act like a click, and the event ends here. Other keys, Space among them, go
    // on to the base class.
    if (isScriptPartsActivationKey(event) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- ScriptFilterBadge ----

ScriptFilterBadge::ScriptFilterBadge(const QString& label, QWidget* parent) : QWidget(parent), _label(label) {
    // Width and height must stay equal for the ellipse to be a circle. The label is not elided, so
    // it has to be short.
    setFixedSize(28, 28);
    setAccessibleName(label);
}

void ScriptFilterBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kScriptPartsBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(kScriptPartsBright);
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// ---- ScriptJobRow ----

ScriptJobRow::ScriptJobRow(Content content, QWidget* parent) : QAbstractButton(parent), _content(std::move(content)) {
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row paints its three columns itself and sets no button text, so assistive tools rely on
    // this joined name.
    setAccessibleName(_content.when + QStringLiteral(", ") + _content.target + QStringLiteral(", ") + _content.author);
    // Rows that do not open take neither the mouse nor the keyboard focus.
    setEnabled(_content.opens);
    setFocusPolicy(_content.opens ? Qt::StrongFocus : Qt::NoFocus);
    if (_content.opens) setCursor(Qt::PointingHandCursor);
}

QColor ScriptJobRow::textColour() const {
    // Bright marks the account's own jobs, whether or not they can be opened at the moment.
    return _content.own ? kScriptPartsBright : QColor(255, 255, 255, 150);
}

// Lays out three columns by hand: the start at the left, the author at the right and the target
// centred between them. With a width of 300 and an author width of 60, the start covers x 10 to
// 105, the target 110 to 224 and the author 230 to 289.
void ScriptJobRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_content.framed || hasFocus()) paintScriptPartsOutline(p, rect(), 8, hasFocus(), QColor(255, 255, 255, 60));
    const QFontMetrics metrics(font());
    const QRect inner = rect().adjusted(10, 0, -10, 0);
    // Clamped to between 40 and 88 pixels, so a long author name is elided instead of crowding out
    // the target.
    const int authorWidth = std::clamp(metrics.horizontalAdvance(_content.author) + 2, 40, 88);
    const QRect when(inner.left(), inner.top(), std::min(96, inner.width()), inner.height());
    // The + 1 is needed because QRect::right() is the last pixel inside the rectangle, not the one
    // after it.
    const QRect author(inner.right() - authorWidth + 1, inner.top(), authorWidth, inner.height());
    // In a very narrow row the two outer columns can meet; the maximum then gives the target a
    // width of 0 instead of a negative one.
    const QRect target(when.right() + 5, inner.top(), std::max(0, author.left() - when.right() - 10), inner.height());
    p.setPen(textColour());
    p.drawText(when, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(_content.when, Qt::ElideRight, when.width()));
    p.drawText(target, Qt::AlignCenter, metrics.elidedText(_content.target, Qt::ElideRight, target.width()));
    p.drawText(author, Qt::AlignRight | Qt::AlignVCenter,
               metrics.elidedText(_content.author, Qt::ElideRight, author.width()));
}

void ScriptJobRow::keyPressEvent(QKeyEvent* event) {
    // Rows that do not open are disabled, so the test keeps them from being clicked through the
    // keyboard.
    if (isScriptPartsActivationKey(event) && isEnabled()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- ScriptRunningJobBox ----

ScriptRunningJobBox::ScriptRunningJobBox(QWidget* row, int stepCode, std::function<void()> onStop, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    // The box takes ownership of the passed row, so deleting the box from the list also deletes
    // the row. The caller must not delete it as well.
    row->setParent(this);
    column->addWidget(row);
    // Not a preview, so the lit labels follow the step code given here. The code is fixed for the
    // life of the box; a new step needs a new box.
    _steps = new ScriptLiveStepRow(stepCode, false, std::move(onStop), this);
    column->addWidget(_steps);
}

void ScriptRunningJobBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kScriptPartsAmber, 1.5));
    p.setBrush(QColor(0xFF, 0xC1, 0x07, 18));
    // The 1.5 pixel pen reaches 0.75 beyond its line, so an inset of 1 keeps the whole border
    // inside the widget. The faint amber fill lies beneath the row and the step labels, which are
    // child widgets.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}
