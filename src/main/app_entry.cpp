#include "host/host_services.h"
#include "main/app_main.h"
#include "main/theme.h"
#include "platform/app_modules.h"

#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __GLIBC__
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The relocation tables of every object loaded so far (this module's alone is near half a megabyte:
// a pointer or a Qt virtual function for every vtable slot; Qt's, the network's and Kerberos' add
// about as much again) are read once, by the loader, before the entry is called; their pages stay
// mapped for the process's life unless let go. They are clean pages of the files, so a later read
// would just map them again. Only pages wholly inside a segment that is never written are let go:
// a writable one (RELRO included) may hold pages that differ from the file.
void releaseRelocationTables() {
#ifdef __GLIBC__
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void*) {
            // The kernel's own page of code is no file's.
            if (object->dlpi_name && std::strstr(object->dlpi_name, "linux-vdso")) return 0;
            const ElfW(Dyn)* dynamic = nullptr;
            for (int i = 0; i < object->dlpi_phnum; ++i)
                if (object->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + object->dlpi_phdr[i].p_vaddr);
            if (!dynamic) return 0;
            std::uintptr_t table = 0, size = 0;
            for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
                if (entry->d_tag == DT_RELA)
                    table = entry->d_un.d_ptr;
                else if (entry->d_tag == DT_RELASZ)
                    size = entry->d_un.d_val;
            }
            if (!table || !size) return 0;
            // The loader rewrites the dynamic section's addresses to run-time ones where it can.
            if (table < object->dlpi_addr) table += object->dlpi_addr;
            const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
            const std::uintptr_t first = (table + page - 1) & ~(page - 1);
            const std::uintptr_t end = (table + size) & ~(page - 1);
            if (end <= first) return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[i];
                const std::uintptr_t from = object->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && !(segment.p_flags & PF_W) && from <= first &&
                    end <= from + segment.p_filesz) {
                    madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
                    break;
                }
            }
            return 0;
        },
        nullptr);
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
    releaseRelocationTables();
    return 0;
}
