/*
 * Builds the scan panel's widgets from the state of a ScanModel and sends button presses back to
 * that model. Data runs one way round: a press calls the model, the model signals a change, and
 * the change builds the header, the two columns and the buttons anew. The widgets therefore hold
 * nothing that must outlast a change; such state belongs in the model. The only flag the view
 * keeps is whether the start hint has been asked for.
 */
#include "pane/scan_view.h"

#include "camera_pane/scan_messages.h"
#include "pane/controller_only.h"
#include "pane/pointing_panel_parts.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kScanViewBoxHeight = 220;
const QColor kScanViewAccent(0x42, 0xA5, 0xF5);

} // namespace

ScanView::ScanView(std::shared_ptr<PointingDevice> device, QWidget* parent)
    : QWidget(parent), _model(std::make_unique<ScanModel>(std::move(device))), _root(new QVBoxLayout(this)) {
    setUpPointingPanelBox(this, QStringLiteral("ScanView"), kScanViewBoxHeight);
    _root->setContentsMargins(8, 6, 8, 6);
    new ScanMessages(*_model, this);
    connect(_model.get(), &ChangeNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

ScanView::~ScanView() {
    // Closed here while the view is still whole; the unique_ptr destroys the model only after this
    // body has run.
    _model->close();
}

void ScanView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the panel reappears, so the flag limits the hint to the
    // first one. The timer has this view as its context, so it is dropped if the view goes first.
    if (_hintShown) return;
    _hintShown = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] { _model->showStartHint(); });
}

void ScanView::rebuild() {
    clearPointingLayout(_root);
    ScanModel& m = *_model;
    auto* header = new PanelHeader(m.title(), m.statusHint(), pointingToneColor(m.headerTone()), this);
    header->setObjectName(QStringLiteral("scanHeader"));
    _root->addWidget(header);
    auto* columns = new QHBoxLayout;
    auto* left = new PanelInfoColumn(m.leftColumn(), pointingNeutralColor(), this);
    left->setObjectName(QStringLiteral("scanTarget"));
    columns->addWidget(left, 1);
    auto* right = new PanelInfoColumn(
        m.rightColumn(), m.rightColumnSolved() ? pointingToneColor(PanelHeaderTone::ok) : pointingNeutralColor(), this);
    right->setObjectName(QStringLiteral("scanSolution"));
    columns->addWidget(right, 1);
    _root->addLayout(columns, 1);

    auto* buttons = new QHBoxLayout;
    // A function stays empty while the model does not allow its action, and the button is then
    // built with that empty function.
    std::function<void()> scan, sync, center;
    if (m.scanEnabled()) scan = [this] { _model->runScan(); };
    if (m.syncEnabled()) sync = [this] { _model->runSync(); };
    // One button serves both ways: during a centring run it reads Stop and cancels, otherwise it
    // starts one. Stop works only if centerEnabled() also holds during the run.
    if (m.centerEnabled())
        center = m.centring() ? std::function<void()>([this] { _model->cancelCentering(); })
                              : std::function<void()>([this] { _model->runCenter(); });
    const auto add = [&](QWidget* button, const char* name, const QString& action) {
        button->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(button);
        markControllerOnly(button, action);
    };
    add(new PanelActionButton(pointingGlyphIcon(QStringLiteral("▤")), QStringLiteral("Scan"), kScanViewAccent,
                              m.scanSpinning(), std::move(scan), m.scanSpinning(), this),
        "scanButton", QStringLiteral("Plate solving"));
    // A greyed Sync or Center says why, as the controls a viewer may not use do.
    auto* syncButton = new PanelActionButton(pointingGlyphIcon(QStringLiteral("⟳")), QStringLiteral("Sync"),
                                             kScanViewAccent, m.syncHighlighted(), std::move(sync), false, this);
    syncButton->setToolTip(m.syncDisabledReason().value_or(QString()));
    add(syncButton, "scanSyncButton", QStringLiteral("Syncing the mount"));
    auto* centerButton = new PanelActionButton(pointingGlyphIcon(QStringLiteral("◎")),
                                               m.centring() ? QStringLiteral("Stop") : QStringLiteral("Center"),
                                               kScanViewAccent, m.centring(), std::move(center), m.centring(), this);
    centerButton->setToolTip(m.centerDisabledReason().value_or(QString()));
    add(centerButton, "scanCenterButton", QStringLiteral("Centering the target"));
    _root->addLayout(buttons);
}
