/*
 * Calls the static reset of the loader and then of each listed service, one after another. A
 * service that keeps a process-wide instance carries its state from one test into the next unless
 * its reset is called here too.
 */
#include "catalogues/catalogue_services_reset.h"

#include "catalogues/bright_star_data_service.h"
#include "catalogues/constellation_lines_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_family_services.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"
#include "catalogues/web_catalog_loader.h"

void resetCatalogueServicesForTests() {
    WebCatalogLoader::resetForTests();
    BrightStarDataService::resetForTests();
    DsoCatalogueDataService::resetForTests();
    MessierDataService::resetForTests();
    ConstellationLinesDataService::resetForTests();
    StarKindDataService::resetForTests();
    NgcIcSearchService::resetForTests();
    NGCGalaxyDataService::resetForTests();
    ICGalaxyDataService::resetForTests();
}
