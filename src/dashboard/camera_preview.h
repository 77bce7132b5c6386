#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

enum class CameraLens { front, back, external };

struct CameraDescription {
    QString id;
    QString name;
    CameraLens lens = CameraLens::external;
};

// The phone camera under the compass: list, open one with a live preview, torch, release. Open
// throws std::exception on a failure.
class CameraPreview : public QObject {
    Q_OBJECT
public:
    ~CameraPreview() override = default;

    virtual QList<CameraDescription> cameras() = 0;
    // Opens at medium resolution without audio and starts the preview; completes once ready.
    virtual QCoro::Task<> open(CameraDescription camera) = 0;
    // Throws std::exception when the camera cannot light its torch.
    virtual void setTorch(bool on) = 0;
    virtual void release() = 0;

Q_SIGNALS:
    // Each preview picture, while open.
    void frame(const QImage& picture);
};
