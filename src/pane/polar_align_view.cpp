/*
 * Shows a polar alignment model as a fixed-height panel and turns its buttons into calls on that
 * model. The view holds no alignment state of its own: a change signalled by the model discards
 * the panel's contents and builds them anew from the model's current answers. Button presses go to
 * the model, whose next change signal brings the result back to the screen. The model is owned by
 * the view and closed before it is destroyed.
 */
#include "pane/polar_align_view.h"

#include "camera_pane/polar_align_messages.h"
#include "pane/controller_only.h"
#include "pane/pointing_panel_parts.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kPolarAlignViewBoxHeight = 220;
const QColor kPolarAlignViewAccent(0x42, 0xA5, 0xF5);

} // namespace

PolarAlignView::PolarAlignView(std::shared_ptr<PointingDevice> device, QWidget* parent)
    : QWidget(parent), _model(std::make_unique<PolarAlignModel>(std::move(device))), _root(new QVBoxLayout(this)) {
    setUpPointingPanelBox(this, QStringLiteral("PolarAlignView"), kPolarAlignViewBoxHeight);
    _root->setContentsMargins(8, 6, 8, 6);
    new PolarAlignMessages(*_model, this);
    connect(_model.get(), &ChangeNotifier::changed, this, [this] { rebuild(); });
    // The first build is made by hand, as the signal covers later changes only.
    rebuild();
}

PolarAlignView::~PolarAlignView() {
    _model->close();
}

// A widget gets a show event each time it reappears, so the flag limits the call to the first one.
// The zero timer lets the show event finish before the model is told, and having the view as its
// context drops the call if the view is deleted first.
void PolarAlignView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_hintShown) return;
    _hintShown = true;
    QTimer::singleShot(0, this, [this] { _model->panelShown(); });
}

// May run from a click on one of the buttons it replaces, which works because clearPointingLayout
// defers the deletion of widgets. Object names are set again on each build since the widgets are
// new.
void PolarAlignView::rebuild() {
    clearPointingLayout(_root);
    PolarAlignModel& m = *_model;
    auto* header = new PanelHeader(QStringLiteral("Polar Align"), m.statusHint(), pointingToneColor(m.headerTone()), this);
    header->setObjectName(QStringLiteral("polarAlignHeader"));
    _root->addWidget(header);
    auto* columns = new QHBoxLayout;
    const std::optional<PanelHeaderTone> errorTone = m.errorTone();
    auto* error =
        new PanelInfoColumn(m.leftColumn(), errorTone ? pointingToneColor(*errorTone) : pointingNeutralColor(), this);
    error->setObjectName(QStringLiteral("polarAlignError"));
    columns->addWidget(error, 1);
    auto* pointing = new PanelInfoColumn(m.rightColumn(), pointingNeutralColor(), this);
    pointing->setObjectName(QStringLiteral("polarAlignPointing"));
    columns->addWidget(pointing, 1);
    _root->addLayout(columns, 1);

    auto* buttons = new QHBoxLayout;
    // An action the model does not enable stays an empty function. While a run is in progress the
    // same button stops it, so a click on Measure calls runMeasure and, after the rebuild, a click
    // in that place calls stop.
    std::function<void()> measure, adjust, reset;
    if (m.measureEnabled())
        measure = m.measuring() ? std::function<void()>([this] { _model->stop(); })
                                : std::function<void()>([this] { _model->runMeasure(); });
    if (m.adjustEnabled())
        adjust = m.adjusting() ? std::function<void()>([this] { _model->stop(); })
                               : std::function<void()>([this] { _model->runAdjust(); });
    if (m.resetEnabled()) reset = [this] { _model->reset(); };
    const auto add = [&](QWidget* button, const char* name) {
        button->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(button);
        // Measure and Adjust are marked as controller only, Reset is left out. The test reads the
        // object name, so the name has to be set first.
        if (button->objectName() != QLatin1String("polarAlignReset")) markControllerOnly(button, QStringLiteral("Polar alignment"));
    };
    add(new PanelActionButton(pointingGlyphIcon(QStringLiteral("✜")),
                              m.measuring() ? QStringLiteral("Stop") : QStringLiteral("Measure"), kPolarAlignViewAccent,
                              m.measuring(), std::move(measure), m.measuring(), this),
        "polarAlignMeasure");
    add(new PanelActionButton(pointingGlyphIcon(QStringLiteral("☰")),
                              m.adjusting() ? QStringLiteral("Stop") : QStringLiteral("Adjust"), kPolarAlignViewAccent,
                              m.adjusting(), std::move(adjust), m.adjusting(), this),
        "polarAlignAdjust");
    add(new PanelActionButton(pointingGlyphIcon(QStringLiteral("↺")), QStringLiteral("Reset"), kPolarAlignViewAccent,
                              false, std::move(reset), false, this),
        "polarAlignReset");
    _root->addLayout(buttons);
}
