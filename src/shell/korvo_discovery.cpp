/*
 * Listens on a UDP port and turns each valid announcement into one row per sender address. A
 * readable socket drives _readPending, which passes each datagram to _handleDatagram, while a
 * timer started with the socket ages silent senders out through _pruneStale. Rows live in the list
 * _table, and _rows maps an address to its list iterator, so the two must change together.
 * devicesChanged goes out after both are up to date.
 */
#include "shell/korvo_discovery.h"

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/incoming_number.h"
#include "platform/native_channels.h"
#include "platform/timer.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<KorvoDiscovery>& slot() {
    static std::unique_ptr<KorvoDiscovery> instance;
    return instance;
}

quint16& nextPort() {
    static quint16 port = KorvoDiscovery::kPort;
    return port;
}

// The lock is a platform nicety; a host without it (or failing it) changes nothing here.
void callMulticastLock(const QString& method) {
    try {
        NativeChannels::instance().invokeMethod(QString::fromLatin1(KorvoDiscovery::kMulticastLockChannel), method);
    } catch (...) {
    }
}

} // namespace

KorvoDiscovery::KorvoDiscovery(quint16 port) : _port(port) {}

KorvoDiscovery& KorvoDiscovery::instance() {
    // Built on first use, and again on the first call after shutdown() or resetForTests(), so a
    // reference kept across either of those dangles. Plain new is used because std::make_unique
    // cannot reach the private constructor.
    auto& instance = slot();
    if (!instance) instance.reset(new KorvoDiscovery(nextPort()));
    return *instance;
}

void KorvoDiscovery::shutdown() { slot().reset(); }

void KorvoDiscovery::resetForTests(quint16 port) {
    slot().reset();
    nextPort() = port;
}

