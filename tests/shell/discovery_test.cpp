/*
 * Drives the UDP listener for Korvo announcements over real loopback sockets, with time on a
 * manual clock. The fixture starts the shared instance on a free port, and tests send datagrams of
 * the form KORVO|field|name|port from chosen 127.x addresses, then look at the device list, the
 * change signal and the debug log. Rows are kept by sender address, so a test picks its address to
 * decide whether a row is added or replaced. The last test stands outside the fixture because it
 * needs the port taken before the first start.
 */
#include "platform/debug_log.h"
#include "platform/native_channels.h"
#include "shell/korvo_discovery.h"
#include "support/log_lines.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

class DiscoveryTest : public ::testing::Test {
protected:
    // The order matters: the clock is in place before start() so that the listener's ticks follow
    // it, and the log is emptied before start() so that the listening line can be counted. Port 0
    // lets the system choose a free port, which is why senders ask for localPort().
    void SetUp() override {
        clock.install();
        resetDebugLogForTests();
        NativeChannels::resetForTests();
        KorvoDiscovery::resetForTests(0);
        runTask(discovery().start());
        ASSERT_TRUE(discovery().isListening());
        // Created after start(), so the counts in the tests begin at zero with the first
        // announcement.
        spy = std::make_unique<QSignalSpy>(&discovery(), &KorvoDiscovery::devicesChanged);
    }
    void TearDown() override {
        // The spy watches the shared instance, so it goes before that instance is reset.
        spy.reset();
        KorvoDiscovery::resetForTests(KorvoDiscovery::kPort);
        NativeChannels::resetForTests();
        resetDebugLogForTests();
    }

    static KorvoDiscovery& discovery() { return KorvoDiscovery::instance(); }

    // Sends from the given loopback address, then lets the listener read everything sent so far.
    void announce(const QByteArray& payload, const QString& from = QStringLiteral("127.0.0.1")) {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(from), 0));
        ASSERT_EQ(sender.writeDatagram(payload, QHostAddress::LocalHost, discovery().localPort()), payload.size());
        const QByteArray marker = "KORVO|marker|m" + QByteArray::number(++markers) + "|1";
        sender.writeDatagram(marker, QHostAddress::LocalHost, discovery().localPort());
        // The marker arrives after the payload; it takes the sender's row, so look for its line.
        ASSERT_TRUE(waitUntil([&] {
            // The space after the number keeps m1 from matching the line of m10.
            return !loggedLines(QStringLiteral("Korvo is here: m%1 ").arg(markers)).isEmpty();
        }));
    }

    ManualClock clock;
    std::unique_ptr<QSignalSpy> spy;
    int markers = 0;
};

TEST_F(DiscoveryTest, FirstAnnouncementIsLoggedAndPublishedRepeatsOnlyRefresh) {
    EXPECT_EQ(loggedLines("Korvo discovery listening on UDP").size(), 1);
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    // One socket is kept for the whole test and no marker is sent, because a marker would replace
    // this sender's row and add its own signal and log line.
    const auto send = [&](const QByteArray& payload) {
        sender.writeDatagram(payload, QHostAddress::LocalHost, discovery().localPort());
    };
    // The trailing newline must not spoil the port: 5556 is still read.
    send("KORVO|x|Dome|5556\n");
    ASSERT_TRUE(waitUntil([&] { return spy->count() == 1; }));
    EXPECT_EQ(loggedLines("Korvo is here: "), QStringList{"Korvo is here: Dome at 127.0.0.2"});
    ASSERT_EQ(discovery().current().size(), 1);
    EXPECT_EQ(discovery().current()[0].port, 5556);
    EXPECT_EQ(discovery().current()[0].address, QStringLiteral("127.0.0.2"));

    clock.advance(1000);
    send("KORVO|x|Dome|5556");
    // A repeat gives no signal to wait for, so the refreshed time stamp is the sign that the
    // datagram was read.
    ASSERT_TRUE(waitUntil([&] { return discovery().current()[0].lastSeenUtcMicros == clock.nowUtcMicros(); }));
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(loggedLines("Korvo is here: ").size(), 1);

    // Another port, then another name from the same sender: each replaces the row and is told again.
    send("KORVO|x|Dome|5557");
    ASSERT_TRUE(waitUntil([&] { return spy->count() == 2; }));
    // A fifth field is tolerated, and the fourth is still taken as the port.
    send("KORVO|x|Shed|5557|extra");
    ASSERT_TRUE(waitUntil([&] { return spy->count() == 3; }));
    EXPECT_EQ(loggedTimesWithPrefix("Korvo is here: "), 3);
    ASSERT_EQ(discovery().current().size(), 1);
    EXPECT_EQ(discovery().current()[0].name, QStringLiteral("Shed"));
}

