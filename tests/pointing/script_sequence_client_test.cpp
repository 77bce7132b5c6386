// The script controller through the application's device view and the real device client,
// against the fake telescope's script store on loopback: save, list, run, stop, delete.

#include "pointing/script_sequence_controller.h"

#include "platform/device_time_zone.h"
#include "platform/preferences.h"

#include "support/fake_vantrel_script_store.h"
#include "support/role_link_fixture.h"

#include <QTimeZone>

#include <chrono>

namespace {

// Exercises the script controller end to end: its calls pass through the real device client over
// loopback to a fake script store, and the device's lists and run reports come back the same way.
// A test connects first and then calls make, which waits for the device's own list. After that it
// changes the store, pushes the state and drives the event loop until the controller has followed.
// Nothing arrives synchronously, so an expectation about the device's side needs drive or finish
// before it.
class ScriptSequenceClientTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        DeviceTimeZone::set(QTimeZone::utc());
    }
    void TearDown() override {
        // The controller goes first, while the zone and the link it was built on are still in
        // place.
        controller.reset();
        DeviceTimeZone::reset();
        RoleLinkFixture::TearDown();
    }

    ScriptSequenceController& make() {
        controller = std::make_unique<ScriptSequenceController>(appScriptDevice());
        // Waiting for listFromDevice makes sure that jobs() holds the telescope's answer and not a
        // list read from the local cache.
        EXPECT_TRUE(drive([&] { return controller->listFromDevice(); }));
        return *controller;
    }

    // Describes a run as the device reports it. The reported owner is what the client judges a
    // stop by; the store's own author is set separately, so a test can let the two differ.
    static FakeVantrelScriptStore::Run running(quint8 step, QByteArray owner, QByteArray target) {
        FakeVantrelScriptStore::Run run;
        run.running = true;
        run.step = step;
        run.reportedOwner = std::move(owner);
        run.target = std::move(target);
        return run;
    }

    QStringList targets() const {
        QStringList names;
        for (const ScriptJob& j : controller->jobs()) names << j.targetName;
        return names;
    }

    FakeVantrelScriptStore store{vantrel, "ann"};
    std::unique_ptr<ScriptSequenceController> controller;
};

} // namespace

