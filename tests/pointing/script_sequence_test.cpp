// The script controller's rules on the manual clock, over a scripted device view: binding and the
// per-telescope cache, the device's list, the editor, saving, deleting and stopping.

#include "pointing/script_sequence_controller.h"
#include "pointing/sun_question.h"

#include "platform/debug_log.h"
#include "platform/device_time_zone.h"
#include "platform/preferences.h"

#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/scripted_dialogs.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace {

using std::chrono::seconds;

// Stands in for the telescope behind the controller: it records what is called, answers with a
// preset result and passes lists and status changes on synchronously. The tests below set up
// stored caches in temporary preferences, build the controller with make and then feed it through
// update and list. Construction leaves the cache load for a later turn of the event loop, so tests
// either process events or deliberately act before that turn. Times are local to Berlin on a
// manual clock, and expected caches are compared as the exact text the controller would write.
class ScriptedScriptDevice : public ScriptDevice {
public:
    ScriptDeviceStatus status() const override { return current; }

    // Records the job before answering, so refused saves are counted in sent too. The coroutine
    // awaits nothing and is finished when the call returns.
    QCoro::Task<bool> setScript(ScriptJob job) override {
        calls << QStringLiteral("setScript ") + job.targetName;
        sent << job;
        // The reason is overwritten on every call, also with nothing, so an old reason cannot leak
        // into a later answer.
        lastError = answerError;
        co_return answer;
    }
    QCoro::Task<bool> deleteScript(QString id) override {
        calls << QStringLiteral("deleteScript ") + id;
        lastError = answerError;
        co_return answer;
    }
    QCoro::Task<bool> cancelScript() override {
        calls << QStringLiteral("cancelScript");
        lastError = answerError;
        co_return answer;
    }
    std::optional<QString> lastScriptError() const override { return lastError; }
    void requestScripts() override { calls << QStringLiteral("requestScripts"); }
    void stopPositionPolling() override { calls << QStringLiteral("stopPositionPolling"); }
    // Keyed by owner: a second registration by the same owner replaces the first, and removal
    // needs nothing but the owner.
    void addScriptsListener(const QObject* owner, ListListener l) override { listeners[owner] = std::move(l); }
    void removeScriptsListener(const QObject* owner) override { listeners.erase(owner); }

    // Changes the status and announces it in one step. Tests that write to current directly do so
    // without a signal, which suits values that should be in place before a controller is built.
    void update(const std::function<void(ScriptDeviceStatus&)>& change) {
        change(current);
        Q_EMIT statusChanged();
    }
    void list(const QList<ScriptJob>& jobs) {
        // Iterates over a copy because a listener may add or remove registrations while it is
        // called, which could invalidate the map's iterator.
        const auto copy = listeners;
        for (const auto& [owner, listener] : copy) listener(jobs);
    }

    ScriptDeviceStatus current = [] {
        ScriptDeviceStatus s;
        s.connected = true;
        s.serverAddress = QStringLiteral("10.0.0.5");
        s.telescopeName = QStringLiteral("My Scope (home)");
        return s;
    }();
    bool answer = true;
    // What the next calls leave in lastError. A test sets it together with answer = false to
    // imitate a refusal with a reason, or leaves it empty for one without.
    std::optional<QString> answerError;
    std::optional<QString> lastError;
    std::map<const QObject*, ListListener> listeners;
    QStringList calls;
    QList<ScriptJob> sent;
};

// Fixes the zone and the time, so that finishing times, stamps and ids can be written down as
// constants. The clock starts at 18:00, four hours before tonight.
class ScriptSequenceTest : public testing::Test {
protected:
    void SetUp() override {
        // The zone has to be set before the first DateTime::local, which reads its arguments in
        // the device's zone. Berlin also has the change to summer time that one test relies on.
        DeviceTimeZone::set(QTimeZone(QByteArray("Europe/Berlin")));
        clock.install();
        tonight = DateTime::local(2025, 3, 14, 22, 0);
        setNow(DateTime::local(2025, 3, 14, 18, 0));
        resetDebugLogForTests();
        device = std::make_shared<ScriptedScriptDevice>();
    }
    void TearDown() override {
        // The controller is destroyed while the device's zone still applies, and before the zone
        // is put back for other tests.
        controller.reset();
        DeviceTimeZone::reset();
    }

    void setNow(const DateTime& time) { clock.setNowUtcMicros(time.microsecondsSinceEpoch()); }

    // A controller whose cache load has run.
    ScriptSequenceController& make() {
        // On a second call the new controller is built before the assignment destroys the old one,
        // so for that moment both are registered with the device.
        controller = std::make_unique<ScriptSequenceController>(device);
        QObject::connect(controller.get(), &ChangeNotifier::changed, [this] { ++notifications; });
        // Gives the posted cache load its turn. Tests that need something to happen before the
        // load build the controller themselves and skip this.
        testing_support::processEvents();
        return *controller;
    }

    // A job of 600 s without filters. Its finishing time is the start plus one pass plus 300 s, so
    // a job at 22:00 ends at 22:15.
    static ScriptJob job(const QString& id, const QString& target, const DateTime& start, const QString& by = "ann") {
        ScriptJob j;
        j.id = id;
        j.scheduled = start;
        j.targetName = target;
        j.exposeSeconds = 600;
        j.savedBy = by;
        return j;
    }
    // The text the controller stores for these jobs, which lets a test compare a whole cache,
    // order included, in one string.
    static QString cached(const QList<ScriptJob>& jobs) { return QString::fromUtf8(ScriptJob::listToJsonText(jobs)); }
    QStringList targets() const {
        QStringList names;
        for (const ScriptJob& j : controller->jobs()) names << j.targetName;
        return names;
    }
    template <typename T>
    T run(QCoro::Task<T> task) {
        // Runs the event loop until the task is done. A task that ends without a value yields T{},
        // which for the bool tasks here reads as a refusal.
        const auto outcome = testing_support::runUntilDone(std::move(task));
        EXPECT_TRUE(outcome->done);
        return outcome->value.value_or(T{});
    }
    void run(QCoro::Task<> task) { testing_support::runUntilDone(std::move(task)); }

    // Deliberately untidy input: three astro entries, a negative interval and a padded author
    // name. The save is expected to pad, raise and trim them before the job is sent.
    ScriptSaveRequest request(qint64 exposeSeconds = 600, QList<FilterSlot> filters = {}) const {
        return {.astro = {1, 2, 3}, .exposeSeconds = exposeSeconds, .exposureKey = QStringLiteral("B"),
                .filters = std::move(filters), .frameCount = 3, .intervalSeconds = -4,
                .savedBy = QStringLiteral(" ann "), .shutterSeconds = 200};
    }

