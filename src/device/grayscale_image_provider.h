#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

// A displayable image over one raw gray frame (guider pictures, pick-box details). The conversion
// to RGBA runs on a background worker when the image is first asked for; the provider is its own
// cache key, so a cache converts each frame once.
class GrayscaleImageProvider {
public:
    // The bytes are shared with the device state, not copied.
    GrayscaleImageProvider(QByteArray bytes, int width, int height);

    const QByteArray& bytes() const { return _bytes; }
    int width() const { return _width; }
    int height() const { return _height; }
    // Creation time, milliseconds since the Unix epoch.
    qint64 created() const { return _created; }
    // Unique per provider within the process.
    quint64 sequence() const { return _sequence; }

    // The frame as an RGBA image at scale 1, converted off the event loop.
    QCoro::Task<QImage> load() const;

    // "min", "max", "mean", "std" (population); all 0 for an empty frame.
    QMap<QString, double> getStatistics() const;

    // The sequence number is part of the identity: two frames of one size made in the same
    // millisecond must not share a cache entry, or a stale frame would show.
    bool operator==(const GrayscaleImageProvider& other) const {
        return _sequence == other._sequence && _bytes.size() == other._bytes.size() && _width == other._width &&
               _height == other._height && _created == other._created;
    }

    // Gray to RGBA, pixel i = (g, g, g, 255); missing pixels of a short frame are black.
    static QByteArray grayToRgba(const QByteArray& gray, int width, int height);

private:
    QByteArray _bytes;
    int _width;
    int _height;
    qint64 _created;
    quint64 _sequence;
};

size_t qHash(const GrayscaleImageProvider& provider, size_t seed = 0);
