#pragma once

#include <memory>

class GotoRoadSwitch;
class SkyBrowserServices;
class VantrelClient;

// The one place that builds the application's process-wide services and joins their seams: the
// application starts through it, and the assembly test builds the services exactly the same way.
// A service whose owner is added later fills its seams here too.
namespace AppServices {

// At start, before any window shows: follows the application state, tidies up after an earlier
// update, installs the catalogue sources, starts the saved-accounts load (not awaited) and tears
// the services down when the application is about to quit.
void start();

// A new process-wide device client over a new device state, with every hook whose owner exists
// filled. The device state lives for the process, since the client outlives every screen.
VantrelClient& initializeDeviceClient();

// Fills the hooks of client whose owners exist: the SSH maintenance connection, the site clock and
// the observer's cached place.
void wireDeviceClient(VantrelClient& client);

// The one road every sky browser's GoTos take into the camera pane: the pane shown attaches its own
// road to it, and while none is, a GoTo is refused as with no pane open.
std::shared_ptr<GotoRoadSwitch> gotoRoads();

// The sky browser's services over the application's own, its GoTos joined to the camera pane's road.
std::shared_ptr<SkyBrowserServices> skyBrowserServices();

// Stops and drops the process-wide services that hold sockets, timers or threads, while the
// application object still exists.
void shutdown();

} // namespace AppServices
