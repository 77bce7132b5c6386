#pragma once

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

// Small pieces the account views build their rows from. Every text from outside is plain text.
namespace account_views {

inline QLabel* label(const QString& text, QWidget* parent, const QString& style = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

// A compact outlined button, 30 pixels high.
inline QPushButton* button(const QString& text, QWidget* parent, bool enabled, std::function<void()> onPress) {
    auto* b = new QPushButton(text, parent);
    b->setFixedHeight(30);
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #777; border-radius: 6px; padding: 0 8px; }"
                                    "QPushButton:disabled { color: #666; border-color: #444; }"));
    b->setEnabled(enabled);
    QObject::connect(b, &QPushButton::clicked, b, [onPress = std::move(onPress)] {
        if (onPress) onPress();
    });
    return b;
}

// Removes every row of a layout; the widgets go at the next turn, so a row's own button may
// trigger the rebuild.
inline void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item.
        if (QLayout* inner = item->layout()) {
            clear(inner);
            delete inner;
            continue;
        }
        delete item;
    }
}

} // namespace account_views