TEST_F(DiscoveryTest, ForeignAndMalformedAnnouncementsAreDropped) {
    for (const QByteArray& payload :
         {QByteArray("korvo|x|Dome|5556"), QByteArray("KORVO|x|Dome"), QByteArray("KORVO|x||5556"),
          QByteArray("KORVO|x|Dome|port"), QByteArray("\xff\xfe|x|Dome|1"), QByteArray("KORVO|x|Dome|0"),
          QByteArray("KORVO|x|Dome|65536"), QByteArray("KORVO|x|Dome|-5556")}) {
        // All payloads share one address, and each marker that follows has a new name, so each
        // marker writes its own line: eight payloads, eight lines.
        announce(payload, QStringLiteral("127.0.0.3"));
    }
    // Only the markers got in.
    EXPECT_EQ(loggedLines("Korvo is here: ").size(), markers);
    EXPECT_TRUE(loggedLines("Korvo is here: Dome").isEmpty());
    // Four payloads have a bad port field but three lines are expected, which fits the numbers 0,
    // 65536 and -5556 giving one each and the word "port" giving none.
    EXPECT_EQ(loggedLines("Korvo discovery: port ").size(), 3) << "a port no socket has is refused with a line";
}

TEST_F(DiscoveryTest, EntriesOlderThanTenSecondsArePrunedAtTheNextTick) {
    announce("KORVO|x|Old|1", QStringLiteral("127.0.0.4"));
    // The marker row replaced the 127.0.0.4 row; one more sender stays for the edge.
    clock.advance(500);
    announce("KORVO|x|Edge|1", QStringLiteral("127.0.0.5"));
    ASSERT_EQ(discovery().current().size(), 2);
    // The announcements and their markers have already published and logged, so the checks below
    // compare with these counts instead of with zero.
    const int published = spy->count();
    const qsizetype logged = loggedLines("Korvo is here: ").size();

    // Ticks at 2, 4, ... 10 s; at 10 s the first is 10.0 s old and stays.
    clock.advance(9500);
    // An age of exactly 10.0 s is still allowed; a row has to be older than that to go.
    EXPECT_EQ(discovery().current().size(), 2);
    // At 12 s the first (12 s) and the second (11.5 s) are gone, with one publication.
    clock.advance(2000);
    EXPECT_TRUE(discovery().current().isEmpty());
    EXPECT_EQ(spy->count(), published + 1);
    EXPECT_EQ(loggedLines("Korvo is here: ").size(), logged); // removal writes nothing
}

// The table is capped at kMaxDevices. A new sender beyond the cap pushes out the row heard longest
// ago, and the swap counts as one publication.
TEST_F(DiscoveryTest, SpoofedSendersFillAnUnboundedTable) {
    // More senders than the table keeps, each heard a moment after the one before.
    const int senders = int(KorvoDiscovery::kMaxDevices) + 44;
    for (int i = 0; i < senders; ++i) {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(QStringLiteral("127.0.%1.%2").arg(1 + i / 200).arg(1 + i % 200)), 0));
        sender.writeDatagram("KORVO|x|Scope " + QByteArray::number(i) + "|5556", QHostAddress::LocalHost,
                             discovery().localPort());
        ASSERT_TRUE(waitUntil([&] { return spy->count() == i + 1; })) << i; // one publication per new sender
        // One millisecond apart, so no two rows share a time stamp and the oldest is well defined.
        clock.advance(1);
    }
    const QList<DiscoveredKorvo> kept = discovery().current();
    ASSERT_EQ(kept.size(), KorvoDiscovery::kMaxDevices);
    // With 44 senders too many, indexes 0 to 43 are dropped and 44 is the oldest one left.
    EXPECT_EQ(kept.first().name, "Scope 44") << "the senders heard longest ago went first";
    EXPECT_EQ(kept.last().name, QStringLiteral("Scope %1").arg(senders - 1));
}

