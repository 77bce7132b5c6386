/*
 * Chooses, prepares and paints the imager's picture, with the Moon disc, badges and zoom box over
 * it. A change of device state, parameters or size runs refresh(), which picks what to show and,
 * where there are bytes for it, asks the loader for a picture; the loader's ready signal brings
 * another paint. paintEvent() draws the choice refresh() made, but reads the badges and the disc
 * from the device state at that moment. A frame notifier, when set, is marked pending by refresh()
 * on a visible display and drawn by a paint that finds the loader idle.
 */
#include "pane/imager_display.h"

#include "charts/moon_disc_overlay_painter.h"
#include "device/vantrel_state.h"
#include "focus/crescent_disk_meter.h"
#include "pane/zoom_box_layer.h"
#include "platform/debug_log.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <exception>

namespace {

const QColor kImagerYellow(0xFF, 0xEB, 0x3B);
const QColor kImagerOrange(0xFF, 0x98, 0x00);

QColor imagerWhite(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// A still arc of three quarters of a circle. Qt counts angles in sixteenths of a degree,
// counterclockwise, so this starts at the top and runs clockwise round to the left side.
void imagerSpinner(QPainter& p, QPointF centre, double radius, double stroke, const QColor& colour) {
    p.save();
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90 * 16, -270 * 16);
    p.restore();
}

} // namespace

// The rounded clip is still set on return; a caller that wants to draw outside it has to switch it
// off.
void beginPaneDisplayPaint(QPainter& p, const QRect& rect) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect), 10, 10);
    p.setClipPath(clip);
    p.fillRect(rect, Qt::black);
}

// Expects the painter's origin at the picture's top left corner, with size the picture's size.
void paintImagerMoonDisc(QPainter& p, QSizeF size, const ImagerDisplayParams& params, const VantrelState& state) {
    MoonDiscOverlayPainter::Inputs in;
    const bool locked = state.watchdogMode() == QLatin1String("disk");
    in.centre = QPointF(state.watchdogMatchX(), state.watchdogMatchY());
    // Only the "disk" mode uses the radius the device reports. In other modes the radius is worked
    // out from the Moon's semi-diameter.
    in.radiusFraction = locked ? state.watchdogRadiusFrac() : CrescentDiskMeter::radiusFracFor(params.moonSemiDiameter);
    in.locked = locked;
    in.moonIlluminatedFraction = params.moonIlluminatedFraction;
    in.moonWaxing = params.moonWaxing;
    in.moonIlluminationAngle = params.moonIlluminationAngle;
    in.moonAltitude = params.moonAltitude;
    in.moonAzimuth = params.moonAzimuth;
    in.sunAltitude = params.sunAltitude;
    in.sunAzimuth = params.sunAzimuth;
    in.sunSemiDiameter = params.sunSemiDiameter;
    in.moonSemiDiameter = params.moonSemiDiameter;
    MoonDiscOverlayPainter(in).paint(p, size);
}

ImagerDisplay::ImagerDisplay(std::shared_ptr<PaneImagingDevice> device, ZoomController& zoom, QWidget* parent)
    : QWidget(parent), _device(std::move(device)), _zoom(zoom), _loader(this), _zoomLayer(new ZoomBoxLayer(zoom, this)) {
    setObjectName(QStringLiteral("ImagerDisplay"));
    connect(&_loader, &PanePictureLoader::ready, this, qOverload<>(&QWidget::update));
    // Changes outside these concerns don't run refresh(). Without a device state there is nothing
    // to subscribe to, and the call below settles on the placeholder.
    if (VantrelState* state = _device->state())
        _subscription = state->onConcerns(VantrelConcerns(VantrelConcern::imagerFrame) | VantrelConcern::capture |
                                              VantrelConcern::display | VantrelConcern::connection,
                                          this, &ImagerDisplay::refresh);
    refresh();
}

ImagerDisplay::~ImagerDisplay() {
    // Nothing of this display will be drawn any more: a waiting photo goes on.
    if (_frames) _frames->markDrawn();
}

void ImagerDisplay::setFrameNotifier(std::shared_ptr<ImagerFrameNotifier> frames) {
    // The old notifier is released first, since no later paint will report to it. The new one is
    // marked pending only on a visible display, where the update() below brings the paint that
    // answers it.
    if (_frames) _frames->markDrawn();
    _frames = std::move(frames);
    if (_frames && isVisible()) _frames->markPending();
    update();
}

void ImagerDisplay::showEvent(QShowEvent*) {
    if (_frames) _frames->markPending(); // the first paint is on its way
}

void ImagerDisplay::hideEvent(QHideEvent*) {
    // A hidden widget gets no paint events, so a pending mark would stay if it weren't taken back
    // here.
    if (_frames) _frames->markDrawn();
}

