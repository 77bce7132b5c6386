/*
 * Shows the debug log in a bar that a shared switch turns on and off and a tap expands. The
 * notifiers debugOverlayVisible and debugMessages drive it through followSwitch and rebuildList,
 * while toggleExpanded starts an animation whose steps set the height. A change of height ends in
 * heightChanged, on which the owner places the bar again. The child widgets may not exist yet, so
 * the methods that use them test for null or call ensureChildren first.
 */
#include "main/debug_overlay.h"

#include "platform/debug_log.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

DebugOverlay::DebugOverlay(QWidget* parent) : QWidget(parent), _animation(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    _animation->setDuration(kAnimationMs);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _height = value.toInt();
        setFixedHeight(_height);
        placeChildren();
        Q_EMIT heightChanged();
    });

    connect(&debugOverlayVisible(), &ChangeNotifier::changed, this, &DebugOverlay::followSwitch);
    connect(&debugMessages(), &ChangeNotifier::changed, this, &DebugOverlay::rebuildList);
    followSwitch();
}

// The label and the list are made when the bar is first switched on: it starts hidden, and a
// list view with its style sheets would cost the first frame a few milliseconds for nothing.
void DebugOverlay::ensureChildren() {
    if (_label) return;
    _label = new QLabel(this);
    _list = new QListWidget(this);
    _label->setAlignment(Qt::AlignCenter);
    _label->setStyleSheet(QStringLiteral("color: white;"));
    // Presses pass through the label to the bar, whose mousePressEvent does the toggling.
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; color: #cfcfcf; font-size: 11px; }"));
    _list->viewport()->installEventFilter(this);
    _list->hide();
    _label->show();
    // Messages that came before the list existed were skipped by rebuildList, so the list is
    // filled now.
    rebuildList();
}

QString DebugOverlay::labelText() const { return _label ? _label->text() : QString(); }

QStringList DebugOverlay::shownEntries() const {
    if (!_list) return *debugMessages().value();
    QStringList entries;
    for (int i = 0; i < _list->count(); ++i) entries.append(_list->item(i)->text());
    return entries;
}

int DebugOverlay::targetHeight() const {
    if (!debugOverlayVisible().value()) return 0;
    return _expanded ? kExpandedHeight : kCollapsedHeight;
}

void DebugOverlay::followSwitch() {
    if (!debugOverlayVisible().value()) {
        _expanded = false;
        // A running animation has to stop first, or its next step would give the hidden bar a
        // height again.
        _animation->stop();
        _height = 0;
        setFixedHeight(0);
        hide();
        Q_EMIT heightChanged();
        return;
    }
    ensureChildren();
    _label->setText(_expanded ? QStringLiteral("Close Debug") : QStringLiteral("Debug"));
    // Starts at 25 px only from nothing; a bar that already has a height keeps it.
    if (_height == 0) {
        _height = kCollapsedHeight;
        setFixedHeight(_height);
    }
    show();
    raise();
    placeChildren();
    Q_EMIT heightChanged();
}

void DebugOverlay::toggleExpanded() {
    if (!debugOverlayVisible().value()) return;
    ensureChildren();
    _expanded = !_expanded;
    _label->setText(_expanded ? QStringLiteral("Close Debug") : QStringLiteral("Debug"));
    _list->setVisible(_expanded);
    animateTo(targetHeight());
}

void DebugOverlay::animateTo(int height) {
    _animation->stop();
    // Starts from the present height, so a tap halfway, at 200 px say, turns the movement round
    // without a jump.
    _animation->setStartValue(_height);
    _animation->setEndValue(height);
    _animation->start();
}

void DebugOverlay::rebuildList() {
    if (!_list) return;
    const QStringList& entries = *debugMessages().value();
    _list->clear();
    _list->addItems(entries);
}

void DebugOverlay::placeChildren() {
    if (!_label) return;
    _label->setGeometry(0, 0, width(), kCollapsedHeight);
    // The list gets what the label leaves: 400 - 25 = 375 px when expanded, and 0 rather than a
    // negative height below 25.
    _list->setGeometry(0, kCollapsedHeight, width(), qMax(0, _height - kCollapsedHeight));
    _list->setVisible(_expanded && _height > kCollapsedHeight);
}

void DebugOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 153 out of 255 is 60 percent black, so the page beneath shows through.
    painter.fillRect(rect(), QColor(0, 0, 0, 153));
}

void DebugOverlay::mousePressEvent(QMouseEvent* event) {
    toggleExpanded();
    event->accept();
}

void DebugOverlay::resizeEvent(QResizeEvent*) { placeChildren(); }

bool DebugOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (_list && watched == _list->viewport() && event->type() == QEvent::MouseButtonPress) {
        toggleExpanded();
        // The list's viewport gets its presses directly; the press is consumed here after it has
        // toggled the bar.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
