/*
 * Shows the guider's picture with its overlays and a bar of controls along the bottom. A change in
 * the display state or a resize runs refresh(), which asks two loaders for pictures at the size
 * needed; their ready signals trigger a repaint, and paintEvent() draws whatever they hold. The
 * rectangle helpers are shared by painting and mouse handling, so what is drawn and what can be
 * pressed stay in the same place. A press goes to the bar first and otherwise to the display
 * state's tap().
 */
#include "pane/guider_display.h"

#include "charts/guider_overlay_painters.h"
#include "device/grayscale_image_provider.h"
#include "device/vantrel_state.h"
#include "pane/imager_display.h"
#include "pane/zoom_box_layer.h"
#include "platform/debug_log.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <exception>

namespace {

QColor guiderDisplayWhite(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Plain leaves the switch and shares the fallback below, a 54% white.
QColor reticleToneColour(ReticleButtonTone tone) {
    switch (tone) {
    case ReticleButtonTone::green: return QColor(0x4C, 0xAF, 0x50);
    case ReticleButtonTone::red: return QColor(0xF4, 0x43, 0x36);
    case ReticleButtonTone::yellow: return QColor(0xFF, 0xEB, 0x3B);
    case ReticleButtonTone::orange: return QColor(0xFF, 0x98, 0x00);
    case ReticleButtonTone::plain: break;
    }
    return guiderDisplayWhite(0.54);
}

} // namespace

// Draws from the painter's origin, so the caller moves it to the picture's corner first. The
// marker list is built afresh on every call from the current plate solve.
void paintGuiderCatalogMarkers(QPainter& p, QSizeF size, const VantrelState& state) {
    const GuiderMarkerPlate plate{state.plateSolveCode(),     state.plateSolveRaHours(), state.plateSolveDecDegrees(),
                                  state.plateSolveRotation(), state.plateSolveFov(),     state.plateSolveMountFov()};
    ScanCatalogOverlayPainter(buildGuiderCatalogMarkers(plate, size.width(), size.height(),
                                                        MessierDataService::instance().messierObjects(),
                                                        BrightStarDataService::instance().brightStars()))
        .paint(p, size);
}

// The zoom controller is kept by reference and must outlive this widget. Loader and overlay
// signals need a mere repaint, while a state change goes through refresh() because the picture
// itself may be new. The connections are made before _state.start(), so a change signalled during
// it is not missed.
GuiderDisplay::GuiderDisplay(std::shared_ptr<PaneImagingDevice> device, ZoomController& zoom, QWidget* parent)
    : QWidget(parent), _device(device), _zoom(zoom), _state(device), _picture(this), _detail(this),
      _zoomLayer(new ZoomBoxLayer(zoom, this)) {
    setObjectName(QStringLiteral("GuiderDisplay"));
    connect(&_picture, &PanePictureLoader::ready, this, qOverload<>(&QWidget::update));
    connect(&_detail, &PanePictureLoader::ready, this, qOverload<>(&QWidget::update));
    connect(&_state, &ChangeNotifier::changed, this, &GuiderDisplay::refresh);
    _overlayConnection =
        connect(&polarAlignOverlayNotifier(), &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
    _state.start();
    refresh();
}

// The parameters affect painting, taps and the zoom layer but not the pictures requested, so a
// repaint is enough.
void GuiderDisplay::setParams(GuiderDisplayParams params) {
    _params = std::move(params);
    _zoomLayer->setVisible(_params.showZoomBox);
    update();
}

// Leaves a 2-pixel margin: a 300 × 200 widget gives 296 × 196 at (2, 2). Below 4 pixels the size
// stops at zero instead of going negative.
QRectF GuiderDisplay::pictureArea() const {
    return QRectF(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
}

// Sits 10 pixels from the sides and the bottom: in a 300 × 200 widget it is 280 × 56 at (10, 134).
QRectF GuiderDisplay::barRect() const {
    return QRectF(10, height() - 10 - 56, std::max(0, width() - 20), 56);
}

// The bar goes away while guiding is active; with no device state it is shown.
bool GuiderDisplay::barShown() const {
    const VantrelState* state = _device->state();
    return !(state && state->guidingActive());
}

bool GuiderDisplay::starPicked() const {
    const VantrelState* state = _device->state();
    return state && guiderStarPicked(state->squareX(), state->squareY(), state->squareSize());
}

// The star button moves left to make room once a star is picked. With the bar's right edge at 290
// it spans 242 to 282 without a star, and 194 to 234 with one, 8 pixels short of the calibration
// button.
QRectF GuiderDisplay::starButtonRect() const {
    const QRectF bar = barRect();
    const double side = 40;
    const double right = starPicked() ? bar.right() - 8 - side - 8 : bar.right() - 8;
    return QRectF(right - side, bar.center().y() - side / 2, side, side);
}

// Without a picked star this is the very place of the star button, so callers check starPicked()
// before using it.
QRectF GuiderDisplay::calibrationButtonRect() const {
    const QRectF bar = barRect();
    const double side = 40;
    return QRectF(bar.right() - 8 - side, bar.center().y() - side / 2, side, side);
}

bool GuiderDisplay::showsLivePicture() const {
    const VantrelState* state = _device->state();
    return state && state->guiderImageProvider() && state->guiderFrame() && state->imageSource() == QLatin1String("guider");
}

// A live picture whose brightest value is zero counts as a test pattern. The live check comes
// first and also guards the null state and provider.
bool GuiderDisplay::showsTestPattern() const {
    const VantrelState* state = _device->state();
    return showsLivePicture() && state->guiderImageProvider()->getStatistics().value(QStringLiteral("max")) == 0;
}

// The zoom layer is in no layout, so it is sized by hand; the pictures are requested again because
// their target size has changed.
void GuiderDisplay::resizeEvent(QResizeEvent*) {
    _zoomLayer->setGeometry(rect());
    refresh();
}

// Exceptions are caught and logged here because this runs from Qt signals and events, which must
// not be left by a throw. The repaint at the end happens either way.
void GuiderDisplay::refresh() {
    try {
        const VantrelState* state = _device->state();
        // Counted in device pixels, so the picture is sharp on dense screens: 296 × 196 at a ratio
        // of 2 asks for 592 × 392.
        const QSize target = (pictureArea().size() * devicePixelRatioF()).toSize();
        if (state && showsLivePicture() && !target.isEmpty()) {
            const std::shared_ptr<const GrayscaleImageProvider> provider = state->guiderImageProvider();
            _picture.request(panePictureOfGray(*provider, target));
            const std::optional<GrayRegion> region = state->guiderDetail();
            if (region && state->guiderDetailProvider()) {
                const auto detail = state->guiderDetailProvider();
                const QSizeF area = pictureArea().size();
                // The detail gets the share of the area that its region has of the full frame: 200
                // of 1000 columns in a 296-wide area is 59.2, or 118 device pixels at a ratio of
                // 2. The lower bound of 1 avoids a division by zero.
                const double fw = std::max(1, region->fullWidth()), fh = std::max(1, region->fullHeight());
                const QSize detailTarget =
                    (QSizeF(region->width() * area.width() / fw, region->height() * area.height() / fh) * devicePixelRatioF())
                        .toSize();
                // A tiny region can round to zero pixels in one direction; no request is made
                // then.
                if (!detailTarget.isEmpty())
                    _detail.request(panePictureOfGray(*detail, detailTarget));
            }
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error building live image: ") + QString::fromUtf8(error.what()));
    }
    update();
}

// Layers go from back to front: picture, detail, guide overlay, catalog markers, polar alignment,
// bar. A live picture that has not been loaded yet draws nothing in its place.
void GuiderDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    beginPaneDisplayPaint(p, rect());
    const QRectF area = pictureArea();
    const VantrelState* state = _device->state();
    const bool live = showsLivePicture();
    if (!live) p.drawImage(area, _picture.placeholder(QStringLiteral("assets/guider_display.png")));
    else if (showsTestPattern()) p.drawImage(area, guiderTestPattern());
    else if (!_picture.picture().isNull()) p.drawImage(area, _picture.picture());

    if (live && state) {
        const std::optional<GrayRegion> region = state->guiderDetail();
        if (region && !_detail.picture().isNull() &&
            !(region->originX() == 0 && region->originY() == 0 && region->width() == region->fullWidth() &&
              region->height() == region->fullHeight())) {
            // Same scaling as in refresh(), but in widget coordinates. The 2 is the margin of
            // pictureArea(), added by hand because the painter is not translated yet: origin 100
            // of 1000 in a 296-wide area lands at 31.6.
            const double fw = std::max(1, region->fullWidth()), fh = std::max(1, region->fullHeight());
            const QRectF at(region->originX() * area.width() / fw + 2, region->originY() * area.height() / fh + 2,
                            region->width() * area.width() / fw, region->height() * area.height() / fh);
            p.drawImage(at, _detail.picture());
        }
        p.save();
        p.translate(area.topLeft());
        // Given in translated coordinates, hence from (0, 0); it keeps the guide overlay inside
        // the picture until restore() undoes it.
        p.setClipRect(QRectF(QPointF(0, 0), area.size()));
        if (state->guideOverlayValid()) {
            GuideOverlayPainter::Values v;
            v.markerX = state->squareX();
            v.markerY = state->squareY();
            v.markerSize = state->squareSize();
            v.originX = state->overlayOriginX();
            v.originY = state->overlayOriginY();
            v.redDx = state->raAxisX();
            v.redDy = state->raAxisY();
            v.greenDx = state->decAxisX();
            v.greenDy = state->decAxisY();
            v.flags = state->overlayFlags();
            GuideOverlayPainter(v).paint(p, area.size());
        }
        p.restore();
    }
    // Outside the live branch, so the markers can also lie over the placeholder; they wait until
    // the catalog is loaded.
    if (state && _params.showCatalogMarkers && _state.catalogLoaded()) {
        p.save();
        p.translate(area.topLeft());
        paintGuiderCatalogMarkers(p, area.size(), *state);
        p.restore();
    }
    if (_params.showPolarAlignOverlay) {
        if (const PolarAlignOverlayPtr overlay = polarAlignOverlayNotifier().value()) {
            p.save();
            p.translate(area.topLeft());
            PolarAlignOverlayPainter(overlay).paint(p, area.size());
            p.restore();
        }
    }
    // Drops any clip still set, so that the bar is not cut off.
    p.setClipping(false);
    if (barShown()) paintBar(p);
}

// Expects an unshifted painter, since its rectangles are in widget coordinates. The half-pixel
// insets centre the 1-pixel outlines on whole pixels.
void GuiderDisplay::paintBar(QPainter& p) {
    const QRectF bar = barRect();
    p.setPen(QPen(guiderDisplayWhite(0.12), 1));
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.38f));
    p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const bool picked = starPicked();
    QFont font = p.font();
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(guiderDisplayWhite(0.54));
    const QRectF star = starButtonRect();
    // The text begins 16 pixels inside the bar and ends 8 before the star button, so it narrows
    // when that button moves: 208 pixels without a star and 160 with one in a 300-wide widget. On
    // a very narrow widget the width stops at zero.
    p.drawText(QRectF(bar.left() + 16, bar.top(), std::max(0.0, star.left() - 8 - bar.left() - 16), bar.height()),
               Qt::AlignVCenter | Qt::AlignLeft,
               picked ? _state.calibrationStatusMessage() : QStringLiteral("Pick a star"));
    const auto frame = [&](const QRectF& r) {
        p.setPen(QPen(guiderDisplayWhite(0.24), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    };
    frame(star);
    font.setPixelSize(22);
    p.setFont(font);
    p.setPen(_state.starPickingMode() ? QColor(0xFF, 0xEB, 0x3B) : guiderDisplayWhite(0.54));
    p.drawText(star, Qt::AlignCenter, QStringLiteral("★"));
    if (picked) {
        const QRectF rc = calibrationButtonRect();
        frame(rc);
        font.setPixelSize(16);
        font.setBold(true);
        p.setFont(font);
        const VantrelState* state = _device->state();
        p.setPen(reticleToneColour(
            reticleButtonTone(state ? state->reticleCalibrationStatus() : 0, _device->isBacklashCalibrationActive())));
        p.drawText(rc, Qt::AlignCenter, QStringLiteral("RC"));
    }
}

// Anywhere on the visible bar the press is used up, even between the buttons, so it does not reach
// the picture beneath. While guiding hides the bar, the same spot counts as picture.
void GuiderDisplay::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (barShown() && barRect().contains(at)) {
        if (starButtonRect().contains(at)) {
            _state.toggleStarPickingMode();
            setToolTip(_state.starPickingMode() ? QStringLiteral("Cancel star picking") : QStringLiteral("Pick a star"));
        } else if (starPicked() && calibrationButtonRect().contains(at)) {
            _state.startReticleCalibration();
        }
        event->accept();
        return;
    }
    // Carries the mode and callback in force at this moment, so a later setParams() applies from
    // the next press on.
    GuiderDisplayState::TapContext context;
    const QRectF area = pictureArea();
    context.width = area.width();
    context.height = area.height();
    context.zoomMode = _params.zoomMode;
    context.showPolarAlignOverlay = _params.showPolarAlignOverlay;
    context.zoomController = &_zoom;
    context.onPictureTap = _params.onPictureTap;
    _state.tap(at, context);
    event->accept();
}
