// A stand-in for the engine's embedding library, for the host's tests: it makes a view window,
// "draws" frames into it, runs the next-frame callback, offers the hook, and records every call.

#include "standin_engine.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

struct KorvoPluginRegistrarState {
    std::string name;
};

struct KorvoViewControllerState;

struct KorvoEngineState {
    // Points back at the controller that owns this engine; it stays valid because the controller
    // lives on the heap and goes together with the engine.
    KorvoViewControllerState* owner = nullptr;
    KorvoNextFrameCallback nextFrame = nullptr;
    void* nextFrameData = nullptr;
    // Held by pointer, so registrars already handed out keep their address when the vector grows.
    std::vector<std::unique_ptr<KorvoPluginRegistrarState>> registrars;
};

struct KorvoViewState {
    HWND window = nullptr;
};

struct KorvoViewControllerState {
    std::unique_ptr<KorvoEngineState> engine;
    std::unique_ptr<KorvoViewState> view;
    // The hidden top-level window that is the view's parent until the host moves the view into its
    // own.
    HWND holder = nullptr;
    // The message the hook answers as handled; set only around the one action that needs it.
    UINT claimedMessage = 0;
    bool drewFirstFrame = false;
    std::vector<std::string> script;
    size_t nextAction = 0;
};

namespace {

constexpr UINT kStandInDrawMessage = WM_APP + 1;
constexpr UINT kStandInScriptMessage = WM_APP + 2;
constexpr wchar_t kStandInViewClass[] = L"KorvoStandInView";
constexpr wchar_t kStandInHolderClass[] = L"KorvoStandInHolder";

// Built on first use and shared by the whole process, so the log runs on across controllers until
// it is cleared.
std::string& StandInLog() {
    static std::string log;
    return log;
}

std::string EnvText(const char* name) {
    // The process environment, not the C runtime's copy: tests change it while running.
    char value[512];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof(value));
    // The call returns 0 for an unset variable and the size needed for one that does not fit, so a
    // value of 512 characters or more reads as empty, just like an unset one.
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::string Utf8(const wchar_t* text) {
    if (!text) return "(null)";
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return "";
    // The second call also writes the terminator, which falls on the string's own.
    std::string out(static_cast<size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// Keeps an argument on one plain ASCII line whatever it contains: "é" in UTF-8 becomes c3a9, and
// an empty argument becomes "-". The bytes are read as unsigned because a negative value would
// index outside the digits.
std::string Hex(const char* bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes); *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out.empty() ? "-" : out;
}

// Chooses which messages the hook writes to the log; the null for the others keeps them out of it.
const char* MessageName(UINT message) {
    switch (message) {
    case WM_FONTCHANGE:
        return "WM_FONTCHANGE";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_DESTROY:
        return "WM_DESTROY";
    default:
        return nullptr;
    }
}

void Record(const std::string& line) {
    KorvoStandInRecord(line.c_str());
}

// The outer form puts the position first: a window from 10,10 to 1290,730 gives 10,10,1280x720.
// The client form is the size alone, such as 800x600.
std::string SizeText(HWND window, bool outer) {
    RECT r{};
    if (outer)
        ::GetWindowRect(window, &r);
    else
        ::GetClientRect(window, &r);
    std::ostringstream out;
    if (outer) out << r.left << ',' << r.top << ',';
    out << (r.right - r.left) << 'x' << (r.bottom - r.top);
    return out.str();
}

// Finds the module this code is in from the function's own address, so the window classes belong
// to it and not to the executable. The reference count is left alone, so there is nothing to
// release.
HINSTANCE StandInModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&StandInModule), &module);
    return module;
}

