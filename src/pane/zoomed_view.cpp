/*
 * Draws the part of the 640 x 480 frame round the zoom cursor, enlarged into a centred square, and
 * turns taps back into frame positions. Changes of the pane or the device run refresh, which
 * matches the overlay widgets to the open panels and asks the loader for a picture. The loader's
 * ready signal triggers the repaint that shows it, and until then a placeholder stands in.
 * Painting, picture requests and taps share one scale, so they have to change together.
 */
#include "pane/zoomed_view.h"

#include "camera_pane/camera_pane_controller.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/messier_data_service.h"
#include "charts/autofocus_overlays.h"
#include "charts/bahtinov_overlays.h"
#include "charts/guider_overlay_painters.h"
#include "charts/moon_disc_overlay_painter.h"
#include "device/grayscale_image_provider.h"
#include "device/vantrel_state.h"
#include "pane/guider_display.h"
#include "pane/imager_display.h"
#include "platform/debug_log.h"

#include <QMouseEvent>
#include <QPainter>

#include <exception>

ZoomedView::ZoomedView(CameraPaneController& pane, QWidget* parent) : QWidget(parent), _pane(pane), _loader(this) {
    setObjectName(QStringLiteral("ZoomedView"));
    connect(&_loader, &PanePictureLoader::ready, this, qOverload<>(&QWidget::update));
    // A zoom change alters the scale and with it the picture size needed, but not the open panels,
    // so the full refresh is not run.
    connect(&_pane.display().zoomController(), &ChangeNotifier::changed, this, [this] {
        requestPicture();
        update();
    });
    connect(&_pane.focusLoops().bahtinovController(), &ChangeNotifier::changed, this, qOverload<>(&QWidget::update));
    connect(&_pane, &ChangeNotifier::changed, this, &ZoomedView::refresh);
    // The close-up draws the pictures; the mount's, computer's and weather figures are not its.
    if (VantrelState* state = _pane.device().state())
        state->onConcerns(VantrelConcerns(VantrelConcern::imagerFrame) | VantrelConcern::guiderFrame |
                              VantrelConcern::display | VantrelConcern::capture | VantrelConcern::guiding |
                              VantrelConcern::connection,
                          this, &ZoomedView::refresh);
    refresh();
}

// The largest square that fits, centred: a 400 x 300 widget gives a side of 300 with its left edge
// at 50 and its top at 0.
QRectF ZoomedView::square() const {
    const double a = std::min(width(), height());
    return QRectF((width() - a) / 2, (height() - a) / 2, a, a);
}

// Widget pixels per frame pixel. A square of 320 with a zoom factor of 2 gives 320 / 160 x 2 = 4,
// so the square spans 80 frame pixels.
double ZoomedView::scale() const {
    return square().width() / 160.0 * zoomFactor(_pane.display().zoomController().level());
}

// The inverse of paintEvent's transform. With the square's corner at (50, 0), a scale of 2 and the
// cursor's corner at (100, 80), a tap at (150, 60) becomes (100, 80) + (100, 60) / 2 = (150, 110).
// Without a usable scale the cursor's centre is returned, which avoids a division by zero.
QPointF ZoomedView::toFrame(QPointF widgetPoint) const {
    const double s = scale();
    if (!(s > 0)) return _pane.display().zoomController().cursorCenter();
    return _pane.display().zoomController().cursorPosition() + (widgetPoint - square().topLeft()) / s;
}

// Safe to repeat: an overlay is created only when its panel is open and it does not exist yet, and
// deleted only when the panel is closed.
void ZoomedView::refresh() {
    const bool focus = _pane.panels().isOpen(PanelId::focus), bahtinov = _pane.panels().isOpen(PanelId::bahtinov);
    if (bahtinov && !_bahtinovInfo) {
        _bahtinovInfo = new BahtinovInfoOverlay(&_pane.focusLoops().bahtinovController(), this);
        _bahtinovInfo->show();
    } else if (!bahtinov && _bahtinovInfo) {
        // The QPointer turns null by itself here, and the tests above rely on that when the panel
        // opens again.
        delete _bahtinovInfo;
    }
    // The info and curve overlays are made and deleted together, so _focusInfo alone tells whether
    // the pair exists.
    if (focus && !_focusInfo) {
        _focusInfo = new AutoFocusInfoOverlay(&_pane.focusLoops().autoFocusController(), this);
        _focusInfo->setOnMetricTap([this] { _pane.focusLoops().toggleFocusMetric(); });
        _focusCurve = new AutoFocusCurveOverlay(&_pane.focusLoops().autoFocusController(), this);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        _focusInfo->show();
        _focusCurve->show();
    } else if (!focus && _focusInfo) {
        delete _focusInfo;
        delete _focusCurve;
    }
    if (_focusInfo) _focusInfo->setAutoMetric(!_pane.focusLoops().focusMetricManual());
    layoutOverlays();
    if (!_pane.display().showImager() && _pane.display().isGuiderActive() && _pane.panels().isOpen(PanelId::scan))
        loadCatalogues();

    requestPicture();
    update();
}

