#pragma once

// The contract between the Korvo host and the app module. Plain C so the module can be built
// and loaded on its own; the window is a QWidget* owned by the host.
extern "C" {

struct KorvoHostServices {
    unsigned size;      // sizeof(KorvoHostServices) as the host knows it
    void* window;       // QWidget*: the main window, already titled and placed
    const char* dataDir; // UTF-8 path of the folder holding the module and its data
};

// Returns 0 when the application started; anything else makes the host exit with 1.
typedef int (*KorvoAppMainFn)(int argc, const char* const* argvUtf8, const KorvoHostServices* host);

#define KORVO_APP_ENTRY_NAME "korvo_app_main"
}
