#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <optional>

// What a display asks to be drawn: encoded bytes (or raw 8-bit gray with its size), the size of
// the picture area in device pixels and the live-view levels. The picture is stretched to the
// target, or with reduceOnly made no larger than it (keeping its shape).
struct PanePictureRequest {
    QByteArray bytes;
    int grayWidth = 0; // > 0: the bytes are gray pixels, row by row
    int grayHeight = 0;
    QSize target;
    double black = 0;
    double level = 1;
    double white = 1;
    bool highQuality = false;
    bool reduceOnly = false;

    // Requests are told apart by the bytes they share with the device state, never by content.
    bool sameAs(const PanePictureRequest& other) const {
        return bytes.constData() == other.bytes.constData() && bytes.size() == other.bytes.size() &&
               grayWidth == other.grayWidth && grayHeight == other.grayHeight && target == other.target &&
               black == other.black && level == other.level && white == other.white &&
               highQuality == other.highQuality && reduceOnly == other.reduceOnly;
    }
};

class GrayscaleImageProvider;
class VantrelState;

// A gray frame as its provider holds it, drawn at the target size (none: its own).
PanePictureRequest panePictureOfGray(const GrayscaleImageProvider& provider, QSize target = {});
// Encoded imager bytes under the device state's live-view levels, drawn at the target size.
PanePictureRequest panePictureWithLevels(const QByteArray& bytes, const VantrelState& state, QSize target = {});

// A picture ready to draw: null when the bytes do not decode, and refused (by the picture decoder,
// which logged why) when the bytes are a picture too large for a display or one whose header lies.
struct PreparedPanePicture {
    QImage image;
    bool refused = false;
};

// On the worker: decodes at the target size (or reduces the gray frame to it) and applies the levels.
PreparedPanePicture preparePanePicture(const PanePictureRequest& request);

// The placeholder picture of a display ("assets/imager_display.png" or "assets/guider_display.png"),
// or a dark card with its name when the asset is missing; read anew at each call.
QImage panePlaceholderPicture(const QString& assetPath);

// Decodes both displays' placeholders on a worker, once per process, so that the displays' first
// paint finds them ready; a display that paints before the worker is done decodes its own.
void preloadPanePlaceholders();

// Decodes a display's pictures on a worker, one at a time, the newest request winning. The last
// finished picture stays until the next is ready, so frames replace each other without a blank,
// and stays when the next is refused.
class PanePictureLoader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Ignored when it asks for what is shown or already being prepared.
    void request(PanePictureRequest request);
    const QImage& picture() const { return _picture; }
    // The last request's bytes failed to decode (a refused frame changes nothing).
    bool failed() const { return _failed; }
    bool busy() const { return _running; }
    // Frames prepared since creation.
    quint64 finished() const { return _finished; }
    // What the display draws before its first frame (panePlaceholderPicture), decoded once per
    // process (see preloadPanePlaceholders).
    const QImage& placeholder(const QString& assetPath);

Q_SIGNALS:
    void ready();

private:
    QCoro::Task<> run();

    std::optional<PanePictureRequest> _shown;
    std::optional<PanePictureRequest> _running_request;
    std::optional<PanePictureRequest> _next;
    QImage _picture;
    bool _running = false;
    bool _failed = false;
    quint64 _finished = 0;
    QHash<QString, QImage> _placeholders;
};
