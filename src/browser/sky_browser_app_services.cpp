/*
 * Joins the sky browser to the process-wide services: catalogue, portrait, small-body and sign-in
 * calls are handed straight to their singletons. Beyond that it holds the GotoRoad, tells whether
 * an action is refused for this client's role, and reports role changes even when the client is
 * replaced. slewLock reads the role afresh at each call, and onRoleChanged tells a receiver when
 * to ask again.
 */
#include "accounts/korvo_account.h"
#include "browser/object_portrait_finder.h"
#include "browser/sky_browser_services.h"
#include "catalogues/small_body_service.h"
#include "device/vantrel_client.h"
#include "device/vantrel_control.h"
#include "device/vantrel_state.h"
#include "platform/sleep.h"

#include <stdexcept>

namespace {

// Keeps no catalogue data of its own, so all instances see the same loaded lists.
class AppSkyBrowserServices final : public SkyBrowserServices {
public:
    // The plain getters answer at once with what the service holds now; the load calls are
    // coroutines to be awaited.
    MessierList messierObjects() override { return MessierDataService::instance().messierObjects(); }
    bool messierLoading() override { return MessierDataService::instance().isLoading(); }
    QCoro::Task<MessierList> loadMessier() override { return MessierDataService::instance().loadMessierData(); }
    BrightStarList brightStars() override { return BrightStarDataService::instance().brightStars(); }
    bool brightStarsLoading() override { return BrightStarDataService::instance().isLoading(); }
    QCoro::Task<BrightStarList> loadBrightStars() override { return BrightStarDataService::instance().loadBrightStars(); }
    QCoro::Task<DsoCatalogueMap> loadCatalogues() override { return DsoCatalogueDataService::instance().loadCatalogues(); }
    QCoro::Task<StarKinds> loadStarKinds() override { return StarKindDataService::instance().load(); }
    NgcIcIndex ngcIcEntries() override { return NgcIcSearchService::instance().entries(); }
    QCoro::Task<NgcIcIndex> loadNgcIc() override { return NgcIcSearchService::instance().load(); }

    QCoro::Task<std::optional<QString>> starPortrait(BrightStar star) override {
        return WikipediaPortrait::instance().forStar(std::move(star));
    }
    QCoro::Task<std::optional<QString>> dsoPortrait(DsoCatalogueEntry entry) override {
        return WikipediaPortrait::instance().forDso(std::move(entry));
    }
    // Goes through SmallBodyService, unlike ObjectPortraitModel::appServices, which asks
    // WikipediaPortrait for small bodies.
    QCoro::Task<std::optional<QString>> smallBodyPortrait(SmallBody body) override {
        return SmallBodyService::instance().portraitUrl(std::move(body));
    }

    bool isSignedIn() override { return KorvoAccount::instance().isSignedIn(); }
    QCoro::Task<QList<SmallBody>> loadAsteroids(double latitude, double longitude) override {
        return SmallBodyService::instance().loadAsteroids(latitude, longitude);
    }
    QCoro::Task<QList<SmallBody>> loadComets(double latitude, double longitude) override {
        return SmallBodyService::instance().loadComets(latitude, longitude);
    }
    QCoro::Task<SmallBody> searchSmallBody(QString query, double latitude, double longitude) override {
        return SmallBodyService::instance().search(std::move(query), latitude, longitude);
    }
    QCoro::Task<std::optional<SmallBody>> lookupLocalPgc(qint64 number) override {
        return SmallBodyService::instance().lookupLocalPgc(number);
    }
    QCoro::Task<SmallBodyEphemeris> smallBodyEphemeris(QString id, double latitude, double longitude) override {
        return SmallBodyService::instance().ephemeris(std::move(id), latitude, longitude);
    }

    // A null road is replaced by a GotoRoadSwitch, so gotoRoad() can dereference the member
    // without a test.
    explicit AppSkyBrowserServices(std::shared_ptr<GotoRoad> road)
        : _road(road ? std::move(road) : std::make_shared<GotoRoadSwitch>()) {}

    GotoRoad& gotoRoad() override { return *_road; }
    // No value means the action is allowed; a value is the refusal text to show.
    std::optional<QString> slewLock(const QString& action) const override {
        try {
            const VantrelClient& client = VantrelClient::instance();
            // Only a viewer that is not the master is refused. A client outside viewer mode
            // passes, and so does a master in viewer mode.
            if (!client.connection().isViewerMode() || client.connection().isMasterClient()) return std::nullopt;
            const VantrelState* state = client.state();
            return controlRefusalText(action, state ? state->masterName() : QString());
        } catch (const std::logic_error&) {
            return std::nullopt; // without a client nothing is refused for its role
        }
    }
    // Keeps two connections: one to the notice that the client instance changed, one to the
    // present client's state. Both have the receiver as context, so Qt drops them when it is
    // destroyed.
    QMetaObject::Connection onRoleChanged(QObject* receiver, std::function<void()> changed) override {
        // The client may come after the browser, or be replaced: the notice follows the one there is.
        auto current = std::make_shared<QMetaObject::Connection>();
        // The inner connection lives behind a shared pointer because the lambda is copied into the
        // outer connection and outlasts this call, yet must replace the same handle each time.
        const auto follow = [receiver, changed, current] {
            // Dropped before the new state is sought, so the former state stops reporting even if
            // no client follows. On the first run the handle is empty and this does nothing.
            QObject::disconnect(*current);
            if (!VantrelClient::isInitialized()) return;
            VantrelState* state = VantrelClient::instance().state();
            if (!state) return;
            *current = QObject::connect(state, &VantrelState::concernsChanged, receiver, [changed](VantrelConcerns which) {
                // The state reports many concerns; only a notice that includes connection or
                // usersAndControl can alter the role.
                if (which & (VantrelConcerns(VantrelConcern::connection) | VantrelConcern::usersAndControl)) changed();
            });
        };
        // Attaches to the client already there without calling changed, so the caller must read
        // the initial role itself.
        follow();
        return QObject::connect(&VantrelClient::instanceChanges(), &ChangeNotifier::changed, receiver, [follow, changed] {
            follow();
            // Called even when no client is left, since that lifts the lock too. By now the new
            // state is already followed.
            changed();
        });
    }
    QCoro::Task<> sleep(int ms) override { return sleepFor(ms); }

private:
    std::shared_ptr<GotoRoad> _road;
};

} // namespace

std::shared_ptr<SkyBrowserServices> appSkyBrowserServices(std::shared_ptr<GotoRoad> road) {
    return std::make_shared<AppSkyBrowserServices>(std::move(road));
}
