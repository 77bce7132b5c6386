#pragma once

#include "dashboard/camera_preview.h"

#include <QImage>
#include <QList>
#include <qcoro/qcorotask.h>

#include <functional>

// What the camera preview module gives the application: the preview over Qt Multimedia, in a
// module of its own so that Qt Multimedia and the audio and codec libraries it brings are loaded
// when a camera is first asked for, not at start-up. The application and the module share only
// this header, Qt and the C++ runtime; the module is never unloaded.
class CameraPreviewBackend {
public:
    virtual ~CameraPreviewBackend() = default;

    virtual QList<CameraDescription> cameras() = 0;
    // Opens at medium resolution and starts the preview; completes once ready and throws
    // std::exception when it cannot. onFrame gets each picture until release.
    virtual QCoro::Task<> open(CameraDescription camera, std::function<void(const QImage&)> onFrame) = 0;
    // Throws std::exception when the camera cannot light its torch.
    virtual void setTorch(bool on) = 0;
    virtual void release() = 0;
};

// The module's file name without its suffix, and its one entry: a new backend the caller owns.
inline constexpr char kCameraPreviewModuleName[] = "camera_preview";
inline constexpr char kCameraPreviewModuleEntry[] = "korvo_camera_preview_create";
extern "C" {
typedef CameraPreviewBackend* (*KorvoCameraPreviewCreateFn)();
}
