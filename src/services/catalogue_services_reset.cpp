/*
 * Runs the static resets of the catalogue loader and data services in one call, so a test need not
 * know each one. A further catalogue service with process-wide state needs its line here, or that
 * state carries over between tests.
 */
#include "services/catalogue_services_reset.h"

#include "services/bright_star_data_service.h"
#include "services/constellation_lines_data_service.h"
#include "services/dso_catalogue_data_service.h"
#include "services/messier_data_service.h"
#include "services/ngc_ic_family_services.h"
#include "services/ngc_ic_search_service.h"
#include "services/star_kind_data_service.h"
#include "services/web_catalog_loader.h"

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
