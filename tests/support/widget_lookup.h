#pragma once

#include <QList>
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

} // namespace testing_support
