/*
 * Paints the panels' controls by hand with QPainter: a header line, a column of labelled values,
 * two kinds of round button and a pair of cross lines. The widgets' constructors take over the
 * content and derive the accessible name from it, and each paintEvent() lays it out afresh from
 * the current size. Both buttons share the helpers for disc, focus frame and keys, and run their
 * tap callback on a mouse release inside them or on an unmodified Space, Return or Enter. Without
 * a callback they are disabled and get no focus policy.
 */
#include "widgets/panel_controls.h"

#include "widgets/stamp_cache.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Sizes are in pixels, not points, so that the text keeps its proportion to the fixed row heights
// and discs around it.
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The icon PanelActionButton falls back to when it was given none. In a 28 px square the page is
// 16.8 by 22.4, with its three lines at a quarter, a half and three quarters of the height, 5.6 px
// apart.
void paintPageSymbol(QPainter& p, const QRectF& square, const QColor& colour) {
    const QRectF page = square.adjusted(square.width() * 0.2, square.height() * 0.1, -square.width() * 0.2,
                                        -square.height() * 0.1);
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(page, 2, 2);
    for (int line = 1; line <= 3; ++line) {
        const double y = page.top() + page.height() * line / 4.0;
        p.drawLine(QPointF(page.left() + 4, y), QPointF(page.right() - 4, y));
    }
}

// The filled disc with its ring: 25 % / 90 % when active, 10 % / 50 % otherwise.
// A row of controls repeats the same disc: it is stamped.
void paintDisc(QPainter& p, const QRectF& disc, const QColor& colour, bool active) {
    p.setPen(QPen(withOpacity(colour, active ? 0.9 : 0.5), 2));
    p.setBrush(withOpacity(colour, active ? 0.25 : 0.1));
    // Pen and brush depend on the colour, alpha included, and on the active flag, so both are in
    // the key. Anything else that comes to change the disc's look belongs in it too, or a stamp of
    // another look would be copied.
    const QString key = QStringLiteral("panelDisc|%1|%2").arg(colour.rgba()).arg(active);
    paintStamped(p, disc, key, [&disc](QPainter& painter) { painter.drawEllipse(disc.adjusted(1, 1, -1, -1)); });
}

