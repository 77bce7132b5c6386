#pragma once

#include <QObject>

// A change notifier: listeners connect to changed() with a receiver object, so they end with it.
// Notification is synchronous; Qt tolerates a listener that disconnects itself, connects another
// or triggers a nested notification while changed() is being emitted.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    explicit ChangeNotifier(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void changed();

protected:
    void notifyListeners() { Q_EMIT changed(); }
};
