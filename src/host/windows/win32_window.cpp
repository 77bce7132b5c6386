/*
 * Ties a native top-level window to a C++ object and keeps it fitted to its monitor and its child.
 * Open clears away an earlier window, registers the shared class when needed and passes the
 * object's pointer to CreateWindowExW; RouteMessage stores that pointer at WM_NCCREATE, and later
 * messages go through it to HandleMessage. The object count and the class record are shared by all
 * windows without a lock, so the objects belong on one thread. The class is dropped once no object
 * is left.
 */
#include "win32_window.h"

#include "engine_api.h"

#include <dwmapi.h>

namespace {

// The number of Win32Window objects: the class is unregistered when the last one goes.
unsigned liveWindowCount = 0;

// Remembers what this code did, not what the system holds: if something else unregisters the
// class, the flag stays true and the next Open fails at CreateWindowExW.
struct WindowClassRecord {
    bool registered = false;
};

WindowClassRecord& ClassRecord() {
    static WindowClassRecord record;
    return record;
}

void UnregisterHostWindowClass() {
    ::UnregisterClassW(kHostWindowClassName, ::GetModuleHandleW(nullptr));
    // Cleared whatever the call returned, so the next Open tries to register again.
    ClassRecord().registered = false;
}

void RegisterHostWindowClass() {
    WindowClassRecord& record = ClassRecord();
    if (record.registered) return;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::RouteMessage;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kHostIconResourceId));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kHostWindowClassName;
    // A failure shows when the window cannot be created.
    ::RegisterClassW(&windowClass);
    record.registered = true;
}

// Older systems lack it; the non-client area then keeps its unscaled size.
void EnableFrameDpiScaling(HWND window) {
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    // Looked up at run time because a direct import would stop the program from loading where
    // User32.dll lacks the function.
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    ::FreeLibrary(user32);
}

// The cast drops the fraction toward zero, also for negative origins: -10 at a factor of 1.25 is
// -12.5 and becomes -12.
int ScaleToDpi(int value, double factor) {
    return static_cast<int>(value * factor);
}

} // namespace

std::optional<BOOL> ReadTitleBarDarkMode() {
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    const LSTATUS status =
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
    // The DWORD filter makes a value of another type fail just as a missing one does.
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The setting says light while the attribute says dark, so the sense is inverted: 0 gives
    // TRUE, and 1 or 7 gives FALSE.
    return lightTheme == 0 ? TRUE : FALSE;
}

void ApplyTitleBarTheme(HWND window) {
    const std::optional<BOOL> dark = ReadTitleBarDarkMode();
    if (!dark) return;
    // DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
    constexpr DWORD kImmersiveDarkModeAttribute = 20;
    BOOL value = *dark;
    ::DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof(value));
}

Win32Window::Win32Window() {
    ++liveWindowCount;
}

Win32Window::~Win32Window() {
    // Lowered before Teardown, which unregisters the class only when it sees 0. Virtual calls from
    // here on reach the Win32Window versions, so a derived class must release its own resources in
    // its own destructor.
    --liveWindowCount;
    Teardown();
}

bool Win32Window::Open(const std::wstring& title, const Point& origin, const Size& size) {
    Teardown();
    RegisterHostWindowClass();

    const POINT unscaledOrigin{origin.x, origin.y};
    // The logical origin is used unscaled, since the scale is not known until the monitor is
    // chosen.
    HMONITOR monitor = ::MonitorFromPoint(unscaledOrigin, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = KorvoDesktopGetDpiForMonitor(monitor);
    const double factor = dpi / 96.0;

    // Without WS_VISIBLE the window starts hidden. The last argument comes back in WM_NCCREATE, so
    // the handle member is already set when this call returns.
    HWND window =
        ::CreateWindowExW(0, kHostWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, ScaleToDpi(origin.x, factor),
                          ScaleToDpi(origin.y, factor), ScaleToDpi(size.width, factor), ScaleToDpi(size.height, factor),
                          nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window) return false;
    ApplyTitleBarTheme(window);
    return OnCreated();
}

bool Win32Window::ShowNormal() {
    return ::ShowWindow(handle, SW_SHOWNORMAL) != FALSE;
}

void Win32Window::Teardown() {
    // Runs while the window still exists. With a window open, DestroyWindow then sends WM_DESTROY
    // and the hook runs a second time, so overrides must tolerate repeated calls.
    OnDestroyed();
    if (handle) {
        ::DestroyWindow(handle);
        handle = nullptr;
    }
    // Comes after DestroyWindow because a class cannot be unregistered while a window of it
    // exists.
    if (liveWindowCount == 0) UnregisterHostWindowClass();
}

// Needs an open window. The child is reparented before it is moved because MoveWindow takes
// coordinates relative to the parent.
void Win32Window::EmbedChild(HWND child) {
    childHandle = child;
    ::SetParent(child, handle);
    const RECT bounds = ClientBounds();
    ::MoveWindow(child, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
    ::SetFocus(child);
}

RECT Win32Window::ClientBounds() const {
    RECT bounds{};
    ::GetClientRect(handle, &bounds);
    return bounds;
}

LRESULT CALLBACK Win32Window::RouteMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableFrameDpiScaling(window);
        self->handle = window;
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE; no pointer is stored
    // yet, so they get the default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // Cleared before the hook, so an override sees a null Handle() here, and a later Teardown
        // does not destroy the window again.
        handle = nullptr;
        OnDestroyed();
        if (liveWindowCount == 0) UnregisterHostWindowClass();
        if (exitOnClose) ::PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (childHandle) {
            const RECT bounds = ClientBounds();
            ::MoveWindow(childHandle, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                         TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Windows activates the top-level window, so keyboard input has to be passed on to the
        // content.
        if (childHandle) ::SetFocus(childHandle);
        return 0;
    case WM_DPICHANGED: {
        // Windows supplies the rectangle already scaled for the new DPI, so it is applied as it
        // is, without ScaleToDpi.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnCreated() {
    return true;
}

void Win32Window::OnDestroyed() {}
