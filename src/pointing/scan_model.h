#pragma once

#include "platform/change_notifier.h"
#include "pointing/panel_message.h"

#include <QList>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class PointingDevice;
class VantrelState;

// What the scan panel has to tell the observer on the status line; the pane words it
// (camera_pane/scan_messages.h).
struct ScanNotice {
    enum class Kind {
        startHint,         // after the panel's first frame, before any solve
        centerRunning,     // a Center is refused: one runs already
        centerNeedsTarget, // a Center is refused: there is no GoTo target
    };
    Kind kind = Kind::startHint;
    std::optional<QString> target; // the start hint's GoTo target, if any

    bool operator==(const ScanNotice&) const = default;
};

// The scan panel without its window: plate solving the guider frame (Scan), syncing the mount to
// the solution (Sync) and centring the GoTo target by plate solving (Center). The solution itself
// lives in the device state, so the panel shows whatever the last solve left there.
class ScanModel : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr char kApertureKey[] = "lin_guider_settings_aperture";
    static constexpr char kFocalLengthKey[] = "lin_guider_settings_focal_length";
    static constexpr int kDefaultApertureMm = 35;
    static constexpr int kDefaultFocalLengthMm = 140;
    static constexpr int kJustSyncedMs = 2000;
    static constexpr int kStartHintMs = 6000;

    using Rows = QList<QPair<QString, QString>>;

    explicit ScanModel(std::shared_ptr<PointingDevice> device, QObject* parent = nullptr);
    ~ScanModel() override;

    // After the panel's first frame.
    void showStartHint();
    // The panel is closing: a running centring stops at its next check.
    void close();

    QCoro::Task<> runScan();
    QCoro::Task<> runSync();
    QCoro::Task<> runCenter();
    void cancelCentering();

    QString title() const;
    QString statusHint() const;
    PanelHeaderTone headerTone() const;
    Rows leftColumn() const;
    Rows rightColumn() const;
    bool rightColumnSolved() const { return statusCode() == 0; }

    bool busy() const;
    bool scanEnabled() const { return !busy(); }
    bool scanSpinning() const;
    bool syncEnabled() const { return !busy() && statusCode() == 0; }
    // Why Sync or Center is greyed, for its tooltip; none while it can be pressed.
    std::optional<QString> syncDisabledReason() const;
    std::optional<QString> centerDisabledReason() const;
    bool syncHighlighted() const;
    bool centring() const { return _centring; }
    // While centring the button reads "Stop" and cancels.
    bool centerEnabled() const;
    bool justSynced() const { return _justSynced; }
    const std::optional<PanelMessage>& message() const { return _message; }

    // Rounded to the shown precision before carrying into minutes and hours or degrees.
    static QString formatRaHours(double raHours);
    static QString formatDecDeg(double decDeg);
    static QString formatFov(double fovDeg);
    static QString formatRotation(double rotationDeg);

signals:
    void noticeRaised(const ScanNotice& notice);
    // The panel closed: what it said goes with it.
    void closed();

private:
    QCoro::Task<> ensureMountScopeContext();
    bool canSolve() const;
    void setCenterMessage(const QString& text, PanelMessageTone tone);
    qint64 statusCode() const;
    VantrelState* state() const;
    void rebuild() { notifyListeners(); }

    std::shared_ptr<PointingDevice> _device;
    bool _justSynced = false;
    bool _centring = false;
    bool _cancelRequested = false;
    bool _closed = false;
    std::optional<PanelMessage> _message;
};
