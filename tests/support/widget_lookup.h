#pragma once

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace testing_support {

// The widgets of one kind below root, in creation order; found by their C++ type, so that
// controls without a meta-object of their own are found too.
template <typename T> QList<T*> widgetsOfType(QWidget* root) {
    QList<T*> found;
    for (QWidget* child : root->findChildren<QWidget*>())
        if (auto* control = dynamic_cast<T*>(child)) found << control;
    return found;
}

// The buttons below root drawn as a glyph with no word (no text) and no tooltip to name their
// action, each by its object name or class; empty when every icon button says what it does.
inline QStringList iconButtonsWithoutToolTip(QWidget* root) {
    QStringList missing;
    for (QAbstractButton* button : widgetsOfType<QAbstractButton>(root))
        if (button->text().trimmed().isEmpty() && button->toolTip().trimmed().isEmpty())
            missing << (button->objectName().isEmpty() ? QString::fromLatin1(button->metaObject()->className())
                                                       : button->objectName());
    return missing;
}

} // namespace testing_support
