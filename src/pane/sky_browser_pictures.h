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
    // An asset picture ("assets/messier/M42.png"), read once; null when it cannot be read.
    QImage asset(const QString& path);

Q_SIGNALS:
    void arrived(const QString& url);

private:
    void _fetch(QString url);
    QHash<QString, QImage> _pictures;
    QHash<QString, QImage> _assets;
    QSet<QString> _pending, _failed;
};
