#include "platform/host_reachability.h"

#include "platform/async.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxyFactory>
#include <QUdpSocket>

namespace {

// The proxies the network access manager would use, which may reach what this machine cannot.
bool reachedThroughProxy(const QUrl& url) {
    for (const QNetworkProxy& proxy : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)))
        if (proxy.type() != QNetworkProxy::NoProxy) return true;
    return false;
}

quint16 portOf(const QUrl& url) {
    return quint16(url.port(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443));
}

} // namespace

namespace HostReachability {

bool hasRoute(const QHostAddress& address, quint16 port) {
    // Connecting a UDP socket only picks the route (the kernel answers at once, "Network
    // unreachable" when it has none); nothing is sent. A socket that is still connecting counts as
    // routed: the request will find out.
    QUdpSocket probe;
    probe.connectToHost(address, port);
    const bool routed = probe.state() != QAbstractSocket::UnconnectedState;
    probe.abort();
    return routed;
}

std::optional<Unreachable> verdict(const QUrl& url, const QHostInfo& lookup,
                                   const std::function<bool(const QHostAddress&)>& routed) {
    const QString host = url.host();
    if (lookup.error() == QHostInfo::HostNotFound)
        return Unreachable{false, QStringLiteral("Host %1 not found").arg(host)};
    if (lookup.error() != QHostInfo::NoError)
        return Unreachable{false,
                           QStringLiteral("Host %1 could not be looked up (%2)").arg(host, lookup.errorString())};
    if (lookup.addresses().isEmpty()) return Unreachable{false, QStringLiteral("Host %1 not found").arg(host)};
    for (const QHostAddress& address : lookup.addresses())
        if (routed(address)) return std::nullopt;
    return Unreachable{false, QStringLiteral("No route to host %1 (network unreachable)").arg(host)};
}

QCoro::Task<std::optional<Unreachable>> check(QUrl url, int timeoutMs) {
    if (reachedThroughProxy(url)) co_return std::nullopt;
    const quint16 port = portOf(url);
    const auto routed = [port](const QHostAddress& address) { return hasRoute(address, port); };
    const QString host = url.host();
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        QHostInfo given;
        given.setAddresses({literal});
        co_return verdict(url, given, routed);
    }
    Completion<QHostInfo> resolved;
    QObject context; // the answer is dropped with this wait
    const int lookup =
        QHostInfo::lookupHost(host, &context, [resolved](const QHostInfo& info) mutable { resolved.complete(info); });
    const std::optional<QHostInfo> info = co_await resolved.wait(timeoutMs);
    if (!info) {
        QHostInfo::abortHostLookup(lookup);
        co_return Unreachable{true, QStringLiteral("no answer in time")};
    }
    co_return verdict(url, *info, routed);
}

} // namespace HostReachability
