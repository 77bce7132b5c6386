#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class FakeAccountServer;
struct SimulatorOptions;

// The account server's side of the simulator: its three accounts (the observer, a second
// ordinary account and an administrator) and the small bodies it serves to signed-in users, a
// few fixed records of asteroids and comets with tracks that stand still on the sky.
class SimulatorAccounts {
public:
    static void install(FakeAccountServer& accounts, const SimulatorOptions& options);

    // What the small-body endpoints answer; now is the account server's Unix time.
    static QJsonObject asteroidList();
    static QJsonObject cometList();
    // The "object" of the first record whose name, id or designation holds the query, or an
    // empty answer.
    static QJsonObject search(const QString& query);
    // Two days of samples, six minutes apart, from six hours before now; none for an unknown id.
    static std::optional<QJsonObject> ephemeris(const QString& id, qint64 now);
};