QCoro::Task<> KorvoDiscovery::start() {
    // _socket is set only once the bind has succeeded, so after a failed start this guard lets a
    // later call try again.
    if (_socket) co_return;
    callMulticastLock(QStringLiteral("acquire"));
    auto* socket = new QUdpSocket(this);
    // Sharing the address lets another socket on the same host bind the port too.
    if (!socket->bind(QHostAddress::AnyIPv4, _port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        addDebugMessage(QStringLiteral("Korvo discovery could not start: ") + socket->errorString());
        delete socket;
        callMulticastLock(QStringLiteral("release"));
        co_return;
    }
    socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    _socket = socket;
    connect(_socket, &QUdpSocket::readyRead, this, &KorvoDiscovery::_readPending);
    _pruneTimer = new Timer(this);
    connect(_pruneTimer, &Timer::timeout, this, &KorvoDiscovery::_pruneStale);
    _pruneTimer->startPeriodic(kPruneIntervalMs);
    addDebugMessage(QStringLiteral("Korvo discovery listening on UDP %1").arg(_port));
}

quint16 KorvoDiscovery::localPort() const { return _socket ? _socket->localPort() : 0; }

QList<DiscoveredKorvo> KorvoDiscovery::current() const {
    QList<DiscoveredKorvo> devices;
    devices.reserve(qsizetype(_table.size()));
    for (const auto& [address, device] : _table) devices.append(device);
    return devices;
}

void KorvoDiscovery::_readPending() {
    // Several datagrams can wait behind one readyRead, so the queue is drained here rather than
    // read once.
    while (_socket && _socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        if (!datagram.isValid()) break;
        _handleDatagram(datagram.data(), datagram.senderAddress());
    }
}

std::optional<KorvoDiscovery::Announcement> KorvoDiscovery::parseAnnouncement(const QByteArray& payload) {
    // "KORVO|x|Dome|9000" gives the name "Dome" and port 9000, while "KORVO|x||9000" is refused
    // for its empty name. Trimming touches only the ends of the payload, so spaces next to an
    // inner "|" stay part of the name.
    const QStringList fields = QString::fromUtf8(payload).trimmed().split(QLatin1Char('|'));
    if (fields.size() < 4 || fields[0] != QLatin1String("KORVO")) return std::nullopt;
    bool isNumber = false;
    const int port = fields[3].toInt(&isNumber);
    if (!isNumber || fields[2].isEmpty()) return std::nullopt;
    if (!acceptIncomingNumber(u"Korvo discovery", u"port", port, {1, 65535})) return std::nullopt;
    return Announcement{fields[2], port};
}

void KorvoDiscovery::_handleDatagram(const QByteArray& payload, const QHostAddress& sender) {
    const std::optional<Announcement> announcement = parseAnnouncement(payload);
    if (!announcement) return;

    // A v4-mapped sender still reads as the dotted form.
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    // This text is the key of both _table and _rows, so a sender must come out the same whichever
    // form the socket reports.
    const QString address = isV4 ? QHostAddress(v4).toString() : sender.toString();
    DiscoveredKorvo device{announcement->name, address, announcement->port, Clock::instance().nowUtcMicros()};

    bool repeated = false;
    if (const auto row = _rows.constFind(address); row != _rows.cend()) {
        DiscoveredKorvo& known = (*row)->second;
        // Compared before the row is overwritten. A repeat still stores its new lastSeenUtcMicros,
        // which keeps the device from being pruned, but causes no log line or signal.
        repeated = known.name == device.name && known.port == device.port;
        known = device;
    } else {
        // Room is made before the insertion, so the table never holds more than kMaxDevices rows.
        if (qsizetype(_table.size()) >= kMaxDevices) _dropLeastRecentlySeen();
        // Iterators of a std::list stay valid while other rows come and go, which is what allows
        // _rows to store them.
        _rows.insert(address, _table.emplace(_table.end(), address, device));
    }
    if (repeated) return;
    addDebugMessage(QStringLiteral("Korvo is here: ") + loggableName(device.name) + QStringLiteral(" at ") + address);
    Q_EMIT devicesChanged(current());
}

QString KorvoDiscovery::loggableName(const QString& name) {
    QString shown = name.left(kMaxLoggedNameLength);
    // The cut counts UTF-16 units and can split a surrogate pair: with a pair at units 64 and 65,
    // the lone first half is dropped and 63 units remain.
    if (!shown.isEmpty() && shown.back().isHighSurrogate()) shown.chop(1);
    for (QChar& c : shown) {
        // The line and paragraph separators break a line in many viewers, as a newline does.
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = QChar(u'?');
    }
    // Tests the original name, not the shortened one: 70 plain letters become 64 and "...", while
    // exactly 64 are shown unmarked.
    if (name.size() > kMaxLoggedNameLength) shown += QStringLiteral("...");
    return shown;
}

// Needs a table with at least one row, as the end iterator must not be dereferenced; its caller
// asks only when the table is full. Among equal times the row inserted first goes.
void KorvoDiscovery::_dropLeastRecentlySeen() {
    const auto oldest = std::min_element(_table.begin(), _table.end(), [](const auto& a, const auto& b) {
        return a.second.lastSeenUtcMicros < b.second.lastSeenUtcMicros;
    });
    // The key is read from the list node, so the index entry has to go before the node is erased.
    _rows.remove(oldest->first);
    _table.erase(oldest);
}

void KorvoDiscovery::_pruneStale() {
    const qint64 now = Clock::instance().nowUtcMicros();
    const size_t before = _table.size();
    std::erase_if(_table, [&](const auto& row) {
        // A row exactly 10 s old stays. With a check every 2 s, a device that falls silent leaves
        // roughly 10 to 12 s after its last announcement.
        const bool stale = now - row.second.lastSeenUtcMicros > kStaleMicros;
        // Removed while the row still exists; otherwise _rows would keep an iterator to an erased
        // node, and the sender's next announcement would write through it.
        if (stale) _rows.remove(row.first);
        return stale;
    });
    if (_table.size() != before) Q_EMIT devicesChanged(current());
}
