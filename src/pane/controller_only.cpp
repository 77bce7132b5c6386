/*
 * Disables marked controls while a lock callback gives a reason, showing that reason as their
 * tooltip, and later gives back what the view had set. The action and the saved state live in
 * dynamic properties on the control itself, so the keeper holds no list and has nothing to clean
 * up when a control dies. Marking applies the lock once; after that, refresh must run when the
 * callback's answer may have changed.
 */
#include "pane/controller_only.h"

#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char kActionProperty[] = "controllerOnlyAction";
// Set while the keeper holds the control disabled, with what the view had given it.
constexpr char kLockedProperty[] = "controllerOnlyLocked";
constexpr char kOwnTipProperty[] = "controllerOnlyOwnTip";
constexpr char kOwnEnabledProperty[] = "controllerOnlyOwnEnabled";

} // namespace

void markControllerOnly(QWidget* control, const QString& action) {
    control->setProperty(kActionProperty, action);
    if (ControllerOnlyKeeper* keeper = ControllerOnlyKeeper::above(control)) {
        keeper->apply(control);
        return;
    }
    // Not yet in its place: the keeper is found once the view has put it there.
    QTimer::singleShot(0, control, [control] {
        if (ControllerOnlyKeeper* keeper = ControllerOnlyKeeper::above(control)) keeper->apply(control);
    });
}

ControllerOnlyKeeper::ControllerOnlyKeeper(QWidget* root, Lock lock) : QObject(root), _root(root), _lock(std::move(lock)) {
    setObjectName(QStringLiteral("controllerOnlyKeeper"));
}

ControllerOnlyKeeper* ControllerOnlyKeeper::above(QWidget* control) {
    // Starts at the control itself and climbs, so the nearest keeper wins over one further out.
    for (QWidget* w = control; w; w = w->parentWidget())
        if (auto* keeper = w->findChild<ControllerOnlyKeeper*>(QString(), Qt::FindDirectChildrenOnly)) return keeper;
    return nullptr;
}

void ControllerOnlyKeeper::refresh() {
    for (QWidget* control : _root->findChildren<QWidget*>())
        if (control->property(kActionProperty).isValid()) apply(control);
}

void ControllerOnlyKeeper::apply(QWidget* control) const {
    const std::optional<QString> lock = _lock(control->property(kActionProperty).toString());
    const bool locked = control->property(kLockedProperty).toBool();
    if (lock) {
        // Saved only on the way into the lock; saving again would record the lock's own tooltip
        // and disabled state as the view's.
        if (!locked) {
            control->setProperty(kOwnTipProperty, control->toolTip());
            control->setProperty(kOwnEnabledProperty, control->isEnabled());
            control->setProperty(kLockedProperty, true);
        } else if (control->isEnabled()) {
            control->setProperty(kOwnEnabledProperty, true); // the view enabled it since
        }
        control->setEnabled(false);
        control->setToolTip(*lock);
        return;
    }
    // A control that was not locked keeps the view's current state.
    if (!locked) return;
    control->setProperty(kLockedProperty, false);
    control->setEnabled(control->property(kOwnEnabledProperty).toBool());
    control->setToolTip(control->property(kOwnTipProperty).toString());
}
