#include "shell/app_services.h"

#include "accounts/korvo_account.h"
#include "accounts/korvo_app_update.h"
#include "astronomy/site_clock.h"
#include "browser/object_portrait_finder.h"
#include "browser/sky_browser_services.h"
#include "catalogues/local_pgc_source.h"
#include "catalogues/small_body_service.h"
#include "device/vantrel_client.h"
#include "device/vantrel_state.h"
#include "models/goto_road.h"
#include "platform/app_lifecycle.h"
#include "platform/debug_log.h"
#include "shell/korvo_discovery.h"
#include "shell/observer_location.h"
#include "ssh/ssh_manager.h"
#include "ssh/ssh_session.h"

#include <QCoreApplication>

namespace {

// Neither is awaited: the saved accounts load, then a renewal runs if one is due.
QCoro::Task<> loadAccountsThenRenew() {
    co_await KorvoAccount::instance().load();
    co_await KorvoAccount::instance().renewIfDue();
}

} // namespace

namespace AppServices {

void start() {
    AppLifecycle::instance().followApplicationState();
    KorvoAppUpdate::confirmPendingInstall();
    KorvoAppUpdate::removeUpdateLeftovers();
    installLocalPgcSource();
    SmallBodyService::setPortraitFinder([](SmallBody body) { return WikipediaPortrait::instance().forSmallBody(std::move(body)); });
    loadAccountsThenRenew();
    static QCoreApplication* joined = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (application && application != joined) {
        joined = application;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, &shutdown);
    }
}

VantrelClient& initializeDeviceClient() {
    VantrelClient& client = VantrelClient::initialize(new VantrelState);
    wireDeviceClient(client);
    return client;
}

void wireDeviceClient(VantrelClient& client) {
    VantrelClientHooks& hooks = client.hooks();
    // A viewer keeps the maintenance shell only with an administrator's account.
    hooks.ssh.sshShellAllowed = [] { return SSHManager::instance().shellAllowed(); };
    hooks.ssh.disconnectSsh = [] { SSHManager::instance().disconnect(); };
    // An online telescope's times read in its own zone.
    hooks.siteClock.setSiteClockOffset = [](std::optional<double> hours) { SiteClock::setOffsetHours(hours); };
    // The weather fill-in asks for conditions where the observer was last found.
    hooks.observer.loadObserverCache = []() -> QCoro::Task<std::optional<ObserverSite>> {
        const std::optional<ObserverLocation> cached = co_await ObserverLocation::loadCache();
        if (!cached) co_return std::nullopt;
        co_return ObserverSite{cached->latitude(), cached->longitude(), cached->altitude(), 0};
    };
}

// How long the exit waits for an SSH worker still inside a blocking call.
constexpr int kSshWorkerExitWaitMs = 3000;

std::shared_ptr<GotoRoadSwitch> gotoRoads() {
    // Never destroyed: a pane may still be attached when the process ends.
    static auto* roads = new std::shared_ptr<GotoRoadSwitch>(std::make_shared<GotoRoadSwitch>());
    return *roads;
}

std::shared_ptr<SkyBrowserServices> skyBrowserServices() { return appSkyBrowserServices(gotoRoads()); }

void shutdown() {
    SSHManager::shutdown();
    VantrelClient::shutdown();
    KorvoDiscovery::shutdown();
    // A worker still inside a blocking SSH call ends within its own time limit; the exit waits a
    // little for it rather than tear its libraries down under it.
    if (!SshSession::waitForWorkerThreads(kSshWorkerExitWaitMs))
        addDebugMessage(QStringLiteral("SSH worker still busy at exit"));
}

} // namespace AppServices
