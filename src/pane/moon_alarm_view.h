#pragma once

#include "planner/moon_alarm.h"

#include <QAbstractButton>
#include <QWidget>

class QLineEdit;

// The alarm switch: "Rise Set Alarm" over "On" or "Off" with an underline, yellow while on.
class MoonAlarmSwitchTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit MoonAlarmSwitchTile(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return _on; }
    QSize sizeHint() const override { return {140, 52}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _on = false;
};

// The moon alarm's view inside the event finder: the switch and the minutes of warning.
class MoonAlarmView : public QWidget {
    Q_OBJECT
public:
    explicit MoonAlarmView(QWidget* parent = nullptr);

    MoonAlarmSwitchTile* switchTile() const { return _switch; }
    QLineEdit* leadTimeField() const { return _leadTime; }

private:
    void rebuild();

    MoonAlarmModel _model;
    MoonAlarmSwitchTile* _switch;
    QLineEdit* _leadTime;
};
