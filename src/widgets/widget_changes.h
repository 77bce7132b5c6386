#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

// Qt repolishes a widget for every style sheet it is given and sends a change event for every tool
// tip, accessible name or icon, even the one it already has; a view refreshed at every change of
// its model gives them only what changed.
inline void setStyleSheetIfChanged(QWidget* widget, const QString& styleSheet) {
    if (widget->styleSheet() != styleSheet) widget->setStyleSheet(styleSheet);
}

inline void setToolTipIfChanged(QWidget* widget, const QString& toolTip) {
    if (widget->toolTip() != toolTip) widget->setToolTip(toolTip);
}

inline void setAccessibleNameIfChanged(QWidget* widget, const QString& name) {
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

// For a button or anything else with icon() and setIcon(); icons are the same when they share
// their data (copies of one QIcon).
template <typename Widget> void setIconIfChanged(Widget* widget, const QIcon& icon) {
    if (widget->icon().cacheKey() != icon.cacheKey()) widget->setIcon(icon);
}
