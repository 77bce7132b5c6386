#pragma once

#include "catalogues/bright_star_data_service.h"
#include "catalogues/dso_catalogue_data_service.h"
#include "catalogues/messier_data_service.h"
#include "catalogues/ngc_ic_search_service.h"
#include "catalogues/star_kind_data_service.h"
#include "models/goto_road.h"
#include "models/mount_records.h"
#include "models/small_body.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Everything the sky browser asks of the rest of the application. The application's adapter
// (appSkyBrowserServices) calls the process-wide catalogue services, the portrait finder, the
// small-body service, the account, the device client's role, the GoTo road it is given and the
// process clock.
class SkyBrowserServices {
public:
    virtual ~SkyBrowserServices() = default;

    // Catalogues: what is held now, a load, and whether another caller's load runs.
    virtual MessierList messierObjects() = 0;
    virtual bool messierLoading() = 0;
    virtual QCoro::Task<MessierList> loadMessier() = 0;
    virtual BrightStarList brightStars() = 0;
    virtual bool brightStarsLoading() = 0;
    virtual QCoro::Task<BrightStarList> loadBrightStars() = 0;
    virtual QCoro::Task<DsoCatalogueMap> loadCatalogues() = 0;
    virtual QCoro::Task<StarKinds> loadStarKinds() = 0;
    virtual NgcIcIndex ngcIcEntries() = 0;
    virtual QCoro::Task<NgcIcIndex> loadNgcIc() = 0;

    // Portrait addresses; an exception is a failed lookup.
    virtual QCoro::Task<std::optional<QString>> starPortrait(BrightStar star) = 0;
    virtual QCoro::Task<std::optional<QString>> dsoPortrait(DsoCatalogueEntry entry) = 0;
    virtual QCoro::Task<std::optional<QString>> smallBodyPortrait(SmallBody body) = 0;

    // Small bodies; account-server failures arrive as AccountException.
    virtual bool isSignedIn() = 0;
    virtual QCoro::Task<QList<SmallBody>> loadAsteroids(double latitude, double longitude) = 0;
    virtual QCoro::Task<QList<SmallBody>> loadComets(double latitude, double longitude) = 0;
    virtual QCoro::Task<SmallBody> searchSmallBody(QString query, double latitude, double longitude) = 0;
    virtual QCoro::Task<std::optional<SmallBody>> lookupLocalPgc(qint64 number) = 0;
    virtual QCoro::Task<SmallBodyEphemeris> smallBodyEphemeris(QString id, double latitude, double longitude) = 0;

    // Where a chosen object's GoTo goes: the road checks control once and says itself why a GoTo
    // is refused.
    virtual GotoRoad& gotoRoad() = 0;
    // Why the user may not send the mount anywhere now (a viewer while another controls), so the
    // GoTo is drawn disabled with it; none where it may. changed runs when the role may have moved.
    virtual std::optional<QString> slewLock(const QString& /*action*/) const { return std::nullopt; }
    virtual QMetaObject::Connection onRoleChanged(QObject* /*receiver*/, std::function<void()> /*changed*/) {
        return {};
    }

    // The re-read period while another caller's catalogue load runs.
    virtual QCoro::Task<> sleep(int ms) = 0;
};

// How often a catalogue that another caller is loading is read again, ms.
inline constexpr int kSkyBrowserReReadMs = 50;

// The Messier list as held, else loaded; while another caller's load runs, its outcome once it ends.
// Null when loading failed or when owner died meanwhile.
QCoro::Task<MessierList> loadMessierWhenFree(std::shared_ptr<SkyBrowserServices> services, const QObject* owner);

// The adapter over the application's own services. GoTos go to road; without one (a browser that
// only lists objects) each is refused as with no camera pane open.
std::shared_ptr<SkyBrowserServices> appSkyBrowserServices(std::shared_ptr<GotoRoad> road = nullptr);
