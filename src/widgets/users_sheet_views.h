#pragma once

#include <QWidget>

class ControlRequestListModel;
class QVBoxLayout;
class UsersListModel;
class VantrelClient;

// The viewers asking for control, each with "Lend" and "Dismiss"; empty unless this client
// controls the telescope and someone asks.
class ControlRequestList : public QWidget {
    Q_OBJECT
public:
    explicit ControlRequestList(VantrelClient& client, QWidget* parent = nullptr);
    ControlRequestListModel& model() const { return *_model; }

private:
    void rebuild();

    ControlRequestListModel* _model;
    QVBoxLayout* _rows;
};

// Everyone at the telescope, who holds or lent control, and "Lend" and "Take back".
class UsersList : public QWidget {
    Q_OBJECT
public:
    explicit UsersList(VantrelClient& client, QWidget* parent = nullptr);
    UsersListModel& model() const { return *_model; }

private:
    void rebuild();

    UsersListModel* _model;
    QVBoxLayout* _top;
    QVBoxLayout* _rows;
};
