#include "host/host_services.h"
#include "main/app_main.h"
#include "main/theme.h"
#include "platform/app_modules.h"

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <cstdio>

#ifdef __GLIBC__
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The module's relocation table (near half a megabyte: a pointer or a Qt virtual function for
// every vtable slot) is read once, by the loader, before the entry is called; its pages stay mapped
// for the process's life unless let go. They are clean pages of the file, so a later read would
// just map them again.
void releaseRelocationTable() {
#ifdef __GLIBC__
    Dl_info info{};
    link_map* module = nullptr;
    if (!dladdr1(reinterpret_cast<const void*>(&releaseRelocationTable), &info, reinterpret_cast<void**>(&module),
                 RTLD_DL_LINKMAP) ||
        !module || !module->l_ld)
        return;
    std::uintptr_t table = 0, size = 0;
    for (const ElfW(Dyn)* entry = module->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_RELA)
            table = entry->d_un.d_ptr;
        else if (entry->d_tag == DT_RELASZ)
            size = entry->d_un.d_val;
    }
    if (!table || !size) return;
    // The loader rewrites the dynamic section's addresses to run-time ones where it can.
    if (table < module->l_addr) table += module->l_addr;
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (table + page - 1) & ~(page - 1);
    const std::uintptr_t end = (table + size) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#endif
}

} // namespace

// The module's one exported entry point. The host's arguments are accepted and not read: the
// application defines no options.
extern "C" __attribute__((visibility("default"))) int korvo_app_main(int, const char* const*,
                                                                      const KorvoHostServices* host) {
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application || !host || host->size < sizeof(KorvoHostServices) || !host->window) {
        std::fprintf(stderr, "Korvo: the host did not provide an application and a window\n");
        return 1;
    }
    // The modules loaded on first use lie beside this one.
    if (host->dataDir) AppModules::setFolder(QString::fromUtf8(host->dataDir));
    applyKorvoTheme(*application);
    startKorvoApp(static_cast<QWidget*>(host->window));
    releaseRelocationTable();
    return 0;
}
