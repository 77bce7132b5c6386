#include "pages/qt_camera_preview.h"

#include "pages/qt_camera_preview_backend.h"
#include "platform/app_modules.h"
#include "platform/debug_log.h"

#include <QPointer>

#include <stdexcept>

namespace {

// The preview the compass page holds: the camera preview module's backend, loaded when a camera
// is first asked for. Without the module there is no camera, and opening one says why.
class ModuleCameraPreview : public CameraPreview {
public:
    QList<CameraDescription> cameras() override {
        CameraPreviewBackend* preview = backend();
        return preview ? preview->cameras() : QList<CameraDescription>{};
    }

    QCoro::Task<> open(CameraDescription camera) override {
        CameraPreviewBackend* preview = backend();
        if (!preview) throw std::runtime_error(_missing.toStdString());
        QPointer<ModuleCameraPreview> self(this);
        auto onFrame = [self](const QImage& picture) {
            if (self) Q_EMIT self->frame(picture);
        };
        QCoro::Task<> opening = preview->open(std::move(camera), std::move(onFrame));
        co_await opening;
    }

    void setTorch(bool on) override {
        CameraPreviewBackend* preview = backend();
        if (!preview) throw std::runtime_error(_missing.toStdString());
        preview->setTorch(on);
    }

    void release() override {
        if (_backend) _backend->release();
    }

private:
    CameraPreviewBackend* backend() {
        if (_backend || !_missing.isEmpty()) return _backend.get();
        QString error;
        const auto create = reinterpret_cast<KorvoCameraPreviewCreateFn>(
            AppModules::resolve(QString::fromLatin1(kCameraPreviewModuleName), kCameraPreviewModuleEntry, &error));
        if (create) _backend.reset(create());
        if (!_backend) {
            _missing = QStringLiteral("no camera preview: ") +
                       (error.isEmpty() ? QStringLiteral("the camera preview module made no preview") : error);
            addDebugMessage(QStringLiteral("CameraPreview: ") + _missing);
        }
        return _backend.get();
    }

    std::unique_ptr<CameraPreviewBackend> _backend;
    // Why there is no backend, once its loading failed.
    QString _missing;
};

} // namespace

std::shared_ptr<CameraPreview> qtCameraPreview() {
    return std::make_shared<ModuleCameraPreview>();
}
