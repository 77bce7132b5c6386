#pragma once

#include <QWidget>

#include <memory>

class CompactSelector;
class ConnectScreenServices;
class ConnectScreenState;
class MascotView;
class MottoView;
class QLabel;
class StatusButton;

// The connection screen: mascot, motto, server and user choosers, the main button and, when an
// update is offered, the update button. A thin view over ConnectScreenState.
class ConnectScreen : public QWidget {
    Q_OBJECT
public:
    // Without services the application's own are used.
    ConnectScreen(double latitude, double longitude, double altitude,
                  std::shared_ptr<ConnectScreenServices> services = nullptr, QWidget* parent = nullptr);
    ~ConnectScreen() override;

    ConnectScreenState& state() const { return *_state; }
    MascotView* mascot() const { return _mascot; }
    MottoView* motto() const { return _motto; }
    CompactSelector* serverSelector() const { return _server; }
    CompactSelector* userSelector() const { return _user; }
    StatusButton* statusButton() const { return _status; }
    StatusButton* updateButton() const { return _update; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void layoutColumn();

    ConnectScreenState* _state;
    bool _shown = false;
    QWidget* _column;
    MascotView* _mascot;
    MottoView* _motto;
    CompactSelector* _server;
    CompactSelector* _user;
    StatusButton* _status;
    QLabel* _problem;
    StatusButton* _update;
};
