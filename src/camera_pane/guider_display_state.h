#pragma once

#include "astronomy/guider_plate_wcs.h"
#include "camera_pane/pane_imaging_device.h"
#include "camera_pane/zoom_controller.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "models/polar_align_overlay.h"
#include "platform/change_notifier.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

class Timer;
class VantrelState;

// What the guider display shows and what its taps do. Positions handed in are in picture-area
// pixels (the display less its 2-pixel inset) unless a name says otherwise; the guide square and
// the zoom cursor live in the 640 x 480 guider frame.

// The calibration line of the pick-a-star bar, in the order guiding, backlash, reticle.
QString guiderCalibrationMessage(bool guidingActive, qint64 backlashStatus, qint64 reticleStatus);
// The "RC" button's colour.
enum class ReticleButtonTone { green, red, yellow, orange, plain };
ReticleButtonTone reticleButtonTone(qint64 reticleStatus, bool backlashCalibrationActive);
// No star is picked while the square's centre is at half its size on both axes.
bool guiderStarPicked(qint64 squareX, qint64 squareY, qint64 squareSize);
// While a reticle calibration runs (status 1 to 5), a controlling client asks for its progress.
bool reticlePollingWanted(qint64 reticleStatus, bool viewer);
// A tap in the picture area as a pixel of the 640 x 480 guider frame, clamped to (639, 479).
QPoint remapToGuiderCoordinates(QPointF p, double width, double height);
// The picture shown for an all-black frame: gray (r + c) mod 256.
QImage guiderTestPattern();

// The plate the catalogue markers are placed on.
struct GuiderMarkerPlate {
    qint64 statusCode = -1;
    double raHours = 0;
    double decDeg = 0;
    double rotationDeg = 0;
    double solverFieldHeight = 0;
    double mountFieldHeight = 0;
};
inline constexpr int kGuiderMaxStarMarkers = 40;
// Messier objects first, then the bright stars of magnitude 6 or brighter (brightest first, at
// most 40), for a picture area of width x height; none unless the solve succeeded.
std::vector<CatalogOverlayMarker> buildGuiderCatalogMarkers(const GuiderMarkerPlate& plate, double width,
                                                            double height, const MessierList& messier,
                                                            const BrightStarList& stars);

// The state of one guider display: the star-picking mode, the calibration line, the reticle
// polling and the catalogue load. Its taps act through the device client.
class GuiderDisplayState : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kReticlePollMs = 1000;
    using PictureTap = std::function<void(QPointF position, bool isStarPickerActive)>;

    GuiderDisplayState(std::shared_ptr<PaneImagingDevice> device, QObject* parent = nullptr);
    ~GuiderDisplayState() override;

    // Sends the initial requests and loads the catalogues, without waiting.
    void start();

    bool starPickingMode() const { return _starPickingMode; }
    void toggleStarPickingMode();
    const QString& calibrationStatusMessage() const { return _calibrationStatusMessage; }
    bool catalogLoaded() const { return _catalogLoaded; }
    bool reticlePolling() const;
    QCoro::Task<> startReticleCalibration();

    struct TapContext {
        double width = 0; // the picture area
        double height = 0;
        bool zoomMode = false;
        bool showPolarAlignOverlay = false;
        ZoomController* zoomController = nullptr;
        PictureTap onPictureTap;
    };
    // A press at displayPosition (whole display, inset included); the first rule that applies.
    void tap(QPointF displayPosition, const TapContext& context);

    // Picks the polar-alignment follow star near p (picture-area pixels).
    void pickPolarAlignStar(QPointF p, double width, double height);

private:
    void onStateChanged();
    void updateCalibrationStatusMessage();
    void maybeStartOrStopReticlePolling();
    QCoro::Task<> ensureProperInitialization();
    QCoro::Task<> ensureCatalogLoaded();
    QCoro::Task<> handleStarPickerTap(QPointF p, double width, double height, PictureTap onPictureTap);

    std::shared_ptr<PaneImagingDevice> _device;
    QMetaObject::Connection _subscription;
    Timer* _reticleCalibrationTimer;
    bool _starPickingMode = false;
    QString _calibrationStatusMessage = QStringLiteral("Start calibration");
    bool _catalogLoaded = false;
};
