#pragma once

#include <QImage>
#include <QObject>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

// Portrait pictures for the sky browser's boxes: online thumbnails fetched once per process and
// kept decoded, and the application's own Messier pictures. Fetching never blocks the event loop:
// a picture's header is checked for its size and the picture decoded on a worker, straight at the
// size that covers the largest portrait box.
class SkyBrowserPictures : public QObject {
    Q_OBJECT
public:
    static SkyBrowserPictures& instance();

    // Covers the 152-px box of the data card at twice its pixels.
    static constexpr int kDecodedSide = 320;

    // The decoded picture when it has arrived; otherwise starts one fetch and gives a null image.
    // A failed fetch stays failed until retry.
    QImage picture(const QString& url);
    bool failed(const QString& url) const { return _failed.contains(url); }
    // A box showing the picture anew: a fetch that failed is tried once more.
    void retry(const QString& url);
    // An asset picture ("assets/messier/M42.png"), read and decoded once. The first call starts its
    // decoding on a worker and gives a null image, as does one that cannot be read; arrived gives
    // its path once it is decoded. A null image for a readable asset means assetPending holds.
    QImage asset(const QString& path);
    bool assetPending(const QString& path) const { return _pendingAssets.contains(path); }

Q_SIGNALS:
    // A picture's url, or an asset's path.
    void arrived(const QString& url);

private:
    void _fetch(QString url);
    void _decodeAsset(QString path);
    QHash<QString, QImage> _pictures;
    QHash<QString, QImage> _assets;
    QSet<QString> _pending, _failed, _pendingAssets;
};
