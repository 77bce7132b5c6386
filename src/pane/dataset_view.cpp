/*
 * Builds the table's rows once, for the given place and the current time, and stretches the table
 * over the whole fixed-height widget.
 */
#include "pane/dataset_view.h"

#include "widgets/sunset_table_view.h"

DatasetView::DatasetView(double latitude, double longitude, QWidget* parent)
    : QWidget(parent), _items(sunsetMoonPhaseRows(SunsetTableKind::dataset, DateTime::now(), latitude, longitude)),
      _table(new SunsetTableView(_items, this)) {
    setObjectName(QStringLiteral("datasetView"));
    setFixedHeight(kHeight);
}

void DatasetView::resizeEvent(QResizeEvent*) {
    _table->setGeometry(rect());
}
