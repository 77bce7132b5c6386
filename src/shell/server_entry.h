#pragma once

#include <QString>

#include <memory>
#include <optional>

// How an entry is reached; every entry the screen lists is an online telescope.
enum class ServerType { vps };

enum class ServerIcon { cloud };

enum class ServerMascot { crescentMoon, noodles, cube, recycling, rocket, blurredLens };

// One telescope the connection screen offers. Entries are compared by identity and changed in
// place by the online-list merge, so every holder of the pointer sees the change.
struct ServerEntry {
    QString name;
    ServerType type = ServerType::vps;
    // Empty while no online telescope is bound; "relay:" and the setup id once one is.
    QString address;
    bool online = false;
    std::optional<bool> suspended;  // absent until first bound
    std::optional<QString> relay;   // the bound setup id
    bool relayAdded = false;        // true only on entries the merge appended
    ServerIcon icon = ServerIcon::cloud;
    std::optional<QString> motto;   // placeholders only
    std::optional<ServerMascot> mascot;
    std::optional<double> siteLat;  // degrees, as the account server reports them
    std::optional<double> siteLon;
};

using ServerEntryPtr = std::shared_ptr<ServerEntry>;