    ManualClock clock;
    TemporaryPreferences prefs;
    std::shared_ptr<ScriptedScriptDevice> device;
    std::unique_ptr<ScriptSequenceController> controller;
    int notifications = 0;
    DateTime tonight; // 22:00 in Berlin, once the zone is set
};

} // namespace

TEST_F(ScriptSequenceTest, RulesWithoutState) {
    // The default start: 21:00 today while it is ahead, else 24 hours on (across the change to
    // summer time on 30 March the local hour moves by one).
    EXPECT_EQ(ScriptSequenceController::defaultSchedule(DateTime::local(2025, 3, 14, 20, 59)),
              DateTime::local(2025, 3, 14, 21, 0));
    // A start equal to the present no longer counts as ahead, so at exactly 21:00 the next day is
    // chosen.
    EXPECT_EQ(ScriptSequenceController::defaultSchedule(DateTime::local(2025, 3, 14, 21, 0)),
              DateTime::local(2025, 3, 15, 21, 0));
    // 21:00 on the 29th is 20:00 UTC. Adding 24 hours gives 20:00 UTC on the 30th, which the clock
    // in Berlin, by then two hours ahead, shows as 22:00.
    EXPECT_EQ(ScriptSequenceController::defaultSchedule(DateTime::local(2025, 3, 29, 23, 0)),
              DateTime::local(2025, 3, 30, 22, 0));

    // Blanks around the address are dropped, and a "relay:" prefix with an id behind it gives a
    // "setup:" scope. A bare "relay:" has no id and is treated as a host name.
    EXPECT_EQ(ScriptSequenceController::scopeOfAddress(" relay:abc "), "setup:abc");
    EXPECT_EQ(ScriptSequenceController::scopeOfAddress("10.0.0.5"), "host:10.0.0.5");
    EXPECT_EQ(ScriptSequenceController::scopeOfAddress("relay:"), "host:relay:");
    EXPECT_EQ(ScriptSequenceController::scopeOfAddress("  "), std::nullopt);
    EXPECT_EQ(ScriptSequenceController::prefsKey("setup:abc"), "script_jobs.setup:abc");
    // Characters not allowed in a key become "_" and four hex digits: a blank is _0020, a slash
    // _002F. The underscore itself is escaped as _005F, so an escaped character cannot be confused
    // with a literal one.
    EXPECT_EQ(ScriptSequenceController::prefsKey("host:my pi/1@x-y_z.q"),
              "script_jobs.host:my_0020pi_002F1@x-y_005Fz.q");
    // The folded form turns all of these characters into a plain "_", so different scopes can meet
    // in one key. It serves to find caches stored that way.
    EXPECT_EQ(ScriptSequenceController::foldedPrefsKey("host:my pi/1@x-y_z.q"), "script_jobs.host:my_pi_1@x-y_z.q");

    EXPECT_EQ(ScriptSequenceController::telescopeNameKey("My Scope (home)"), "myscope");
    // Lower-cased, with blanks, signs and letters outside a to z dropped: the "Ø" disappears and
    // "rsted2" remains. A part in brackets is dropped too, as in the line above.
    EXPECT_EQ(ScriptSequenceController::telescopeNameKey("  Ørsted-2  "), "rsted2");
    // Names that leave nothing, and generic connection texts, give no key. They say nothing about
    // which telescope it is, so they must not tie two of them together.
    for (const char* none : {"", "   ", "(home)", "***", "Offline", "Local Network", "Online Server", "Raspberry Pi AP"})
        EXPECT_EQ(ScriptSequenceController::telescopeNameKey(none), std::nullopt) << none;
    EXPECT_EQ(ScriptSequenceController::relatedPrefsKeys("setup:abc", "relay:abc", QStringLiteral("myscope")),
              (QStringList{"script_jobs.setup:abc", "script_jobs.host:relay:abc", "script_jobs.name:myscope",
                           "script_jobs.ap:myscope"}));
    // The scope's own key and the address's host key are the same here and appear once; without a
    // name key the two name entries are left out.
    EXPECT_EQ(ScriptSequenceController::relatedPrefsKeys("host:10.0.0.5", "10.0.0.5", std::nullopt),
              (QStringList{"script_jobs.host:10.0.0.5"}));
    EXPECT_EQ(ScriptSequenceController::aliasKey("host:10.0.0.5"), "script_job_aliases.host:10.0.0.5");
    // The alias key takes the scope as it stands, blank included, so two scopes that fold to one
    // cache key still have separate alias lists.
    EXPECT_EQ(ScriptSequenceController::aliasKey("host:a b"), "script_job_aliases.host:a b");
    EXPECT_EQ(ScriptSequenceController::legacyAliasKey("myscope"), "script_job_aliases.myscope");

    // From an hour on the seconds are dropped: 3900 s is 1 h and 300 s, shown as "1h 5m". Below
    // that, 187 s is 3 minutes and 7 seconds.
    EXPECT_EQ(ScriptSequenceController::formatWait(3900), "1h 5m");
    EXPECT_EQ(ScriptSequenceController::formatWait(42), "42s");
    EXPECT_EQ(ScriptSequenceController::formatWait(187), "3m 7s");
    EXPECT_EQ(ScriptSequenceController::formatStamp(DateTime::local(2025, 3, 5, 21, 0)), "5 Mar 21:00");
    // A UTC time is shown in the device's zone: 23:07 UTC is seven minutes past midnight in
    // Berlin, on the next date.
    EXPECT_EQ(ScriptSequenceController::formatStamp(DateTime::utc(2025, 12, 24, 23, 7)), "25 Dec 00:07");
}

