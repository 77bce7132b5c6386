#include "host_window.h"

#include "plugin_registration.h"

HostWindow::HostWindow(const EngineProject& project) : project(project) {}

HostWindow::~HostWindow() {
    viewController.reset();
}

bool HostWindow::OnCreated() {
    if (!Win32Window::OnCreated()) return false;

    const RECT bounds = ClientBounds();
    viewController.reset();
    viewController = std::make_unique<ViewController>(bounds.right - bounds.left, bounds.bottom - bounds.top, project);
    // Kept until the window goes, even when it holds nothing usable.
    if (!viewController->engine() || !viewController->view()) return false;

    RegisterNativePlugins(*viewController->engine());
    EmbedChild(viewController->view()->GetNativeWindow());
    // Hidden until the engine has something to show.
    viewController->engine()->SetNextFrameCallback([this] { ShowNormal(); });
    viewController->ForceRedraw();
    return true;
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (viewController) {
        if (std::optional<LRESULT> result = viewController->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && viewController && viewController->engine())
        viewController->engine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

void HostWindow::OnDestroyed() {
    if (viewController) {
        // Out of the field first: messages sent while the engine shuts down find no controller.
        std::unique_ptr<ViewController> released = std::move(viewController);
        released.reset();
    }
    Win32Window::OnDestroyed();
}
