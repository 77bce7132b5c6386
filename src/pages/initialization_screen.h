#pragma once

#include "pages/ephemeris_screen.h"
#include "pane/camera_screen_wrapper.h"
#include "shell/initialization_screen_state.h"
#include "widgets/navigation_stack.h"
#include "widgets/screenshot_host.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

// The workspace frame: the start-up status card, then the camera pane and the ephemeris pages in
// the layout the window's size gives (three pages, two, or one with tabs) under a thin title bar.
// A thin view over InitializationScreenState; the camera pane and the engine page are made once and
// moved between layouts, never made again.
class InitializationScreen : public QWidget, public WorkspaceCapture, public BackInterceptor, public ScreenshotHost {
    Q_OBJECT
public:
    // The application's device client unless a test gives other services.
    InitializationScreen(double latitude, double longitude, double altitude,
                         std::shared_ptr<WorkspaceServices> services = {}, QWidget* parent = nullptr);
    ~InitializationScreen() override;

    InitializationScreenState& state() const { return *_state; }
    // The layout of the last build; meaningful once the workspace shows.
    PageLayout pageLayout() const { return _layout; }
    CameraScreenWrapper* cameraPane() const { return _cameraPane; }
    EphemerisScreen* enginePage() const { return _engine; }
    EphemerisScreen* secondPage() const { return _second; }
    EphemerisScreen* tabDisplayPage() const { return _tabPage; }
    QWidget* statusCardView() const { return _statusCard; }
    QWidget* workspaceView() const { return _workspace; }
    // The title bar's texts, left to right (the tab layout: the current tab's name).
    QStringList titleTexts() const;
    QPushButton* tabNameButton() const { return _tabName; }
    bool bannerShown() const;
    // The strip that says a lost link is being taken up again, with its Reconnect action, and
    // then for a while that it is back.
    QWidget* linkStrip() const { return _linkStrip; }

    bool mayCloseOnBack() override;
    QCoro::Task<> captureScreenshot() override { return _state->captureScreenshot(); }
    QSizeF windowSize() const override { return size(); }
    QImage capture(CaptureTarget target) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void buildWorkspace();
    void showWorkspace();
    void updateCameraPane();
    // The pages of the row layouts, left to right; none in the tabs.
    QList<QWidget*> rowPageWidgets() const;
    void revealNextPageAfterPaint();

    std::shared_ptr<InitializationScreenState> _state;
    PageLayout _layout = PageLayout::triplePage;
    QWidget* _statusCard;
    QWidget* _workspace;
    QWidget* _banner;
    QWidget* _linkStrip;
    QLabel* _linkText;
    QPushButton* _reconnect;
    QWidget* _titleBar;
    QPushButton* _tabName;
    QWidget* _body;
    QWidget* _tabs;
    QWidget* _cameraTab;
    QWidget* _ephemerisTab;
    QWidget* _offstage;
    QPointer<CameraScreenWrapper> _cameraPane;
    QPointer<EphemerisScreen> _engine;
    QPointer<EphemerisScreen> _second;
    QPointer<EphemerisScreen> _tabPage;
    bool _workspaceShown = false;
    bool _workspaceShowQueued = false;
    // While the row's pages first come on screen, how many of them show; -1 once all do.
    int _pagesOnScreen = -1;
};
