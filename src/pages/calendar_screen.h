#pragma once

#include "planner/sunset_moon_phase_table.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class GradientButton;
class SunsetTableView;
class WorkspaceServices;

// The page between connecting and working: the coming fifteen sunsets with the Moon's phase, and
// "Continue" into the workspace. The rows are computed when the page is made, on the site clock as
// it stands; given the device client's services on a relay connection, the page asks the telescope
// for its site and, when it answers, shows the rows again for that site on its clock, as the
// workspace's pages show their times.
class CalendarScreen : public QWidget {
    Q_OBJECT
public:
    // Makes the page "Continue" pushes; the workspace frame unless a test gives another.
    using NextPage = std::function<QWidget*(double latitude, double longitude, double altitude)>;

    CalendarScreen(double latitude, double longitude, double altitude, NextPage next = {},
                   std::shared_ptr<WorkspaceServices> services = {}, QWidget* parent = nullptr);

    double latitude() const { return _latitude; }
    double longitude() const { return _longitude; }
    double altitude() const { return _altitude; }
    const QList<SunsetRow>& items() const { return _items; }
    SunsetTableView* table() const { return _table; }
    GradientButton* continueButton() const { return _continue; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumn();
    void openWorkspace();
    QCoro::Task<> followTelescopeSite(std::shared_ptr<WorkspaceServices> services);

    double _latitude;
    double _longitude;
    double _altitude;
    NextPage _next;
    QList<SunsetRow> _items;
    SunsetTableView* _table;
    GradientButton* _continue;
};
