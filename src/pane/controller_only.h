#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// A control that is the controller's: while the user may not use it, it is drawn disabled with
// the refusal as its tooltip, so a viewer's press never ends in a refusal. The keeper nearest
// above it in the widget tree decides; a control without one stays as its view made it.
void markControllerOnly(QWidget* control, const QString& action);

// Keeps every marked control under its root in step with the user's role: on refresh() and as
// marked controls appear under it.
class ControllerOnlyKeeper : public QObject {
    Q_OBJECT
public:
    using Lock = std::function<std::optional<QString>(const QString& action)>;
    ControllerOnlyKeeper(QWidget* root, Lock lock);

    void refresh();
    void apply(QWidget* control) const;
    static ControllerOnlyKeeper* above(QWidget* control);

private:
    QWidget* _root;
    Lock _lock;
};
