// The device's script store through the real device client, against the fake telescope on
// loopback and the manual clock.

#include "support/role_link_fixture.h"

#include "models/script_job.h"
#include "platform/byte_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace {

using Server = FakeVantrelAccessServer;

// A complete job that the list parser accepts. The spoiler rows further down replace one key of
// its JSON at a time, so an error can be put down to that key.
ScriptJob m31Job() {
    ScriptJob job;
    job.id = QStringLiteral("job-1");
    job.scheduled = DateTime::fromMillisecondsSinceEpoch(1'735'700'000'000, false);
    job.targetName = QStringLiteral("M31");
    job.targetRa = 0.712;
    job.targetDec = 41.269;
    job.kind = QStringLiteral("dso");
    job.filters = {FilterSlot::l, FilterSlot::r};
    job.exposeSeconds = 30;
    job.frameCount = 20;
    job.savedBy = QStringLiteral("ann");
    return job;
}

// Builds the little-endian state payload: a running byte, a step byte and two names of 32 bytes,
// 66 bytes in all. With the optional wait and counter it is 74 bytes, and tests use both lengths
// because the client reads the last two values only when they are there.
QByteArray scriptState(bool running, quint8 step, const QByteArray& owner, const QByteArray& target,
                       std::optional<std::pair<qint32, qint32>> waitAndCounter = {}) {
    ByteWriter w(Endian::Little);
    w.u8(running ? 1 : 0).u8(step);
    // Cuts a long name and fills a short one with zero bytes, so the target starts at byte 34
    // whatever the owner is: "ann" gets 29 zeros. The min keeps the fill count from going below
    // zero for names over 32 bytes.
    w.bytes(owner.left(32) + QByteArray(32 - std::min<qsizetype>(32, owner.size()), '\0'));
    w.bytes(target.left(32) + QByteArray(32 - std::min<qsizetype>(32, target.size()), '\0'));
    if (waitAndCounter) w.i32(waitAndCounter->first).i32(waitAndCounter->second);
    return w.take();
}

class ScriptsTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        // The two hooks replace the real polling with a counter. Since the second one answers from
        // that counter, polling counts as running from the first start to the end of the test.
        client->hooks().capture.startCaptureStatusPolling = [this] { ++captureStatusPollingStarts; };
        client->hooks().capture.captureStatusPollingRunning = [this] { return captureStatusPollingStarts > 0; };
    }

    // Plays a state message from the device and waits up to 500 ms for a first follow-up request.
    // The result of the wait is ignored because some states cause no request. It returns at the
    // first new frame, so a caller that expects several has to wait for the others itself.
    void stateReply(const QByteArray& payload) {
        // Counted before sending, so a follow-up that arrives at once is not missed.
        const int before = int(vantrel.frames().size());
        vantrel.send(Server::kMain, code(C::GET_SCRIPT_STATE), payload);
        // The client's follow-up requests, if any, have arrived once the link is quiet again.
        drive([&] { return int(vantrel.frames().size()) > before; }, 500);
    }

    int captureStatusPollingStarts = 0;
};