// Watches the thread's windows for the host window being shown.
LRESULT CALLBACK StandInShowHook(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
        // wParam is nonzero for showing and zero for hiding. The hook runs before the window's own
        // procedure gets the message.
        if (call->message == WM_SHOWWINDOW && call->wParam) {
            wchar_t className[64] = {};
            ::GetClassNameW(call->hwnd, className, 64);
            if (std::wstring(className) == L"KORVO_HOST_WINDOW") Record("shown");
        }
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

void InstallShowHook() {
    static bool installed = false;
    if (installed) return;
    // Limited to the calling thread, which must therefore be the one that owns the host window.
    // The flag stays false after a failure, so the next call tries again.
    installed = ::SetWindowsHookExW(WH_CALLWNDPROC, &StandInShowHook, nullptr, ::GetCurrentThreadId()) != nullptr;
}

// Needs a view. Gives the holder before the view is embedded and the host's top-level window
// afterwards.
HWND RootOf(const KorvoViewControllerState* controller) {
    return ::GetAncestor(controller->view->window, GA_ROOT);
}

bool Embedded(const KorvoViewControllerState* controller) {
    return controller->view && ::GetParent(controller->view->window) != controller->holder;
}

// Runs one action for each script message and then posts the next message, so the host's message
// loop turns between actions. An unknown action is only recorded, and the chain stops when the
// script is used up.
void RunNextAction(KorvoViewControllerState* controller) {
    if (controller->nextAction >= controller->script.size()) return;
    // The index moves on before the action runs, so a script message handled in the meantime would
    // take the following action.
    const std::string action = controller->script[controller->nextAction++];
    HWND root = RootOf(controller);
    Record("action " + action);
    if (action == "font" || action == "claimed-font") {
        // With "font" the hook declines the message and the host goes on to reload the fonts; with
        // "claimed-font" the hook takes it and the host returns before the reload. SendMessage
        // returns only after that, so the claim can be cleared at once.
        controller->claimedMessage = action == "font" ? 0 : WM_FONTCHANGE;
        ::SendMessageW(root, WM_FONTCHANGE, 0, 0);
        controller->claimedMessage = 0;
    } else if (action == "size" || action == "claimed-size") {
        controller->claimedMessage = action == "size" ? 0 : WM_SIZE;
        // The widths differ, so "size" followed by "claimed-size" changes the window again; the
        // same action twice in a row does not.
        const int width = action == "size" ? 900 : 800;
        ::SetWindowPos(root, nullptr, 0, 0, width, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        controller->claimedMessage = 0;
        // SetWindowPos has already delivered its messages, so these are the sizes the host left
        // behind. A claimed WM_SIZE does not reach the host's base class.
        Record("after-size client=" + SizeText(root, false) + " view=" + SizeText(controller->view->window, false));
    } else if (action == "close") {
        ::PostMessageW(root, WM_CLOSE, 0, 0);
    }
    ::PostMessageW(controller->view->window, kStandInScriptMessage, 0, 0);
}

// Paints the view, runs the pending callback and, on the first frame only, records the geometry
// and starts the script. Visibility is recorded on both sides of the callback, because the host
// shows its window from there.
void DrawFrame(KorvoViewControllerState* controller) {
    HWND view = controller->view->window;
    if (HDC dc = ::GetDC(view)) {
        RECT area{};
        ::GetClientRect(view, &area);
        HBRUSH brush = ::CreateSolidBrush(RGB(20, 33, 61));
        ::FillRect(dc, &area, brush);
        ::DeleteObject(brush);
        ::ReleaseDC(view, dc);
    }
    HWND root = RootOf(controller);
    Record("frame root-visible=" + std::to_string(::IsWindowVisible(root) ? 1 : 0));
    KorvoEngineState* engine = controller->engine.get();
    if (KorvoNextFrameCallback callback = engine->nextFrame) {
        void* data = engine->nextFrameData;
        // Cleared before the call, so the callback runs once and one that registers another keeps
        // it for the next frame.
        engine->nextFrame = nullptr;
        engine->nextFrameData = nullptr;
        // The controller is used again below, so the callback must not destroy it.
        callback(data);
        Record("after-frame-callback root-visible=" + std::to_string(::IsWindowVisible(root) ? 1 : 0));
    }
    // Without this check a later forced redraw would start a second chain of script messages
    // beside the first.
    if (!controller->drewFirstFrame) {
        controller->drewFirstFrame = true;
        Record("geometry window=" + SizeText(root, true) + " client=" + SizeText(root, false) +
               " view=" + SizeText(view, false) + " focus=" + std::to_string(::GetFocus() == view ? 1 : 0));
        ::PostMessageW(view, kStandInScriptMessage, 0, 0);
    }
}

LRESULT CALLBACK StandInViewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Null for the messages sent during creation, since the pointer is stored only after
    // CreateWindowExW returns; hence the checks below.
    auto* controller = reinterpret_cast<KorvoViewControllerState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint marks the area as painted; without it WM_PAINT would keep coming. Painting
        // here is not counted as a frame and runs no callback.
        HDC dc = ::BeginPaint(window, &paint);
        HBRUSH brush = ::CreateSolidBrush(RGB(20, 33, 61));
        ::FillRect(dc, &paint.rcPaint, brush);
        ::DeleteObject(brush);
        ::EndPaint(window, &paint);
        return 0;
    }
    case kStandInDrawMessage:
        if (controller) DrawFrame(controller);
        return 0;
    case kStandInScriptMessage:
        if (controller) RunNextAction(controller);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

void RegisterStandInClasses() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &StandInViewProc;
    windowClass.hInstance = StandInModule();
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kStandInViewClass;
    ::RegisterClassW(&windowClass);
    // The same structure serves for the holder, which needs no behaviour of its own.
    windowClass.lpfnWndProc = &::DefWindowProcW;
    windowClass.lpszClassName = kStandInHolderClass;
    ::RegisterClassW(&windowClass);
    registered = true;
}

