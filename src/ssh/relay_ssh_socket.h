#pragma once

#include <QObject>

#include <memory>

class QLocalSocket;
class QSslSocket;

// Gives libssh, which wants a socket descriptor of its own, a way through the relay tunnel: one
// end of a socket pair goes to libssh; the event loop pumps the other end to and from the
// tunnel's TLS socket, both ways, until either side ends, which ends the other.
class RelaySSHSocket : public QObject {
    Q_OBJECT
public:
    explicit RelaySSHSocket(std::unique_ptr<QSslSocket> tunnel, QObject* parent = nullptr);
    ~RelaySSHSocket() override;

    // False when the socket pair could not be made.
    bool isValid() const { return _local != nullptr; }

    // The descriptor for libssh, given up once: its new owner closes it. -1 when already taken.
    int takeSshEnd();

    void close();

private:
    void fromTunnel();
    void fromLocal();

    std::unique_ptr<QSslSocket> _tunnel;
    QLocalSocket* _local = nullptr;
    int _sshEnd = -1;
};
