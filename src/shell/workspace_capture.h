#pragma once

#include <QImage>
#include <QSizeF>

// What a screenshot captures: the whole workspace, or one of the two tabs of the tab layout.
enum class CaptureTarget { workspace, cameraTab, ephemerisTab };

// The workspace view's side of a screenshot.
class WorkspaceCapture {
public:
    virtual ~WorkspaceCapture() = default;
    // The window's size in logical pixels.
    virtual QSizeF windowSize() const = 0;
    // The target rendered at twice its logical size; throws std::runtime_error with the reason
    // when the target is not shown.
    virtual QImage capture(CaptureTarget target) = 0;
};