void ImagerDisplay::setParams(const ImagerDisplayParams& params) {
    _params = params;
    _zoomLayer->setVisible(params.showZoomBox);
    // The choice depends on ccdInitialized, so new parameters need a new choice and not just a
    // repaint.
    refresh();
}

// Inset by 2 px on each side: a 324 x 244 widget has a 320 x 240 picture. Held at zero for a
// widget smaller than the inset.
QRectF ImagerDisplay::pictureArea() const {
    return QRectF(2, 2, std::max(0, width() - 4), std::max(0, height() - 4));
}

void ImagerDisplay::resizeEvent(QResizeEvent*) {
    _zoomLayer->setGeometry(rect());
    // The picture is requested at the size it is shown, so a new size needs a new request.
    refresh();
}

void ImagerDisplay::refresh() {
    // A hidden display draws nothing, so nobody waits for it.
    if (_frames && isVisible()) _frames->markPending();
    const VantrelState* state = _device->state();
    // An exception from choosing or preparing the picture must not escape into Qt's event
    // handling; it is logged and the placeholder shown.
    try {
        if (!state) {
            _choice = ImagerPicture::placeholder;
        } else {
            const ImagerSnapshot snapshot = imagerSnapshotOf(*state, _params.ccdInitialized);
            _choice = chooseImagerPicture(snapshot);
            if (const std::optional<QByteArray> bytes = imagerPictureBytes(_choice, *state)) {
                // The target is in device pixels: a 320 x 240 area at a ratio of 1.5 asks for 480
                // x 360.
                PanePictureRequest request =
                    panePictureWithLevels(*bytes, *state, (pictureArea().size() * devicePixelRatioF()).toSize());
                request.highQuality = _choice == ImagerPicture::dslrPreview;
                // Before the widget has room the target is empty and no request is made;
                // resizeEvent() tries again.
                if (!request.target.isEmpty()) _loader.request(request);
            }
        }
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Error in _buildImageWidget: ") + QString::fromUtf8(error.what()));
        _choice = ImagerPicture::placeholder;
    }
    // Needed in every case, because a paint is what takes back the pending mark. If the loader is
    // still busy then, its ready signal brings the next paint.
    update();
}

void ImagerDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    beginPaneDisplayPaint(p, rect());
    const QRectF area = pictureArea();
    const VantrelState* state = _device->state();
    const ImagerSnapshot snapshot = state ? imagerSnapshotOf(*state, _params.ccdInitialized) : ImagerSnapshot{};
    switch (_choice) {
    case ImagerPicture::placeholder:
        p.drawImage(area, _loader.placeholder(QStringLiteral("assets/imager_display.png")));
        break;
    case ImagerPicture::loading: paintLoading(p, area); break;
    case ImagerPicture::captureBusy: paintBusy(p, area, snapshot.quickVideoActive); break;
    default:
        // Undecodable or empty bytes show the placeholder; otherwise the last finished picture.
        if (_loader.picture().isNull() || (_loader.failed() && !_loader.busy()))
            p.drawImage(area, _loader.placeholder(QStringLiteral("assets/imager_display.png")));
        else p.drawImage(area, _loader.picture());
        break;
    }
    if (_params.showMoonDiscOverlay && state) {
        // The translation gives the disc painter its origin. The rectangular clip replaces the
        // rounded one and keeps the disc inside the picture; restore() undoes both.
        p.save();
        p.translate(area.topLeft());
        p.setClipRect(QRectF(QPointF(0, 0), area.size()));
        paintImagerMoonDisc(p, area.size(), _params, *state);
        p.restore();
    }
    // Ends the rounded clip, so the badges and their borders are drawn whole.
    p.setClipping(false);
    paintBadges(p, snapshot, state);
    // What the display says in words, for screen readers: its state and its top badge.
    QStringList words;
    if (_choice == ImagerPicture::loading) words << QStringLiteral("Loading Live View...");
    if (_choice == ImagerPicture::captureBusy)
        words << (snapshot.quickVideoActive ? QStringLiteral("Recording") : QStringLiteral("Camera busy"));
    words << imagerBadgeFor(snapshot).text;
    // Drops empty badge texts, which would otherwise leave a stray line break in the name.
    words.removeAll(QString());
    setAccessibleName(words.join(u'\n'));
    // Drawn while no newer picture is being prepared: what the device state holds is on screen.
    if (_frames && !_loader.busy()) _frames->markDrawn();
}

