#pragma once

#include <QString>

// A real Secret Service (gnome-keyring) on a private D-Bus session bus, started once per process
// (a test program, or the simulator for the application it starts) and pointed to by
// DBUS_SESSION_BUS_ADDRESS, so QtKeychain talks to it and never to the user's own keyring. Use it
// before anything in the process has touched the session bus.
class PrivateSecretService {
public:
    // True when the service runs (starting it on the first call); otherwise why it could not start,
    // for a GTEST_SKIP.
    static bool start(QString* whyNot);

    // The private bus's address; empty until start() has succeeded.
    static QString busAddress();
};
