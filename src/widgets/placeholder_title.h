#pragma once

#include <QPainter>
#include <QWidget>

// The look of a page that is not built yet: its title in the middle of a dark box.
inline void paintPlaceholderTitle(QWidget* page, const QString& title, const QColor& background) {
    QPainter painter(page);
    painter.fillRect(page->rect(), background);
    painter.setPen(QColor(255, 255, 255, 138));
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(page->rect(), Qt::AlignCenter, title);
}