void ImagerDisplay::paintLoading(QPainter& p, const QRectF& area) {
    p.fillRect(area, QColor::fromRgbF(0, 0, 0, 0.87f));
    const QPointF c = area.center();
    imagerSpinner(p, c - QPointF(0, 20), 14, 3, imagerWhite(0.38));
    QFont font = p.font();
    font.setPixelSize(18);
    p.setFont(font);
    p.setPen(imagerWhite(0.54));
    p.drawText(QRectF(area.left(), c.y() + 10, area.width(), 24), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Loading Live View..."));
}

void ImagerDisplay::paintBusy(QPainter& p, const QRectF& area, bool recording) {
    const QPointF c = area.center();
    QFont font = p.font();
    font.setPixelSize(36);
    p.setFont(font);
    p.setPen(kImagerYellow);
    p.drawText(QRectF(area.left(), c.y() - 60, area.width(), 40), Qt::AlignHCenter | Qt::AlignBottom,
               recording ? QStringLiteral("🎥") : QStringLiteral("📷"));
    font.setPixelSize(18);
    font.setWeight(QFont::Medium);
    p.setFont(font);
    p.setPen(imagerWhite(0.7));
    p.drawText(QRectF(area.left(), c.y() - 8, area.width(), 24), Qt::AlignHCenter | Qt::AlignTop,
               recording ? QStringLiteral("Recording") : QStringLiteral("Camera busy"));
    imagerSpinner(p, QPointF(c.x(), c.y() + 43), 11, 2, kImagerYellow);
}

void ImagerDisplay::paintBadges(QPainter& p, const ImagerSnapshot& snapshot, const VantrelState* state) {
    // corner is the box's top left, or its bottom right when fromRight is set, so the box grows
    // inwards from either corner. A text 60 px wide gives a box of 8 + 60 + 8 = 76 px, or 98 with
    // an icon.
    const auto badge = [&](QPointF corner, bool fromRight, const QString& icon, const QString& text, int size,
                           QFont::Weight weight, const QColor& border, const QColor& colour) {
        QFont font = p.font();
        font.setPixelSize(size);
        font.setWeight(weight);
        const QFontMetricsF metrics(font);
        const double iconWidth = icon.isEmpty() ? 0 : 16 + 6;
        const double w = 8 + iconWidth + metrics.horizontalAdvance(text) + 8, h = 4 + metrics.height() + 4;
        const QRectF box(fromRight ? corner.x() - w : corner.x(), fromRight ? corner.y() - h : corner.y(), w, h);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards, so the 1 px border falls on whole pixels instead of blurring over
        // two.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        double x = box.left() + 8;
        if (!icon.isEmpty()) {
            QFont iconFont = font;
            iconFont.setPixelSize(14);
            p.setFont(iconFont);
            p.setPen(kImagerYellow);
            p.drawText(QRectF(x, box.top(), 16, h), Qt::AlignCenter, icon);
            x += iconWidth;
        }
        // The icon was drawn in its own 14 px font and colour, so the text's font and pen are set
        // again.
        p.setFont(font);
        p.setPen(colour);
        p.drawText(QRectF(x, box.top(), box.right() - 8 - x, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    };
    if (_params.showMoonDiscOverlay && state) {
        const QString mode = state->watchdogMode();
        QColor border = imagerWhite(0.38), colour = imagerWhite(0.54);
        switch (watchdogTagTone(mode)) {
        case WatchdogTagTone::locked: border = colour = kImagerYellow; break;
        case WatchdogTagTone::hold:
            border = kImagerOrange;
            border.setAlphaF(0.7f);
            colour = kImagerOrange;
            break;
        case WatchdogTagTone::plain: break;
        }
        badge(QPointF(width() - 10, height() - 10), true, QString(), mode, 14, QFont::Normal, border, colour);
    }
    const ImagerBadge top = imagerBadgeFor(snapshot);
    if (top.kind == ImagerBadge::Kind::busy)
        badge(QPointF(10, 10), false, QStringLiteral("📷"), top.text, 14, QFont::Medium, imagerWhite(0.38), imagerWhite(0.7));
    else if (top.kind == ImagerBadge::Kind::preview)
        badge(QPointF(10, 10), false, QString(), top.text, 16, QFont::Normal, imagerWhite(0.38), imagerWhite(0.54));
}

void ImagerDisplay::mousePressEvent(QMouseEvent* event) {
    if (!_params.zoomMode) {
        event->ignore(); // the pane's own tap
        return;
    }
    const QRectF area = pictureArea();
    const std::optional<QPointF> centre = imagerTapToFrame(event->position() - area.topLeft(), area.width(), area.height());
    // Mouse events arrive accepted, so a tap with no position in the frame ends here and isn't
    // passed on to the pane.
    if (!centre) return;
    // Zoom mode is set up first, so that its setup can't replace the centre taken from the tap.
    if (!_zoom.zoomMode()) _zoom.initializeZoomMode();
    _zoom.setCursorCenter(*centre);
    event->accept();
}
