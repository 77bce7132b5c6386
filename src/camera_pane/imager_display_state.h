#pragma once

#include "camera_pane/pane_imaging_device.h"
#include "device/vantrel_state.h"
#include "platform/change_notifier.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// What the imager display shows, and the live-view reactions of the imager. The choices are pure
// functions of a snapshot of the device state, so they are tested as tables; the widget only draws
// what they give.

// The figures of the device state the imager display reads.
struct ImagerSnapshot {
    bool dslrPreviewHeld = false;
    bool ccdPreviewHeld = false;
    bool manualPreviewActive = false;
    bool autoPreviewShowing = false;
    ImageMode imageMode = ImageMode::none;
    bool ccdInitializedInput = false; // the workspace frame's flag
    bool ccdInitializedState = false;
    bool ccdLiveHeld = false;
    bool dslrListed = false;
    bool dslrLiveHeld = false;
    bool captureActive = false;
    bool quickPhotoActive = false;
    bool quickVideoActive = false;
    QString captureClock = QStringLiteral("00:00:00");

    bool captureBusy() const {
        return captureActive || quickPhotoActive || quickVideoActive || captureClock != QLatin1String("00:00:00");
    }
    bool previewShowing() const { return manualPreviewActive || autoPreviewShowing; }
    bool ccdPresent() const { return ccdInitializedInput || ccdInitializedState; }
};
ImagerSnapshot imagerSnapshotOf(const VantrelState& state, bool ccdInitializedInput);

enum class ImagerPicture { dslrPreview, ccdPreview, ccdLiveFrame, dslrLiveFrame, placeholder, captureBusy, loading };
// First match wins, in the order of the enumeration.
ImagerPicture chooseImagerPicture(const ImagerSnapshot& snapshot);
// The bytes the picture is decoded from; none for the views that hold no picture.
std::optional<QByteArray> imagerPictureBytes(ImagerPicture picture, const VantrelState& state);

// The badge in the top-left corner: none, the capture-busy badge, or the preview badge.
struct ImagerBadge {
    enum class Kind { none, busy, preview } kind = Kind::none;
    QString text;
};
ImagerBadge imagerBadgeFor(const ImagerSnapshot& snapshot);

// The watchdog tag's look by its mode text.
enum class WatchdogTagTone { locked, hold, plain };
WatchdogTagTone watchdogTagTone(const QString& mode);

// The live-view levels as a colour transform: c' = k c + offset on R, G and B, alpha kept.
struct LiveViewLevelsMatrix {
    double k = 1;
    double offset = 0;
    double black = 0; // after clamping
    double white = 1;
    double level = 1;
};
bool liveViewLevelsAreNeutral(double black, double level, double white);
LiveViewLevelsMatrix liveViewLevelsMatrix(double black, double level, double white);
// The matrix as a 256-entry table, each entry rounded and clamped to 0..255.
std::array<std::uint8_t, 256> liveViewLevelsTable(const LiveViewLevelsMatrix& matrix);
// The picture through the levels; a neutral setting returns it unchanged.
QImage applyLiveViewLevels(QImage picture, double black, double level, double white);

// A tap at p inside a picture area of W x H, as a cursor centre of the 640 x 480 reference frame;
// none for a picture too small to map.
std::optional<QPointF> imagerTapToFrame(QPointF p, double width, double height);

// The parameters the pane builds an imager display with.
struct ImagerDisplayParams {
    bool showZoomBox = true;
    bool zoomMode = false;
    bool dslrInitialized = false;
    bool ccdInitialized = false;
    bool showMoonDiscOverlay = false;
    double moonIlluminatedFraction = 0;
    bool moonWaxing = false;
    double moonSemiDiameter = 0;
    double moonIlluminationAngle = 0;
    double moonAzimuth = 0, moonAltitude = 0;
    double sunAzimuth = 0, sunAltitude = 0;
    double sunSemiDiameter = 0;
};

// The live-view reactions of one imager display: the CCD restart after an automatic preview, the
// DSLR start with retries, and pausing and resuming when the pane asks. Mounted while its display
// is on screen; every delayed step checks it again.
class ImagerDisplayState : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kRestartDelayMs = 500;
    static constexpr int kDslrSettleMs = 500;
    static constexpr int kDslrRetryMs = 1000;
    static constexpr int kDslrAttempts = 3;

    ImagerDisplayState(std::shared_ptr<PaneImagingDevice> device, QObject* parent = nullptr);
    ~ImagerDisplayState() override;

    // The workspace frame's flags as the pane passes them at each build.
    void setInitializedFlags(bool dslrInitialized, bool ccdInitialized);
    void setMounted(bool mounted);
    // The pane's own display is mounted while the pane shows the imager picture.
    void setMountedWhile(std::function<bool()> mounted) { _mountedWhile = std::move(mounted); }
    bool isMounted() const { return _mountedWhile ? _mountedWhile() : _mounted; }
    bool liveViewRestartPending() const { return _liveViewRestartPending; }

    QCoro::Task<> reactivateLiveView();
    QCoro::Task<> pauseLiveView();

private:
    void onStateChanged();
    QCoro::Task<> startDSLRLiveView();
    bool captureBlocks(const VantrelState& state) const;

    std::shared_ptr<PaneImagingDevice> _device;
    QMetaObject::Connection _subscription;
    bool _mounted = false;
    std::function<bool()> _mountedWhile;
    bool _dslrInitialized = false;
    bool _ccdInitialized = false;
    bool _lastAutoPreview = false;
    bool _liveViewRestartPending = false;
    // The previews held when the automatic preview last ended, by identity.
    std::optional<std::pair<const char*, const char*>> _endedPreview;
};
