#include "shell/korvo_discovery.h"

#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "platform/timer.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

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
    auto& instance = slot();
    if (!instance) instance.reset(new KorvoDiscovery(nextPort()));
    return *instance;
}

void KorvoDiscovery::resetForTests(quint16 port) {
    slot().reset();
    nextPort() = port;
}

QCoro::Task<> KorvoDiscovery::start() {
    if (_socket) co_return;
    callMulticastLock(QStringLiteral("acquire"));
    auto* socket = new QUdpSocket(this);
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
    while (_socket && _socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = _socket->receiveDatagram();
        if (!datagram.isValid()) break;
        _handleDatagram(datagram.data(), datagram.senderAddress());
    }
}

std::optional<KorvoDiscovery::Announcement> KorvoDiscovery::parseAnnouncement(const QByteArray& payload) {
    const QStringList fields = QString::fromUtf8(payload).trimmed().split(QLatin1Char('|'));
    if (fields.size() < 4 || fields[0] != QLatin1String("KORVO")) return std::nullopt;
    bool isNumber = false;
    const int port = fields[3].toInt(&isNumber);
    if (!isNumber || fields[2].isEmpty()) return std::nullopt;
    return Announcement{fields[2], port};
}

void KorvoDiscovery::_handleDatagram(const QByteArray& payload, const QHostAddress& sender) {
    const std::optional<Announcement> announcement = parseAnnouncement(payload);
    if (!announcement) return;

    // A v4-mapped sender still reads as the dotted form.
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    const QString address = isV4 ? QHostAddress(v4).toString() : sender.toString();
    DiscoveredKorvo device{announcement->name, address, announcement->port, Clock::instance().nowUtcMicros()};

    auto it = std::find_if(_table.begin(), _table.end(), [&](const auto& row) { return row.first == address; });
    bool repeated = false;
    if (it == _table.end()) {
        _table.emplace_back(address, device);
    } else {
        repeated = it->second.name == device.name && it->second.port == device.port;
        it->second = device;
    }
    if (repeated) return;
    addDebugMessage(QStringLiteral("Korvo is here: ") + device.name + QStringLiteral(" at ") + address);
    Q_EMIT devicesChanged(current());
}

void KorvoDiscovery::_pruneStale() {
    const qint64 now = Clock::instance().nowUtcMicros();
    const size_t before = _table.size();
    std::erase_if(_table, [&](const auto& row) { return now - row.second.lastSeenUtcMicros > kStaleMicros; });
    if (_table.size() != before) Q_EMIT devicesChanged(current());
}
