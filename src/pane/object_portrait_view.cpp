/*
 * Draws a framed square portrait of a sky object, along with the cover and spinner painters it
 * uses. The model supplies a picture URL, an asset path and a loading flag, while the shared
 * SkyBrowserPictures holds the images. Signals from either one only request a repaint; what to
 * show is worked out afresh by content() during painting, so no display state can go stale.
 */
#include "pane/object_portrait_view.h"

#include "pane/sky_browser_pictures.h"

#include <QPainter>
#include <QPainterPath>

void paintSkyBrowserCover(QPainter& painter, const QRectF& box, const QImage& image, double radius) {
    if (image.isNull()) return;
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.setClipPath(clip);
    // Expanding fills the box and lets the longer side overflow: a 300x200 image in a 152x152 box
    // becomes 228x152, and centring it leaves 38 px on the left and right for the clip to cut.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                        scaled.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void paintSkyBrowserSpinner(QPainter& painter, const QPointF& centre, double size) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(255, 255, 255, 180), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const int start = 90 * 16;
    // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc thus
    // starts at six o'clock and runs 270 degrees through three and twelve to nine, leaving the
    // lower left quarter open.
    painter.drawArc(QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), -start, 270 * 16);
    painter.restore();
}

ObjectPortraitView::ObjectPortraitView(const std::optional<QString>& name, const std::optional<QString>& kind, int size,
                                       ObjectPortraitModel::Services services, QWidget* parent)
    : QWidget(parent), _model(std::move(services)), _size(size) {
    // 152 gives the 160-px square with its 4-px margin.
    setFixedSize(size + 8, size + 8);
    connect(&_model, &ChangeNotifier::changed, this, [this] {
        // This box shows the picture anew: one that failed before gets one more try.
        if (_model.url() && _retriedUrl != _model.url()) {
            // Only the latest URL is remembered, so repeated changes with the same URL retry once,
            // while going from A to B and back to A retries A again.
            _retriedUrl = _model.url();
            SkyBrowserPictures::instance().retry(*_model.url());
        }
        update();
    });
    // The picture store is shared, so arrivals for other objects are filtered out here.
    connect(&SkyBrowserPictures::instance(), &SkyBrowserPictures::arrived, this, [this](const QString& url) {
        if (_model.url() == url || _model.assetPath() == url) update();
    });
    // Set after both connections are made, so that a change signalled from here on is not missed.
    _model.setObject(name, kind);
    // The object's own picture is decoded ahead, while the box is laid out.
    if (_model.assetPath()) SkyBrowserPictures::instance().asset(*_model.assetPath());
}

// The online picture wins, then the spinner while it is pending. A failed URL falls through to the
// asset, and an asset that gives a null image leaves the box empty.
ObjectPortraitView::Content ObjectPortraitView::content() const {
    if (_model.url()) {
        if (!SkyBrowserPictures::instance().picture(*_model.url()).isNull()) return Content::online;
        if (!SkyBrowserPictures::instance().failed(*_model.url())) return Content::spinner;
    } else if (_model.loading()) {
        return Content::spinner;
    }
    if (_model.assetPath() && !SkyBrowserPictures::instance().asset(*_model.assetPath()).isNull())
        return Content::asset;
    return Content::empty;
}

void ObjectPortraitView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-px pen on whole pixels, which keeps the frame crisp and
    // inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer, 8, 8);
    const QRectF inner = QRectF(rect()).adjusted(4, 4, -4, -4);
    switch (content()) {
    case Content::spinner:
        paintSkyBrowserSpinner(painter, inner.center(), 20);
        break;
    case Content::online:
        // The URL can be dereferenced because content() returns online only when one is set; the
        // asset case relies on the same rule.
        paintSkyBrowserCover(painter, inner, SkyBrowserPictures::instance().picture(*_model.url()), 6);
        break;
    case Content::asset:
        paintSkyBrowserCover(painter, inner, SkyBrowserPictures::instance().asset(*_model.assetPath()), 6);
        break;
    case Content::empty:
        break;
    }
}
