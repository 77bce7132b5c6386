/*
 * Shows the stars panel as a thin layer of widgets over one StarsPanelModel, which holds the
 * state. Taps on the object button, the tracking button and the chart become calls on the model.
 * The model's changed signal runs refresh, which copies the model's values into the labels, the
 * buttons and the chart. New inputs take the same way round: they go to the model first, and no
 * widget is written from them directly.
 */
#include "pane/stars_view.h"

#include "pane/controller_only.h"
#include "pane/star_chart_widget.h"
#include "widgets/object_panel_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Copies the model's present values into a fresh struct; the constructor and refresh both use it,
// so the chart is built and updated from the same fields.
StarChartWidget::Inputs starsChartInputs(const StarsPanelModel& model) {
    StarChartWidget::Inputs in;
    in.chart = model.chartInputs();
    in.centerRA = model.chartCenterRA();
    in.centerDec = model.chartCenterDec();
    in.isTracking = model.isTracking();
    in.recenterToken = model.recenterToken();
    return in;
}

QFrame* starsDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #3A3E48;"));
    return line;
}

} // namespace

// The model is made in the initialiser list because the chart's first inputs are read from it in
// the body. Model and widgets are children of this view, which therefore owns them.
StarsView::StarsView(StarsPanelModel::Inputs inputs, StarsPanelModel::Callbacks callbacks, ObjectPanelGuards guards,
                     QWidget* parent)
    : QFrame(parent),
      _model(new StarsPanelModel(std::move(inputs), std::move(callbacks), std::move(guards), this)) {
    setObjectName(QStringLiteral("StarsView"));
    setFixedHeight(kHeight);
    _objectButton = new PanelTextButton(this);
    _lstLabel = new QLabel(this);
    _lstLabel->setAlignment(Qt::AlignCenter);
    _lstLabel->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    _trackingButton = new StartStopButton(this);
    _trackingButton->setObjectName(QStringLiteral("starsTracking"));
    _chart = new StarChartWidget(starsChartInputs(*_model),
                                 [model = _model](std::optional<CelestialObject> object) {
                                     // The handler holds the model's pointer rather than the
                                     // view's, so a selection reaches the widgets only by way of
                                     // refresh.
                                     model->handleObjectSelected(std::move(object));
                                 },
                                 this);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 4, 8, 4);
    header->addWidget(_objectButton, 2);
    header->addWidget(_lstLabel, 1);
    header->addWidget(_trackingButton, 0, Qt::AlignRight);
    auto* column = new QVBoxLayout(this);
    // One pixel on each side keeps the children off the border that paintEvent draws.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(starsDivider(this));
    column->addWidget(_chart, 1);

    // With nothing selected the button still exists, so the click is checked here before the model
    // is asked to re-centre.
    connect(_objectButton, &QAbstractButton::clicked, _model, [this] {
        if (_model->selectedObject()) _model->recenterOnSelectedObject();
    });
    connect(_trackingButton, &QAbstractButton::clicked, _model, [this] { _model->handleTracking(); });
    connect(_model, &ChangeNotifier::changed, this, &StarsView::refresh);
    // The signal reports later changes only, so the first texts and button states have to be set
    // by hand.
    refresh();
}

void StarsView::setInputs(StarsPanelModel::Inputs inputs) {
    _model->setInputs(std::move(inputs));
}

QString StarsView::lstText() const {
    return _lstLabel->text();
}

void StarsView::refresh() {
    const auto& selected = _model->selectedObject();
    _objectButton->setLabel(QStringLiteral("Object: "), selected ? selected->name() : QStringLiteral("inactive"),
                            selected.has_value());
    _lstLabel->setText(_model->lstLabel());
    _trackingButton->setEnabled(selected.has_value());
    _trackingButton->setTracking(_model->isTracking());
    markControllerOnly(_trackingButton, QStringLiteral("GoTo"));
    _chart->setInputs(starsChartInputs(*_model));
}

void StarsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kObjectPanelBorder, 1));
    p.setBrush(kObjectPanelBackground);
    // The half-pixel inset puts the 1-pixel pen inside the widget: at a width of 300 the outline
    // runs from 0.5 to 299.5 and its stroke covers 0 to 300, with nothing cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
