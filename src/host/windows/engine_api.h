#pragma once

// The UI engine's Windows embedding library as the host reaches it: plain C, so the host binds it
// as an ordinary import. The two native plug-in libraries' registration entry points are here too.
// The engine, its view and the plug-ins are opaque handles; the host frees nothing but the view
// controller.

#include <windows.h>

#ifdef KORVO_ENGINE_BUILDING
#define KORVO_ENGINE_API __declspec(dllexport)
#else
#define KORVO_ENGINE_API __declspec(dllimport)
#endif

#ifdef KORVO_PLUGIN_BUILDING
#define KORVO_PLUGIN_API __declspec(dllexport)
#else
#define KORVO_PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorvoViewControllerState* KorvoViewControllerRef;
typedef struct KorvoEngineState* KorvoEngineRef;
typedef struct KorvoViewState* KorvoViewRef;
typedef struct KorvoPluginRegistrarState* KorvoPluginRegistrarRef;

typedef void (*KorvoNextFrameCallback)(void* userData);

// What the engine is made from. The paths are relative to the working folder and the engine
// resolves them; an empty or null entry-point name runs the module's default entry point.
typedef struct {
    size_t structSize; // sizeof(KorvoEngineProperties) as the caller knows it
    const wchar_t* assetsPath;
    const wchar_t* icuDataPath;
    const wchar_t* appModulePath;
    const char* entryPointName;
    int entryPointArgc;
    const char* const* entryPointArgv; // UTF-8
} KorvoEngineProperties;

// A controller holding an engine made from the properties and, when it could be made at that size
// (physical pixels), the engine's view. Null only when not even the engine could be made.
KORVO_ENGINE_API KorvoViewControllerRef KorvoViewControllerCreate(int width, int height,
                                                                  const KorvoEngineProperties* properties);
// Destroys the view with its window, then the engine.
KORVO_ENGINE_API void KorvoViewControllerDestroy(KorvoViewControllerRef controller);
KORVO_ENGINE_API KorvoEngineRef KorvoViewControllerGetEngine(KorvoViewControllerRef controller);
KORVO_ENGINE_API KorvoViewRef KorvoViewControllerGetView(KorvoViewControllerRef controller);
KORVO_ENGINE_API void KorvoViewControllerForceRedraw(KorvoViewControllerRef controller);
// Offers a top-level window message to the engine; true when it handled it, with *result set.
KORVO_ENGINE_API BOOL KorvoViewControllerHandleTopLevelWindowProc(KorvoViewControllerRef controller, HWND window,
                                                                  UINT message, WPARAM wparam, LPARAM lparam,
                                                                  LRESULT* result);

KORVO_ENGINE_API HWND KorvoViewGetNativeWindow(KorvoViewRef view);

KORVO_ENGINE_API KorvoPluginRegistrarRef KorvoEngineGetRegistrarForPlugin(KorvoEngineRef engine,
                                                                          const char* pluginName);
// The callback runs once, after the engine's next frame, and is then dropped.
KORVO_ENGINE_API void KorvoEngineSetNextFrameCallback(KorvoEngineRef engine, KorvoNextFrameCallback callback,
                                                      void* userData);
KORVO_ENGINE_API void KorvoEngineReloadSystemFonts(KorvoEngineRef engine);

// The monitor's DPI in dots per inch, 96 at 100 % scaling.
KORVO_ENGINE_API UINT KorvoDesktopGetDpiForMonitor(HMONITOR monitor);
// Points the engine's own output streams at a console allocated after start-up.
KORVO_ENGINE_API void KorvoDesktopResyncOutputStreams(void);

// The native plug-ins, each in its own library.
#define KORVO_SECURE_STORE_PLUGIN_NAME "KorvoSecureStorePlugin"
#define KORVO_PERMISSION_PLUGIN_NAME "KorvoPermissionPlugin"
KORVO_PLUGIN_API void KorvoSecureStorePluginRegisterWithRegistrar(KorvoPluginRegistrarRef registrar);
KORVO_PLUGIN_API void KorvoPermissionPluginRegisterWithRegistrar(KorvoPluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
