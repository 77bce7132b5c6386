#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class WelcomeScreenState;

// The first screen: the maker's name fading in, a first location, then the connection screen.
class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    // Makes the next screen; the application's connection screen unless a test gives another.
    using NextScreen = std::function<QWidget*(double latitude, double longitude, double altitude)>;

    explicit WelcomeScreen(NextScreen next = {}, QWidget* parent = nullptr);
    ~WelcomeScreen() override;

    WelcomeScreenState& state() const { return *_state; }
    QString statusText() const;
    QString detailText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void moveOn(double latitude, double longitude, double altitude);

    NextScreen _next;
    WelcomeScreenState* _state;
    QWidget* _content;
    QWidget* _spinner;
    QLabel* _status;
    QLabel* _detail;
    QGraphicsOpacityEffect* _fade;
    QPropertyAnimation* _brandController;
    bool _started = false;
};
