#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <optional>

class Timer;
class VantrelLinkStatus;
class VantrelLink;
class VantrelState;
struct VantrelClientHooks;

// The user's pick box in the 640 x 480 guider frame; x, y the top-left corner.
struct GuiderBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GuiderBox&) const = default;
};

// A guider frame as one gray byte a pixel, row by row: width x height bytes.
struct GrayFrame {
    QByteArray bytes;
    int width = 0;
    int height = 0;
};

// Keeps the guider picture current while guider mode is on: a periodic timer asks for frames
// (and, while guiding, for drift data), paced to the rate at which the device really makes new
// frames, fetches the pick box at full resolution, and turns each reply into the state's frame,
// image and detail. Frames are handled strictly in arrival order; a JPEG frame is decoded on a
// worker and the frames behind it wait for it.
class VantrelGuiderFrames {
public:
    static constexpr int kFullFrameBytes = 640 * 480;
    static constexpr int kQuarterFrameBytes = 320 * 240;
    static constexpr int kQueueHealthMs = 30000;
    static constexpr qint64 kHistoryGapMs = 30000;
    static constexpr int kFallbackQuarterFrames = 3;

    struct Parts {
        QObject* lifetime;
        const VantrelLinkStatus& status;
        // Connects and waits for the role; true when the link can take commands.
        std::function<QCoro::Task<bool>()> connect;
        VantrelLink& link;
        VantrelState& state;
        VantrelClientHooks& hooks; // its guider group is filled here
    };

    explicit VantrelGuiderFrames(Parts parts);
    ~VantrelGuiderFrames();

    // "frameInterval", read once at the first use, when the preference store is open; 1000 when
    // absent or not positive.
    int frameIntervalMs() const;

    QCoro::Task<> manageGuiderImageRequests(bool on);
    // The timer; no request goes out at the start itself.
    void startTimer();
    void stopTimer();
    bool periodicRequestsActive() const { return _periodicRequestsActive; }

    const std::optional<GuiderBox>& guiderRegion() const { return _guiderRegion; }
    void setGuiderRegion(std::optional<GuiderBox> region);
    // Microseconds between the last new frames; none before three.
    std::optional<qint64> guiderFramePeriodUs() const;

    // The counts, the last frame and the frame times belong to one connection.
    void clearBookkeeping();
    // The device's camera settings or frame time changed: its frame rate is to be measured anew.
    void clearFrameHistory() { _guiderFrameTimes.clear(); }
    // After a camera-settings change: the history is cleared and a batch asked for at once.
    void restartPacing();

    // Decodes a JPEG guider frame to 8-bit gray, reduced to 640 x 480 when larger; a colour picture
    // is converted, so the bytes always match width x height. An empty frame with the error set
    // when the bytes do not decode, without it when the picture decoder refused the frame (and
    // logged why). Runs on any thread.
    static GrayFrame decodeJpegToGray(const QByteArray& jpeg, QString* error);
    // A pick-box reply, if the payload is one.
    static std::optional<GrayFrame> pickBoxPixels(const QByteArray& payload, int* x, int* y);

private:
    void _tick();
    void _queueBatch();
    bool _frameDue() const;
    bool _pickBoxWanted() const;
    void _handleImage(const QByteArray& payload);
    QCoro::Task<> _drain();
    // False when the reply was a pick box or a duplicate; otherwise the frame goes on to decoding.
    bool _takeReply(const QByteArray& payload);
    bool _isNewFrame(const QByteArray& payload);
    void _showFrame(GrayFrame frame);

    Parts _parts;
    mutable std::optional<int> _frameIntervalMs;
    std::optional<GuiderBox> _guiderRegion;
    Timer* _imageRequestTimer;
    Timer* _queueHealthTimer;
    bool _periodicRequestsActive = false;
    int _imageTickCount = 0;
    std::optional<qint64> _lastGuiderRequestMs;
    QByteArray _lastGuiderFrameBytes;
    QList<qint64> _guiderFrameTimes; // monotonic ms, oldest first, at most 4
    int _regionReplyCount = 0;
    int _quarterFrameCount = 0;
    std::deque<QByteArray> _arrived;
    bool _draining = false;
    quint64 _generation = 0;
};
