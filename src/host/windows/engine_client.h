#pragma once

// The engine's client layer: owning C++ wrappers over the embedding library's C interface.

#include "engine_api.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the engine is created from: its asset folder, ICU data file and application module, the
// entry point to run and the arguments for it.
class EngineProject {
public:
    EngineProject(std::wstring assetsPath, std::wstring icuDataPath, std::wstring appModulePath)
        : assetsPath(std::move(assetsPath)), icuDataPath(std::move(icuDataPath)),
          appModulePath(std::move(appModulePath)) {}

    // Relative paths stay relative; the engine resolves them.
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appModulePath;
    std::string entryPointName;              // empty: the module's default entry point
    std::vector<std::string> entryPointArgs; // UTF-8
};

class EngineHandle {
public:
    explicit EngineHandle(KorvoEngineRef engine) : engine(engine) {}
    EngineHandle(const EngineHandle&) = delete;
    EngineHandle& operator=(const EngineHandle&) = delete;

    KorvoPluginRegistrarRef GetRegistrarForPlugin(const char* pluginName);
    // Runs once after the engine's next frame; a later call replaces a callback not yet run.
    void SetNextFrameCallback(std::function<void()> callback);
    void ReloadSystemFonts();

private:
    static void RunNextFrame(void* self);

    KorvoEngineRef engine;
    std::function<void()> nextFrame;
};

class ViewHandle {
public:
    explicit ViewHandle(KorvoViewRef view) : view(view) {}
    HWND GetNativeWindow() const;

private:
    KorvoViewRef view;
};

class ViewController {
public:
    // Writes "Failed to create view controller." to standard error when the view cannot be made.
    ViewController(int width, int height, const EngineProject& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    EngineHandle* engine() const { return engineHandle.get(); }
    ViewHandle* view() const { return viewHandle.get(); }
    void ForceRedraw();
    // The engine's answer when it handled the message, nothing when it left it to the host.
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    KorvoViewControllerRef controller = nullptr;
    std::unique_ptr<EngineHandle> engineHandle;
    std::unique_ptr<ViewHandle> viewHandle;
};
