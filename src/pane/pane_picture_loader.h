#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <optional>

// What a display asks to be drawn: encoded bytes (or raw 8-bit gray with its size), the size of
// the picture area in device pixels and the live-view levels.
struct PanePictureRequest {
    QByteArray bytes;
    int grayWidth = 0; // > 0: the bytes are gray pixels, row by row
    int grayHeight = 0;
    QSize target;
    double black = 0;
    double level = 1;
    double white = 1;
    bool highQuality = false;

    // Requests are told apart by the bytes they share with the device state, never by content.
    bool sameAs(const PanePictureRequest& other) const {
        return bytes.constData() == other.bytes.constData() && bytes.size() == other.bytes.size() &&
               grayWidth == other.grayWidth && grayHeight == other.grayHeight && target == other.target &&
               black == other.black && level == other.level && white == other.white &&
               highQuality == other.highQuality;
    }
};

class GrayscaleImageProvider;
class VantrelState;

// A gray frame as its provider holds it, drawn at the target size (none: its own).
PanePictureRequest panePictureOfGray(const GrayscaleImageProvider& provider, QSize target = {});
// Encoded imager bytes under the device state's live-view levels, drawn at the target size.
PanePictureRequest panePictureWithLevels(const QByteArray& bytes, const VantrelState& state, QSize target = {});

// On the worker: decodes, scales to the target and applies the levels. A null image when the
// bytes do not decode.
QImage preparePanePicture(const PanePictureRequest& request);

// The placeholder picture of a display ("assets/imager_display.png" or "assets/guider_display.png"),
// or a dark card with its name when the asset is missing; read anew at each call.
QImage panePlaceholderPicture(const QString& assetPath);

// Decodes both displays' placeholders on a worker, once per process, so that the displays' first
// paint finds them ready; a display that paints before the worker is done decodes its own.
void preloadPanePlaceholders();

// Decodes a display's pictures on a worker, one at a time, the newest request winning. The last
// finished picture stays until the next is ready, so frames replace each other without a blank.
class PanePictureLoader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Ignored when it asks for what is shown or already being prepared.
    void request(PanePictureRequest request);
    const QImage& picture() const { return _picture; }
    // The last request's bytes failed to decode.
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
