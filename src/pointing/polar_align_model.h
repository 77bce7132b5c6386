#pragma once

#include "astronomy/polar_align_math.h"
#include "models/polar_align_overlay.h"
#include "platform/change_notifier.h"
#include "pointing/panel_message.h"

#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PointingDevice;

// Polar alignment by plate solving: three solves of the guider frame 15° of RA apart give the
// mount's RA axis, and a loop of solves while the observer turns the altitude and azimuth knobs
// follows it. Vectors are in the astronomy core's horizon frame; angles in degrees, right
// ascensions in hours, times in Unix seconds.

// One successful plate solve.
struct PolarAlignPoint {
    double decDeg = 0.0;
    double fovDeg = 0.0;
    double haDeg = 0.0;
    double raHours = 0.0;
    double rotationDeg = 0.0;
    double unix = 0.0;
    Vec3 v;
};

// The current alignment, replaced as a whole.
struct PolarAlignment {
    Vec3 axis;
    Vec3 lastPointing;
    double lastTime = 0.0;
    PolarAlignError error;
    double radiusDeg = 0.0;
    bool knobsMixed = false;
};

struct PolarAlignSite {
    double latitude = 0.0;
    double longitude = 0.0;
};

// The one alignment of the process; it outlives the panel. Only Reset clears it.
class PolarAlignSession {
public:
    PolarAlignSession() = delete;
    static const std::optional<PolarAlignment>& alignment();
    static void setAlignment(std::optional<PolarAlignment> alignment);
    static void resetForTests();
};

// A hint of the polar-align panel on the status line; the pane words it
// (camera_pane/polar_align_messages.h).
struct PolarAlignNotice {
    enum class Kind {
        startHint,      // where to start: startDecDeg
        pointsTooClose, // the three points give no axis
        warnings,       // after the axis is found: lowAccuracy, weakAdjust
        knobsMixed,     // while adjusting
    };
    Kind kind = Kind::startHint;
    qint64 startDecDeg = 0;
    bool lowAccuracy = false;
    bool weakAdjust = false;

    bool operator==(const PolarAlignNotice&) const = default;
};

// The panel without its window. One per open panel; the runs it starts copy what they need, so a
// run that outlives its panel ends at its next step and touches nothing of it.
class PolarAlignModel : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr double kStepDeg = 15.0;
    static constexpr int kSettleMs = 4000;
    static constexpr int kRetryMs = 2000;
    static constexpr int kAdjustPauseMs = 500;

    using Rows = QList<QPair<QString, QString>>;

    explicit PolarAlignModel(std::shared_ptr<PointingDevice> device, QObject* parent = nullptr);
    ~PolarAlignModel() override;

    // After the panel's first frame: the start hint when there is no alignment yet.
    void panelShown();
    // The panel is closing: a run stops after its current step.
    void close();

    QCoro::Task<> runMeasure();
    QCoro::Task<> runAdjust();
    void stop();
    void reset();

    bool measuring() const { return _measuring; }
    bool adjusting() const { return _adjusting; }
    const std::optional<PanelMessage>& message() const { return _message; }

    QString statusHint() const;
    PanelHeaderTone headerTone() const;
    // The colour of the left column: none while there is no alignment (neutral).
    std::optional<PanelHeaderTone> errorTone() const;
    Rows leftColumn() const;
    Rows rightColumn() const;
    bool measureEnabled() const;
    bool adjustEnabled() const;
    bool resetEnabled() const;

    static std::optional<PolarAlignSite> site();
    // The direction of the two rotations from the first point's hour angle: +1 west, -1 east.
    static int rotationDirection(double haDeg);
    static QString knobHint(const PolarAlignError& error);
    static QString formatAngle(double degrees);
    static QString formatLatitude(double latitude);
    static std::optional<PanelHeaderTone> toneOfError(const std::optional<PolarAlignment>& alignment);

signals:
    void noticeRaised(const PolarAlignNotice& notice);
    // The panel closed: what it said goes with it.
    void closed();

private:
    struct RunContext;
    QCoro::Task<> measureSteps(std::shared_ptr<RunContext> run);
    QCoro::Task<> adjustSteps(std::shared_ptr<RunContext> run);
    void setMessage(std::optional<PanelMessage> message);
    void showStartHint();
    bool canStart();
    void rebuild() { notifyListeners(); }

    std::shared_ptr<PointingDevice> _device;
    // Shared with the run under way, which reads it after every step.
    std::shared_ptr<RunContext> _run;
    bool _measuring = false;
    bool _adjusting = false;
    bool _stopRequested = false;
    int _pointsDone = 0;
    std::optional<PanelMessage> _message;
};

// Solving one point, following a star and publishing the overlay: the steps of the runs that
// need no panel.
namespace polar_align {
QString solveFailure(const PointingDevice& device);
QCoro::Task<std::optional<PolarAlignPoint>> solvePoint(std::shared_ptr<PointingDevice> device, bool sync);
// The brightest star near the middle of the guider frame, else the field centre.
QPair<double, double> pickFollowStar(const PointingDevice& device, const PolarAlignPoint& point);
void publishOverlay(const PointingDevice& device, const PolarAlignment& alignment, const PolarAlignPoint& point,
                    std::optional<QPair<double, double>> star = std::nullopt);
} // namespace polar_align
