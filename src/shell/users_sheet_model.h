#pragma once

#include "platform/change_notifier.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class VantrelClient;
class VantrelState;

// Shows the lend dialog and, when confirmed, lends control and reports the outcome on the status
// line. Shared by the users list and the control-request list.
QCoro::Task<> confirmAndLend(QString name);

// The telescope's users list without its window: who is connected, who holds or lent control,
// and the "Lend" and "Take back" actions. It notifies whenever the device state or the account
// store does, and while a lend or take-back it started runs (busy).
class UsersListModel : public ChangeNotifier {
    Q_OBJECT
public:
    enum class Icon { controller, key, person, eye };
    struct Row {
        QString name;
        QString title;    // the name, with " (you)" for this client
        QString subtitle; // the tags joined by " · ", empty when none
        Icon icon = Icon::eye;
        bool canLend = false;
    };

    // Asks the device for its users at once.
    explicit UsersListModel(VantrelClient& client, QObject* parent = nullptr);

    bool busy() const { return _busy; }
    QString header() const;
    // "Nobody has control - ..." while nobody holds control, else none.
    std::optional<QString> nobodyInControl() const;
    // "<lender> lent control to <borrower>" while control is lent, else none.
    std::optional<QString> lentLine() const;
    bool showsTakeBack() const;
    std::optional<QString> lendHint() const;
    // "Waiting for the telescope..." while the telescope reported no users, else none.
    std::optional<QString> waitingText() const;
    QList<Row> rows() const;

    // The tags of one flag byte, in the order shown.
    static QStringList tagsOf(quint8 flags);
    static Icon iconOf(quint8 flags);

    void refresh();
    QCoro::Task<> lend(QString name);
    QCoro::Task<> takeBack();

private:
    QString ownName() const;

    QPointer<VantrelClient> _client;
    QPointer<VantrelState> _state;
    bool _busy = false;
};

// The viewers asking the controlling client for control, each with "Lend" and "Dismiss".
class ControlRequestListModel : public ChangeNotifier {
    Q_OBJECT
public:
    struct Row {
        QString name;
        QString text; // "<name> is asking for control"
        bool canLend = false;
    };

    explicit ControlRequestListModel(VantrelClient& client, QObject* parent = nullptr);

    bool busy() const { return _busy; }
    // Nothing is shown unless this client holds the controlling connection and a request waits.
    bool isShown() const;
    QList<Row> rows() const;
    // The view calls it after drawing: clears the unseen mark when requests were unseen.
    void markSeen();

    QCoro::Task<> lend(QString name);
    void dismiss(const QString& name);

private:
    QPointer<VantrelClient> _client;
    QPointer<VantrelState> _state;
    bool _busy = false;
};
