#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <list>

class QUdpSocket;
class Timer;

// One device heard on the local network.
struct DiscoveredKorvo {
    QString name;
    QString address; // the sender's IPv4 address, dotted
    int port = 0;    // as announced; not range-checked
    qint64 lastSeenUtcMicros = 0;
};

// Listens for the UDP announcements Korvo devices send and keeps a short-lived table of the
// devices heard. Its findings only reach the debug log: nothing connects from this table.
class KorvoDiscovery : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 5557;
    static constexpr int kPruneIntervalMs = 2000;
    static constexpr qint64 kStaleMicros = 10'000'000;
    static constexpr char kMulticastLockChannel[] = "com.example.korvo/multicast_lock";
    // Anyone on the network can send announcements: the table keeps this many senders, dropping
    // the one heard longest ago, and a logged name is cut to this many characters.
    static constexpr qsizetype kMaxDevices = 256;
    static constexpr qsizetype kMaxLoggedNameLength = 64;

    static KorvoDiscovery& instance();
    // Tests: the next instance() is a fresh, unstarted listener that binds to port (0: any free port).
    static void resetForTests(quint16 port);
    // At exit: closes the socket and drops the listener.
    static void shutdown();

    // Completes when the listener runs or has failed to start; never fails. Does nothing once listening.
    QCoro::Task<> start();
    bool isListening() const { return _socket != nullptr; }
    // The bound port while listening.
    quint16 localPort() const;

    QList<DiscoveredKorvo> current() const;

    struct Announcement {
        QString name;
        int port = 0;
    };
    // One datagram: "KORVO", an ignored field, the device name and its port, separated by "|"
    // (further fields ignored); none for anything else.
    static std::optional<Announcement> parseAnnouncement(const QByteArray& payload);
    // A name as one log line may show it: control characters replaced, cut to kMaxLoggedNameLength.
    static QString loggableName(const QString& name);

Q_SIGNALS:
    // The change stream: the full table after a new device, a changed name or port, or a prune.
    void devicesChanged(const QList<DiscoveredKorvo>& devices);

private:
    explicit KorvoDiscovery(quint16 port);
    void _readPending();
    void _handleDatagram(const QByteArray& payload, const QHostAddress& sender);
    void _pruneStale();
    void _dropLeastRecentlySeen();

    quint16 _port;
    QUdpSocket* _socket = nullptr;
    Timer* _pruneTimer = nullptr;
    // Insertion-ordered by address; replacing an address keeps its place. _rows finds a sender's row.
    using Table = std::list<std::pair<QString, DiscoveredKorvo>>;
    Table _table;
    QHash<QString, Table::iterator> _rows;
};
