// The camera preview module: the one user of Qt Multimedia, built apart from the app module and
// loaded by it on first use (see qt_camera_preview_backend.h).

#include "pages/qt_camera_preview_backend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <qcoro/qcorosignal.h>

#include <cstdlib>
#include <stdexcept>

namespace {

// Holds at most one running chain: the camera feeds the session, the session feeds the sink, and
// the sink's frames go to onFrame. open builds the chain and release takes it down.
class QtCameraPreviewBackend : public CameraPreviewBackend {
public:
    QList<CameraDescription> cameras() override {
        QList<CameraDescription> list;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            CameraDescription d;
            // open compares ids converted the same way, so this string leads back to the device.
            d.id = QString::fromUtf8(device.id());
            d.name = device.description();
            // A device that reports neither back nor front counts as external.
            d.lens = device.position() == QCameraDevice::BackFace    ? CameraLens::back
                     : device.position() == QCameraDevice::FrontFace ? CameraLens::front
                                                                     : CameraLens::external;
            list << d;
        }
        return list;
    }

    QCoro::Task<> open(CameraDescription camera, std::function<void(const QImage&)> onFrame) override {
        // Ends any earlier preview first, so it is gone even if this open then fails.
        release();
        QCameraDevice device;
        for (const QCameraDevice& candidate : QMediaDevices::videoInputs())
            if (QString::fromUtf8(candidate.id()) == camera.id) device = candidate;
        if (device.isNull()) throw std::runtime_error("camera not found");
        _camera = new QCamera(device, &_owner);
        // Medium resolution: the format nearest 720 lines.
        QCameraFormat best;
        for (const QCameraFormat& format : device.videoFormats()) {
            // With heights 480, 720 and 1080 the distances are 240, 0 and 360, so 720 wins. The
            // strict comparison keeps the first listed among equals. With no formats the camera
            // keeps its default.
            if (best.isNull() ||
                std::abs(format.resolution().height() - 720) < std::abs(best.resolution().height() - 720))
                best = format;
        }
        if (!best.isNull()) _camera->setCameraFormat(best);
        _session = new QMediaCaptureSession(&_owner);
        _sink = new QVideoSink(&_owner);
        _session->setCamera(_camera);
        _session->setVideoSink(_sink);
        // The sink is the context, so deleting it in release also ends the calls to onFrame.
        QObject::connect(_sink, &QVideoSink::videoFrameChanged, _sink,
                         [onFrame = std::move(onFrame)](const QVideoFrame& frame) {
                             const QImage picture = frame.toImage();
                             if (!picture.isNull() && onFrame) onFrame(picture);
                         });
        // During the wait below, release or another open can delete this camera and _camera may
        // come to mean a newer one; this pointer follows the camera of this call and turns null
        // with it.
        QPointer<QCamera> opened = _camera;
        _camera->start();
        // start may activate the camera at once; waiting then would miss the signal and run into
        // the timeout.
        if (!opened->isActive()) {
            const std::chrono::seconds openTimeout(10);
            const auto result = co_await qCoro(opened.data(), &QCamera::activeChanged, openTimeout);
            // Fails when the camera was deleted meanwhile, ten seconds passed without the signal,
            // or the camera is still inactive. opened is tested first because the other checks use
            // it.
            if (!opened || !result || !opened->isActive())
                throw std::runtime_error(opened ? opened->errorString().toStdString() : "camera released");
        }
    }

    void setTorch(bool on) override {
        // Support is checked for switching off as well, so that also throws without a torch or an
        // open camera.
        if (!_camera || !_camera->isTorchModeSupported(QCamera::TorchOn)) throw std::runtime_error("no torch");
        _camera->setTorchMode(on ? QCamera::TorchOn : QCamera::TorchOff);
    }

    // Deleting clears the QPointers, so calling this again, or with nothing open, does nothing.
    // The session goes before the sink and camera it refers to.
    void release() override {
        if (_camera) _camera->stop();
        delete _session;
        delete _sink;
        delete _camera;
    }

    ~QtCameraPreviewBackend() override { release(); }

private:
    // Parent of the camera, the session and the sink; outlives the pointers to them.
    QObject _owner;
    QPointer<QCamera> _camera;
    QPointer<QMediaCaptureSession> _session;
    QPointer<QVideoSink> _sink;
};

} // namespace

// C linkage keeps the name unmangled and default visibility exports it; it must match
// kCameraPreviewModuleEntry, by which the application finds it.
extern "C" __attribute__((visibility("default"))) CameraPreviewBackend* korvo_camera_preview_create() {
    return new QtCameraPreviewBackend;
}
