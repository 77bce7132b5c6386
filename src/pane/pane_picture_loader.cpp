#include "pane/pane_picture_loader.h"

#include "camera_pane/imager_display_state.h"
#include "device/grayscale_image_provider.h"
#include "device/vantrel_state.h"
#include "platform/assets.h"
#include "platform/async.h"

#include <QPainter>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

PanePictureRequest panePictureOfGray(const GrayscaleImageProvider& provider, QSize target) {
    return {
        .bytes = provider.bytes(), .grayWidth = provider.width(), .grayHeight = provider.height(), .target = target};
}

PanePictureRequest panePictureWithLevels(const QByteArray& bytes, const VantrelState& state, QSize target) {
    return {.bytes = bytes,
            .target = target,
            .black = state.liveViewBlackPoint(),
            .level = state.liveViewLevel(),
            .white = state.liveViewWhitePoint()};
}

QImage preparePanePicture(const PanePictureRequest& r) {
    QImage image;
    if (r.grayWidth > 0 && r.grayHeight > 0) {
        if (r.bytes.size() < qsizetype(r.grayWidth) * r.grayHeight) return {};
        image = QImage(reinterpret_cast<const uchar*>(r.bytes.constData()), r.grayWidth, r.grayHeight, r.grayWidth,
                       QImage::Format_Grayscale8)
                    .convertToFormat(QImage::Format_RGB32);
    } else {
        if (r.bytes.isEmpty()) return {};
        image = QImage::fromData(r.bytes);
    }
    if (image.isNull()) return {};
    if (r.target.width() > 0 && r.target.height() > 0 && image.size() != r.target)
        image = image.scaled(r.target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return applyLiveViewLevels(std::move(image), r.black, r.level, r.white);
}

QImage panePlaceholderPicture(const QString& assetPath) {
    QImage image;
    if (const std::optional<QByteArray> bytes = AssetReader::readBytes(assetPath)) image = QImage::fromData(*bytes);
    if (image.isNull()) {
        image = QImage(320, 240, QImage::Format_RGB32);
        image.fill(QColor(0x12, 0x12, 0x16));
        QPainter p(&image);
        p.setPen(QColor::fromRgbF(1, 1, 1, 0.24f));
        QFont font = p.font();
        font.setPixelSize(16);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter,
                   assetPath.contains(QLatin1String("guider")) ? QStringLiteral("Guider") : QStringLiteral("Imager"));
    }
    return image;
}

const QImage& PanePictureLoader::placeholder(const QString& assetPath) {
    auto found = _placeholders.find(assetPath);
    if (found == _placeholders.end()) found = _placeholders.insert(assetPath, panePlaceholderPicture(assetPath));
    return *found;
}

void PanePictureLoader::request(PanePictureRequest request) {
    if (_running && _running_request && _running_request->sameAs(request)) {
        _next.reset();
        return;
    }
    if (!_running && _shown && _shown->sameAs(request)) return;
    _next = std::move(request);
    if (!_running) run();
}

QCoro::Task<> PanePictureLoader::run() {
    AliveGuard alive(this);
    _running = true;
    while (_next) {
        PanePictureRequest request = std::move(*_next);
        _next.reset();
        _running_request = request;
        QFuture<QImage> preparing = QtConcurrent::run([request] { return preparePanePicture(request); });
        QImage image = co_await preparing;
        if (!alive) co_return;
        _running_request.reset();
        _shown = request;
        _failed = image.isNull();
        if (!_failed) _picture = std::move(image);
        ++_finished;
        Q_EMIT ready();
        if (!alive) co_return;
    }
    _running = false;
}
