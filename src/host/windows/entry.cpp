// The Korvo executable for Windows: opens the main window, has the engine run the application
// module inside it and runs the message loop until the window is destroyed.

#include "host_utils.h"
#include "host_window.h"

#include <windows.h>

#include <objbase.h>

namespace {
constexpr wchar_t kHostDataFolder[] = L"data";
}

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // A console started us: use it as it is. Otherwise only a debugger gets one.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) AllocateDebugConsole();

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const std::wstring data = kHostDataFolder;
    EngineProject project(data + L"\\assets", data + L"\\icudtl.dat", data + L"\\app.so");
    project.entryPointArgs = CollectArguments();

    int exitCode = 1;
    {
        HostWindow window(project);
        if (window.Open(L"Korvo", {10, 10}, {1280, 720})) {
            window.SetExitOnClose(true);
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            ::CoUninitialize();
            exitCode = 0;
        }
    }
    return exitCode;
}
