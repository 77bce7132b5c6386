/*
 * Asks the engine for a registrar under each plug-in's name and passes it to that plug-in.
 */
#include "plugin_registration.h"

void RegisterNativePlugins(EngineHandle& registry) {
    KorvoSecureStorePluginRegisterWithRegistrar(registry.GetRegistrarForPlugin(KORVO_SECURE_STORE_PLUGIN_NAME));
    KorvoPermissionPluginRegisterWithRegistrar(registry.GetRegistrarForPlugin(KORVO_PERMISSION_PLUGIN_NAME));
}
