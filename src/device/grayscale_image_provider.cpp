/*
 * Turns one gray frame, a byte per pixel, into a QImage on a worker thread and computes brightness
 * figures from the same bytes on the caller's thread. Equality and hash use the size, byte count,
 * creation time and sequence number fixed at construction, not the pixels.
 */
#include "device/grayscale_image_provider.h"

#include "platform/clock.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace {
// Atomic, so providers built on different threads still get different numbers; the first gets 1.
std::atomic<quint64> gNextSequence{0};
}

// Negative sizes become 0, so load() never passes grayToRgba() a negative pixel count.
GrayscaleImageProvider::GrayscaleImageProvider(QByteArray bytes, int width, int height)
    : _bytes(std::move(bytes)), _width(qMax(0, width)), _height(qMax(0, height)),
      _created(Clock::instance().nowUtcMicros() / 1000), _sequence(++gNextSequence) {}

QByteArray GrayscaleImageProvider::grayToRgba(const QByteArray& gray, int width, int height) {
    // Widened before the multiplication, so the product is not computed in int.
    const qsizetype pixels = qsizetype(width) * height;
    QByteArray rgba(pixels * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(rgba.data());
    const auto* in = reinterpret_cast<const uchar*>(gray.constData());
    // A frame shorter than its stated size must not be read past its end.
    const qsizetype available = qMin(pixels, gray.size());
    for (qsizetype i = 0; i < available; ++i) {
        const uchar g = in[i];
        out[4 * i] = g;
        out[4 * i + 1] = g;
        out[4 * i + 2] = g;
        out[4 * i + 3] = 255;
    }
    for (qsizetype i = available; i < pixels; ++i) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 0;
        out[4 * i + 3] = 255;
    }
    return rgba;
}

QCoro::Task<QImage> GrayscaleImageProvider::load() const {
    // Copies of the inputs: the worker shares nothing with the rest of the program, and the
    // provider may be dropped while the worker runs.
    const QByteArray gray = _bytes;
    const int width = _width;
    const int height = _height;
    // A named future: GCC 12 destroys a temporary under co_await twice, which here dropped a
    // reference to the caller's pixels.
    QFuture<QByteArray> conversion = QtConcurrent::run([gray, width, height] { return grayToRgba(gray, width, height); });
    QByteArray rgba = co_await conversion;
    if (width == 0 || height == 0) co_return QImage();
    // The QImage does not copy these pixels, so the array lives on the heap and the cleanup
    // function deletes it once the last image sharing it is gone.
    auto* owned = new QByteArray(std::move(rgba));
    co_return QImage(reinterpret_cast<const uchar*>(owned->constData()), width, height, width * 4,
                     QImage::Format_RGBA8888, [](void* data) { delete static_cast<QByteArray*>(data); }, owned);
}

QMap<QString, double> GrayscaleImageProvider::getStatistics() const {
    QMap<QString, double> stats{{"min", 0.0}, {"max", 0.0}, {"mean", 0.0}, {"std", 0.0}};
    const qsizetype count = _bytes.size();
    if (count == 0) return stats;
    const auto* data = reinterpret_cast<const uchar*>(_bytes.constData());
    int low = 255;
    int high = 0;
    quint64 sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        low = qMin(low, int(data[i]));
        high = qMax(high, int(data[i]));
        sum += data[i];
    }
    // The deviation needs the finished mean, hence a second pass. Bytes 10 and 20 give mean 15,
    // squares 25 + 25 = 50, and std = sqrt(50 / 2) = 5.
    const double mean = double(sum) / double(count);
    double squares = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double d = data[i] - mean;
        squares += d * d;
    }
    stats["min"] = low;
    stats["max"] = high;
    stats["mean"] = mean;
    stats["std"] = std::sqrt(squares / double(count));
    return stats;
}

size_t qHash(const GrayscaleImageProvider& provider, size_t seed) {
    // Hashes the same five values that operator== compares, so equal providers hash alike.
    return qHashMulti(seed, provider.sequence(), provider.bytes().size(), provider.width(), provider.height(),
                      provider.created());
}