void ZoomedView::requestPicture() {
    const VantrelState* state = _pane.device().state();
    // The close-up shows the 640 x 480 frame at its scale, so the picture is needed no larger.
    const QSize shown = (QSizeF(640, 480) * scale() * devicePixelRatioF()).toSize();
    // No state or no size means no request, and the loader is left as it is. At a scale of 2 on a
    // display with a pixel ratio of 2, the size asked for is 2560 x 1920.
    if (!state || shown.isEmpty()) return;
    std::optional<PanePictureRequest> request;
    if (_pane.display().showImager()) {
        const ImagerPicture picture = chooseImagerPicture(imagerSnapshotOf(*state, _pane.inputs().ccdInitialized));
        if (const std::optional<QByteArray> bytes = imagerPictureBytes(picture, *state))
            request = panePictureWithLevels(*bytes, *state, shown);
    } else if (_pane.display().isGuiderActive() && state->guiderImageProvider() &&
               state->imageSource() == QLatin1String("guider")) {
        request = panePictureOfGray(*state->guiderImageProvider(), shown);
    }
    if (!request) return;
    request->reduceOnly = true;
    _loader.request(std::move(*request));
}

// refresh may come here many times, so the flag is set before the load begins and lets this view
// start it once. The flag stays set after a failure too.
void ZoomedView::loadCatalogues() {
    if (_cataloguesAsked || (MessierDataService::instance().messierObjects() && BrightStarDataService::instance().brightStars()))
        return;
    _cataloguesAsked = true;
    // The markers appear with the first paint after the load.
    [](QPointer<ZoomedView> view) -> QCoro::Task<> {
        try {
            // QCoro tasks start running when called, so both loads are under way before the first
            // is awaited.
            QCoro::Task<MessierList> messier = MessierDataService::instance().loadMessierData();
            QCoro::Task<BrightStarList> stars = BrightStarDataService::instance().loadBrightStars();
            co_await messier;
            co_await stars;
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("ZoomedView: loading the catalogues failed: ") + QString::fromUtf8(error.what()));
        }
        // The view may be gone by the time the load ends. The pointer is a parameter because a
        // coroutine keeps its parameters alive, but not the captures of a temporary lambda.
        if (view) view->update();
    }(this);
}

void ZoomedView::layoutOverlays() {
    const QRect sq = square().toRect();
    if (_bahtinovInfo) _bahtinovInfo->setGeometry(sq.left(), sq.top(), sq.width(), std::min(72, sq.height()));
    if (_focusInfo) _focusInfo->setGeometry(sq.left(), sq.top(), sq.width(), std::min(72, sq.height()));
    if (_focusCurve) {
        // The curve takes the bottom 38 percent. QRect's bottom() is the last row inside, hence
        // the + 1: in a square 300 high from 0, h is 114 and the curve covers rows 186 to 299.
        const int h = int(0.38 * sq.height());
        _focusCurve->setGeometry(sq.left(), sq.bottom() + 1 - h, sq.width(), h);
    }
}

void ZoomedView::resizeEvent(QResizeEvent*) {
    layoutOverlays();
    requestPicture();
}

// The painter applies the last transform first: a frame point is moved by minus the cursor's
// corner, then scaled, then shifted to the square. Everything drawn before the final restore
// therefore uses frame coordinates.
void ZoomedView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF sq = square();
    p.fillRect(sq, Qt::black);
    const double s = scale();
    if (!(s > 0)) return;
    // Set in widget coordinates, before the transform, so the enlarged frame cannot spill outside
    // the square.
    p.setClipRect(sq);
    p.save();
    p.translate(sq.topLeft());
    p.scale(s, s);
    p.translate(-_pane.display().zoomController().cursorPosition());
    const QRectF frame(0, 0, 640, 480);
    const VantrelState* state = _pane.device().state();
    const bool imager = _pane.display().showImager(), guider = !imager && _pane.display().isGuiderActive();
    if (imager || guider) {
        if (_loader.picture().isNull())
            p.drawImage(frame, _loader.placeholder(imager ? QStringLiteral("assets/imager_display.png")
                                                          : QStringLiteral("assets/guider_display.png")));
        else p.drawImage(frame, _loader.picture());
    }
    if (guider && state && state->guideOverlayValid()) {
        GuideOverlayPainter::Values v{state->squareX(),  state->squareY(),  state->squareSize(), state->overlayOriginX(),
                                      state->overlayOriginY(), state->raAxisX(), state->raAxisY(), state->decAxisX(),
                                      state->decAxisY(), state->overlayFlags()};
        GuideOverlayPainter(v).paint(p, frame.size());
    }
    if (imager && state) {
        const ImagerDisplayParams params = _pane.display().imagerDisplayParams(false);
        if (params.showMoonDiscOverlay) {
            p.save();
            // Intersecting keeps the square's clip as well; replacing it would let the disc draw
            // beyond the close-up.
            p.setClipRect(frame, Qt::IntersectClip);
            paintImagerMoonDisc(p, frame.size(), params, *state);
            p.restore();
        }
    }
    if (guider && state && _pane.panels().isOpen(PanelId::scan)) paintGuiderCatalogMarkers(p, frame.size(), *state);
    if (guider && _pane.panels().isOpen(PanelId::polarAlign))
        if (const PolarAlignOverlayPtr overlay = polarAlignOverlayNotifier().value())
            PolarAlignOverlayPainter(overlay).paint(p, frame.size());
    if (_pane.focusLoops().showBahtinovSpikes() && _pane.focusLoops().bahtinovController().result())
        BahtinovSpikePainter(*_pane.focusLoops().bahtinovController().result()).paint(p, frame.size());
    p.restore();
}

void ZoomedView::mousePressEvent(QMouseEvent* event) {
    if (!_pane.display().showImager() && _pane.display().isGuiderActive() && square().contains(event->position())) {
        _pane.display().handleStarPicked(toFrame(event->position()));
        event->accept();
        return;
    }
    // An ignored press goes on to the parent widget, so taps on the imager picture or beside the
    // square are left to it.
    event->ignore();
}
