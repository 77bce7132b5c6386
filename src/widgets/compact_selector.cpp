/*
 * Paints a chooser row by hand and lays two chevron buttons over it. A click only runs the
 * callback given to the constructor; the shown value changes when the owner calls setValue, which
 * stores value and marks and asks for a repaint. Painting, button placement and the tooltip's hit
 * test share the two width constants, so label, arrows and value keep clear of each other.
 */
#include "widgets/compact_selector.h"

#include "widgets/shell_icons.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

namespace {

constexpr int kLabelWidth = 84;
constexpr int kArrowWidth = 40;

// An arrow button drawn as a chevron; always enabled.
class ChevronButton : public QToolButton {
public:
    ChevronButton(ShellIcon icon, QWidget* parent) : QToolButton(parent), _icon(icon) {
        setCursor(Qt::PointingHandCursor);
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Half the shorter edge: a 40 x 48 button gets a 20 pixel chevron at (10, 14).
        const int side = qMin(width(), height()) / 2;
        paintShellIcon(painter, _icon, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side),
                       underMouse() ? Qt::white : QColor(220, 220, 220));
    }

private:
    ShellIcon _icon;
};

} // namespace

CompactSelector::CompactSelector(const QString& label, std::function<void()> onPrevious, std::function<void()> onNext,
                                 QWidget* parent)
    : QWidget(parent),
      _label(label),
      _previous(new ChevronButton(ShellIcon::chevronLeft, this)),
      _next(new ChevronButton(ShellIcon::chevronRight, this)) {
    // Both callbacks must be set, since calling an empty std::function throws.
    connect(_previous, &QToolButton::clicked, this, [onPrevious] { onPrevious(); });
    connect(_next, &QToolButton::clicked, this, [onNext] { onNext(); });
    setMinimumHeight(44);
}

// Replaces the marks as well: a call without them takes cloud and dot off the row, so a server row
// passes them each time.
void CompactSelector::setValue(const QString& value, std::optional<ServerMarks> marks) {
    _value = value;
    _marks = marks;
    // What it draws, elided, read out whole.
    setAccessibleName(_label + QStringLiteral(": ") + value);
    update();
}

QString CompactSelector::masterDotToolTip() const {
    if (!_marks) return {};
    return _marks->masterActive ? QStringLiteral("Master is active") : QStringLiteral("No master");
}

QRect CompactSelector::centreRect() const {
    // The 1 is the divider's column. At 360 wide the centre starts at 84 + 1 + 40 = 125 and is 360
    // - 125 - 40 = 195 wide.
    const int left = kLabelWidth + 1 + kArrowWidth;
    return QRect(left, 0, width() - left - kArrowWidth, height());
}

QRectF CompactSelector::dotRect() const {
    const QRect centre = centreRect();
    // Inside the centre the cloud takes 6 to 28, the dot 34 to 42, and the value starts at 48;
    // paintEvent holds the other two offsets.
    return QRectF(centre.left() + 34, height() / 2.0 - 4, 8, 8);
}

void CompactSelector::resizeEvent(QResizeEvent*) {
    _previous->setGeometry(kLabelWidth + 1, 0, kArrowWidth, height());
    _next->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
}

bool CompactSelector::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && _marks) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Widens the 8 pixel dot to a 16 pixel target that is easier to hit.
        if (dotRect().adjusted(-4, -4, 4, 4).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), masterDotToolTip(), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void CompactSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 18));
    painter.drawRoundedRect(rect().adjusted(0, 2, 0, -2), 8, 8);

    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter.setFont(small);
    painter.setPen(QColor(150, 150, 150));
    painter.drawText(QRect(12, 0, kLabelWidth - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
    painter.setPen(QColor(255, 255, 255, 50));
    painter.drawLine(kLabelWidth, 10, kLabelWidth, height() - 10);

    QRect centre = centreRect();
    if (_marks) {
        const QColor cloud = _marks->reachable ? QColor(0x4c, 0xaf, 0x50) : QColor(0xff, 0x98, 0x00);
        paintShellIcon(painter, ShellIcon::cloud, QRectF(centre.left() + 6, height() / 2.0 - 11, 22, 22), cloud);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_marks->masterActive ? QColor(0xff, 0xd6, 0x00) : QColor(0x75, 0x75, 0x75));
        painter.drawEllipse(dotRect());
        centre.adjust(48, 0, 0, 0);
    }
    // Back to the row's own font before the metrics are read, or the value would be elided by the
    // small label's widths.
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QString shown = painter.fontMetrics().elidedText(_value, Qt::ElideRight, centre.width() - 8);
    painter.drawText(centre, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
