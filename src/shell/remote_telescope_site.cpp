/*
 * Takes over the telescope's clock on a relay connection, once its reported site has passed a
 * plausibility check.
 */
#include "shell/remote_telescope_site.h"

bool plausibleTelescopeSite(const ObserverSite& site) {
    // A NaN fails the range comparisons, so it is rejected as well.
    return site.latitude != 0 && site.longitude != 0 && site.latitude >= -90 && site.latitude <= 90 &&
           site.longitude >= -180 && site.longitude <= 180;
}

QCoro::Task<std::optional<ObserverSite>> adoptRemoteTelescopeSite(std::shared_ptr<WorkspaceServices> services) {
    if (!services->relaySetup()) co_return std::nullopt;
    const std::optional<ObserverSite> site = co_await services->fetchObserverSite();
    if (!site || !plausibleTelescopeSite(*site)) co_return std::nullopt;
    services->adoptSiteClock(*site);
    co_return site;
}
