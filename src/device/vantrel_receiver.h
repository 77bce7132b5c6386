#pragma once

#include "platform/async.h"
#include "device/vantrel_component.h"
#include "device/vantrel_receive_buffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

struct VantrelLinkBook;

// The receiving side of the device link: the receive buffer, the search for the next header and
// the resynchronisation after garbage, payloads over 1 MiB, and the quick checks made on image
// replies before a frame is dispatched.
class VantrelReceiver : public VantrelComponent {
public:
    using Dispatch = std::function<void(QByteArrayView header, const QByteArray& payload)>;
    using PayloadHandler = std::function<void(const QByteArray& payload)>;

    // Handlers of the image replies, set by the live-view and preview features. Unset ones drop
    // the frame.
    struct ImageHandlers {
        PayloadHandler dslrLiveViewFrame;       // a JPEG live-view frame
        std::function<void()> dslrEmptyFrame;   // anything else: may restart DSLR live view
        PayloadHandler dslrPreviewImage;        // a JPEG answer to a DSLR capture or preview
        PayloadHandler ccdLiveViewData;         // a JPEG CCD live-view frame
        PayloadHandler ccdPreview;              // a JPEG CCD preview
    };

    // lifetime: the object whose end ends every wait of this receiver (the client).
    VantrelReceiver(const QObject* lifetime, VantrelLinkBook& book, Dispatch dispatch);

    // Every data chunk the listener accepts.
    void onData(QByteArrayView chunk);

    void _processBuffer();
    // Offset of the first plausible header from the read position, or -1.
    qsizetype _findHeader() const;
    // Awaited by the queue runner before every send: nothing is written while a large payload
    // arrives, and a stalled one is resynchronised here.
    QCoro::Task<void> _waitForLargePayload();
    void _endLargePayload();

    ImageHandlers& imageHandlers() { return _imageHandlers; }

    void reset(VantrelReset reason) override;

    qint64 pendingLength() const { return _pendingLength; }
    bool isLargePayload() const { return _largePayload; }
    const VantrelReceiveBuffer& buffer() const { return _buffer; }

private:
    void _handleFrame(const QByteArray& header, const QByteArray& payload);
    void _resetDecoder();

    const QObject* _lifetime;
    VantrelLinkBook& _book;
    Dispatch _dispatch;
    ImageHandlers _imageHandlers;

    VantrelReceiveBuffer _buffer;
    qint64 _pendingLength = -1;
    bool _largePayload = false;
    std::optional<Completion<std::monostate>> _largePayloadSignal;
    qint64 _lastDataMs;
    qint64 _largePayloadStartMs = 0;
};
