#pragma once

#include <QWidget>

class QPushButton;

// Stands where the calendar page goes after a connection until the planner exists: it shows the
// site it was given, and "Continue" leads back to the connection screen.
class CalendarPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    CalendarPlaceholderPage(double latitude, double longitude, double altitude, QWidget* parent = nullptr);

    double latitude() const { return _latitude; }
    double longitude() const { return _longitude; }
    double altitude() const { return _altitude; }
    QPushButton* continueButton() const { return _continue; }

private:
    double _latitude;
    double _longitude;
    double _altitude;
    QPushButton* _continue;
};
