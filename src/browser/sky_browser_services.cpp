/*
 * Hands over the Messier list through up to two loads with a polling wait between them, and gives
 * up with a null list once the owner is gone.
 */
#include "browser/sky_browser_services.h"

#include "platform/async.h"

QCoro::Task<MessierList> loadMessierWhenFree(std::shared_ptr<SkyBrowserServices> services, const QObject* owner) {
    AliveGuard alive(owner);
    MessierList list = services->messierObjects();
    if (!list) list = co_await services->loadMessier();
    if (!alive) co_return MessierList();
    // Another caller's load answers nothing meanwhile: read its outcome when it ends.
    while (!list && services->messierLoading()) {
        co_await services->sleep(kSkyBrowserReReadMs);
        if (!alive) co_return MessierList();
        list = services->messierObjects();
    }
    // Still null with no load running: one last try, whose result stands.
    if (!list) list = co_await services->loadMessier();
    if (!alive) co_return MessierList();
    co_return list;
}
