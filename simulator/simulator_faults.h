#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class FakeVantrelAccessServer;
class Timer;

// The failures the simulated telescope shows on purpose, from its console: "drop" ends every
// client's link, "stall <seconds>" answers nothing for that long while the sockets stay open, and
// "cut" sends the next frame cut short (its header announces more than follows).
class SimulatorFaults : public QObject {
    Q_OBJECT
public:
    // A cut frame keeps this many payload bytes.
    static constexpr qsizetype kCutKeepBytes = 16;
    static constexpr int kDefaultStallSeconds = 30;
    static constexpr int kLongestStallSeconds = 3600;

    explicit SimulatorFaults(FakeVantrelAccessServer& server, QObject* parent = nullptr);

    // The answer to a fault command; none when the words are not one.
    std::optional<QString> command(const QStringList& words);
    static QString help() { return QStringLiteral("drop, stall [seconds], cut"); }

private:
    FakeVantrelAccessServer& _server;
    Timer* _stallEnd;
};
