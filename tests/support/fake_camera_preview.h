/*
 * Stands in for the camera behind the preview, with public fields that a test sets before the
 * calls and a log it reads afterwards.
 */
#pragma once

#include "dashboard/camera_preview.h"

#include <QStringList>

#include <optional>
#include <stdexcept>

// A camera list of zero or one camera; opening succeeds unless told to fail, and every call is
// recorded.
class FakeCameraPreview : public CameraPreview {
public:
    std::optional<CameraDescription> camera;
    bool failOpen = false;
    bool torchWorks = true;
    QStringList calls;

    QList<CameraDescription> cameras() override {
        calls << QStringLiteral("cameras");
        return camera ? QList<CameraDescription>{*camera} : QList<CameraDescription>{};
    }
    QCoro::Task<> open(CameraDescription description) override {
        // Logged before the failure check, so a failed open still leaves its entry; the exception
        // reaches the caller when it awaits the task.
        calls << QStringLiteral("open ") + description.id;
        if (failOpen) throw std::runtime_error("camera busy");
        co_return;
    }
    void setTorch(bool on) override {
        // Here the check comes first: a torch that fails throws straight from the call and adds
        // nothing to the log.
        if (!torchWorks) throw std::runtime_error("no torch");
        calls << (on ? QStringLiteral("torch on") : QStringLiteral("torch off"));
    }
    void release() override { calls << QStringLiteral("release"); }

    static CameraDescription backCamera() { return {QStringLiteral("cam0"), QStringLiteral("Back"), CameraLens::back}; }
};