TEST_F(ScriptSequenceTest, TheCacheMergesTheTelescopesFormerKeysPrunesAndKeepsOneKey) {
    Preferences& store = prefs.store();
    const ScriptJob a = job("1", "M31", tonight);
    const ScriptJob b = job("2", "M42", tonight + seconds(3600));
    const ScriptJob expired = job("3", "M1", DateTime::local(2025, 3, 14, 17, 0)); // ended 17:15
    // The same job twice and an ended one: the load keeps one per id and prunes by the finishing
    // time, 17:15 against a clock at 18:00.
    store.setString("script_jobs.host:10.0.0.5", cached({a, a, expired}));
    store.setString("script_jobs.name:myscope", cached({b, a}));
    store.setString("script_jobs.old:key", cached({job("4", "M57", tonight + seconds(7200))}));
    // This key cannot be derived from the address or the name. It is found because the alias list
    // under the name key mentions it.
    store.setStringList("script_job_aliases.myscope", {"script_jobs.old:key"});
    // The bare key without a scope is removed without being read in, since it does not say which
    // telescope its jobs belong to: "Legacy" does not appear in the list.
    store.setString("script_jobs", cached({job("5", "Legacy", tonight)}));

    make();
    EXPECT_EQ(controller->scope(), "host:10.0.0.5");
    EXPECT_EQ(targets(), (QStringList{"M31", "M42", "M57"})) << "own key first, one job per id, the ended one gone";
    EXPECT_FALSE(store.contains("script_jobs"));
    EXPECT_FALSE(store.contains("script_jobs.name:myscope"));
    EXPECT_FALSE(store.contains("script_jobs.old:key")) << "the key the alias remembered is merged away";
    EXPECT_EQ(store.getString("script_jobs.host:10.0.0.5").value, cached(controller->jobs()));
    // After the merge everything is stored under the scope's own key, so the alias list shrinks to
    // that single entry.
    EXPECT_EQ(store.getStringList("script_job_aliases.host:10.0.0.5").value, QStringList{"script_jobs.host:10.0.0.5"});
    EXPECT_FALSE(store.contains("script_job_aliases.myscope")) << "the former name alias, once read, goes";
    EXPECT_EQ(device->calls.count("requestScripts"), 2) << "the bind and the constructor ask for the device's list";
}

TEST_F(ScriptSequenceTest, OneBadStoredJobDropsAloneAndTheLoadStillPrunesAndSaves) {
    Preferences& store = prefs.store();
    const auto object = [](const ScriptJob& j) { return QJsonDocument::fromJson(j.toJsonText()).object(); };
    QJsonObject endless = object(job("2", "M42", tonight));
    // 1e300 is a valid JSON number but far beyond a 64-bit integer, so this one job is rejected
    // while its neighbours are read.
    endless.insert("exposeSeconds", 1e300);
    QJsonArray mixed{object(job("1", "M31", tonight)),
                     endless,
                     object(job("3", "M57", tonight)),
                     object(job("4", "M1", DateTime::local(2025, 3, 14, 17, 0))),
                     7,
                     QJsonObject{{"targetName", "no time"}},
                     QJsonObject{{"scheduled", 1}, {"targetName", "M45"}, {"frameCount", "many"}}};
    store.setString("script_jobs.host:10.0.0.5", QString::fromUtf8(QJsonDocument(mixed).toJson()));
    make();
    // Of seven entries two are left. The others go for different reasons, and two of them leave a
    // "dropped" line in the log.
    EXPECT_EQ(targets(), (QStringList{"M31", "M57"})) << "the job after the bad one is kept, the ended one pruned";
    EXPECT_EQ(loggedLines("Script: a stored job of script_jobs.host:10.0.0.5 dropped: ").size(), 2);
    EXPECT_TRUE(loggedLines("Script: failed to load prefs").isEmpty());
    EXPECT_EQ(store.getString("script_jobs.host:10.0.0.5").value, cached(controller->jobs())) << "and saved";

    // Text that is not JSON still ends the load, after what was read before it, saving nothing.
    store.setString("script_jobs.name:myscope", QStringLiteral("[oops"));
    // The own key is read before the name key, so its two jobs are already in the list when the
    // broken text stops the load. Skipping the save keeps the unread text from being lost.
    make();
    EXPECT_EQ(targets(), (QStringList{"M31", "M57"}));
    EXPECT_EQ(loggedLines("Script: failed to load prefs: ").size(), 1);
    EXPECT_TRUE(store.contains("script_jobs.name:myscope")) << "a failed load saves nothing";

    // Not an array adds nothing.
    store.remove("script_jobs.name:myscope");
    store.setString("script_jobs.host:10.0.0.5", QStringLiteral("{\"jobs\":[]}"));
    make();
    EXPECT_TRUE(controller->jobs().isEmpty());
}

TEST_F(ScriptSequenceTest, AJobWithAnEndlessProgrammeNeitherOverflowsThePruneNorStaysInTheCache) {
    // exposeSeconds of 1e13, or 5e18 for two filters, would overflow the finishing time.
    const auto endless = [this](const QString& id, qint64 exposeSeconds) {
        // Counted in microseconds, 1e13 s is 1e19, beyond the 9.2e18 a signed 64-bit integer
        // holds. With 5e18 s the product with two filters already exceeds it in plain seconds.
        ScriptJob j = job(id, QStringLiteral("Endless ") + id, tonight);
        j.exposeSeconds = exposeSeconds;
        j.filters = {FilterSlot::l, FilterSlot::r};
        return j;
    };
    const ScriptJob good = job("1", "M31", tonight);
    prefs.store().setString("script_jobs.host:10.0.0.5",
                            cached({endless("7", 10'000'000'000'000), good, endless("8", 5'000'000'000'000'000'000)}));
    make();
    // Both endless jobs are refused while the cache is read, each with its own log line, and the
    // cleaned list is written back, so they do not return with the next load.
    EXPECT_EQ(targets(), QStringList{"M31"});
    EXPECT_EQ(loggedLines("Script: job 7 (Endless 7) refused: ").size(), 1);
    EXPECT_EQ(loggedLines("Script: job 8 (Endless 8) refused: ").size(), 1);
    EXPECT_EQ(prefs.store().getString("script_jobs.host:10.0.0.5").value, cached({good}));

    // A list handed over as records is pruned with saturating arithmetic: such a job never ends.
    setNow(tonight + seconds(24 * 3600));
    // A day later the good job, which ended at 22:15, is pruned. The endless one stays because its
    // finishing time saturates at the far end of the range instead of wrapping into the past.
    device->list({endless("9", 5'000'000'000'000'000'000), good});
    EXPECT_EQ(targets(), QStringList{"Endless 9"});

    // A save whose programme would be refused on reading is refused before it reaches the device.
    device->list({});
    controller->startNew();
    controller->setTarget("M42", 5.6, -5.4, "dso");
    controller->setScheduled(tonight + seconds(2 * 24 * 3600));
    // The same limit that applies on reading is checked here before sending; otherwise a job could
    // be stored on the telescope and then be refused when read back.
    EXPECT_FALSE(run(controller->saveDraft(request(5'000'000'000'000'000'000, {FilterSlot::l, FilterSlot::r}))));
    EXPECT_EQ(controller->message(), "The programme runs longer than 4 days");
    EXPECT_TRUE(device->sent.isEmpty());
}