TEST_F(ScriptsTest, AListedJobThatCannotBeReadSpoilsTheWholeListAndTheLastListStays) {
    connectAsMaster();
    QList<ScriptJob> seen;
    int lists = 0;
    QObject owner;
    client->scripts().addScriptsListener(&owner, [&](const QList<ScriptJob>& jobs) {
        seen = jobs;
        ++lists;
    });
    // A readable list goes first, so that there is a last list for the failures below to leave
    // untouched.
    vantrel.send(Server::kMain, code(C::LIST_SCRIPTS), "[" + m31Job().toJsonText() + "]");
    ASSERT_TRUE(drive([&] { return lists == 1; }));
    ASSERT_EQ(seen.size(), 1);

    const auto job = [](const char* key, const QJsonValue& value) {
        // Starts from the complete job each time, and insert replaces the value already stored
        // under the key, so earlier changes do not pile up.
        QJsonObject json = m31Job().toJson();
        json.insert(QLatin1String(key), value);
        return json;
    };
    // QJsonDocument reads 1e19 and -1e300 as doubles; no time or count is that large.
    const QList<QPair<QJsonObject, QString>> spoilers{
        {job("scheduled", 1e19), "scheduled out of range"},
        {job("scheduled", -1e300), "scheduled out of range"},
        {job("scheduled", 4e13), "scheduled out of range"},
        {job("frameCount", -1e19), "frameCount out of range"},
        {job("astro", QJsonArray{1, 1e19}), "astro out of range"},
        {job("astro", QJsonArray{1, "2"}), "astro holds something that is not a number"},
        {job("exposeSeconds", "30"), "exposeSeconds is not a number"},
        {job("targetRa", "0h42m"), "targetRa is not a number"},
    };
    for (const auto& [spoiler, error] : spoilers) {
        // The good job stands in front of the spoiler: a parser that kept what it could read would
        // still deliver one job, and the list count below would rise.
        const QJsonArray listed{m31Job().toJson(), spoiler};
        vantrel.send(Server::kMain, code(C::LIST_SCRIPTS), QJsonDocument(listed).toJson());
        ASSERT_TRUE(drive([&] { return logHas("Script: failed to parse list: " + error); })) << error.toStdString();
    }
    // Time for a wrongly delivered list to reach the listener before the count is checked.
    runFor(200);
    EXPECT_EQ(lists, 1) << "no listener hears a list that could not be read";
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(ScriptsTest, SavingSendsTheJobsJsonAndRefusalsKeepTheirReason) {
    connectAsMaster();
    // The first byte of the reply decides: 1 means stored, 0 means refused, and text after a 0 is
    // the reason.
    vantrel.setReply(code(C::SET_SCRIPT), [](const QByteArray&) { return QByteArray(1, '\x01'); });
    EXPECT_TRUE(finish(client->scripts().setScript(m31Job())));
    EXPECT_EQ(client->scripts().lastScriptError(), std::nullopt);
    EXPECT_EQ(payloadsOf(C::SET_SCRIPT).last(), m31Job().toJsonText());
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::LIST_SCRIPTS).isEmpty(); })) << "a stored job lists the store again";

    // The length has to be given because the leading zero byte would end a C string at once: 1
    // byte for the result and 10 for the text make 11.
    vantrel.setReply(code(C::SET_SCRIPT), [](const QByteArray&) { return QByteArray("\x00" "Slot taken", 11); });
    EXPECT_FALSE(finish(client->scripts().setScript(m31Job())));
    EXPECT_EQ(client->scripts().lastScriptError(), "Slot taken");
    EXPECT_TRUE(logHas("Script: Pi rejected save — Slot taken"));

    // A bare refusal leaves no reason.
    vantrel.setReply(code(C::DELETE_SCRIPT), [](const QByteArray&) { return QByteArray(1, '\x00'); });
    EXPECT_FALSE(finish(client->scripts().deleteScript("job-1")));
    EXPECT_EQ(payloadsOf(C::DELETE_SCRIPT).last(), "job-1");
    // Also shows that the reason of the refused save is gone: a new operation does not inherit the
    // last error.
    EXPECT_EQ(client->scripts().lastScriptError(), std::nullopt);

    // A reason that is not UTF-8 leaves the operation to its time limit.
    vantrel.setReply(code(C::DELETE_SCRIPT), [](const QByteArray&) { return QByteArray("\x00\xff\xfe", 3); });
    // The bytes ff and fe never occur in UTF-8, so the reply is dropped as a whole and does not
    // count as a refusal. The call ends by its time limit, and the message is the client's own.
    EXPECT_FALSE(finish(client->scripts().deleteScript("job-1")));
    EXPECT_EQ(client->scripts().lastScriptError(), "Telescope did not confirm the delete");
}

TEST_F(ScriptsTest, NotConnectedOperationsSayWhy) {
    // No connection was made in this test, so the call has to end by itself without a reply from
    // the device.
    EXPECT_FALSE(finish(client->scripts().setScript(m31Job())));
    EXPECT_EQ(client->scripts().lastScriptError(), "Not connected to the telescope");
    EXPECT_TRUE(logHas("Script: not connected — saved on this computer only"));
    EXPECT_FALSE(finish(client->scripts().cancelScript()));
    EXPECT_EQ(client->scripts().lastScriptError(), "Not connected to the telescope");
}

