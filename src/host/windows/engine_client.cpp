/*
 * Turns the project's strings into the engine's C properties, keeps the controller that comes back
 * and hands out thin wrappers over its engine and view. The wrappers own nothing on the engine's
 * side: destroying the controller ends the engine and view they point at. A C++ callback crosses
 * the C boundary as a static function with a pointer to its wrapper.
 */
#include "engine_client.h"

#include <cstdio>

KorvoPluginRegistrarRef EngineHandle::GetRegistrarForPlugin(const char* pluginName) {
    return KorvoEngineGetRegistrarForPlugin(engine, pluginName);
}

void EngineHandle::SetNextFrameCallback(std::function<void()> callback) {
    nextFrame = std::move(callback);
    // The engine holds this pointer until the frame comes, so the handle must keep its address and
    // outlive the engine.
    KorvoEngineSetNextFrameCallback(engine, &EngineHandle::RunNextFrame, this);
}

void EngineHandle::RunNextFrame(void* self) {
    auto* handle = static_cast<EngineHandle*>(self);
    // Taken out first: the callback is dropped after its one run, even if it sets another.
    std::function<void()> callback = std::move(handle->nextFrame);
    // A moved-from std::function may still hold something, so it is emptied, and before the call:
    // a callback set during the run then stays for the next frame.
    handle->nextFrame = nullptr;
    if (callback) callback();
}

void EngineHandle::ReloadSystemFonts() {
    KorvoEngineReloadSystemFonts(engine);
}

HWND ViewHandle::GetNativeWindow() const {
    return KorvoViewGetNativeWindow(view);
}

ViewController::ViewController(int width, int height, const EngineProject& project) {
    std::vector<const char*> argv;
    argv.reserve(project.entryPointArgs.size());
    for (const std::string& arg : project.entryPointArgs)
        argv.push_back(arg.c_str());

    KorvoEngineProperties properties{};
    properties.structSize = sizeof(properties);
    properties.assetsPath = project.assetsPath.c_str();
    properties.icuDataPath = project.icuDataPath.c_str();
    properties.appModulePath = project.appModulePath.c_str();
    properties.entryPointName = project.entryPointName.empty() ? nullptr : project.entryPointName.c_str();
    properties.entryPointArgc = static_cast<int>(argv.size());
    properties.entryPointArgv = argv.empty() ? nullptr : argv.data();

    controller = KorvoViewControllerCreate(width, height, &properties);
    if (controller) {
        if (KorvoEngineRef engine = KorvoViewControllerGetEngine(controller))
            engineHandle = std::make_unique<EngineHandle>(engine);
        if (KorvoViewRef view = KorvoViewControllerGetView(controller)) viewHandle = std::make_unique<ViewHandle>(view);
    }
    // Reached both with a null controller and with one that has an engine but no view.
    if (!viewHandle) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
    }
}

ViewController::~ViewController() {
    // Runs before the members are destroyed, so the handle given to the engine as callback data
    // still exists while the engine shuts down.
    if (controller) KorvoViewControllerDestroy(controller);
}

void ViewController::ForceRedraw() {
    if (controller) KorvoViewControllerForceRedraw(controller);
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam) {
    if (!controller) return std::nullopt;
    LRESULT result = 0;
    if (KorvoViewControllerHandleTopLevelWindowProc(controller, window, message, wparam, lparam, &result))
        return result;
    return std::nullopt;
}
