#pragma once

// Drops every process-wide catalogue service and the loader's kept texts, so tests and benchmarks
// start from a cold process.
void resetCatalogueServicesForTests();
