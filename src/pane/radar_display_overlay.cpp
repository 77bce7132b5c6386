/*
 * Draws either a radar map or a forecast list in one rounded box, depending on the model's weather
 * detail. The model signals changes, which cause a repaint; painting then asks the model for the
 * layout or list to show. Map pictures are decoded on worker threads: painting requests a picture,
 * draws what is already there, and is triggered again when the decode finishes. The picture cache
 * and the record of running decodes are touched on the widget's thread alone, so they need no
 * lock. Mouse and keys switch the map's base or scroll the list.
 */
#include "pane/radar_display_overlay.h"

#include "charts/radar_painters.h"
#include "platform/incoming_image_decode.h"
#include "widgets/colour_opacity.h"

#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

const QColor kRadarBackground(0x0A, 0x0E, 0x14);
constexpr double kRadarRowHeight = 26;

// Identifies a picture by its name, size and buffer address, without reading the bytes. Copies of
// a QByteArray share their buffer, so a copied layer gives the same key.
QString radarLayerKey(const RadarImageLayer& layer) {
    return layer.name + QLatin1Char(':') + QString::number(layer.bytes.size()) + QLatin1Char(':') +
           QString::number(quintptr(layer.bytes.constData()), 16);
}

// Here at.x() is the left edge and at.y() the vertical centre. The width handed back is the 6 px
// dot, a 5 px gap and the text, so a 30 px label gives 41. The painter's font is left at 12 px, in
// whatever weight the caller had set.
void drawRadarDot(QPainter& p, QPointF at, const RadarLayerDot& dot, const QColor& colour, double& width) {
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(dot.label);
    width = 6 + 5 + textWidth;
    p.setPen(Qt::NoPen);
    p.setBrush(dot.active ? colour : whiteAt(54));
    p.drawEllipse(QPointF(at.x() + 3, at.y()), 3, 3);
    p.setPen(colour);
    p.drawText(QRectF(at.x() + 11, at.y() - 9, textWidth + 2, 18), Qt::AlignLeft | Qt::AlignVCenter, dot.label);
}

void drawRadarSpinner(QPainter& p, QPointF centre, double radius, const QColor& colour) {
    p.save();
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one starts
    // at twelve and runs 270 degrees clockwise to nine, leaving the upper left quarter open.
    p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 90 * 16, -270 * 16);
    p.restore();
}

} // namespace

