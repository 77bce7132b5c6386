#pragma once

// The main window: runs the engine's view in its client area and shows itself once the engine
// has drawn.

#include "engine_client.h"
#include "win32_window.h"

#include <memory>

class HostWindow : public Win32Window {
public:
    explicit HostWindow(const EngineProject& project);
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool OnCreated() override;
    void OnDestroyed() override;

private:
    EngineProject project;
    std::unique_ptr<ViewController> viewController;
};
