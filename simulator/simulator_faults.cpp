/*
 * Turns console words into faults on the simulated server, matching the first word whatever its
 * case. A stall also has an end: the command sets it and starts a timer, owned by this object,
 * that lifts it through the same setStalled call. Words that name no fault give nullopt, which
 * keeps them apart from a refused value, answered with text.
 */
#include "simulator_faults.h"

#include "platform/timer.h"
#include "support/fake_vantrel_access_server.h"

SimulatorFaults::SimulatorFaults(FakeVantrelAccessServer& server, QObject* parent)
    : QObject(parent), _server(server), _stallEnd(new Timer(this)) {
    connect(_stallEnd, &Timer::timeout, this, [this] { _server.setStalled(false); });
}

std::optional<QString> SimulatorFaults::command(const QStringList& words) {
    const QString name = words.value(0).toLower();
    if (name == QLatin1String("drop")) {
        // Counted before the closing calls, since the answer reports how many links there were.
        const int links = _server.openConnections(FakeVantrelAccessServer::kBroadcast) +
                          _server.openConnections(FakeVantrelAccessServer::kMain);
        _server.closeConnections(FakeVantrelAccessServer::kBroadcast);
        _server.closeConnections(FakeVantrelAccessServer::kMain);
        return QStringLiteral("dropped %1 link(s)").arg(links);
    }
    if (name == QLatin1String("stall")) {
        // Starts true so that a bare "stall" passes with the default; toInt clears it for "abc".
        bool ok = true;
        const int seconds = words.size() > 1 ? words[1].toInt(&ok) : kDefaultStallSeconds;
        if (!ok || seconds < 0 || seconds > kLongestStallSeconds)
            return QStringLiteral("stall takes seconds from 0 to %1").arg(kLongestStallSeconds);
        if (seconds == 0) {
            _stallEnd->stop();
            _server.setStalled(false);
            return QStringLiteral("answering again");
        }
        _server.setStalled(true);
        _stallEnd->start(seconds * 1000);
        return QStringLiteral("answering nothing for %1 s").arg(seconds);
    }
    if (name == QLatin1String("cut")) {
        _server.cutNextFrame(kCutKeepBytes);
        return QStringLiteral("the next frame goes out cut short after %1 bytes").arg(kCutKeepBytes);
    }
    return std::nullopt;
}
