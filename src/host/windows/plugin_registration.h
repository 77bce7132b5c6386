#pragma once

#include "engine_client.h"

// Registers the native plug-ins with the engine: the secure store, then the permission handler.
void RegisterNativePlugins(EngineHandle& registry);