TEST_F(ScriptSequenceClientTest, ASavedScriptIsListedRunsStepByStepAndIsStoppedByItsAuthor) {
    connectAsMaster();
    make();
    EXPECT_TRUE(controller->jobs().isEmpty());
    EXPECT_EQ(controller->scope(), "host:127.0.0.1");

    // Save: the job's exchange text goes out, and the device's list that follows is the list.
    // Whole seconds: the exchange text carries no fraction of one.
    const DateTime start = DateTime::fromMillisecondsSinceEpoch((DateTime::now().millisecondsSinceEpoch() / 1000 + 60) * 1000, false);
    controller->startNew(QStringLiteral("A"));
    controller->setTarget(QStringLiteral("M31"), 0.712, 41.269, QStringLiteral("dso"));
    // The start was cut to whole seconds and lies up to 60 s ahead, which is still in the future
    // when the save checks it.
    controller->setScheduled(start);
    ASSERT_TRUE(finish(controller->saveDraft({.astro = QList<qint64>(13, 1), .exposeSeconds = 1200,
                                              .exposureKey = QStringLiteral("A"), .filters = {FilterSlot::l},
                                              .frameCount = 10, .intervalSeconds = 2, .savedBy = QStringLiteral("ann"),
                                              .shutterSeconds = 120})));
    ASSERT_EQ(payloadsOf(C::SET_SCRIPT).size(), 1);
    const std::optional<ScriptJob> sent =
        ScriptJob::fromJson(QJsonDocument::fromJson(payloadsOf(C::SET_SCRIPT).first()).object());
    ASSERT_TRUE(sent);
    // Reading the payload and writing it again gives the same bytes, so the exchange text loses
    // nothing on a round trip.
    EXPECT_EQ(payloadsOf(C::SET_SCRIPT).first(), sent->toJsonText());
    EXPECT_EQ(sent->scheduled, start);
    EXPECT_EQ(sent->filters, QList<FilterSlot>{FilterSlot::l});
    // The count is taken after the save has returned, so the wait below is satisfied by a further
    // list request and not by the one from make.
    const qint64 listsBefore = payloadsOf(C::LIST_SCRIPTS).size();
    ASSERT_TRUE(drive([&] { return payloadsOf(C::LIST_SCRIPTS).size() > listsBefore; })) << "a save lists again";
    ASSERT_TRUE(drive([&] { return controller->jobs().size() == 1 && store.jobs.size() == 1; }));
    EXPECT_EQ(controller->jobs().first().id, sent->id);
    EXPECT_EQ(Preferences::instance().getString("script_jobs.host:127.0.0.1").value,
              QString::fromUtf8(ScriptJob::listToJsonText(controller->jobs())));

    // The run reports its steps; the title follows them.
    runFor(90'000);
    // By now 90 s have passed and the saved job's start with them. That matters at the end of the
    // run, when a job of the running target leaves the list if it has started.
    store.author = "ann";
    store.run = running(3, "ann", "M31");
    store.pushState();
    ASSERT_TRUE(drive([&] { return controller->localRunning(); }));
    EXPECT_EQ(controller->statusLabel(), "GoTo M31");
    // Step 3 is refused by the controller itself, even for the author; step 8 below is the
    // capture, where a stop is allowed.
    EXPECT_FALSE(finish(controller->cancelRunning(QStringLiteral("ann"))));
    EXPECT_EQ(controller->message(), "Cannot stop during GoTo / Focus / Center — wait until capture");
    store.run.step = 8;
    store.run.waitSeconds = 3900;
    store.pushState();
    ASSERT_TRUE(drive([&] { return controller->statusLabel() == "Capture M31 1h 5m"; }));

    // The author stops it: the device confirms, the run ends, and the started job leaves the list.
    store.jobs = {}; // the runner has taken the job
    EXPECT_TRUE(finish(controller->cancelRunning(QStringLiteral("ann"))));
    EXPECT_EQ(payloadsOf(C::CANCEL_SCRIPT).size(), 1);
    // The end of the run and the new list reach the controller through the link, so both are
    // awaited together.
    ASSERT_TRUE(drive([&] { return !controller->localRunning() && controller->jobs().isEmpty(); }));
    EXPECT_EQ(controller->statusLabel(), "None");
}

// Shows both places a stop can be refused. With an owner reported, the controller compares it to
// the account and sends nothing; with none, the command goes out and the device's answer becomes
// the message.
TEST_F(ScriptSequenceClientTest, AForeignStopIsRefusedByTheClientAndByTheDevice) {
    connectAsMaster();
    make();
    store.author = "bob";
    store.run = running(8, "bob", "M42");
    store.pushState();
    ASSERT_TRUE(drive([&] { return controller->localRunning(); }));
    EXPECT_FALSE(finish(controller->cancelRunning(QStringLiteral("ann"))));
    EXPECT_EQ(controller->message(), "Only the author or an admin can stop this script");
    EXPECT_TRUE(payloadsOf(C::CANCEL_SCRIPT).isEmpty());

    // A device that names no author leaves the decision to itself: its refusal is shown.
    store.run.reportedOwner.clear();
    store.pushState();
    // The cleared owner has to reach the client first. A stop tried earlier would still be refused
    // locally and no command would be sent.
    ASSERT_TRUE(drive([&] { return client->state()->scriptOwner().isEmpty(); }));
    EXPECT_FALSE(finish(controller->cancelRunning(QStringLiteral("ann"))));
    EXPECT_EQ(payloadsOf(C::CANCEL_SCRIPT).size(), 1);
    EXPECT_EQ(controller->message(), "Only the author can stop this script");
    EXPECT_TRUE(controller->localRunning());
}

TEST_F(ScriptSequenceClientTest, DeletingRemovesTheJobOnTheTelescope) {
    ScriptJob job;
    job.id = QStringLiteral("42");
    job.scheduled = DateTime::now() + std::chrono::hours(3);
    job.targetName = QStringLiteral("M57");
    job.savedBy = QStringLiteral("ann");
    // The store is filled before connecting, so the job is part of the first list that make waits
    // for.
    store.jobs = {QJsonDocument::fromJson(job.toJsonText()).object()};
    connectAsMaster();
    make();
    ASSERT_EQ(targets(), QStringList{"M57"});
    controller->openJob(controller->jobs().first(), QStringLiteral("ann"));
    ASSERT_TRUE(finish(controller->deleteCurrent(QStringLiteral("ann"))));
    // The command's payload is the bare job id, not the job's exchange text.
    EXPECT_EQ(payloadsOf(C::DELETE_SCRIPT), QList<QByteArray>{"42"});
    EXPECT_TRUE(store.jobs.isEmpty());
    EXPECT_TRUE(controller->jobs().isEmpty());
    EXPECT_FALSE(controller->editing());

    // A refusal from the device keeps the job and says why.
    store.jobs = {QJsonDocument::fromJson(job.toJsonText()).object()};
    client->scripts().requestScripts();
    ASSERT_TRUE(drive([&] { return controller->jobs().size() == 1; }));
    // Emptying the store behind the client's back leaves the job in the controller's list, so the
    // deletion is sent and the device has to refuse it.
    store.jobs = {};
    ASSERT_TRUE(finish(controller->removeJob(QStringLiteral("42"), QStringLiteral("ann"))));
    EXPECT_EQ(controller->message(), "No such script");
}
