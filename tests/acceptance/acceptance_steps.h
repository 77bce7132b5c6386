#pragma once

#include "window_user.h"

#include <functional>

class Preferences;
struct SimulatorOptions;

// Steps of the acceptance tests that any window takes the same way, whether it lives in the
// test's process or in one of its own.
namespace acceptance_steps {

// The preferences a fresh application window starts with on the simulator: its account server
// and site, the outside services on loopback where nothing answers, and the observer's camera
// settings from earlier nights (a quarter-second live view at gain 120).
void prepareWindowPreferences(Preferences& preferences, const QString& accountUrl, const SimulatorOptions& options);

using Picture = std::function<void(const QString& name)>;

// From the connection screen, which opens on the simulator's telescope and connects to it as a
// guest, to the account's login: the user chooser's "Add New User" opens the account page, its
// sign-in form takes the name and password, and back on the connection screen the button logs in
// as the account. Pictures "connection_screen" and "sign_in".
void signInOnTheConnectionScreen(WindowUser& user, const QString& setupName, const QString& username,
                                 const QString& password, const Picture& picture);

// From the calendar to the workspace, until the pane's sky positions are in (the chart square gives
// the mount's Alt/Az: a GoTo pressed before the pane knows the sidereal time goes out as a plain
// position request).
void continueToTheWorkspace(WindowUser& user);

// The sky browser's manual position, typed in and opened: its GoTo is then shown.
void showPositionInSkyBrowser(WindowUser& user, double raHours, double decDeg);

} // namespace acceptance_steps