TEST_F(ScriptSequenceTest, TheDevicesListWinsOverTheCacheAndANewerBindOverAnOlderLoad) {
    prefs.store().setString("script_jobs.host:10.0.0.5", cached({job("1", "Cached", tonight)}));
    controller = std::make_unique<ScriptSequenceController>(device);
    const qint64 generation = controller->loadGeneration();
    // The list arrives between construction and the posted cache load. The load must notice that
    // it is out of date, or "Cached" would replace what the telescope has just reported.
    device->list({job("9", "Listed", tonight)});
    testing_support::processEvents(); // the cache load's turn
    EXPECT_EQ(targets(), QStringList{"Listed"});
    EXPECT_TRUE(controller->listFromDevice());
    EXPECT_EQ(prefs.store().getString("script_jobs.host:10.0.0.5").value, cached({job("9", "Listed", tonight)}));

    // A second telescope bound before the first one's cache was read: only its own cache shows.
    prefs.store().setString("script_jobs.host:10.0.0.6", cached({job("6", "Other", tonight)}));
    device->current.serverAddress = QStringLiteral("10.0.0.5");
    controller = std::make_unique<ScriptSequenceController>(device);
    // Changes the address while the first bind's load is still pending. Two loads are then due,
    // and the one for the old address must not put its jobs into the new scope.
    device->update([](ScriptDeviceStatus& s) {
        s.serverAddress = QStringLiteral("10.0.0.6");
        s.telescopeName = QStringLiteral("Second");
    });
    EXPECT_GT(controller->loadGeneration(), generation);
    testing_support::processEvents();
    EXPECT_EQ(controller->scope(), "host:10.0.0.6");
    EXPECT_EQ(targets(), QStringList{"Other"});

    // Lists are ignored while the link is down; an empty one empties the list.
    device->update([](ScriptDeviceStatus& s) { s.connected = false; });
    // A list that arrives without a connection is not taken as the telescope's word. An empty one
    // would otherwise wipe the shown jobs, as it rightly does once connected.
    device->list({});
    EXPECT_EQ(targets(), QStringList{"Other"});
    device->update([](ScriptDeviceStatus& s) { s.connected = true; });
    device->list({});
    EXPECT_TRUE(controller->jobs().isEmpty());
}

TEST_F(ScriptSequenceTest, TwoTelescopesKeepApartCachesAndNeitherDeletesTheOthers) {
    Preferences& store = prefs.store();
    // Telescope one, named "Alpha", last cached under its host key.
    device->current.telescopeName = QStringLiteral("Alpha");
    store.setString("script_jobs.host:10.0.0.5", cached({job("1", "M31", tonight)}));
    store.setStringList("script_job_aliases.alpha", {"script_jobs.host:10.0.0.5"});
    // Telescope two's alias list, tampered with, names telescope one's key and a key that is no cache.
    store.setStringList("script_job_aliases.beta", {"script_jobs.host:10.0.0.5", "account_token"});
    store.setString("account_token", QStringLiteral("keep me"));

    device->current.telescopeName = QStringLiteral("Beta");
    device->current.serverAddress = QStringLiteral("relay:beta-setup");
    make();
    EXPECT_EQ(controller->scope(), "setup:beta-setup");
    // Neither aliased entry is read in or removed. The checks below confirm that the other cache
    // and the unrelated preference still have their old values after this telescope has saved.
    EXPECT_TRUE(controller->jobs().isEmpty()) << "another telescope's cache is not merged in";
    device->list({job("2", "M42", tonight)});
    EXPECT_EQ(store.getString("script_jobs.setup:beta-setup").value, cached({job("2", "M42", tonight)}));
    EXPECT_EQ(store.getString("script_jobs.host:10.0.0.5").value, cached({job("1", "M31", tonight)}));
    EXPECT_EQ(store.getString("account_token").value, "keep me");
    EXPECT_EQ(store.getStringList("script_job_aliases.setup:beta-setup").value,
              QStringList{"script_jobs.setup:beta-setup"});

    // Back on telescope one: its own cache, untouched.
    device->update([](ScriptDeviceStatus& s) {
        s.telescopeName = QStringLiteral("Alpha");
        s.serverAddress = QStringLiteral("10.0.0.5");
    });
    testing_support::processEvents();
    EXPECT_EQ(targets(), QStringList{"M31"});

    // Generic connection texts key no cache, so two unnamed telescopes share no name key.
    device->update([](ScriptDeviceStatus& s) { s.telescopeName = QStringLiteral("Local Network"); });
    // Causes a save under the generic name. The alias goes to the scope's key and none is created
    // from "Local Network".
    device->list({});
    EXPECT_FALSE(store.contains("script_job_aliases.localnetwork"));
    EXPECT_TRUE(store.contains("script_job_aliases.host:10.0.0.5"));
}

TEST_F(ScriptSequenceTest, TelescopesWhoseNamesReduceAlikeOrMatchAtAnotherAddressAreNeverOne) {
    Preferences& store = prefs.store();
    // Two ways to arrive at one name key: "Scope-1" and "scope 1" both reduce to "scope1", and two
    // telescopes may simply have the same name.
    const struct {
        const char* firstName;
        const char* secondName;
    } rows[] = {{"Scope-1", "scope 1"}, {"Alpha", "Alpha"}};
    for (const auto& row : rows) {
        for (const QString& key : store.keys())
            store.remove(key);
        // The first telescope, cached by an earlier version under the alias its name key gave.
        store.setString("script_jobs.host:10.0.0.5", cached({job("1", "M31", tonight)}));
        const QString nameKey = *ScriptSequenceController::telescopeNameKey(QString::fromUtf8(row.firstName));
        // The alias sits under the name key the two share, so the second telescope finds it too.
        // The entry is the host key of another address, which must keep it out of the merge.
        store.setStringList(ScriptSequenceController::legacyAliasKey(nameKey), {"script_jobs.host:10.0.0.5"});

        device->current.telescopeName = QString::fromUtf8(row.secondName);
        device->current.serverAddress = QStringLiteral("10.0.0.6");
        make();
        EXPECT_TRUE(controller->jobs().isEmpty()) << row.secondName << ": the first telescope's jobs are not merged in";
        device->list({job("2", "M42", tonight)});
        // A save on the second telescope rewrites its own key and leaves the first one's cache
        // untouched, character for character.
        EXPECT_EQ(store.getString("script_jobs.host:10.0.0.5").value, cached({job("1", "M31", tonight)}))
            << row.secondName << ": a save on the second keeps the first's cache";
        EXPECT_EQ(store.getString("script_jobs.host:10.0.0.6").value, cached({job("2", "M42", tonight)}));

        // Back on the first: its own jobs, and the second's still stored.
        device->update([&](ScriptDeviceStatus& s) {
            s.telescopeName = QString::fromUtf8(row.firstName);
            s.serverAddress = QStringLiteral("10.0.0.5");
        });
        testing_support::processEvents();
        EXPECT_EQ(targets(), QStringList{"M31"}) << row.firstName;
        device->list({job("1", "M31", tonight), job("3", "M57", tonight)});
        EXPECT_EQ(store.getString("script_jobs.host:10.0.0.6").value, cached({job("2", "M42", tonight)}))
            << row.firstName;
        // Each scope has its own alias list, and the lists name different caches, so the shared
        // name no longer links the two.
        EXPECT_NE(store.getStringList("script_job_aliases.host:10.0.0.5").value,
                  store.getStringList("script_job_aliases.host:10.0.0.6").value);
    }
}

