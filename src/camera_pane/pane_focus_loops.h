#pragma once

#include "camera_pane/pane_frame.h"
#include "camera_pane/pane_imaging_device.h"
#include "camera_pane/pane_tracking.h"
#include "camera_pane/zoom_controller.h"
#include "device/cut_run_notice.h"
#include "focus/autofocus_controller.h"
#include "focus/bahtinov_analyzer.h"
#include "focus/bahtinov_focus_controller.h"
#include "focus/focuser_driver.h"
#include "models/gray_region.h"
#include "models/tracked_object.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PaneDisplay;
class PanePanels;
class VantrelState;

// A fresh frame for measuring: the encoded bytes or a guider region, its source label, or the
// reason there is none.
struct PaneFocusFrame {
    std::optional<QByteArray> bytes;
    QString error;
    std::optional<GrayRegion> region;
    QString source;
};

// The pane's focus loops: autofocus and Bahtinov autofocus on the picture shown, the live focus
// metric and Bahtinov readout while their panels are open, and the fresh frames they measure. It
// owns the two focus controllers and reads the parts it follows; the live loops run while their
// panels are open.
class PaneFocusLoops : public QObject {
    Q_OBJECT
public:
    PaneFocusLoops(std::shared_ptr<PaneImagingDevice> imaging, const ZoomController& zoom, const PaneTracking& tracking,
                   const PaneDisplay& display, const PanePanels& panels, PaneFrame& frame, QObject* parent = nullptr);

    void start();
    void dispose();
    // The focus panel and the Bahtinov panel were opened: their live loops start.
    void focusPanelOpened();
    void bahtinovPanelOpened();

    // The focus and Bahtinov panels: the centre button and the metric tap.
    QCoro::Task<> toggleAutoFocus();
    QCoro::Task<> toggleBahtinovAutoFocus();
    void toggleFocusMetric();
    bool focusMetricManual() const { return _focusMetricManual; }
    FocusMetric trackedFocusMetric() const;
    // Whether the guider picture is the one measured (else the imager's).
    bool measuresGuider() const;
    bool showBahtinovSpikes() const;
    int liveFocusGeneration() const { return _liveFocusGeneration; }
    std::optional<QString> autoFocusFrameProblem(bool useGuider) const;
    TimedPulseFocuserDriver focuserDriver() const;
    QCoro::Task<PaneFocusFrame> waitForFreshFrame(bool afterMove, std::function<bool()> isAborted, bool useGuider);
    std::optional<BahtinovFrame> currentBahtinovFrame() const;

    AutoFocusController& autoFocusController() { return _autoFocusController; }
    BahtinovFocusController& bahtinovController() { return _bahtinovController; }

private:
    void rebuild() { _frame.rebuild(); }
    void showDisplaySnackBar(const QString& text) { _frame.say(text); }
    VantrelState* state() const { return _frame.state(); }
    void syncFocusMetric();
    void runLiveFocusLoop();
    void runLiveBahtinovLoop();
    QCoro::Task<> liveFocusLoop(int generation);
    QCoro::Task<> liveBahtinovLoop(int generation);
    QCoro::Task<FocusReading> measureAutoFocusFrame(bool afterMove, bool useGuider);
    // A run whose device link ends is stopped: nothing it measures or moves reaches the telescope.
    bool autoFocusCutByLoss();
    void followLinkBackAfterCutRun();
    QCoro::Task<BahtinovResult> measureBahtinovFrame(bool afterMove, bool useGuider);
    QCoro::Task<BahtinovResult> analyzeBahtinov(BahtinovFrame frame, std::optional<GrayRegion> region);
    std::optional<QPointF> pickBoxCentre() const;
    std::optional<double> pickBoxSize() const;

    std::shared_ptr<PaneImagingDevice> _imaging;
    const ZoomController& _zoomController;
    const PaneTracking& _tracking;
    const PaneDisplay& _display;
    const PanePanels& _panels;
    PaneFrame& _frame;
    BahtinovFocusController _bahtinovController;
    AutoFocusController _autoFocusController;
    bool _focusMetricManual = false;
    // The device link was up when the autofocus run began; a run the lost link cut off.
    bool _autoFocusLinkUp = false;
    CutRunNotice _autoFocusCut{QStringLiteral("autofocus run")};
    QMetaObject::Connection _linkBackWatch;
    int _liveFocusGeneration = 0;
    int _liveBahtinovGeneration = 0;
};
