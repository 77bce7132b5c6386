/*
 * Supplies the common look and the list that the pointing panels are built from. The free
 * functions give icons, tone colours, the dark box and list rows, and empty a layout before it is
 * filled again. PointingList stores each row's action in its item, so a click and a key press end
 * in the same call. A list lasts as long as one build of its panel: it writes its scroll offset to
 * storage when destroyed, and the list built next reads it back once its rows are in.
 */
#include "pane/pointing_panel_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>

#include <memory>

// The glyph is three quarters of the square's height, with a floor of 8 px: a 24 px square gives
// an 18 px font, a 10 px one gives 8 rather than 7.
PanelIcon pointingGlyphIcon(const QString& glyph) {
    return [glyph](QPainter& p, const QRectF& square, const QColor& colour) {
        QFont font = p.font();
        font.setPixelSize(std::max(8, int(square.height() * 0.75)));
        p.setFont(font);
        p.setPen(colour);
        p.drawText(square, Qt::AlignCenter, glyph);
    };
}

QColor pointingToneColor(PanelHeaderTone tone) {
    switch (tone) {
    case PanelHeaderTone::ok: return QColor(0x66, 0xBB, 0x6A);
    case PanelHeaderTone::failed: return QColor(0xFF, 0x98, 0x00);
    case PanelHeaderTone::busy: return QColor(0xE0, 0xE0, 0xE0);
    case PanelHeaderTone::dim: return QColor(0x9E, 0x9E, 0x9E);
    case PanelHeaderTone::amber: return QColor(0xFF, 0xC1, 0x07);
    }
    // Reached when the value matches none of the enumerators above.
    return pointingNeutralColor();
}

QColor pointingNeutralColor() {
    return QColor(0xE0, 0xE0, 0xE0);
}

void setUpPointingPanelBox(QWidget* view, const QString& objectName, int height) {
    view->setObjectName(objectName);
    view->setFixedHeight(height);
    // Without this the widget would not paint the Window colour set below.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(0x14, 0x14, 0x18));
    view->setPalette(palette);
}

// Deleting a layout leaves its widgets alive as children of the panel, so nested layouts are
// emptied first and then deleted as items. Widgets go through deleteLater because the caller may
// be running inside a signal from one of them.
void clearPointingLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        if (QLayout* child = item->layout()) clearPointingLayout(child);
        delete item;
    }
}

QWidget* pointingListRow(const QString& left, const QString& middle, const QString& right, bool highlighted,
                         QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setFixedHeight(36);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    const QString colour = highlighted ? QStringLiteral("#66BB6A") : QStringLiteral("#E0E0E0");
    auto label = [&](const QString& text, Qt::Alignment align) {
        auto* l = new QLabel(text, row);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    // The middle text takes the full width here, since empty side labels would still claim half of
    // it (stretch 1, 2, 1).
    if (left.isEmpty() && right.isEmpty()) {
        layout->addWidget(label(middle, Qt::AlignHCenter), 1);
        return row;
    }
    layout->addWidget(label(left, Qt::AlignLeft), 1);
    layout->addWidget(label(middle, Qt::AlignHCenter), 2);
    layout->addWidget(label(right, Qt::AlignRight), 1);
    return row;
}

PointingList::PointingList(QString scrollKey, std::shared_ptr<PageStorage> storage, QObject* context, QWidget* parent)
    : QListWidget(parent), _scrollKey(std::move(scrollKey)), _storage(std::move(storage)), _context(context) {
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; } "
                                 "QListWidget::item:focus { border: 1px solid #90CAF9; }"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { runItem(item); });
}

void PointingList::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        runItem(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}

// The item is null when Enter is pressed with no current row. The lambda holds its own share of
// the action, which therefore outlives the item if the list is deleted before the queued call
// runs.
void PointingList::runItem(QListWidgetItem* item) {
    if (!item) return;
    const auto action = item->data(Qt::UserRole).value<std::shared_ptr<std::function<void()>>>();
    // The action may rebuild the panel and so delete this list: it runs after this turn.
    QMetaObject::invokeMethod(
        _context, [action] {
            if (action && *action) (*action)();
        },
        Qt::QueuedConnection);
}

// The scroll bar can still be read here because the QListWidget base is destroyed after this body.
PointingList::~PointingList() {
    if (_storage && !_scrollKey.isEmpty()) _storage->setValue(_scrollKey, verticalScrollBar()->value());
}

void PointingList::addRow(QWidget* row, std::function<void()> onActivate) {
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(QSize(row->sizeHint().width(), 36));
    item->setData(Qt::UserRole,
                  QVariant::fromValue(std::make_shared<std::function<void()>>(std::move(onActivate))));
    setItemWidget(item, row);
}

// A scroll bar clamps a value to its range, so an offset set on an empty list would be lost.
void PointingList::restoreScroll() {
    if (_storage && !_scrollKey.isEmpty()) verticalScrollBar()->setValue(_storage->value(_scrollKey));
}