// The keyboard focus: a dotted rounded frame just inside the control, in the focus yellow.
void paintPanelFocusFrame(QPainter& p, const QRectF& area) {
    p.save();
    p.setPen(QPen(QColor(0xFF, 0xD6, 0x00), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.restore();
}

// Space, Return and Enter press a control that has a tap; true when the key was taken.
bool pressesPanelControl(QKeyEvent* event, const std::function<void()>& onTap) {
    const int key = event->key();
    // A key with a modifier is refused, so that shortcuts go on to the base class; so is every key
    // when there is no callback.
    if (!onTap || event->modifiers() != Qt::NoModifier ||
        (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    event->accept();
    // A held key sends repeats: they are taken as well, but only the first press taps.
    if (!event->isAutoRepeat()) onTap();
    return true;
}

void drawElided(QPainter& p, const QRectF& box, int flags, const QString& text) {
    const QString shown = QFontMetricsF(p.font()).elidedText(text, Qt::ElideRight, box.width());
    p.drawText(box, flags, shown);
}

} // namespace

// ---- PanelHeader ----

PanelHeader::PanelHeader(QString title, QString value, QColor valueColor, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _value(std::move(value)), _valueColor(valueColor) {
    // What it draws, for screen readers.
    setAccessibleName(_title + QStringLiteral(": ") + _value);
}

void PanelHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = pixelFont(font(), 16, QFont::Bold);
    const QFont valueFont = pixelFont(font(), 13, QFont::Normal);
    const QString title = _title + QStringLiteral(": ");
    const double titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    // The title takes its room first and the value is cut to the rest. In 200 px a 120 px title
    // leaves 80; a value 50 px wide fits, and the pair starts at (200 - 120 - 50) / 2 = 15.
    const double room = std::max(0.0, width() - titleWidth);
    const QString value = QFontMetricsF(valueFont).elidedText(_value, Qt::ElideRight, room);
    const double valueWidth = QFontMetricsF(valueFont).horizontalAdvance(value);
    double left = std::max(0.0, (width() - titleWidth - valueWidth) / 2);
    p.setFont(titleFont);
    p.setPen(whiteAt(70));
    // The extra pixel keeps rounding from cutting a title that just fits.
    drawElided(p, QRectF(left, 0, std::min<double>(titleWidth + 1, width()), height()), Qt::AlignVCenter, title);
    left += titleWidth;
    p.setFont(valueFont);
    p.setPen(_valueColor);
    p.drawText(QRectF(left, 0, valueWidth + 1, height()), Qt::AlignVCenter, value);
}

// ---- PanelInfoColumn ----

PanelInfoColumn::PanelInfoColumn(Rows rows, QColor valueColor, QWidget* parent)
    : QWidget(parent), _rows(std::move(rows)), _valueColor(valueColor) {
    QStringList lines;
    for (const auto& [label, value] : _rows)
        lines << label + u' ' + value;
    setAccessibleName(lines.join(u'\n'));
}

namespace {
constexpr double kInfoRowHeight = 16;
constexpr double kInfoRowGap = 3;
} // namespace

QSize PanelInfoColumn::sizeHint() const {
    // A gap is counted after the last row too, as in paintEvent(): three rows ask for 3 * 19 = 57
    // px. Both must use the same sum, or the rows no longer fit the hint.
    return {160, int(_rows.size() * (kInfoRowHeight + kInfoRowGap))};
}

void PanelInfoColumn::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double total = _rows.size() * (kInfoRowHeight + kInfoRowGap);
    // Negative when the rows are taller than the widget; they are then cut equally at top and
    // bottom.
    double y = (height() - total) / 2;
    const double left = 8, right = width() - 8;
    for (const auto& [label, value] : _rows) {
        p.setFont(pixelFont(font(), 10, QFont::Normal));
        p.setPen(whiteAt(38));
        // Labels get a fixed 28 px, cut if longer, so that the values of all rows start at the
        // same x.
        drawElided(p, QRectF(left, y, 28, kInfoRowHeight), Qt::AlignVCenter | Qt::AlignLeft, label);
        p.setFont(pixelFont(font(), 12, QFont::Normal));
        p.setPen(_valueColor);
        drawElided(p, QRectF(left + 28, y, std::max(0.0, right - left - 28), kInfoRowHeight),
                   Qt::AlignVCenter | Qt::AlignLeft, value);
        y += kInfoRowHeight + kInfoRowGap;
    }
}

// ---- PanelActionButton ----

PanelActionButton::PanelActionButton(PanelIcon icon, QString label, QColor color, bool active,
                                     std::function<void()> onTap, bool showSpinner, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _label(std::move(label)), _color(color), _active(active),
      _onTap(std::move(onTap)), _showSpinner(showSpinner) {
    setAccessibleName(_label);
    // Without a tap it is shown dimmed and cannot be pressed.
    setEnabled(bool(_onTap));
    if (_onTap) setFocusPolicy(Qt::StrongFocus);
    if (_showSpinner) {
        _spin = new QTimer(this);
        // Each 80 ms the arc moves on by 30°, so a turn takes twelve steps, just under a second.
        // The timer is a child of the button and ends with it.
        connect(_spin, &QTimer::timeout, this, [this] {
            _spinAngle = (_spinAngle + 30) % 360;
            update();
        });
        _spin->start(80);
    }
}

QColor PanelActionButton::baseColor() const {
    return isTapEnabled() ? _color : withOpacity(_color, 0.35);
}

QColor PanelActionButton::labelColor() const {
    // An active label takes the disc's colour, dimming included; the others are white at an
    // opacity that tells enabled from disabled.
    if (_active) return baseColor();
    return isTapEnabled() ? whiteAt(70) : whiteAt(38);
}

void PanelActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = baseColor();
    // A 28 px icon with 10 px around it makes a 48 px disc. The label starts 4 px below, at 52,
    // and ends at 68, within the hinted height of 76.
    const double disc = 28 + 2 * 10;
    const QRectF discRect((width() - disc) / 2, 0, disc, disc);
    paintDisc(p, discRect, base, _active);
    const QRectF content(discRect.center().x() - 14, discRect.center().y() - 14, 28, 28);
    if (_showSpinner) {
        p.setPen(QPen(base, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt takes angles in sixteenths of a degree, counter-clockwise; the negated start makes
        // the 270° arc turn clockwise as _spinAngle grows.
        p.drawArc(content.adjusted(1, 1, -1, -1), -_spinAngle * 16, 270 * 16);
    } else if (_icon) {
        _icon(p, content, base);
    } else {
        paintPageSymbol(p, content, base);
    }
    p.setFont(pixelFont(font(), 12, _active ? QFont::Bold : QFont::Medium));
    p.setPen(labelColor());
    drawElided(p, QRectF(0, disc + 4, width(), 16), Qt::AlignHCenter | Qt::AlignTop, _label);
    if (hasFocus()) paintPanelFocusFrame(p, rect());
}

void PanelActionButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the button does nothing, so sliding off before letting go cancels the tap.
    if (_onTap && rect().contains(event->position().toPoint())) _onTap();
}

void PanelActionButton::keyPressEvent(QKeyEvent* event) {
    if (!pressesPanelControl(event, _onTap)) QWidget::keyPressEvent(event);
}

// ---- PanelCircleButton ----

PanelCircleButton::PanelCircleButton(PanelIcon icon, QString label, std::optional<QString> subtitle, QColor color,
                                     bool active, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _label(std::move(label)), _subtitle(std::move(subtitle)),
      _color(color), _active(active), _onTap(std::move(onTap)) {
    setAccessibleName(_subtitle ? _label + u'\n' + *_subtitle : _label);
    setEnabled(bool(_onTap));
    if (_onTap) setFocusPolicy(Qt::StrongFocus);
}

double PanelCircleButton::scaleFor(std::optional<double> width, std::optional<double> height, bool hasSubtitle) {
    const double design = designHeight(hasSubtitle);
    // A missing or infinite side counts as the design size, so that it gives a factor of 0.88 and
    // not an endless one.
    const double w = width && std::isfinite(*width) ? *width : kDesignWidth;
    const double h = height && std::isfinite(*height) ? *height : design;
    // The tighter side decides, with 12 % kept as margin. With a subtitle, 196 by 98 gives
    // min(1.76, 0.88) = 0.88; 40 by 98 gives 0.36, raised to 0.55, so the box is 53.9 px wide and
    // sticks out of the space.
    return std::clamp(std::min(w * 0.88 / kDesignWidth, h * 0.88 / design), 0.55, 1.15);
}

QRectF PanelCircleButton::boxFor(QSizeF space, bool hasSubtitle) {
    const double scale = scaleFor(space.width(), space.height(), hasSubtitle);
    const QSizeF box(kDesignWidth * scale, designHeight(hasSubtitle) * scale);
    return QRectF(QPointF((space.width() - box.width()) / 2, (space.height() - box.height()) / 2), box);
}

QSize PanelCircleButton::sizeHint() const {
    // With no side given the scale is 0.88, so the hint is 86 by 86 with a subtitle and 86 by 73
    // without.
    const double scale = scaleFor(std::nullopt, std::nullopt, _subtitle.has_value());
    return QSizeF(kDesignWidth * scale, designHeight(_subtitle.has_value()) * scale).toSize();
}

void PanelCircleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before anything is drawn, so it dims disc, icon and texts alike.
    if (!isEnabled()) p.setOpacity(0.38);
    const bool subtitled = _subtitle.has_value();
    const QRectF box = boxFor(size(), subtitled);
    // Drawn before the painter is moved and scaled, in widget coordinates, so its line stays 1 px
    // wide. The box can be larger than the widget, hence the cut.
    if (hasFocus()) paintPanelFocusFrame(p, box.intersected(QRectF(rect())));
    p.translate(box.topLeft());
    // The box keeps the design's proportions, so its width gives the scale for both axes.
    // Everything below is in design pixels.
    p.scale(box.width() / kDesignWidth, box.width() / kDesignWidth);
    // The design: a 62-px disc (34-px icon, 14 px of space), the label 8 px below, the subtitle 4 px below that.
    const double disc = 34 + 2 * 14;
    const QRectF discRect((kDesignWidth - disc) / 2, 0, disc, disc);
    paintDisc(p, discRect, _color, _active);
    if (_icon) _icon(p, QRectF(discRect.center().x() - 17, discRect.center().y() - 17, 34, 34), _color);
    p.setFont(pixelFont(font(), 13, _active ? QFont::Bold : QFont::Medium));
    p.setPen(_active ? _color : whiteAt(70));
    drawElided(p, QRectF(0, disc + 8, kDesignWidth, 13), Qt::AlignHCenter | Qt::AlignVCenter, _label);
    if (subtitled) {
        p.setFont(pixelFont(font(), 11, QFont::Normal));
        p.setPen(whiteAt(54));
        // The rows add up to designHeight(): 62 + 8 + 13 = 83 without a subtitle, and 4 + 11 more
        // make 98 with one. A change here needs the same change there.
        drawElided(p, QRectF(0, disc + 8 + 13 + 4, kDesignWidth, 11), Qt::AlignHCenter | Qt::AlignVCenter, *_subtitle);
    }
}

void PanelCircleButton::mouseReleaseEvent(QMouseEvent* event) {
    // Tested against the scaled box that paintEvent() draws in, so the empty space around it does
    // not tap.
    if (_onTap && boxFor(size(), _subtitle.has_value()).contains(event->position())) _onTap();
}

void PanelCircleButton::keyPressEvent(QKeyEvent* event) {
    if (!pressesPanelControl(event, _onTap)) QWidget::keyPressEvent(event);
}

// ---- CenterLinesPainter ----

void CenterLinesPainter::paint(QPainter& painter, QSizeF size) const {
    painter.save();
    painter.setPen(QPen(_color, _strokeWidth));
    const double w = size.width(), h = size.height();
    painter.drawLine(QPointF(w / 2, 0), QPointF(w / 2, h));
    // With a height of 100 and an offset of 10 this line lies at y = 60; the vertical one stays in
    // the middle.
    painter.drawLine(QPointF(0, h / 2 + _offset), QPointF(w, h / 2 + _offset));
    painter.restore();
}
