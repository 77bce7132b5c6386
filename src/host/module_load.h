#pragma once

#include "host/host_services.h"

#include <QLibrary>
#include <QString>

#include <thread>

class QWidget;

// Loads the application module on a worker thread, so that mapping and binding its libraries
// overlaps what the main thread does for the window meanwhile. Only the loader runs there: the
// module's entry is called on the main thread.
class ModuleLoad {
public:
    explicit ModuleLoad(const QString& path);
    ~ModuleLoad();
    ModuleLoad(const ModuleLoad&) = delete;
    ModuleLoad& operator=(const ModuleLoad&) = delete;

    // Waits for the load; the module's entry point, or null with the reason in *error.
    KorvoAppMainFn wait(QString* error);

private:
    QLibrary _library;
    std::thread _worker;
    bool _loaded = false;
};

// Reads the system's fonts into Qt's font database on a worker thread, and matches the
// application's font there once, while the main thread makes the window and its surface ready: the
// first text laid out on the main thread then finds both done (the database and its matches are
// shared by all threads, under the database's own lock) rather than doing them inside the first
// frame. Waits for the worker when destroyed.
class FontDatabaseLoad {
public:
    FontDatabaseLoad();
    ~FontDatabaseLoad();
    FontDatabaseLoad(const FontDatabaseLoad&) = delete;
    FontDatabaseLoad& operator=(const FontDatabaseLoad&) = delete;

private:
    std::thread _worker;
};

// Keeps every thread's allocations in the one malloc arena; to be called first in main, before any
// thread starts.
void shareHeapArenas();

// Creates the window's platform window (not shown) and touches its backing store once, so the
// memory of the first frame is in place before the first paint needs it.
void prepareWindowSurface(QWidget& window);

// Shows the window with everything in it painted once in its first frame: Qt asks each widget shown
// for a repaint of its own in a later turn, which for a view filling the window would paint the
// whole window a second time right after the first.
void showWindowOnce(QWidget& window);
