#pragma once

#include "device/vantrel_state.h"
#include "platform/debug_log.h"
#include "device/vantrel_client.h"
#include "device/vantrel_frame.h"
#include "support/in_process_channel.h"
#include "support/manual_clock.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

// A device client over an in-process channel, connected with its role decided, on a manual clock.
class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        client = std::make_unique<VantrelClient>(&state);
        channel = std::make_shared<InProcessChannel>();
        client->book().channel = channel;
        client->book().isConnected = true;
    }

    void TearDown() override { client.reset(); }

    static QByteArray frame(int code, const QByteArray& payload = {}) {
        return VantrelFrame::createHeader(code, quint32(payload.size())) + payload;
    }
    static QByteArray header(int code, quint32 length) { return VantrelFrame::createHeader(code, length); }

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

    static QStringList log() { return *debugMessages().value(); }
    static bool logged(const QString& line) { return log().contains(line); }
    static int countLogged(const QString& line) { return int(log().count(line)); }
    static bool loggedStartingWith(const QString& prefix) {
        for (const QString& line : log()) {
            if (line.startsWith(prefix)) return true;
        }
        return false;
    }

    static int code(VantrelCommands command) { return vantrelCode(command); }

    ManualClock clock;
    VantrelState state;
    std::unique_ptr<VantrelClient> client;
    std::shared_ptr<InProcessChannel> channel;
};
