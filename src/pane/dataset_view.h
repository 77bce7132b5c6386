#pragma once

#include "planner/sunset_moon_phase_table.h"

#include <QWidget>

class SunsetTableView;

// The sunset moon-phase table inside the events panel: the same scrolling table, 220 high, and
// nothing else. It computes its rows anew each time it is made.
class DatasetView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;

    DatasetView(double latitude, double longitude, QWidget* parent = nullptr);

    const QList<SunsetRow>& items() const { return _items; }
    SunsetTableView* table() const { return _table; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<SunsetRow> _items;
    SunsetTableView* _table;
};
