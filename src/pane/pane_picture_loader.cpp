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

namespace {

// The displays' placeholders, decoded once per process (a 640 x 480 PNG takes 20 to 30 ms): on a
// worker ahead of the displays, else by the first display that asks. Event-loop thread only.
struct PanePlaceholders {
    QFuture<QHash<QString, QImage>> preload;
    QHash<QString, QImage> decoded;
};

PanePlaceholders& panePlaceholders() {
    static PanePlaceholders kept;
    return kept;
}

QImage sharedPanePlaceholder(const QString& assetPath) {
    PanePlaceholders& kept = panePlaceholders();
    if (kept.decoded.isEmpty() && kept.preload.isValid() && kept.preload.isFinished())
        kept.decoded = kept.preload.result();
    auto found = kept.decoded.constFind(assetPath);
    if (found == kept.decoded.cend()) found = kept.decoded.insert(assetPath, panePlaceholderPicture(assetPath));
    return *found;
}

} // namespace

void preloadPanePlaceholders() {
    PanePlaceholders& kept = panePlaceholders();
    if (kept.preload.isValid() || !kept.decoded.isEmpty()) return;
    kept.preload = QtConcurrent::run([] {
        QHash<QString, QImage> decoded;
        for (const QString& path : {QStringLiteral("assets/imager_display.png"), QStringLiteral("assets/guider_display.png")})
            decoded.insert(path, panePlaceholderPicture(path));
        return decoded;
    });
}

const QImage& PanePictureLoader::placeholder(const QString& assetPath) {
    auto found = _placeholders.find(assetPath);
    if (found == _placeholders.end()) found = _placeholders.insert(assetPath, sharedPanePlaceholder(assetPath));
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
