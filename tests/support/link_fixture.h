#pragma once

#include "platform/debug_log.h"
#include "device/vantrel_frame.h"
#include "device/vantrel_link.h"
#include "support/in_process_channel.h"
#include "support/manual_clock.h"
#include "support/steady_link_status.h"

#include <QObject>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

// The device client's frame layer over an in-process channel, connected with its role decided, on
// a manual clock: what is written is what the channel's peer sees, and what the peer sends goes
// in through receive().
class LinkFixture : public ::testing::Test {
protected:
    using C = VantrelCommands;

    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        freshLink();
    }

    void TearDown() override {
        link.reset();
        lifetime.reset();
    }

    // A new link over a new channel; waits of the old one end with its lifetime.
    void freshLink() {
        link.reset();
        lifetime = std::make_unique<QObject>();
        channel = std::make_shared<InProcessChannel>();
        status = std::make_unique<SteadyLinkStatus>(channel);
        link = std::make_unique<VantrelLink>(lifetime.get(), *status);
    }

    static QByteArray frame(C command, const QByteArray& payload = {}) { return frame(code(command), payload); }
    // A frame with any code byte, also one outside the command set.
    static QByteArray frame(int code, const QByteArray& payload = {}) {
        return VantrelFrame::createHeader(code, quint32(payload.size())) + payload;
    }
    static QByteArray header(C command, quint32 length) { return VantrelFrame::createHeader(code(command), length); }

    void receive(const QByteArray& bytes) { link->receiver().onData(bytes); }
    void queue(C command, const QByteArray& payload = {}) { link->queue().queueCommand(command, payload); }

    // The codes of the frames written so far, in order.
    QList<int> writtenCodes() const {
        QList<int> codes;
        const QByteArray& bytes = channel->written;
        qsizetype at = 0;
        while (at + 8 <= bytes.size()) {
            codes << quint8(bytes[at + 3]);
            at += 8 + qFromBigEndian<quint32>(bytes.constData() + at + 4);
        }
        return codes;
    }
    static QList<int> codes(std::initializer_list<C> commands) {
        QList<int> list;
        for (C c : commands) list << code(c);
        return list;
    }

    static QStringList log() { return *debugMessages().value(); }
    static bool logged(const QString& line) { return log().contains(line); }
    static int countLogged(const QString& line) { return int(log().count(line)); }
    static bool loggedStartingWith(const QString& prefix) {
        for (const QString& line : log()) {
            if (line.startsWith(prefix)) return true;
        }
        return false;
    }

    static int code(C command) { return vantrelCode(command); }

    ManualClock clock;
    std::unique_ptr<QObject> lifetime;
    std::shared_ptr<InProcessChannel> channel;
    std::unique_ptr<SteadyLinkStatus> status;
    std::unique_ptr<VantrelLink> link;
};
