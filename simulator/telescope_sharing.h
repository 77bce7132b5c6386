#pragma once

#include "support/fake_vantrel_access_server.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class FakeAccountServer;
class Timer;

// The control server's side of sharing one telescope: who is connected and as whom, one master
// at a time, lending and taking back, an administrator's takeover, taking free control and
// releasing it, the requests for control, the users list pushed to everyone on every change, and
// the rights every other command needs. A signed-in account is one whose pass the account server
// issued, still valid, whose device key signed the server's challenge; nothing else gets control.
class TelescopeSharing : public QObject {
    Q_OBJECT
public:
    using Peer = FakeVantrelAccessServer::Peer;

    struct Settings {
        int ticketSeconds = 15;  // a granted control ticket not shown on the main port by then lapses
        int offerSeconds = 30;   // control kept for the one user told it is free
        int requestSeconds = 60; // a request for control nobody answers is turned down then
        int graceSeconds = 30;   // a master whose link dropped keeps its seat this long
    };

    // A connection as the server knows it once it was let in.
    struct Session {
        Peer peer;
        QString name;           // the account's name, or guest_<n>
        bool account = false;   // signed in with an account
        bool guest = false;     // came in the guest form
        bool admin = false;
        bool inControl = false; // the master's connection on the main port
    };

    TelescopeSharing(FakeVantrelAccessServer& server, FakeAccountServer& accounts, Settings settings,
                     QObject* parent = nullptr);
    ~TelescopeSharing() override;

    // The user in control (or about to take it up on the main port, or whose seat waits for its
    // dropped link to come back), empty when nobody is.
    QString controllerName() const;
    QString lenderName() const;
    QString borrowerName() const;
    std::optional<Peer> controllerConnection() const;
    // The controller's link dropped and its seat is held for its return.
    bool controlHeld() const { return _control && _control->held; }
    std::optional<Session> session(const Peer& peer) const;
    QList<Session> sessions() const { return _sessions; }
    // Names of the viewers whose request for control waits for the controller's answer.
    QStringList pendingRequests() const;
    // The GET_USERS payload now.
    QByteArray usersReply() const;

    // Whether the connection may send this command: status requests and the sharing commands for
    // every connection let in, everything else for the controller's alone.
    bool admits(const Peer& peer, int code, const QByteArray& payload) const;
    // To every connection let in.
    void sendToSessions(int code, const QByteArray& payload);
    // One line for the console.
    QString describe() const;

private:
    struct Control {
        QString name;
        bool admin = false;
        QString deviceId;
        bool borrowed = false;
        QByteArray ticket;        // until the handshake
        std::optional<Peer> peer; // after it
        bool held = false;        // its link dropped: the seat waits for the same window
    };
    struct Lend {
        QString lender;
        QString borrower;
    };
    struct Ask {
        QString name;
        Peer peer;
        qint64 deadlineMs = 0;
    };

    FakeVantrelAccessServer::Decision decide(const FakeVantrelAccessServer::AccessRequest& request);
    FakeVantrelAccessServer::Decision grant(const Session& who, const QString& deviceId);
    void viewerDecision(FakeVantrelAccessServer::Decision& decision) const;
    void revoke(quint8 reason);
    std::optional<quint8> handshake(const Peer& peer, const QByteArray& ticket);
    void closed(const Peer& peer);
    void endControl();
    void offer(const QString& name);
    void dropAsks();
    void expireAsks();
    QByteArray lend(const QByteArray& payload);
    std::optional<QByteArray> release();
    std::optional<QByteArray> controlRequest(const QByteArray& payload);
    void pushUsers();
    void pushUsersLater(std::optional<Peer> newcomer = std::nullopt);
    QString nextGuestName();
    Session* find(const Peer& peer);

    FakeVantrelAccessServer& _server;
    FakeAccountServer& _accounts;
    Settings _settings;
    QList<Session> _sessions; // in the order they were let in
    std::optional<Control> _control;
    std::optional<Lend> _lend;
    std::optional<QString> _offeredTo;
    std::optional<QString> _returnTo; // the master an administrator took control from
    QList<Ask> _asks;
    Timer* _ticketTimer = nullptr;
    Timer* _offerTimer = nullptr;
    Timer* _askTimer = nullptr;
    Timer* _graceTimer = nullptr;
    int _guests = 0;
    QByteArray _lastUsers;
    QList<Peer> _newcomers;
    bool _pushPending = false;
};
