#pragma once

#include "camera_pane/camera_pane_controller.h"
#include "pane/controller_only.h"
#include "pane/panel_factory.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "widgets/chat_views.h"
#include "widgets/strip_scroll_area.h"

class CaptureStatusRow;
class QScrollArea;
class RadarDisplayOverlay;

// The symbol a strip button draws.
QString stripSymbol(StripButton button);
// The name of what the button opens or does, for its tooltip.
QString stripToolTip(StripButton button);
// Draws the strip's symbols off screen ahead of the strip, one a turn from now on while owner
// lives, then calls then. They come from fallback fonts, which Qt loads at their first use and then
// keeps: loaded ahead, they stay out of the strip's first paint.
void prepareStripSymbols(QObject* owner, std::function<void()> then = {});
// The status line's message as it fits a width: word-wrapped to two lines at most, the second cut
// with an ellipsis when more would follow.
QStringList statusLineLines(const QFont& font, const QString& text, qreal width);

// One button of the icon strip: a bordered symbol, yellow when highlighted, with a dot when it
// asks for attention.
class StripButtonView : public QAbstractButton {
    Q_OBJECT
public:
    StripButtonView(StripButton button, QWidget* parent);
    StripButton button() const { return _entry.button; }
    const StripEntry& entry() const { return _entry; }
    void setEntry(const StripEntry& entry);
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StripEntry _entry;
};

// The camera pane: the live display with its overlays, the status line, the icon strip, the panel
// area and the tagline, in one column. A thin view over CameraPaneController, which it starts on
// creation and disposes when it goes.
class CameraScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStatusHeight = 48;
    static constexpr int kStripHeight = 48;
    static constexpr int kPanelHeight = 220;

    CameraScreen(CameraPaneServices services, CameraPaneController::Inputs inputs,
                 std::shared_ptr<const PanelFactory> panels = {}, QWidget* parent = nullptr);
    ~CameraScreen() override;

    CameraPaneController& controller() const { return *_controller; }
    void setInputs(CameraPaneController::Inputs inputs) { _controller->setInputs(std::move(inputs)); }

    QWidget* displayView() const { return _display; }
    QWidget* statusLineView() const { return _statusLine; }
    QWidget* panelView() const { return _panel; }
    QScrollArea* iconStripView() const { return _strip; }
    // The strip's button, when the strip shows it.
    StripButtonView* stripButton(StripButton button) const;
    ChatsOverlay* chatInput() const { return _chatInput; }
    QWidget* computerDisplay() const { return _computerDisplay; }
    QWidget* computerControls() const { return _computerControls; }
    CaptureStatusRow* captureStatusRow() const { return _captureRow; }
    // Built the first time the dashboard opens.
    RadarDisplayOverlay* radarOverlay() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshStatusLine();
    void layoutRows();
    void rebuildStrip();
    void rebuildPanel();
    void rebuildRadarOverlay();
    QCoro::Task<> captureScreenshot();

    std::unique_ptr<CameraPaneController> _controller;
    std::shared_ptr<const PanelFactory> _panels;
    QWidget* _display;
    QWidget* _statusLine;
    StripScrollArea* _strip;
    QWidget* _stripContent;
    QWidget* _panelArea;
    QScrollArea* _panelScroll;
    ControllerOnlyKeeper* _controllerOnly = nullptr;
    QPointer<QWidget> _panel;
    std::optional<PanelAreaContent> _panelContent;
    QPointer<ChatsOverlay> _chatInput;
    QPointer<QWidget> _chatList;
    QPointer<QWidget> _computerDisplay;
    QPointer<QWidget> _computerControls;
    CaptureStatusRow* _captureRow = nullptr;
    QPointer<RadarDisplayOverlay> _radar;
    QList<StripButtonView*> _stripButtons;
};