RadarDisplayOverlay::RadarDisplayOverlay(double latitude, double longitude, RadarWeatherDetail detail,
                                         std::shared_ptr<RadarOverlaySources> sources, QWidget* parent)
    : QWidget(parent), _model(std::make_unique<RadarOverlayModel>(latitude, longitude, detail, std::move(sources))) {
    setObjectName(QStringLiteral("RadarDisplayOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(_model.get(), &RadarOverlayModel::changed, this, qOverload<>(&QWidget::update));
    // Started after the connection is made, so a change signalled during the start also repaints.
    _model->start();
}

RadarDisplayOverlay::~RadarDisplayOverlay() {
    _model->end();
}

void RadarDisplayOverlay::setInputs(double latitude, double longitude, RadarWeatherDetail detail) {
    // The offset belongs to the old list. The comparison has to come before the model is given the
    // new detail.
    if (detail != _model->detail()) _listOffset = 0;
    _model->update(latitude, longitude, detail);
}

// Gives a null image for a name that has no decoded picture.
QImage RadarDisplayOverlay::shownLayer(const QString& name) const {
    return _pictures.value(name).image;
}

// Measured in device pixels so that pictures stay sharp on dense screens: a 300 x 200 overlay at
// ratio 2 asks for 600 x 400. The floor of 1 keeps a collapsed widget from asking for an empty
// size.
QSize RadarDisplayOverlay::coverBox() const {
    const QSize box = (QSizeF(size()) * devicePixelRatioF()).toSize();
    return QSize(std::max(1, box.width()), std::max(1, box.height()));
}

// A layer is decoded reduced to cover the overlay, and again only when the overlay grows past what
// it was decoded for: a satellite picture of 4096 px a side need not be held whole for a small box.
const QImage* RadarDisplayOverlay::pictureFor(const RadarImageLayer& layer) {
    const QString key = radarLayerKey(layer);
    const QSize cover = coverBox();
    auto it = _pictures.find(layer.name);
    const bool sameBytes = it != _pictures.end() && it->key == key;
    // A picture decoded for 600 x 400 serves a 500 x 300 box, but a 600 x 450 box needs a new
    // decode, unless the picture is already at full size.
    const bool bigEnough = sameBytes && (it->whole || (it->cover.width() >= cover.width() &&
                                                      it->cover.height() >= cover.height()));
    if (bigEnough) return it->image.isNull() ? nullptr : &it->image;
    const QString decodingKey = key + QLatin1Char('@') + QString::number(cover.width()) + QLatin1Char('x') +
                                QString::number(cover.height());
    // Repaints arriving during a decode find the same key and do not start it again. A changed
    // size or picture gives another key, which supersedes the running one.
    if (_decodingKey.value(layer.name) != decodingKey) startDecode(layer, decodingKey, cover);
    // The picture shown before stays while its bytes or a bigger one is decoded.
    if ((sameBytes || layer.gapless) && it != _pictures.end() && !it->image.isNull()) return &it->image;
    return nullptr;
}

// Runs the decode on the thread pool and stores its result on the widget's thread. The job does
// not touch the overlay: it holds its own share of the bytes and a copy of the size, so both stay
// valid if the overlay is destroyed meanwhile.
void RadarDisplayOverlay::startDecode(const RadarImageLayer& layer, const QString& decodingKey, QSize cover) {
    _decodingKey.insert(layer.name, decodingKey);
    ++_decoding;
    auto* watcher = new QFutureWatcher<IncomingImage>(this);
    const QString name = layer.name;
    const QString key = radarLayerKey(layer);
    connect(watcher, &QFutureWatcher<IncomingImage>::finished, this, [this, watcher, name, key, decodingKey, cover] {
        watcher->deleteLater();
        // Counted down before the check below, because a superseded decode was counted too.
        --_decoding;
        if (_decodingKey.value(name) != decodingKey) return; // a newer picture was asked for meanwhile
        _decodingKey.remove(name);
        const IncomingImage decoded = watcher->result();
        // A refused picture leaves the last one shown (the decoder logged why).
        if (decoded.image.isNull()) {
            // The old image is filed under the new key, so pictureFor takes the refused bytes as
            // done and does not decode them again at each repaint. With no earlier picture the
            // stored image is null, and the layer is skipped.
            LayerPicture kept = _pictures.value(name);
            kept.key = key;
            kept.cover = cover;
            kept.whole = true; // nothing more will come of these bytes
            _pictures.insert(name, std::move(kept));
        } else {
            // Equal sizes mean the picture was not reduced, so a larger overlay could gain nothing
            // from decoding it again.
            _pictures.insert(name, LayerPicture{key, decoded.image, cover, decoded.image.size() == decoded.whole});
        }
        update();
    });
    // The connection above is made before the future is set, so that a decode that ends at once is
    // still noticed.
    const QByteArray bytes = layer.bytes;
    watcher->setFuture(QtConcurrent::run([bytes, cover] {
        return IncomingImageDecode::decode(bytes, kWeatherLayerPictures, IncomingImageDecode::covering(cover));
    }));
}

void RadarDisplayOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    p.setClipPath(clip);
    p.fillRect(rect(), kRadarBackground);
    if (_model->detail() == RadarWeatherDetail::none) {
        paintMap(p);
    } else {
        paintForecast(p, radarForecastList(_model->detail(), _model->hours(), _model->fetchedAt(), _model->loading(),
                                           _model->message()));
    }
    if (hasFocus()) {
        p.setClipping(false);
        p.setPen(QPen(whiteAt(54), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 8, 8);
    }
}

// Layers are painted in the layout's order, later ones over earlier ones, and the reticle and
// texts go on top. A layer without a picture yet is left out until its decode repaints the
// overlay.
void RadarDisplayOverlay::paintMap(QPainter& p) {
    const RadarMapLayout layout = radarMapLayout(*_model);
    const QRectF box(rect());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const RadarImageLayer& layer : layout.layers) {
        const QImage* picture = pictureFor(layer);
        if (!picture) continue;
        // Cover: fill the box keeping the aspect ratio, cropping the excess.
        const QSizeF scaled = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 400 x 400 picture in a 300 x 200 box scales to 300 x 300 and starts at y = -50, losing
        // 50 px at the top and at the bottom.
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, *picture);
    }
    p.restore();
    paintRadarReticle(p, box.size());
    QFont font = p.font();
    if (layout.spinner) drawRadarSpinner(p, box.center(), 14, whiteAt(70));
    if (layout.centreText) {
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(whiteAt(70));
        p.drawText(box.adjusted(16, 0, -16, 0), Qt::AlignCenter | Qt::TextWordWrap, *layout.centreText);
    }
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(layout.colour);
    p.drawText(QRectF(12, 10, box.width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, layout.title);
    if (layout.badge) {
        double x = 12;
        if (layout.badgeSpinner) {
            drawRadarSpinner(p, QPointF(x + 5, 38), 5, layout.colour);
            x += 14;
        }
        QFont tabular = font;
        p.setFont(tabular);
        p.setPen(layout.colour);
        p.drawText(QRectF(x, 30, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, *layout.badge);
    }
    if (layout.skySpinner) drawRadarSpinner(p, QPointF(17, 38), 5, layout.colour);
    // The dots sit at the bottom right, in order from left to right.
    QFont dotFont = p.font();
    dotFont.setPixelSize(12);
    const QFontMetricsF dotMetrics(dotFont);
    // Measured with the font drawRadarDot will use, or the row would miss the right margin. Each
    // dot counts a trailing gap of 10, and the last one is given back in x. With a 300 px box and
    // labels of 30 and 40 px, total is 112 and x starts at 186; the second dot starts at 237 and
    // ends at 288, 12 px from the edge.
    double total = 0;
    for (const RadarLayerDot& dot : layout.dots)
        total += 11 + dotMetrics.horizontalAdvance(dot.label) + 10;
    double x = box.width() - 12 - total + 10;
    for (const RadarLayerDot& dot : layout.dots) {
        double w = 0;
        drawRadarDot(p, QPointF(x, box.height() - 16), dot, layout.colour, w);
        x += w + 10;
    }
}

void RadarDisplayOverlay::paintForecast(QPainter& p, const ForecastList& list) {
    const QRectF box(rect());
    QLinearGradient background(0, 0, 0, box.height());
    background.setColorAt(0, QColor(0x12, 0x1A, 0x24));
    background.setColorAt(0.5, QColor(0x0A, 0x0E, 0x14));
    background.setColorAt(1, QColor(0x08, 0x0B, 0x10));
    p.fillRect(box, background);

    QFont font = p.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(font);
    p.setPen(list.colour);
    p.drawText(QRectF(12, 8, box.width() - 24, 18), Qt::AlignLeft | Qt::AlignVCenter, list.title);
    QFont small = p.font();
    // The title's letter spacing is taken off again, since this font is the base for the texts
    // below.
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    small.setWeight(QFont::Normal);
    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(whiteAt(60));
    p.drawText(QRectF(12, 8, box.width() - 24, 18), Qt::AlignRight | Qt::AlignVCenter, list.unit);

    double x = 12 + 36;
    for (const ForecastKey& key : list.keys) {
        p.fillRect(QRectF(x, 34, 8, 3), key.colour);
        p.setPen(key.colour);
        const double w = QFontMetricsF(small).horizontalAdvance(key.label);
        p.drawText(QRectF(x + 11, 28, w + 2, 14), Qt::AlignLeft | Qt::AlignVCenter, key.label);
        x += 11 + w + 8;
    }

    // Leaves 46 px above for the title and colour keys and 28 px below for the credit. A running
    // load shows the spinner even if the list has rows.
    const QRectF body(12, 46, box.width() - 24, box.height() - 46 - 28);
    if (list.loading) {
        drawRadarSpinner(p, body.center(), 12, whiteAt(70));
    } else if (list.rows.isEmpty()) {
        QFont empty = small;
        empty.setPixelSize(13);
        p.setFont(empty);
        p.setPen(whiteAt(54));
        p.drawText(body, Qt::AlignCenter | Qt::TextWordWrap, list.emptyText);
    } else {
        const double contentHeight = list.rows.size() * kRadarRowHeight;
        // The upper limit is applied here, where the row count and the body height are both known.
        // With 24 rows of 26 px in a 126 px body the offset stops at 624 - 126 = 498; a list that
        // fits stays at 0.
        _listOffset = std::clamp(_listOffset, 0.0, std::max(0.0, contentHeight - body.height()));
        p.save();
        p.setClipRect(body);
        for (int i = 0; i < list.rows.size(); ++i) {
            const ForecastRow& row = list.rows[i];
            const double y = body.top() + i * kRadarRowHeight - _listOffset;
            // Rows wholly outside the body are skipped, and those partly inside are cut by the
            // clip.
            if (y > body.bottom() || y + kRadarRowHeight < body.top()) continue;
            const bool first = i == 0;
            QFont timeFont = small;
            timeFont.setPixelSize(12);
            timeFont.setWeight(first ? QFont::DemiBold : QFont::Normal);
            p.setFont(timeFont);
            p.setPen(first ? list.colour : whiteAt(70));
            p.drawText(QRectF(body.left(), y, 40, kRadarRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       radarClock(row.time));
            const double valueWidth = list.clouds ? 28 : 36;
            const double barHeight = list.clouds ? 22 : 14;
            // The bar takes what the 40 px time column, the 8 px gap and the value leave: 200 px
            // for clouds in a 276 px body. It is centred in the row, 2 px from the top for clouds
            // and 6 px otherwise.
            const QRectF bar(body.left() + 40, y + (kRadarRowHeight - barHeight) / 2,
                             body.width() - 40 - 8 - valueWidth, barHeight);
            p.save();
            // The bar painters are given a size but no position, so the origin is moved to the
            // bar's corner.
            p.translate(bar.topLeft());
            if (list.clouds)
                paintAtmosphereBar(p, bar.size(), row.high, row.mid, row.low);
            else
                paintMetricBar(p, bar.size(), row.fraction, list.colour);
            p.restore();
            QFont valueFont = timeFont;
            valueFont.setWeight(QFont::Normal);
            p.setFont(valueFont);
            if (list.clouds)
                p.setPen(row.highlight ? QColor(0x9B, 0xE7, 0xC4) : whiteAt(60));
            else
                p.setPen(row.highlight ? QColor(0xFF, 0xB7, 0x4D) : whiteAt(60));
            p.drawText(QRectF(bar.right() + 8, y, valueWidth, kRadarRowHeight), Qt::AlignRight | Qt::AlignVCenter,
                       row.value);
        }
        p.restore();
    }
    // The font is set before measuring because drawRadarDot takes its weight and spacing from the
    // painter. The credit then ends 12 px from the right edge.
    p.setFont([&] {
        QFont f = small;
        f.setPixelSize(12);
        return f;
    }());
    const RadarLayerDot credit{QStringLiteral("Open-Meteo"), true};
    const double w = 11 + QFontMetricsF(p.font()).horizontalAdvance(credit.label);
    double drawn = 0;
    drawRadarDot(p, QPointF(box.width() - 12 - w, box.height() - 14), credit, list.colour, drawn);
}

void RadarDisplayOverlay::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _model->detail() == RadarWeatherDetail::none) _model->toggleBase();
}

// Only the lower limit is enforced here; the next paint of the rows cuts an offset that runs past
// the end.
void RadarDisplayOverlay::scrollList(double by) {
    _listOffset = std::max(0.0, _listOffset + by);
    update();
}

void RadarDisplayOverlay::wheelEvent(QWheelEvent* event) {
    if (_model->detail() == RadarWeatherDetail::none) {
        // The map has nothing to scroll, so the event is left for the parent widget.
        event->ignore();
        return;
    }
    // One notch of a common wheel is 120 units and moves the list by one row. Turning the wheel up
    // gives a positive delta, which has to lower the offset, hence the minus sign.
    scrollList(-event->angleDelta().y() / 120.0 * kRadarRowHeight);
    event->accept();
}

void RadarDisplayOverlay::keyPressEvent(QKeyEvent* event) {
    const bool map = _model->detail() == RadarWeatherDetail::none;
    if (map && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        _model->toggleBase();
    } else if (!map && event->key() == Qt::Key_Down) {
        scrollList(kRadarRowHeight);
    } else if (!map && event->key() == Qt::Key_Up) {
        scrollList(-kRadarRowHeight);
    } else {
        // Keys not used in the current mode go to the base class, so Up and Down on the map remain
        // free for the parent.
        QWidget::keyPressEvent(event);
    }
}
