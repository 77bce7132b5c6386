// Stand-ins for the two native plug-in libraries: each records the registration it receives.

#include "standin_engine.h"

#include <string>

namespace {
void RecordRegistration(const char* plugin, KorvoPluginRegistrarRef registrar) {
    const char* name = KorvoStandInRegistrarName(registrar);
    // With the secure store this gives "register-plugin secure-store
    // registrar=KorvoSecureStorePlugin", text the process test matches exactly; a null name is
    // replaced because appending null to a std::string is undefined.
    const std::string line = std::string("register-plugin ") + plugin + " registrar=" + (name ? name : "(none)");
    KorvoStandInRecord(line.c_str());
}
} // namespace

#ifdef KORVO_STANDIN_SECURE_STORE
void KorvoSecureStorePluginRegisterWithRegistrar(KorvoPluginRegistrarRef registrar) {
    RecordRegistration("secure-store", registrar);
}
#endif

#ifdef KORVO_STANDIN_PERMISSION
// The fixed label is independent of the registrar's name, so a registrar fetched for the other
// plug-in shows in the log.
void KorvoPermissionPluginRegisterWithRegistrar(KorvoPluginRegistrarRef registrar) {
    RecordRegistration("permission", registrar);
}
#endif
