#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QHostAddress;
class QHostInfo;

// Whether a request can reach a URL's host at all, found out before anything is loaded for it
// (for https, Qt's TLS backend and OpenSSL, over 4 MB): the host's name is looked up (an address is
// taken as it stands), and one of its addresses must have a route from this machine, which a UDP
// socket connected to it tells without sending anything. Any failed lookup counts, a name that
// does not exist as much as a machine with no resolver at all. A proxy the network access manager
// would use may reach what this machine cannot: with one, the request goes ahead unchecked.
namespace HostReachability {

struct Unreachable {
    bool timedOut = false; // the lookup did not answer in time
    QString reason;        // for logs: "Host … not found", …
};

// None when a request to the URL's host can be made.
QCoro::Task<std::optional<Unreachable>> check(QUrl url, int timeoutMs);

// The verdict on a finished lookup of the URL's host, routed telling whether an address has a
// route from this machine.
std::optional<Unreachable> verdict(const QUrl& url, const QHostInfo& lookup,
                                   const std::function<bool(const QHostAddress&)>& routed);

// Whether the system has a route to the address.
bool hasRoute(const QHostAddress& address, quint16 port);

} // namespace HostReachability
