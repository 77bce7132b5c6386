/*
 * Shows one message at a time through a single current bar that the static calls reach.
 * Constructing a bar makes it current; show and showWithAction then pass through display, which
 * resets the look, text and action, places the bar and starts the hide timer. Without a bar the
 * text goes to standard output instead. The bar also watches its root's resizes to keep its place
 * at the bottom.
 */
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {
QPointer<SnackBar>& currentBar() {
    // The guarded pointer turns null when the bar is destroyed, so later static calls see no bar
    // rather than a dangling one.
    static QPointer<SnackBar> bar;
    return bar;
}
} // namespace

SnackBar::SnackBar(QWidget* root)
    : QWidget(root), _label(new QLabel(this)), _action(new QPushButton(this)), _hideTimer(new QTimer(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->addWidget(_label, 1);
    layout->addWidget(_action);
    _action->setFlat(true);
    _action->setCursor(Qt::PointingHandCursor);
    _action->hide();
    connect(_action, &QPushButton::clicked, this, [this] {
        // The action is copied and the bar hidden before it runs, because it may show a new
        // message: that would replace _onAction during the call, and a later hide would take the
        // new message away.
        std::function<void()> action = _onAction;
        hide();
        if (action) action();
    });
    _label->setTextFormat(Qt::PlainText);
    _label->setWordWrap(true);
    // A style sheet paints a plain widget subclass's background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    _hideTimer->setSingleShot(true);
    connect(_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    // The root must not be null; its resize events reach eventFilter from here on.
    root->installEventFilter(this);
    hide();
    currentBar() = this;
}

SnackBar* SnackBar::instance() {
    return currentBar();
}

namespace {
const QColor kDefaultBackground(0x32, 0x32, 0x32);
} // namespace

void SnackBar::show(const QString& text, int durationMs) {
    show(text, kDefaultBackground, durationMs);
}

void SnackBar::show(const QString& text, const QColor& background, int durationMs) {
    if (SnackBar* bar = currentBar()) {
        bar->display(text, background, durationMs);
    } else {
        std::fprintf(stdout, "%s\n", qPrintable(text));
    }
}

void SnackBar::showWithAction(const QString& text, const QString& actionLabel, std::function<void()> action,
                              int durationMs) {
    if (SnackBar* bar = currentBar()) {
        bar->display(text, kDefaultBackground, durationMs);
        // Must follow display, which clears the action and hides the button.
        bar->setAction(actionLabel, std::move(action));
    } else {
        std::fprintf(stdout, "%s\n", qPrintable(text));
    }
}

void SnackBar::hideCurrent() {
    if (SnackBar* bar = currentBar()) bar->hide();
}

QString SnackBar::text() const {
    return _label->text();
}

void SnackBar::setAction(const QString& label, std::function<void()> action) {
    _onAction = std::move(action);
    _action->setText(label);
    _action->setVisible(bool(_onAction));
    // The button changes the room left for the wrapped text, so the bar is measured again.
    place();
}

void SnackBar::display(const QString& text, const QColor& background, int durationMs) {
    _background = background;
    setStyleSheet(QStringLiteral("SnackBar { background: %1; border-radius: 4px; } QLabel { color: #f0f0f0; } "
                                 "QPushButton { color: #80cbc4; font-weight: bold; border: none; padding: 4px 8px; }")
                      .arg(background.name()));
    _label->setText(text);
    _onAction = nullptr;
    _action->hide();
    place();
    // Named in full because the static show overloads hide the inherited one.
    QWidget::show();
    raise();
    // Starting a running timer restarts it, so a replacing message gets its whole duration.
    _hideTimer->start(durationMs);
}

void SnackBar::place() {
    QWidget* root = parentWidget();
    if (!root) return;
    // A root 1000 wide gives a bar of 600 at x 200; one 400 wide gives 368 at x 16.
    const int width = qMin(root->width() - 32, 600);
    // heightForWidth is negative when the height does not depend on the width; the size hint then
    // serves.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((root->width() - width) / 2, root->height() - height - 40, width, height);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    // A hidden bar needs no move, since display places it before showing. The event is passed on,
    // so the root still handles its resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QWidget::eventFilter(watched, event);
}
