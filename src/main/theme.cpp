/*
 * Sets the default locale, the widget style and a dark palette for the whole application.
 */
#include "main/theme.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>

void applyKorvoTheme(QApplication& application) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Fusion draws its controls from the palette, whereas a native platform style may take colours
    // from the system and ignore the ones set below.
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QPalette palette;
    const QColor text(0xE8, 0xE8, 0xE8);
    const QColor surface(0x1E, 0x1E, 0x22);
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(0x16, 0x16, 0x1A));
    palette.setColor(QPalette::AlternateBase, QColor(0x24, 0x24, 0x28));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x2A, 0x2A, 0x30));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x98));
    palette.setColor(QPalette::Highlight, QColor(0x3D, 0x7E, 0xFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x7F, 0xB2, 0xFF));
    // Without a group, setColor writes the role for all groups, so the disabled greys have to come
    // after the general colours; set earlier, they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x78));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x78));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x78));
    application.setPalette(palette);
}
