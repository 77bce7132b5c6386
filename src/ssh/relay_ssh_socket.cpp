/*
 * Builds the socket pair in the constructor, then copies bytes whenever a socket reports
 * readyRead. A null _local means that set-up failed or close has run, and it stops both pumps. The
 * descriptor for libssh stays owned here until takeSshEnd, so the destructor closes it only if it
 * was never taken.
 */
#include "ssh/relay_ssh_socket.h"

#include <QLocalSocket>
#include <QSslSocket>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

RelaySSHSocket::RelaySSHSocket(std::unique_ptr<QSslSocket> tunnel, QObject* parent)
    : QObject(parent), _tunnel(std::move(tunnel)) {
    int ends[2];
    if (!_tunnel || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    _sshEnd = ends[0];
    _local = new QLocalSocket(this);
    // On failure ends[1] is closed here, while ends[0] is left to the destructor.
    if (!_local->setSocketDescriptor(ends[1])) {
        ::close(ends[1]);
        delete _local;
        _local = nullptr;
        return;
    }
    connect(_tunnel.get(), &QIODevice::readyRead, this, &RelaySSHSocket::fromTunnel);
    connect(_local, &QIODevice::readyRead, this, &RelaySSHSocket::fromLocal);
    connect(_tunnel.get(), &QAbstractSocket::disconnected, this, &RelaySSHSocket::close);
    connect(_tunnel.get(), &QAbstractSocket::errorOccurred, this, &RelaySSHSocket::close);
    connect(_local, &QLocalSocket::disconnected, this, &RelaySSHSocket::close);
    // Bytes that came with the tunnel's reply head are the stream's first.
    fromTunnel();
}

RelaySSHSocket::~RelaySSHSocket() {
    if (_sshEnd >= 0) ::close(_sshEnd);
}

int RelaySSHSocket::takeSshEnd() { return std::exchange(_sshEnd, -1); }

void RelaySSHSocket::fromTunnel() {
    if (_local && _tunnel->bytesAvailable() > 0) _local->write(_tunnel->readAll());
}

void RelaySSHSocket::fromLocal() {
    if (_local && _local->bytesAvailable() > 0) _tunnel->write(_local->readAll());
}

void RelaySSHSocket::close() {
    if (!_local) return;
    // Cleared first, so that a disconnected signal raised by abort below finds null and returns at
    // once.
    QLocalSocket* local = std::exchange(_local, nullptr);
    disconnect(_tunnel.get(), nullptr, this, nullptr);
    // What libssh wrote last (a disconnect message) still goes out before the tunnel ends.
    if (local->bytesAvailable() > 0) _tunnel->write(local->readAll());
    _tunnel->disconnectFromHost();
    local->abort();
    // Deferred because close may be running inside a signal of this very socket.
    local->deleteLater();
}