// Blanks, other letters and "_" were all folded to "_": each pair was one key, so the second of a
// pair listed the first's jobs as its own and its save overwrote the first's cache.
TEST_F(ScriptSequenceTest, TelescopesWhoseIdsFoldedToOneKeyKeepCachesOfTheirOwn) {
    Preferences& store = prefs.store();
    const struct {
        const char* first;
        const char* second;
    } rows[] = {{"relay:roof scope", "relay:roof_scope"},
                {"relay:Åsa observatory", "relay:Ösa observatory"},
                {"fe80::1%eth0", "fe80::1_eth0"}};
    for (const auto& row : rows) {
        for (const QString& key : store.keys())
            store.remove(key);
        const QString first = QString::fromUtf8(row.first), second = QString::fromUtf8(row.second);
        const QString firstKey = ScriptSequenceController::prefsKey(*ScriptSequenceController::scopeOfAddress(first));
        const QString secondKey = ScriptSequenceController::prefsKey(*ScriptSequenceController::scopeOfAddress(second));
        // Folding would give one key for the pair; escaping keeps them apart, for instance
        // setup:roof_0020scope for the blank and setup:roof_005Fscope for the underscore.
        EXPECT_NE(firstKey, secondKey) << row.first;

        device->current.serverAddress = first;
        make();
        device->list({job("1", "M31", tonight)});
        // Only the address changes. The telescope's name stays that of the fixture, so the caches
        // have to be kept apart by the address even though both share a name key.
        device->update([&](ScriptDeviceStatus& s) { s.serverAddress = second; });
        testing_support::processEvents();
        EXPECT_TRUE(controller->jobs().isEmpty()) << row.second << ": the first telescope's M31 is not its own";
        device->list({job("2", "M42", tonight)});
        EXPECT_EQ(store.getString(firstKey).value, cached({job("1", "M31", tonight)})) << row.first;
        EXPECT_EQ(store.getString(secondKey).value, cached({job("2", "M42", tonight)})) << row.second;

        device->update([&](ScriptDeviceStatus& s) { s.serverAddress = first; });
        testing_support::processEvents();
        EXPECT_EQ(targets(), QStringList{"M31"}) << row.first;
    }
}

TEST_F(ScriptSequenceTest, ACacheUnderAFoldedKeyMovesOnceToItsTelescopesOwnKey) {
    Preferences& store = prefs.store();
    const QString folded = QStringLiteral("script_jobs.setup:roof_scope");
    const QString own = QStringLiteral("script_jobs.setup:roof_0020scope");
    // Saved by an earlier version for "roof scope", whose alias remembers the folded key.
    store.setString(folded, cached({job("1", "M31", tonight)}));
    // The alias list is the proof of ownership: the folded key alone could belong to either scope,
    // but just the one with the blank remembers having used it.
    store.setStringList("script_job_aliases.setup:roof scope", {folded});

    // "roof_scope" folds alike, but the cache is the other telescope's.
    device->current.serverAddress = QStringLiteral("relay:roof_scope");
    make();
    // The folded key matches this scope too, but its own alias list does not name it, so the cache
    // is neither shown nor removed.
    EXPECT_TRUE(controller->jobs().isEmpty());
    EXPECT_EQ(store.getString(folded).value, cached({job("1", "M31", tonight)}));

    device->update([](ScriptDeviceStatus& s) { s.serverAddress = QStringLiteral("relay:roof scope"); });
    testing_support::processEvents();
    EXPECT_EQ(targets(), QStringList{"M31"});
    EXPECT_EQ(store.getString(own).value, cached({job("1", "M31", tonight)}));
    EXPECT_FALSE(store.contains(folded)) << "moved, not copied";
    // The alias now names the escaped key, so the next load has no former key left to move.
    EXPECT_EQ(store.getStringList("script_job_aliases.setup:roof scope").value, QStringList{own});

    // Both telescopes saved under the folded key: it holds the last one's jobs, so neither takes it.
    resetDebugLogForTests();
    store.setString(folded, cached({job("5", "M13", tonight)}));
    store.setStringList("script_job_aliases.setup:roof scope", {folded});
    // With both alias lists naming the folded key, ownership can no longer be decided: the last
    // writer replaced the other's jobs, and nothing stored tells who that was.
    store.setStringList("script_job_aliases.setup:roof_scope", {folded});
    device->update([](ScriptDeviceStatus& s) { s.serverAddress = QStringLiteral("relay:roof_scope"); });
    testing_support::processEvents();
    EXPECT_TRUE(controller->jobs().isEmpty());
    // Removing the disputed cache settles the matter for both scopes. The telescope's own list
    // fills in the jobs again once it arrives.
    EXPECT_FALSE(store.contains(folded));
    EXPECT_EQ(loggedLines("Script: the cache script_jobs.setup:roof_scope was written by two telescopes").size(), 1);
}