// Splits at commas and drops empty parts: "font,,close" gives font and close. Spaces are kept, so
// " close" would match no action.
std::vector<std::string> SplitScript(const std::string& text) {
    std::vector<std::string> actions;
    std::stringstream in(text);
    std::string action;
    while (std::getline(in, action, ','))
        if (!action.empty()) actions.push_back(action);
    return actions;
}

} // namespace

// Adds the line to the log in memory and, when KORVO_STANDIN_LOG names a file, to that file too.
// The file is opened and closed for each line, so what was recorded is there even if the process
// ends abruptly.
void KorvoStandInRecord(const char* line) {
    StandInLog() += line;
    StandInLog() += '\n';
    const std::string path = EnvText("KORVO_STANDIN_LOG");
    if (path.empty()) return;
    // Binary append keeps the line end a single newline. If the file cannot be opened, the line is
    // still in memory.
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fputs(line, file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

// The pointer holds only until the next line is recorded or the log is cleared, so copy the text
// before calling anything else here.
const char* KorvoStandInLog(void) {
    return StandInLog().c_str();
}

void KorvoStandInClearLog(void) {
    StandInLog().clear();
}

const char* KorvoStandInRegistrarName(KorvoPluginRegistrarRef registrar) {
    return registrar ? registrar->name.c_str() : nullptr;
}

KorvoViewControllerRef KorvoViewControllerCreate(int width, int height, const KorvoEngineProperties* properties) {
    InstallShowHook();
    // The console's code page is 0 for a process without a console.
    Record(std::string("console attached=") + (::GetConsoleCP() != 0 ? "1" : "0"));
    Record("create-controller width=" + std::to_string(width) + " height=" + std::to_string(height));
    Record("project assets=" + Utf8(properties->assetsPath) + " icu=" + Utf8(properties->icuDataPath) +
           " app=" + Utf8(properties->appModulePath) +
           " entry=" + (properties->entryPointName ? properties->entryPointName : "(default)") +
           " argc=" + std::to_string(properties->entryPointArgc));
    for (int i = 0; i < properties->entryPointArgc; ++i)
        Record("arg " + std::to_string(i) + "=" + Hex(properties->entryPointArgv[i]));

    // "no-engine" gives a null controller, "no-view" a controller with an engine alone; other
    // values, or none, make both. These are the two failures the host has to tell apart from
    // success.
    const std::string mode = EnvText("KORVO_STANDIN_MODE");
    if (mode == "no-engine") {
        Record("controller none");
        return nullptr;
    }
    auto controller = std::make_unique<KorvoViewControllerState>();
    controller->engine = std::make_unique<KorvoEngineState>();
    controller->engine->owner = controller.get();
    controller->script = SplitScript(EnvText("KORVO_STANDIN_SCRIPT"));
    if (mode != "no-view") {
        RegisterStandInClasses();
        // Created without WS_VISIBLE, so the view has a parent but does not appear on screen. If
        // this fails, the child below cannot be created either and the controller ends up without
        // a view.
        controller->holder = ::CreateWindowExW(0, kStandInHolderClass, L"", WS_POPUP, 0, 0, width, height, nullptr,
                                               nullptr, StandInModule(), nullptr);
        HWND view = ::CreateWindowExW(0, kStandInViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                      controller->holder, nullptr, StandInModule(), nullptr);
        if (view) {
            ::SetWindowLongPtrW(view, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller.get()));
            controller->view = std::make_unique<KorvoViewState>();
            controller->view->window = view;
        }
    }
    Record(std::string("controller engine=1 view=") + (controller->view ? "1" : "0"));
    // The caller owns the controller from here and gives it back through
    // KorvoViewControllerDestroy.
    return controller.release();
}

void KorvoViewControllerDestroy(KorvoViewControllerRef controller) {
    MSG quit;
    // Looks without removing, so the host's loop still gets its WM_QUIT. The record tells whether
    // the host asked to quit before it released the engine.
    const bool quitPending = ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
    Record("release-controller quit-pending=" + std::to_string(quitPending ? 1 : 0));
    if (!controller) return;
    // An embedded view may already have gone with the host window. The holder is destroyed
    // separately because an embedded view is no longer its child.
    if (controller->view && ::IsWindow(controller->view->window)) ::DestroyWindow(controller->view->window);
    if (controller->holder) ::DestroyWindow(controller->holder);
    // Last, because the view's window keeps a pointer to this state until it is destroyed.
    delete controller;
}

KorvoEngineRef KorvoViewControllerGetEngine(KorvoViewControllerRef controller) {
    Record("get-engine");
    return controller ? controller->engine.get() : nullptr;
}

KorvoViewRef KorvoViewControllerGetView(KorvoViewControllerRef controller) {
    Record("get-view");
    return controller ? controller->view.get() : nullptr;
}

void KorvoViewControllerForceRedraw(KorvoViewControllerRef controller) {
    Record("force-redraw");
    // Posted, not drawn here: the frame comes in a later turn of the message loop, after the
    // caller has finished its own set-up.
    if (controller && controller->view) ::PostMessageW(controller->view->window, kStandInDrawMessage, 0, 0);
}

BOOL KorvoViewControllerHandleTopLevelWindowProc(KorvoViewControllerRef controller, HWND, UINT message, WPARAM, LPARAM,
                                                 LRESULT* result) {
    const char* name = MessageName(message);
    if (name) Record(std::string("hook ") + name);
    if (controller && message == controller->claimedMessage) {
        if (name) Record(std::string("hook-claimed ") + name);
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

HWND KorvoViewGetNativeWindow(KorvoViewRef view) {
    Record("get-native-window");
    return view ? view->window : nullptr;
}

KorvoPluginRegistrarRef KorvoEngineGetRegistrarForPlugin(KorvoEngineRef engine, const char* pluginName) {
    // The embedded flag shows whether the plug-in was registered before or after the view moved
    // into the host's window.
    Record(std::string("get-registrar ") + pluginName + " embedded=" + (Embedded(engine->owner) ? "1" : "0"));
    auto registrar = std::make_unique<KorvoPluginRegistrarState>();
    registrar->name = pluginName;
    // Each call adds a new registrar, even for a name already used; the engine owns it, and it is
    // gone when the controller is destroyed.
    engine->registrars.push_back(std::move(registrar));
    return engine->registrars.back().get();
}

void KorvoEngineSetNextFrameCallback(KorvoEngineRef engine, KorvoNextFrameCallback callback, void* userData) {
    Record("set-next-frame-callback");
    // Replaces a callback still waiting, which then never runs.
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

void KorvoEngineReloadSystemFonts(KorvoEngineRef) {
    Record("reload-fonts");
}

UINT KorvoDesktopGetDpiForMonitor(HMONITOR monitor) {
    InstallShowHook();
    MONITORINFO info{};
    // GetMonitorInfoW needs the size filled in; if the call fails the flags stay 0 and the record
    // says primary=0.
    info.cbSize = sizeof(info);
    ::GetMonitorInfoW(monitor, &info);
    Record(std::string("dpi-query primary=") + ((info.dwFlags & MONITORINFOF_PRIMARY) ? "1" : "0"));
    if (EnvText("KORVO_STANDIN_MODE") == "unregister-class") {
        // Takes the host's window class away during the query, so creating a window from it
        // afterwards fails. Windows refuses while a window of that class exists, which is recorded
        // as ok=0.
        const BOOL removed = ::UnregisterClassW(L"KORVO_HOST_WINDOW", ::GetModuleHandleW(nullptr));
        Record(std::string("class-removed ok=") + (removed ? "1" : "0"));
    }
    const std::string forced = EnvText("KORVO_STANDIN_DPI");
    // A forced value applies to any monitor: "144" stands for 150 % scaling. Text that is not a
    // number gives 0.
    if (!forced.empty()) return static_cast<UINT>(std::atoi(forced.c_str()));
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void KorvoDesktopResyncOutputStreams(void) {
    Record("resync-output-streams");
}
