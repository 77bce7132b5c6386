#pragma once

// The host's top-level window: an overlapped window scaled by its monitor's DPI, bound to its
// object, with one child window as its content.

#include <windows.h>

#include <optional>
#include <string>

inline constexpr wchar_t kHostWindowClassName[] = L"KORVO_HOST_WINDOW";
inline constexpr int kHostIconResourceId = 101;

// The user's light or dark app setting as the title bar's dark-mode attribute: TRUE when apps use
// the dark theme, nothing when the setting cannot be read.
std::optional<BOOL> ReadTitleBarDarkMode();
// Sets the window's title bar to the user's setting; leaves it as it is when there is none.
void ApplyTitleBarTheme(HWND window);

class Win32Window {
public:
    struct Point {
        int x;
        int y;
    };
    struct Size {
        int width;
        int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window, hidden, at origin and size in logical pixels (96 per inch), replacing
    // an earlier window of this object. True when it exists and OnCreated agreed.
    bool Open(const std::wstring& title, const Point& origin, const Size& size);
    // True when the window was visible before.
    bool ShowNormal();
    void Teardown();
    void EmbedChild(HWND child);
    RECT ClientBounds() const;
    void SetExitOnClose(bool flag) { exitOnClose = flag; }
    HWND Handle() const { return handle; }
    HWND ChildHandle() const { return childHandle; }

    static LRESULT CALLBACK RouteMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool OnCreated();
    // Runs at WM_DESTROY and at every teardown; an override releases only what it still holds.
    virtual void OnDestroyed();

private:
    bool exitOnClose = false;
    HWND handle = nullptr;
    HWND childHandle = nullptr;
};