// Follows the order of the checks: target, future start, author, free time slot, connection, and
// last the device's own answer. Each refusal is cleared before the next is provoked, and the
// editor stays open until a save succeeds.
TEST_F(ScriptSequenceTest, SavingChecksInOrderAndCommitsThroughTheDevice) {
    make();
    controller->startNew(QStringLiteral("30"));
    EXPECT_TRUE(controller->editing());
    EXPECT_EQ(controller->statusLabel(), "New");
    EXPECT_EQ(controller->draftExposureKey(), "30");
    EXPECT_EQ(controller->draftScheduled(), DateTime::local(2025, 3, 14, 21, 0));

    // Expects the save to fail and returns the reason shown, so that a check reads as input and
    // message.
    const auto refusal = [this](ScriptSaveRequest r) {
        EXPECT_FALSE(run(controller->saveDraft(std::move(r))));
        return controller->message().value_or("none");
    };
    EXPECT_EQ(refusal(request()), "Select a target");
    controller->setTarget(QStringLiteral("  M31 "), 0.712, 41.27, QStringLiteral("dso"));
    EXPECT_EQ(controller->draftTargetName(), "M31");
    // The clock stands at 18:00 exactly, so this start equals the present and is refused: it has
    // to lie ahead.
    controller->setScheduled(DateTime::local(2025, 3, 14, 18, 0));
    EXPECT_EQ(refusal(request()), "Pick a future time");
    controller->setScheduled(tonight);
    ScriptSaveRequest anonymous = request();
    anonymous.savedBy = QStringLiteral("  ");
    EXPECT_EQ(refusal(anonymous), "Sign in to save a script");

    // 22:00 + 600 s x 2 filters + 300 s ends 22:25: a job at 22:20 is in the way, one at 22:25 is not.
    device->list({job("other", "M42", tonight + seconds(20 * 60), "bob")});
    // The message names the end of the job in the way: 22:20 plus its 600 s pass plus 300 s is
    // 22:35.
    EXPECT_EQ(refusal(request(600, {FilterSlot::l, FilterSlot::r})), "Wait until 14 Mar 22:35");
    // The connection is checked after the overlap. Going offline therefore shows that the slot was
    // found free, without sending anything.
    const auto offline = [this](bool down) { device->update([down](ScriptDeviceStatus& s) { s.connected = !down; }); };
    device->list({job("other", "M42", tonight + seconds(25 * 60), "bob")});
    offline(true);
    EXPECT_EQ(refusal(request(600, {FilterSlot::l, FilterSlot::r})), "Connect to the telescope to save");
    offline(false);
    // An empty queue is one pass: 22:00 to 22:15, clear of a job that starts at 22:15.
    device->list({job("other", "M42", tonight + seconds(15 * 60), "bob")});
    // One pass from 22:00 ends at 22:15, just when the other job starts. Touching ends do not
    // count as an overlap.
    offline(true);
    EXPECT_EQ(refusal(request()), "Connect to the telescope to save");
    offline(false);
    EXPECT_TRUE(device->sent.isEmpty());

    device->answer = false;
    device->answerError = QStringLiteral("Slot taken");
    EXPECT_EQ(refusal(request()), "Slot taken");
    device->answerError.reset();
    // Without a reason from the device a general text is shown; with one, the device's words are
    // passed on as they are.
    EXPECT_EQ(refusal(request()), "Could not save on the telescope");
    EXPECT_TRUE(controller->editing()) << "a failed save keeps the editor";

    device->answer = true;
    EXPECT_TRUE(run(controller->saveDraft(request())));
    // Counts the two refused attempts above as well, since the device records a job before it
    // answers.
    ASSERT_EQ(device->sent.size(), 3);
    const ScriptJob saved = device->sent.last();
    // A new job's id is the current time in microseconds, which can be predicted here because the
    // clock stands still.
    EXPECT_EQ(saved.id, QString::number(DateTime::now().microsecondsSinceEpoch()));
    EXPECT_EQ(saved.scheduled, tonight);
    EXPECT_EQ(saved.targetRa, 0.712);
    EXPECT_EQ(saved.kind, "dso");
    EXPECT_EQ(saved.exposureKey, "B");
    EXPECT_EQ(saved.intervalSeconds, 0) << "negative programme values are raised to 0";
    EXPECT_EQ(saved.shutterSeconds, 200);
    // The three entries of the request are filled up with zeros to the thirteen a job carries.
    EXPECT_EQ(saved.astro, (QList<qint64>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(saved.savedBy, "ann");
    EXPECT_FALSE(controller->editing());
    // The new job is appended although it starts first, at 22:00 against 22:15. The order by start
    // comes from upcoming(), checked at the end.
    EXPECT_EQ(targets(), (QStringList{"M42", "M31"}));
    EXPECT_EQ(prefs.store().getString("script_jobs.host:10.0.0.5").value, cached(controller->jobs()));
    EXPECT_EQ(loggedLines("Script saved: M31 @ 14 Mar 22:00 by ann").size(), 1);
    EXPECT_EQ(controller->statusLabel(), "2 saved");
    EXPECT_EQ(controller->upcoming().first().targetName, "M31");
}

// At 22:00 in Berlin on 14 March 2025 the Sun stands at 23h 40m, -2.2° (five days before the
// equinox). A target within 10° of it then is asked about before it is sent, as a GoTo there is;
// a refusal sends nothing, and one further off is sent without a question.
TEST_F(ScriptSequenceTest, AScriptNearTheSunAtItsStartIsAskedAboutBeforeItIsSent) {
    const std::shared_ptr<ScriptedDialogs> dialogs = ScriptedDialogs::install();
    make();
    // Leaving out the coordinates tests the Sun itself, whose position has to come from its name.
    struct Case {
        QString name;
        std::optional<double> ra;
        std::optional<double> dec;
        bool asked;
    };
    // RA 23.3 h is 0.37 h from the Sun, about 5.5°, and falls inside the 10°. RA 22.6 h is 1.07 h
    // away, about 16°, and is sent without a question.
    for (const Case& c : {Case{"Sun", std::nullopt, std::nullopt, true}, Case{"Near the Sun", 23.3, -4.0, true},
                          Case{"Beside Aquarius", 22.6, -6.0, false}, Case{"M31", 0.712, 41.27, false}}) {
        for (const bool yes : {false, true}) {
            dialogs->confirms.clear();
            dialogs->onConfirm = [yes](const ConfirmRequest&) { return yes; };
            const qsizetype sentBefore = device->sent.size();
            controller->startNew();
            controller->setTarget(c.name, c.ra, c.dec, c.ra ? QStringLiteral("dso") : QStringLiteral("solar"));
            controller->setScheduled(tonight);
            ScriptSaveRequest r = request();
            // The observing site goes into the request, as the other saves in these tests leave it
            // out.
            r.latitude = 52.5;
            r.longitude = 13.4;
            const bool saved = run(controller->saveDraft(std::move(r)));
            ASSERT_EQ(dialogs->confirms.size(), c.asked ? 1 : 0) << c.name.toStdString();
            if (c.asked) {
                EXPECT_EQ(dialogs->confirms[0].text, sunGotoQuestion().text);
                // Cancel is the default, so a hasty confirmation by key does not send the
                // telescope towards the Sun.
                EXPECT_TRUE(dialogs->confirms[0].cancelIsDefault);
            }
            const bool sent = !c.asked || yes;
            EXPECT_EQ(saved, sent) << c.name.toStdString() << " " << yes;
            EXPECT_EQ(device->sent.size(), sentBefore + (sent ? 1 : 0)) << c.name.toStdString() << " " << yes;
            // All cases start at 22:00. A job left in the list would block the next save as an
            // overlap before the Sun is considered.
            if (sent) run(controller->removeJob(device->sent.last().id, QStringLiteral("ann")));
        }
    }
    ScriptedDialogs::uninstall();
}

// Authorship is compared without regard to letter case, and it is checked twice: when a job is
// opened, and again on saving, since the device's list may have changed in between.
TEST_F(ScriptSequenceTest, EditingKeepsTheJobsIdAndAuthorAndOnlyTheAuthorMayEdit) {
    make();
    const ScriptJob mine = job("7", "M31", tonight, "Ann");
    device->list({mine, job("8", "M42", tonight + seconds(7200), "bob")});
    controller->openJob(controller->jobs()[1], QStringLiteral("ann"));
    EXPECT_FALSE(controller->editing()) << "bob's job does not open for ann";
    controller->openJob(mine, QStringLiteral("ANN"));
    ASSERT_TRUE(controller->editing());
    EXPECT_EQ(controller->statusLabel(), "Edit");
    EXPECT_EQ(controller->editingId(), "7");
    // 22:10 lies within the job's own former slot, 22:00 to 22:15. The edited job must not count
    // as being in its own way, or it could not be moved by a few minutes.
    controller->setScheduled(tonight + seconds(600));
    ASSERT_TRUE(run(controller->saveDraft(request())));
    EXPECT_EQ(device->sent.last().id, "7");
    // The edit replaces the entry under the same id and adds none. The author remains "Ann" as
    // stored, although the request says "ann".
    ASSERT_EQ(controller->jobs().size(), 2);
    EXPECT_EQ(controller->jobs()[0].scheduled, tonight + seconds(600));
    EXPECT_EQ(controller->jobs()[0].savedBy, "Ann");

    // The author's job reassigned to bob on the device meanwhile: the edit is refused.
    controller->openJob(controller->jobs()[0], QStringLiteral("ann"));
    device->list({job("7", "M31", tonight, "bob")});
    // The device's list does not close the editor; the save finds the job no longer ann's.
    EXPECT_FALSE(run(controller->saveDraft(request())));
    EXPECT_EQ(controller->message(), "Not your script");
}

// A job leaves the local list once the telescope has confirmed. Refused, offline and failed
// attempts leave the list and the editor as they were, so both sides stay in step.
TEST_F(ScriptSequenceTest, DeletingGoesThroughTheDeviceAndIsRefusedWhileNotConnected) {
    make();
    device->list({job("7", "M31", tonight), job("8", "M42", tonight + seconds(7200), "bob")});
    run(controller->removeJob(QStringLiteral("8"), QStringLiteral("ann")));
    EXPECT_FALSE(device->calls.contains("deleteScript 8")) << "not ann's";

    controller->openJob(controller->jobs()[0], QStringLiteral("ann"));
    device->update([](ScriptDeviceStatus& s) { s.connected = false; });
    run(controller->deleteCurrent(QStringLiteral("ann")));
    EXPECT_EQ(controller->message(), "Connect to the telescope to delete");
    EXPECT_TRUE(controller->editing());
    EXPECT_EQ(targets(), (QStringList{"M31", "M42"}));

    device->update([](ScriptDeviceStatus& s) { s.connected = true; });
    device->answer = false;
    run(controller->deleteCurrent(QStringLiteral("ann")));
    EXPECT_EQ(controller->message(), "Could not delete on the telescope");
    EXPECT_TRUE(controller->editing());

    device->answer = true;
    run(controller->deleteCurrent(QStringLiteral("ann")));
    EXPECT_TRUE(device->calls.contains("deleteScript 7"));
    EXPECT_FALSE(controller->editing());
    // After the confirmation the job is gone from the list, the editor is closed and the cache is
    // rewritten in one go.
    EXPECT_EQ(targets(), QStringList{"M42"});
    EXPECT_EQ(prefs.store().getString("script_jobs.host:10.0.0.5").value, cached(controller->jobs()));
}

TEST_F(ScriptSequenceTest, StoppingIsForTheAuthorOrAnAdminDuringCaptureWhileConnected) {
    make();
    device->update([](ScriptDeviceStatus& s) {
        s.scriptRunning = true;
        s.scriptOwner = QStringLiteral("Ann");
        s.scriptTarget = QStringLiteral("M31");
    });
    // The wording depends on the step: 3 and 5 count as pointing, 6 and 7 as guiding, 9 as
    // parking, and the other steps listed get the general text. All are refused for the author
    // too.
    const std::vector<std::pair<qint64, const char*>> steps{
        {1, "Stop is only available during capture"},
        {2, "Stop is only available during capture"},
        {3, "Cannot stop during GoTo / Focus / Center — wait until capture"},
        {5, "Cannot stop during GoTo / Focus / Center — wait until capture"},
        {6, "Cannot stop during guiding — wait until capture"},
        {7, "Cannot stop during guiding — wait until capture"},
        {9, "Cannot stop while parking"},
        {10, "Stop is only available during capture"},
    };
    for (const auto& [step, text] : steps) {
        device->update([step = step](ScriptDeviceStatus& s) { s.scriptStep = step; });
        EXPECT_FALSE(run(controller->cancelRunning(QStringLiteral("ann"))));
        EXPECT_EQ(controller->message(), QString::fromUtf8(text)) << step;
    }
    // None of these refusals reached the device; the step is judged from the reported status.
    EXPECT_FALSE(device->calls.contains("cancelScript"));

    device->update([](ScriptDeviceStatus& s) { s.scriptStep = 8; });
    // During capture the step no longer stands in the way, so the refusal now comes from comparing
    // the account with the run's author.
    EXPECT_FALSE(run(controller->cancelRunning(QStringLiteral("bob"))));
    EXPECT_EQ(controller->message(), "Only the author or an admin can stop this script");

    device->update([](ScriptDeviceStatus& s) { s.connected = false; });
    EXPECT_FALSE(run(controller->cancelRunning(QStringLiteral("ann"))));
    EXPECT_EQ(controller->message(), "Connect to the telescope to stop");
    EXPECT_TRUE(controller->localRunning()) << "nothing reports a stop that was never sent";

    device->update([](ScriptDeviceStatus& s) { s.connected = true; });
    device->answer = false;
    device->answerError = QStringLiteral("Only the author can stop this script");
    EXPECT_FALSE(run(controller->cancelRunning(QStringLiteral("ann"))));
    EXPECT_EQ(controller->message(), "Only the author can stop this script");

    device->answer = true;
    device->answerError.reset();
    device->calls.clear();
    device->update([](ScriptDeviceStatus& s) { s.grantedAdmin = true; });
    EXPECT_TRUE(run(controller->cancelRunning(QStringLiteral("bob")))) << "the device's admin may stop anyone's";
    // Position polling is stopped before the cancel command goes out. The comparison of the whole
    // list fixes this order and rules out further calls.
    EXPECT_EQ(device->calls, (QStringList{"stopPositionPolling", "cancelScript"}));
    // The confirmed stop ends the local run at once, although the device's status here still says
    // that a script is running.
    EXPECT_FALSE(controller->localRunning());

    device->update([](ScriptDeviceStatus& s) {
        s.grantedAdmin = false;
        s.accountIsAdmin = true;
    });
    EXPECT_TRUE(run(controller->cancelRunning(QStringLiteral("bob"))));
    device->update([](ScriptDeviceStatus& s) {
        s.accountIsAdmin = false;
        s.scriptOwner.clear();
    });
    // With no author reported, even an empty account name may stop the run; the decision is then
    // the device's.
    EXPECT_TRUE(run(controller->cancelRunning(QString()))) << "a script without an author is anyone's to stop";

    device->update([](ScriptDeviceStatus& s) { s.scriptRunning = false; });
    // With nothing running there is nothing to cancel, and the call reports success.
    EXPECT_TRUE(run(controller->cancelRunning(QStringLiteral("bob"))));
}

TEST_F(ScriptSequenceTest, TheRunningMirrorFollowsTheDeviceAndEndsTheRunsStartedJobs) {
    make();
    // Three jobs that tell the rules at the end of a run apart: the running target tonight, the
    // same target in other letter case a day later, and another target tonight.
    device->list({job("1", "M31", tonight), job("2", "m31", tonight + seconds(86400)), job("3", "M42", tonight)});
    controller->startNew();
    EXPECT_EQ(controller->statusLabel(), "New");

    setNow(tonight + seconds(60));
    device->update([](ScriptDeviceStatus& s) {
        s.scriptRunning = true;
        s.scriptStep = 8;
        s.scriptTarget = QStringLiteral("M31");
        s.scriptWaitSeconds = 3900;
    });
    EXPECT_FALSE(controller->editing()) << "a starting script closes the editor";
    EXPECT_TRUE(controller->localRunning());
    EXPECT_EQ(controller->localRunTarget(), "M31");
    EXPECT_EQ(controller->statusLabel(), "Capture M31 1h 5m");
    controller->startNew();
    EXPECT_FALSE(controller->editing()) << "no editor while a script runs";

    const int before = notifications;
    // Just the remaining wait changes. It arrives often during a run, so it must not set off a
    // notification each time.
    device->update([](ScriptDeviceStatus& s) { s.scriptWaitSeconds = 10; });
    EXPECT_EQ(notifications, before) << "the same run again changes nothing";

    // Hours later the running job is kept by the prune; M42 has ended.
    setNow(tonight + seconds(5 * 3600));
    // At 03:00 both of tonight's jobs are past their finishing time of 22:15. M31 is spared
    // because it is the running target, and showList prunes M42.
    controller->showList();
    EXPECT_EQ(targets(), (QStringList{"M31", "m31"}));
    device->update([](ScriptDeviceStatus&) {});
    EXPECT_EQ(controller->localRunTarget(), "M31");

    device->update([](ScriptDeviceStatus& s) {
        s.scriptRunning = false;
        s.scriptTarget.clear();
    });
    EXPECT_FALSE(controller->localRunning());
    // The end of the run removes jobs of the target that have already started. The second one
    // matches by name but is due at 22:00 the next evening.
    EXPECT_EQ(targets(), QStringList{"m31"}) << "tomorrow's job of the target stays";
    EXPECT_EQ(prefs.store().getString("script_jobs.host:10.0.0.5").value, cached(controller->jobs()));
    EXPECT_EQ(controller->statusLabel(), "1 saved");

    device->update([](ScriptDeviceStatus& s) {
        s.scriptRunning = true;
        s.scriptStep = 0;
        s.scriptWaitSeconds = 0;
    });
    // A running script with step 0 and no target has nothing to name, so the general label
    // appears.
    EXPECT_EQ(controller->statusLabel(), "Run script");
}

TEST_F(ScriptSequenceTest, JobsAreFoundByTheirTrimmedNameLetterCaseAside) {
    make();
    device->list({job("1", "M31", tonight), job("2", "M 31", tonight + seconds(7200))});
    // Blanks at the ends and letter case are ignored but a blank inside counts, so "m 31" finds
    // the second job and "m31" the first.
    EXPECT_EQ(controller->jobNamed("  m 31 ")->id, "2");
    EXPECT_EQ(controller->jobNamed("m31")->id, "1");
    EXPECT_EQ(controller->jobNamed("   "), std::nullopt);
    EXPECT_EQ(controller->jobNamed("M33"), std::nullopt);
    EXPECT_EQ(controller->statusLabel(), "2 saved");
    device->list({});
    EXPECT_EQ(controller->statusLabel(), "None");
}

TEST_F(ScriptSequenceTest, WithoutAnAddressThereIsNoScopeAndNoList) {
    device->current.serverAddress.clear();
    make();
    EXPECT_EQ(controller->scope(), std::nullopt);
    EXPECT_TRUE(controller->jobs().isEmpty());
    device->list({job("1", "M31", tonight)});
    // The list is still shown without a scope. It is held in memory alone, because there is no key
    // that would tie it to a telescope.
    EXPECT_EQ(targets(), QStringList{"M31"});
    EXPECT_TRUE(prefs.store().keys().filter("script_jobs").isEmpty()) << "nothing is cached without a scope";

    // A newly connected link asks for the device's list again.
    device->calls.clear();
    device->update([](ScriptDeviceStatus& s) { s.connected = false; });
    device->update([](ScriptDeviceStatus& s) { s.connected = true; });
    // One request for the two updates: it is the step from disconnected to connected that asks for
    // the list, not every status change.
    EXPECT_EQ(device->calls.count("requestScripts"), 1);
    // After dispose the empty list has no effect; a controller still listening would have emptied
    // its jobs, as the test above shows.
    controller->dispose();
    device->list({});
    EXPECT_EQ(targets(), QStringList{"M31"}) << "disposed: no longer listening";
}