TEST_F(DiscoveryTest, AHostileNameIsLoggedWholeAsOneLine) {
    // The datagram is 60022 bytes long, which still fits the 65507 that UDP over IPv4 can carry.
    const QByteArray name = "Dome\n\x1b[2J" + QByteArray(60000, 'n');
    announce("KORVO|x|" + name + "|5556", QStringLiteral("127.0.0.6"));
    const QStringList lines = loggedLines("Korvo is here: Dome");
    ASSERT_EQ(lines.size(), 1);
    const QString shown = lines[0].mid(QStringLiteral("Korvo is here: ").size());
    EXPECT_TRUE(shown.startsWith("Dome??[2J")) << shown.toStdString();
    // The name is cut to the limit, then three dots and the address follow; the newline and the
    // escape character each became one question mark.
    EXPECT_LE(shown.size(), KorvoDiscovery::kMaxLoggedNameLength + 3 + QStringLiteral(" at 127.0.0.6").size());
    EXPECT_TRUE(shown.endsWith("... at 127.0.0.6"));
    for (const QChar c : lines[0]) EXPECT_FALSE(c.category() == QChar::Other_Control) << int(c.unicode());
}

TEST_F(DiscoveryTest, LineAndParagraphSeparatorsInANameAreNotLoggedAsLineBreaks) {
    // U+2028 and U+2029 are not control characters by Unicode category, so a filter on that
    // category alone would let them through.
    const QByteArray name = QStringLiteral("Roof\u2028Fake line\u2029Fake paragraph").toUtf8();
    announce("KORVO|x|" + name + "|5556", QStringLiteral("127.0.0.7"));
    const QStringList lines = loggedLines("Korvo is here: Roof");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Korvo is here: Roof?Fake line?Fake paragraph at 127.0.0.7"));
}

TEST_F(DiscoveryTest, SecondStartNeitherRebindsNorLogs) {
    // The system chose this port, so a second bind would most likely show up as a different
    // number.
    const quint16 port = discovery().localPort();
    runTask(discovery().start());
    EXPECT_EQ(discovery().localPort(), port);
    EXPECT_EQ(loggedLines("Korvo discovery listening on UDP").size(), 1);
}

TEST(DiscoveryStartTest, PortInUseIsLoggedLockReleasedAndALaterStartTriesAgain) {
    resetDebugLogForTests();
    NativeChannels::resetForTests();
    QStringList lockCalls;
    // Answers both lock calls with an error. The second start below succeeds with this handler
    // still in place, so a refused lock does not stop the listener.
    NativeChannels::instance().setMethodCallHandler(KorvoDiscovery::kMulticastLockChannel, [&](const MethodCall& call) {
        lockCalls << call.method;
        return MethodResult::error(QStringLiteral("nope"));
    });
    QUdpSocket squatter;
    ASSERT_TRUE(squatter.bind(QHostAddress::AnyIPv4, 0)); // without sharing: the listener cannot bind
    KorvoDiscovery::resetForTests(squatter.localPort());
    runTask(KorvoDiscovery::instance().start());
    EXPECT_FALSE(KorvoDiscovery::instance().isListening());
    // The lock is asked for before the bind, so a failed bind has to give it back.
    EXPECT_EQ(lockCalls, (QStringList{"acquire", "release"}));
    EXPECT_EQ(loggedLines("Korvo discovery could not start: ").size(), 1);

    squatter.close();
    runTask(KorvoDiscovery::instance().start());
    EXPECT_TRUE(KorvoDiscovery::instance().isListening());
    // The handler refers to the local lockCalls, so the listener and the channels are reset before
    // the test returns.
    KorvoDiscovery::resetForTests(KorvoDiscovery::kPort);
    NativeChannels::resetForTests();
}

} // namespace