TEST_F(ScriptsTest, AnUnansweredCancelEndsAfterSixSecondsLocally) {
    connectAsMaster();
    // Starts the task without waiting for its end, so the test can move the clock while the cancel
    // is still pending. The next line makes sure the request has gone out before the clock jumps.
    auto cancelling = testing_support::startTask(client->scripts().cancelScript());
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::CANCEL_SCRIPT).isEmpty(); }));
    // Brackets the limit from both sides: still pending after 5.5 s, done within one more second.
    // Events are processed after the jump so that a timer that fell due too early would be
    // noticed.
    clock.advance(5500);
    testing_support::processEvents();
    EXPECT_FALSE(cancelling->done);
    ASSERT_TRUE(drive([&] { return cancelling->done; }, 1000));
    EXPECT_FALSE(*cancelling->value);
    EXPECT_EQ(client->scripts().lastScriptError(), "Telescope did not confirm the stop");

    // A done cancel asks for the state, then the list.
    vantrel.clearRecords();
    // The records were cleared just before, so the list request of the first connection cannot
    // satisfy the wait below.
    vantrel.setReply(code(C::CANCEL_SCRIPT), [](const QByteArray&) { return QByteArray(1, '\x01'); });
    EXPECT_TRUE(finish(client->scripts().cancelScript()));
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::LIST_SCRIPTS).isEmpty(); }));
    const QList<int> sent = vantrel.codes(Server::kMain);
    EXPECT_LT(sent.indexOf(code(C::GET_SCRIPT_STATE)), sent.indexOf(code(C::LIST_SCRIPTS)));
}

// Runs the same fixture through the relay path. The relay targets for ports 5556 and 5555 lead
// back to the fake server's broadcast and main ports, so only the way to the telescope changes,
// and with it the time limit of the operations.
class OnlineScriptsTest : public ScriptsTest {
protected:
    void SetUp() override {
        ScriptsTest::SetUp();
        accounts.setSetups(QJsonArray{QJsonObject{{"id", "scope-7"}, {"name", "Roof"}}});
        accounts.setRelayTarget("scope-7", 5556, vantrel.tcpPort(Server::kBroadcast));
        accounts.setRelayTarget("scope-7", 5555, vantrel.tcpPort(Server::kMain));
        client->connection().saveConnectionSettings(QStringLiteral("relay:scope-7"));
    }
};

TEST_F(OnlineScriptsTest, AnUnansweredCancelEndsAfterFifteenSecondsThroughTheRelay) {
    connectAsViewer();
    auto cancelling = testing_support::startTask(client->scripts().cancelScript());
    // A viewer stays on the broadcast connection, so the cancel is looked for there and not on the
    // main port.
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kBroadcast).contains(code(C::CANCEL_SCRIPT)); }));
    // The same bracket as in the direct case, set around 15 s: pending at 14 s and done within two
    // more. The direct limit of 6 s would already fail the check after the jump.
    clock.advance(14000);
    testing_support::processEvents();
    EXPECT_FALSE(cancelling->done);
    ASSERT_TRUE(drive([&] { return cancelling->done; }, 2000));
    EXPECT_FALSE(*cancelling->value);
    EXPECT_EQ(client->scripts().lastScriptError(), "Telescope did not confirm the stop");
}

TEST_F(ScriptsTest, ListedJobsReachEveryListenerInOrder) {
    connectAsMaster();
    QObject first;
    QObject second;
    QList<QString> calls;
    QList<ScriptJob> seen;
    // Removes a later listener while a list is being handed out. The second listener still hears
    // this list, which gives two calls, and is missing from the next one, which gives three in
    // total.
    client->scripts().addScriptsListener(&first, [&](const QList<ScriptJob>& jobs) {
        calls << "first";
        seen = jobs;
        client->scripts().removeScriptsListener(&second); // takes effect from the next list
    });
    // The owner is already registered, so this callback is not added: "first again" appears in
    // none of the calls.
    client->scripts().addScriptsListener(&first, [&](const QList<ScriptJob>&) { calls << "first again"; });
    client->scripts().addScriptsListener(&second, [&](const QList<ScriptJob>&) { calls << "second"; });

    // A job whose programme runs past four days is skipped with a log line, the others kept.
    const QJsonArray jobs{m31Job().toJson(), 7, QJsonObject{{"targetName", "no time"}},
                          QJsonObject{{"scheduled", 1}, {"targetName", "Endless"}, {"exposeSeconds", 1e13}},
                          QJsonObject{{"scheduled", 1}, {"targetName", "Vega"}}};
    // Of the five entries, the number 7 and the object without a time are left out and Endless is
    // refused for its exposure. M31 and Vega remain, in their listed order.
    vantrel.send(Server::kMain, code(C::LIST_SCRIPTS), QJsonDocument(jobs).toJson());
    ASSERT_TRUE(drive([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QList<QString>{"first", "second"}));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].targetName, "M31");
    EXPECT_EQ(seen[1].targetName, "Vega");
    // The entry has no id in its JSON, yet the log line names the job by one.
    EXPECT_TRUE(logHas("Script: job 1000000 (Endless) refused: exposeSeconds 10000000000000"));

    // An empty array is a valid list and is passed on, so listeners learn that the store is empty.
    vantrel.send(Server::kMain, code(C::LIST_SCRIPTS), "[]");
    ASSERT_TRUE(drive([&] { return calls.size() == 3; }));
    EXPECT_TRUE(seen.isEmpty());

    // Neither an object wrapped around the array nor broken JSON is a list, so the number of calls
    // stays at 3.
    vantrel.send(Server::kMain, code(C::LIST_SCRIPTS), "{\"jobs\": []}");
    vantrel.send(Server::kMain, code(C::LIST_SCRIPTS), "[oops");
    ASSERT_TRUE(drive([&] { return logHas("Script: failed to parse list: "); }));
    EXPECT_EQ(calls.size(), 3);
}

