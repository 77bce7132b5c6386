/*
 * Draws a widget's picture into a QImage on a worker thread and copies it in paint(). Requests are
 * told apart by content, pixel size and ratio; start() hands one to QtConcurrent, and the finished
 * handler takes the result, starts a request that came in meanwhile and repaints the owner. Only
 * drawn() runs on the worker, with its own copies of the arguments, so the members need no lock.
 */
#include "widgets/prepared_picture.h"

#include <QPainter>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

QImage drawn(QSize pixels, qreal ratio, bool coverageOnly, const PreparedPicture::Draw& draw) {
    QImage image(pixels, coverageOnly ? QImage::Format_Alpha8 : QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, and the drawing need not cover them all.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, image.deviceIndependentSize());
    return image;
}

// A coverage picture in its colour, for one copy.
QImage coloured(const QImage& coverage, const std::vector<QRgb>& colours) {
    QImage image(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(coverage.devicePixelRatio());
    for (int y = 0; y < coverage.height(); ++y) {
        const uchar* from = coverage.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The coverage byte is the index into the table, which therefore needs all 256 entries.
        for (int x = 0; x < coverage.width(); ++x) to[x] = colours[from[x]];
    }
    return image;
}

} // namespace

PreparedPicture::PreparedPicture(QWidget* owner, QColor colour) : PreparedPicture(owner) {
    for (int a = 0; a < 256; ++a)
        _colours.push_back(qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), a)));
}

PreparedPicture::PreparedPicture(QWidget* owner) : QObject(owner), _owner(owner) {
    connect(&_worker, &QFutureWatcher<QImage>::finished, this, [this] {
        _picture = _worker.result();
        _pictureKey = std::exchange(_runningKey, {});
        // A request waiting here came in during the drawing; it is dropped if it asks for what has
        // just been finished.
        if (_wantedDraw && _wantedKey != _pictureKey) start();
        else _wantedDraw = {};
        _owner->update();
    });
}

PreparedPicture::~PreparedPicture() {
    // Disconnected before the wait, so that the handler cannot run on an object being destroyed.
    _worker.disconnect(this);
    _worker.waitForFinished();
}

PreparedPicture::Key PreparedPicture::keyFor(const QString& content) const {
    const qreal ratio = _owner->devicePixelRatioF();
    return {content, (QSizeF(_owner->size()) * ratio).toSize(), ratio};
}

bool PreparedPicture::ready(const QString& key) const { return !_picture.isNull() && _pictureKey == keyFor(key); }

void PreparedPicture::prepare(const QString& key, Draw draw) {
    const Key wanted = keyFor(key);
    if (wanted.pixels.isEmpty() || (!_picture.isNull() && _pictureKey == wanted) || _runningKey == wanted) return;
    _wantedKey = wanted;
    _wantedDraw = std::move(draw);
    if (!_worker.isRunning()) start();
}

void PreparedPicture::start() {
    _runningKey = _wantedKey;
    // The exchange leaves _wantedDraw empty, which is how the finished handler knows that nothing
    // newer was asked for; a plain move would not promise that.
    _worker.setFuture(QtConcurrent::run(drawn, _wantedKey.pixels, _wantedKey.ratio, !_colours.empty(),
                                          std::exchange(_wantedDraw, {})));
}

void PreparedPicture::paint(QPainter& painter, const QString& key, Draw draw) {
    const Key wanted = keyFor(key);
    if (_picture.isNull() || _pictureKey != wanted) prepare(key, std::move(draw));
    // The last picture of this size stands in until the new one is ready.
    if (!_picture.isNull() && _pictureKey.pixels == wanted.pixels && _pictureKey.ratio == wanted.ratio)
        painter.drawImage(0, 0, _colours.empty() ? _picture : coloured(_picture, _colours));
}
