#pragma once

#include "support/fake_guider.h"
#include "support/forwarding_channel.h"
#include "support/role_link_fixture.h"

#include "platform/async.h"
#include "platform/io_byte_channel.h"

#include <set>
#include <variant>

// The device client against the fake server with the guider scripted. A master reaches the
// main port through the redirect; every channel the client opens can be told to fail the writes
// of chosen commands while the connection stays up.
class GuiderFixture : public RoleLinkFixture {
protected:
    using Server = FakeVantrelAccessServer;

    // While held, every write waits: the link stalls with the connection up.
    struct WriteHold {
        bool on = false;
        QList<Completion<std::monostate>> gates;
        void release() {
            on = false;
            for (Completion<std::monostate> gate : std::exchange(gates, {})) gate.complete(std::monostate{});
        }
    };

    // Passes everything through to a real socket, except the frames of failing commands: their
    // bytes never go out and their flush throws.
    class FailingChannel : public ForwardingChannel {
    public:
        FailingChannel(ByteChannelPtr inner, std::shared_ptr<std::set<int>> failing, std::shared_ptr<WriteHold> hold)
            : ForwardingChannel(std::move(inner)), _failing(std::move(failing)), _hold(std::move(hold)) {}
        void add(const QByteArray& bytes) override {
            if (bytes.size() >= 8 && _failing->count(quint8(bytes[3]))) {
                _failNext = true;
                return;
            }
            _inner->add(bytes);
        }
        QCoro::Task<void> flush() override {
            if (_hold->on) {
                Completion<std::monostate> gate;
                _hold->gates.append(gate);
                co_await gate.wait(-1);
            }
            if (std::exchange(_failNext, false)) throw ByteChannelError(QStringLiteral("write refused"));
            co_await _inner->flush();
        }

    private:
        std::shared_ptr<std::set<int>> _failing;
        std::shared_ptr<WriteHold> _hold;
        bool _failNext = false;
    };

    void SetUp() override {
        RoleLinkFixture::SetUp();
        VantrelConnection::setChannelOpenerForTests(
            [failing = failing, hold = hold](QString host, quint16 port, int) -> QCoro::Task<ByteChannelPtr> {
                const std::chrono::seconds openTimeout(5);
                ByteChannelPtr channel = co_await IoByteChannel::connectTo(host, port, openTimeout);
                co_return std::make_shared<FailingChannel>(std::move(channel), failing, hold);
            });
    }

    void becomeMaster() {
        if (!KorvoAccount::instance().isSignedIn()) signUp("ann");
        client->connection().setLoginCredentials(QStringLiteral("ann"));
        const QByteArray ticket(32, '\x7a');
        vantrel.acceptedTicket = ticket;
        vantrel.decide = [ticket](const Server::AccessRequest&) {
            Server::Decision decision;
            decision.port = Server::kMain;
            decision.role = 1;
            decision.result = 0;
            decision.ticket = ticket;
            decision.userName = "ann";
            return decision;
        };
        ASSERT_TRUE(finish(client->connection().connect()));
        ASSERT_TRUE(finish(client->connection().waitForRoleDecision()));
        ASSERT_TRUE(
            drive([&] { return client->connection().isMasterClient() && vantrel.codes(Server::kMain).size() >= 6; }));
        // The start-up requests are not what the tests look at.
        runFor(300);
        vantrel.clearRecords();
    }

    void becomeViewer() {
        connectAsViewer();
        runFor(300);
        vantrel.clearRecords();
    }

    quint16 port() const { return client->connection().isMasterClient() ? Server::kMain : Server::kBroadcast; }
    void serverSends(C command, const QByteArray& payload) { vantrel.send(port(), code(command), payload); }
    QList<int> sent() const { return vantrel.codes(port()); }
    QList<QByteArray> sentPayloads(C command) const {
        QList<QByteArray> payloads;
        for (const Server::Frame& frame : vantrel.frames())
            if (frame.port == port() && frame.code == code(command)) payloads << frame.payload;
        return payloads;
    }
    bool waitForSent(C command, int count = 1, qint64 limitMs = 2000) {
        return drive([&] { return sent().count(code(command)) >= count; }, limitMs, 10);
    }

    std::shared_ptr<std::set<int>> failing = std::make_shared<std::set<int>>();
    std::shared_ptr<WriteHold> hold = std::make_shared<WriteHold>();
    FakeGuider guider{vantrel};
};
