#include "host/module_load.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <malloc.h>

ModuleLoad::ModuleLoad(const QString& path) : _library(path) {
    _worker = std::thread([this] { _loaded = _library.load(); });
}

ModuleLoad::~ModuleLoad() {
    if (_worker.joinable()) _worker.join();
}

KorvoAppMainFn ModuleLoad::wait(QString* error) {
    if (_worker.joinable()) _worker.join();
    if (!_loaded) {
        *error = QStringLiteral("cannot load the application module: ") + _library.errorString();
        return nullptr;
    }
    auto entry = reinterpret_cast<KorvoAppMainFn>(_library.resolve(KORVO_APP_ENTRY_NAME));
    if (!entry) *error = QStringLiteral("the application module has no entry point");
    return entry;
}

FontDatabaseLoad::FontDatabaseLoad() {
    _worker = std::thread([] {
        (void)QFontDatabase::families();
        (void)QFontMetrics(QGuiApplication::font()).height();
    });
}

FontDatabaseLoad::~FontDatabaseLoad() {
    if (_worker.joinable()) _worker.join();
}

// glibc gives each thread that allocates an arena of its own, up to eight a core, and an arena keeps
// the pieces freed in it for its own threads: the font and module loads' workers and the pool's
// threads left 0.5 MB of free heap resident a minute after start that a shared arena reuses. With
// two, the font database's parse went to the second one or the main one as the threads happened to
// start, and half the starts kept the 0.5 MB anyway. Small blocks come from each thread's cache, so
// the one lock is seldom taken.
void shareHeapArenas() {
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 1);
#endif
}

void prepareWindowSurface(QWidget& window) {
    (void)window.winId();
    QBackingStore* store = window.backingStore();
    if (!store) return;
    const QRect all(QPoint(), window.size());
    store->resize(window.size());
    store->beginPaint(QRegion(all));
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(all, window.palette().window());
    }
    store->endPaint();
}

void showWindowOnce(QWidget& window) {
    window.show();
    // The repaints asked for by showing, taken in before the first frame is painted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}
