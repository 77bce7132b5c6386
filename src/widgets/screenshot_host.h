#pragma once

#include <QWidget>
#include <qcoro/qcorotask.h>

// A view that can save a screenshot of what it shows; a control inside it finds the nearest one
// among its ancestors.
class ScreenshotHost {
public:
    virtual ~ScreenshotHost() = default;
    virtual QCoro::Task<> captureScreenshot() = 0;

    static ScreenshotHost* enclosing(QWidget* widget) {
        for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
            if (auto* host = dynamic_cast<ScreenshotHost*>(w)) return host;
        return nullptr;
    }
};