TEST_F(ScriptsTest, AStateReplyFetchesTheLiveSessionOncePerStep) {
    connectAsMaster();
    VantrelState& state = *client->state();
    // Drops the requests of the connection itself; the counts below start from zero and are
    // cumulative from here on.
    vantrel.clearRecords();
    stateReply(scriptState(true, 3, "ann", "M31"));
    EXPECT_TRUE(state.scriptRunning());
    EXPECT_EQ(state.scriptOwner(), "ann");
    EXPECT_EQ(state.scriptTarget(), "M31");
    EXPECT_EQ(state.scriptWaitSeconds(), 0) << "66 bytes carry no wait";
    EXPECT_EQ(state.scriptStepCounter(), 0);
    ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kMain).contains(code(C::GET_CAPTURE_STATUS)); }));
    EXPECT_TRUE(logHas("Script session live (step 3) — fetching tracking and capture status"));
    EXPECT_EQ(payloadsOf(C::GET_TRACKING_STATE).size(), 1);
    EXPECT_TRUE(payloadsOf(C::GET_GUIDE_STATUS).isEmpty());

    // The repeated message is identical, and the count stays at 1 over a further 500 ms, so the
    // step number decides whether to fetch and not the arrival of a message.
    stateReply(scriptState(true, 3, "ann", "M31"));
    runFor(500);
    EXPECT_EQ(payloadsOf(C::GET_TRACKING_STATE).size(), 1) << "the same step is fetched once";

    // The capture step also asks for guiding and starts the capture-status polling.
    stateReply(scriptState(true, 8, "ann", "M31", std::pair{42, 7}));
    // The step went from 3 to 8, so a second fetch is due. This payload has 74 bytes and also
    // brings the wait of 42 and the counter of 7.
    ASSERT_TRUE(drive([&] { return payloadsOf(C::GET_TRACKING_STATE).size() == 2; }));
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::GET_GUIDE_STATUS).isEmpty(); }));
    EXPECT_EQ(state.scriptWaitSeconds(), 42);
    EXPECT_EQ(state.scriptStepCounter(), 7);
    EXPECT_EQ(captureStatusPollingStarts, 1);

    // A reconnection takes the running script over again.
    client->hooks().scripts.clearScriptTakeover();
    // Still step 8, which would normally fetch nothing. The cleared takeover makes the client
    // treat the running script as new, so the tracking count goes to 3.
    stateReply(scriptState(true, 8, "ann", "M31", std::pair{41, 8}));
    ASSERT_TRUE(drive([&] { return payloadsOf(C::GET_TRACKING_STATE).size() == 3; }));
    EXPECT_EQ(captureStatusPollingStarts, 1) << "the polling already runs";

    // Stopped: the tracking state, then the script state and the list.
    stateReply(scriptState(false, 10, "", ""));
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::LIST_SCRIPTS).isEmpty(); }));
    EXPECT_FALSE(state.scriptRunning());
    EXPECT_EQ(payloadsOf(C::GET_TRACKING_STATE).size(), 4);

    // A name that is not UTF-8 leaves the state as it was.
    stateReply(scriptState(true, 5, "\xff\xfe", "M31"));
    // The running byte in that message was 1, so a false here shows that an unreadable name
    // discards the message whole.
    EXPECT_FALSE(state.scriptRunning());
    // One byte short of the 66 a state needs. Its first byte would say running, so a reader that
    // skipped the length check would set the flag.
    stateReply(QByteArray(65, '\x01'));
    EXPECT_FALSE(state.scriptRunning());
}

} // namespace
