/*
 * Prepares camera frames for painting so that decoding stays off the event loop. A request carries
 * the bytes, the target size and the levels; the loader keeps at most one request in work and one
 * waiting, has a worker run preparePanePicture, and then publishes the result through ready(). The
 * shown, running and waiting requests are compared with sameAs, so a display may ask again at
 * every paint without starting new work. Placeholders take a path of their own, through one
 * process-wide store that a worker or the first display to ask fills.
 */
#include "pane/pane_picture_loader.h"

#include "camera_pane/imager_display_state.h"
#include "device/grayscale_image_provider.h"
#include "device/vantrel_state.h"
#include "platform/assets.h"
#include "platform/async.h"
#include "platform/incoming_image_decode.h"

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

namespace {

// The size the request draws a picture of the given size at.
QSize panePictureShownSize(QSize picture, const PanePictureRequest& r) {
    // With reduceOnly and a target of 800 x 800, a 4000 x 3000 picture becomes 800 x 600 and a 640
    // x 480 one stays as it is. A 5000 x 2 strip would scale to 800 x 0, so the result is raised
    // to at least 1 x 1.
    if (r.target.isEmpty()) return picture;
    if (!r.reduceOnly) return r.target;
    if (picture.width() <= r.target.width() && picture.height() <= r.target.height()) return picture;
    return picture.scaled(r.target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

PreparedPanePicture preparePanePicture(const PanePictureRequest& r) {
    PreparedPanePicture prepared;
    QImage image;
    if (r.grayWidth > 0 && r.grayHeight > 0) {
        // The product is taken in qsizetype, so large sides cannot overflow an int. A short buffer
        // would be read past its end; it yields a null picture instead, which run() counts as
        // failed.
        if (r.bytes.size() < qsizetype(r.grayWidth) * r.grayHeight) return prepared;
        // This QImage only wraps the request's bytes, with a stride of exactly grayWidth because
        // the rows are not padded to four bytes. The conversion gives the picture pixels of its
        // own, independent of the buffer.
        image = QImage(reinterpret_cast<const uchar*>(r.bytes.constData()), r.grayWidth, r.grayHeight, r.grayWidth,
                       QImage::Format_Grayscale8)
                    .convertToFormat(QImage::Format_RGB32);
        const QSize shown = panePictureShownSize(image.size(), r);
        if (shown != image.size()) image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        if (r.bytes.isEmpty()) return prepared;
        // Decoded straight at the size it is shown at: a frame of a large sensor costs no more than
        // the display holds, and so do the levels after it.
        IncomingImage decoded = IncomingImageDecode::decode(r.bytes, kLiveViewPictures, [&r](QSize whole) {
            return std::optional<IncomingImageShape>({QRect(), panePictureShownSize(whole, r)});
        });
        prepared.refused = decoded.outcome == IncomingImageOutcome::refused;
        image = std::move(decoded.image);
    }
    if (image.isNull()) return prepared;
    prepared.image = applyLiveViewLevels(std::move(image), r.black, r.level, r.white);
    return prepared;
}

QImage panePlaceholderPicture(const QString& assetPath) {
    QImage image;
    if (const std::optional<QByteArray> bytes = AssetReader::readBytes(assetPath))
        image = IncomingImageDecode::decode(*bytes, kAssetPictures).image;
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
    // result() blocks until the worker is done, hence the isFinished() test. The worker's map is
    // taken only while the store is empty, so a display that came first keeps what it decoded.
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
    // Asking again for the running request also drops the waiting one: with A running and B
    // waiting, a new request for A leaves A as the last picture.
    if (_running && _running_request && _running_request->sameAs(request)) {
        _next.reset();
        return;
    }
    // This holds only while idle. During a run the shown picture is about to be replaced, so a
    // request for it must queue to come back afterwards.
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
        // The worker gets its own copy of the request and never touches the loader, which may be
        // destroyed meanwhile; the guard is tested before any member is used again.
        QFuture<PreparedPanePicture> preparing = QtConcurrent::run([request] { return preparePanePicture(request); });
        PreparedPanePicture prepared = co_await preparing;
        if (!alive) co_return;
        _running_request.reset();
        // Recorded for refused and undecodable requests too, so that the same bytes are not tried
        // again at the next paint.
        _shown = request;
        // A refused frame leaves what is shown as it was: the last picture, or the placeholder.
        if (!prepared.refused) {
            _failed = prepared.image.isNull();
            if (!_failed) _picture = std::move(prepared.image);
        }
        ++_finished;
        // _running is still true here, so a request made from a slot lands in _next and this loop
        // takes it up, with no second coroutine. A slot may also delete the loader, so the guard
        // is tested again.
        Q_EMIT ready();
        if (!alive) co_return;
    }
    _running = false;
}
