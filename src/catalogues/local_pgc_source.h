#pragma once

#include "catalogues/small_body_service.h"

// The local PGC lookup of the small-body service, answered from the deep-sky catalogue asset.
LocalPgcSource dsoCatalogueLocalPgcSource();

// Installs that source into the small-body service; done once at start-up.
void installLocalPgcSource();
