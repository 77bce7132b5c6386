#pragma once

#include "accounts/relay_exception.h"
#include "platform/byte_channel.h"

#include <QSslSocket>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The relay tunnel: an HTTP/1.1 upgrade ("fpsnb-abbzt") on a connection to the account server,
// after which the connection carries one TCP port of the telescope's computer both ways.
// QNetworkAccessManager cannot hand a connection back after "101 Switching Protocols", so the
// short exchange is written here over QSslSocket.

// The "authorization" header value at the moment the head is written, or none.
using AuthorizationSupplier = std::function<std::optional<QString>()>;

inline constexpr char kRelayUpgradeToken[] = "fpsnb-abbzt";
inline constexpr quint16 kRelayGuestPort = 5556;

// The message of the most recent tunnel failure; none once a tunnel is made.
std::optional<QString> lastRelayError();
void setLastRelayError(std::optional<QString> message);

// Opens the tunnel at a full relay URL. The socket is the caller's; bytes that arrived after the
// reply head are still unread in it, so they are the first the caller reads. Fails with
// RelayException; never follows a redirect; https only, except http to a loopback host.
QCoro::Task<std::unique_ptr<QSslSocket>> connectRelaySocketWith(QUrl url, AuthorizationSupplier authorization,
                                                               int timeoutMs);

// Opens the tunnel to a port of an online setup through the account store's server, signed by
// the current account (port 5556 is open to guests).
QCoro::Task<std::unique_ptr<QSslSocket>> connectRelaySocket(QString setupId, int port, int timeoutMs);

// The same tunnel as the device link's byte channel; bytes that came with the reply head are the
// first the listener receives.
QCoro::Task<ByteChannelPtr> connectRelayChannel(QString setupId, int port, int timeoutMs);

// The refusal a non-101 reply stands for, from its status and JSON body (see relay_tunnel.cpp).
RelayException relayErrorFrom(int status, const QByteArray& body, bool bodyComplete);
