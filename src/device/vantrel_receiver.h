#pragma once

#include "platform/async.h"
#include "device/vantrel_component.h"
#include "device/vantrel_receive_buffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class Timer;
class VantrelLinkStatus;

// The receiving side of the device link: the receive buffer, the search for the next header and
// the resynchronisation after garbage, payloads over 1 MiB, and the quick checks made on image
// replies before a frame is dispatched.
class VantrelReceiver : public VantrelComponent {
public:
    using Dispatch = std::function<void(QByteArrayView header, const QByteArray& payload)>;
    using PayloadHandler = std::function<void(const QByteArray& payload)>;
    using ArrivalObserver = std::function<void(int code)>;

    // Handlers of the image replies, set by the live-view and preview parts. Unset ones drop the
    // frame.
    struct ImageHandlers {
        PayloadHandler dslrLiveViewFrame;     // a JPEG live-view frame: ends a run of empty frames
        std::function<void()> dslrEmptyFrame; // anything else: may restart DSLR live view
        PayloadHandler dslrPreviewImage;      // a JPEG answer to a DSLR capture or preview
        PayloadHandler ccdLiveViewData;       // a JPEG CCD live-view frame
        PayloadHandler ccdPreview;            // a JPEG CCD preview
    };

    // A frame whose bytes stop coming this long is cut short and resynchronised, and so is one
    // pending this long whose received bytes already hold a whole frame after it.
    static constexpr qint64 kCutFrameMs = 5000;
    // A payload over 1 MiB still not whole after this long is given up all the same.
    static constexpr qint64 kLargePayloadTotalMs = 60000;

    // lifetime: the object whose end ends every wait of this receiver (the client).
    VantrelReceiver(const QObject* lifetime, const VantrelLinkStatus& link, Dispatch dispatch);
    ~VantrelReceiver();
    VantrelReceiver(const VantrelReceiver&) = delete;
    VantrelReceiver& operator=(const VantrelReceiver&) = delete;

    // Every data chunk the listener accepts.
    void onData(QByteArrayView chunk);
    // Awaited by the queue runner before every send: nothing is written while a large payload
    // arrives.
    QCoro::Task<void> waitForLargePayload();
    // Called with the code of every whole frame, before its checks and dispatch: what a request
    // kept outstanding ends with its reply.
    void onFrameArrived(ArrivalObserver observer) { _arrivalObservers.push_back(std::move(observer)); }
    // Called with the code of every frame given up as cut short.
    void onFrameCut(ArrivalObserver observer) { _cutObservers.push_back(std::move(observer)); }
    // Called with every chunk the listener hands over, before it is decoded.
    void onDataArrived(std::function<void()> observer) { _dataObservers.push_back(std::move(observer)); }

    ImageHandlers& imageHandlers() { return _imageHandlers; }

    void reset(VantrelReset reason) override;

    // The length of the frame being received, -1 between frames.
    qint64 pendingLength() const { return _pendingLength; }
    // The code of the frame being received, none between frames.
    std::optional<int> pendingCode() const;
    // How long the frame being received has been pending, 0 between frames.
    qint64 pendingForMs() const;
    bool isLargePayload() const { return _largePayload; }
    const VantrelReceiveBuffer& buffer() const { return _buffer; }

private:
    void _processBuffer();
    // Offset of the first plausible header from the read position, or -1.
    qsizetype _findHeader() const;
    void _endLargePayload();
    void _handleFrame(const QByteArray& header, const QByteArray& payload);
    void _resetDecoder();
    // A frame whose header cannot be trusted is given up: the search starts again after its
    // first byte, or at the whole frame found inside it.
    void _checkCutFrame();
    void _watchPendingFrame();
    // Offset of the first whole frame after the pending header with a strict header (zero third
    // byte, a known code), or -1.
    qsizetype _findWholeFrameInside();

    const QObject* _lifetime;
    const VantrelLinkStatus& _link;
    Dispatch _dispatch;
    ImageHandlers _imageHandlers;
    std::vector<ArrivalObserver> _arrivalObservers;
    std::vector<ArrivalObserver> _cutObservers;
    std::vector<std::function<void()>> _dataObservers;

    VantrelReceiveBuffer _buffer;
    qint64 _pendingLength = -1;
    bool _largePayload = false;
    std::optional<Completion<std::monostate>> _largePayloadSignal;
    qint64 _lastDataMs;
    // When the pending frame's header was taken.
    qint64 _frameStartMs = 0;
    quint64 _frameGeneration = 0;
    // The search for a whole frame inside the pending one: how far it has looked, and the strict
    // headers it found whose frame was not whole yet.
    qsizetype _insideScannedTo = 1;
    std::vector<qsizetype> _insideHeaders;
    std::unique_ptr<Timer> _cutFrameTimer;
    // CCD frame replies that came without a picture since the client started.
    int _ccdFramesWaited = 0;
};
