#include "pane/sky_browser_pictures.h"

#include "platform/assets.h"
#include "platform/http_client.h"
#include "platform/incoming_image_decode.h"

#include <qcoro/qcorofuture.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Decodes on a worker, even a small portrait taking milliseconds and a large photo far longer than a
// turn of the event loop, and hands the picture (null when it cannot be decoded or is refused) to
// done. cover invalid: at its own size. use: a fetched portrait's, or the application's own.
QCoro::Task<> skyBrowserDecode(QPointer<SkyBrowserPictures> owner, QString key, QByteArray bytes, QSize cover,
                               const IncomingImageUse* use, std::function<void(QString, QImage)> done) {
    QImage image;
    if (!bytes.isEmpty()) {
        QFuture<QImage> decoding = QtConcurrent::run([bytes, cover, use] {
            return IncomingImageDecode::decode(bytes, *use, IncomingImageDecode::covering(cover)).image;
        });
        image = co_await decoding;
    }
    if (owner) done(key, image);
}

QCoro::Task<> skyBrowserFetchPicture(QPointer<SkyBrowserPictures> owner, QString url,
                                     std::function<void(QString, QImage)> done) {
    HttpOptions options;
    options.timeoutMs = 15000;
    const QUrl address(url);
    const HttpResult result = co_await HttpClient::instance().getBytes(address, options);
    const QSize cover(SkyBrowserPictures::kDecodedSide, SkyBrowserPictures::kDecodedSide);
    QCoro::Task<> decoding = skyBrowserDecode(owner, url, result.isSuccess() ? result.body : QByteArray(), cover,
                                              &kPortraitPictures, std::move(done));
    co_await std::move(decoding);
}

} // namespace

SkyBrowserPictures& SkyBrowserPictures::instance() {
    static SkyBrowserPictures* pictures = new SkyBrowserPictures();
    return *pictures;
}

QImage SkyBrowserPictures::picture(const QString& url) {
    if (const auto it = _pictures.constFind(url); it != _pictures.constEnd()) return *it;
    if (!_pending.contains(url) && !_failed.contains(url)) _fetch(url);
    return {};
}

void SkyBrowserPictures::retry(const QString& url) {
    if (_failed.remove(url)) _fetch(url);
}

void SkyBrowserPictures::_fetch(QString url) {
    _pending.insert(url);
    skyBrowserFetchPicture(this, url, [this](QString done, QImage image) {
        _pending.remove(done);
        if (image.isNull()) _failed.insert(done);
        else _pictures.insert(done, image);
        Q_EMIT arrived(done);
    });
}

QImage SkyBrowserPictures::asset(const QString& path) {
    if (const auto it = _assets.constFind(path); it != _assets.constEnd()) return *it;
    if (!_pendingAssets.contains(path)) _decodeAsset(path);
    // A worker that finished before the decoding was awaited has handed its picture in already.
    return _assets.value(path);
}

void SkyBrowserPictures::_decodeAsset(QString path) {
    // Reading the bundled bytes is a copy; only the decoding is slow.
    const std::optional<QByteArray> bytes = AssetReader::readBytes(path);
    if (!bytes) {
        _assets.insert(path, QImage());
        return;
    }
    _pendingAssets.insert(path);
    skyBrowserDecode(this, path, *bytes, QSize(), &kAssetPictures, [this](QString done, QImage image) {
        _pendingAssets.remove(done);
        _assets.insert(done, image);
        Q_EMIT arrived(done);
    });
}
