/*
 * Lets a test drive the sky browser without a network, an account or a telescope. The test scripts
 * answers, holds or errors on the fake services, opens the browser over them, then reads back the
 * browser's state, the recorded calls, the GoTo requests and the preview texts. A load that is not
 * held finishes inside the call that starts it, so its effect can be checked without running the
 * event loop; a held one waits for its release. Whatever the browser reads on starting has to be
 * scripted before it is opened, while later answers may be changed between actions.
 */
#pragma once

#include "accounts/account_exception.h"
#include "browser/sky_browser_state.h"
#include "platform/async.h"
#include "platform/value_notifier.h"
#include "support/event_loop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <variant>

// One answer of the fake services: given at once, or held until the test releases it.
template <typename T>
struct FakeBrowserLoad {
    T answer{};
    bool held = false;
    int calls = 0;
    // Shared by the runs waiting now; release() swaps in a new one, so a completed gate is not
    // waited on again.
    Completion<std::monostate> gate;
    std::function<T()> answerNow; // computed when released, when set
    // Wins over both kinds of answer when set, and stays set for later runs until the test clears
    // it.
    std::exception_ptr error;

    // QCoro tasks start at once, so the call is counted even while its answer is held. The error
    // and the answer are read after the wait, which lets a test change them while the load is
    // pending.
    QCoro::Task<T> run() {
        ++calls;
        if (held) {
            // The waiting coroutine keeps its own handle, because release() replaces the member
            // before completing the old gate.
            Completion<std::monostate> g = gate;
            co_await g.wait(-1);
        }
        if (error) std::rethrow_exception(error);
        const T value = answerNow ? answerNow() : answer;
        co_return value;
    }
    // Lets through the runs already waiting and leaves held as it was, so a run started afterwards
    // waits for the next release. The new gate goes in before the old one completes: a resumed
    // waiter that loads again must find a gate that is still closed.
    void release() {
        Completion<std::monostate> old = gate;
        gate = Completion<std::monostate>();
        old.complete({});
    }
};

// A GoTo road that keeps each request it is handed and answers the outcome set.
class FakeGotoRoad final : public GotoRoad {
public:
    QList<GotoRequest> requests;
    GotoOutcome outcome = GotoOutcome::begun();
    // Records the request before answering and never suspends, so the request is in the list as
    // soon as the call returns.
    QCoro::Task<GotoOutcome> go(GotoRequest request) override {
        requests << request;
        const GotoOutcome answer = outcome;
        co_return answer;
    }
};

// The browser's services with scripted answers and a record of what was asked.
class FakeSkyBrowserServices final : public SkyBrowserServices {
public:
    // What the synchronous getter returns. Loading does not fill it or change the busy flag; a
    // test that needs them to agree sets them itself.
    MessierList messierHeld;
    bool messierBusy = false;
    FakeBrowserLoad<MessierList> messier;
    BrightStarList starsHeld;
    bool starsBusy = false;
    FakeBrowserLoad<BrightStarList> stars;
    FakeBrowserLoad<DsoCatalogueMap> catalogueLoad;
    FakeBrowserLoad<StarKinds> kinds;
    NgcIcIndex ngcIcHeld;
    FakeBrowserLoad<NgcIcIndex> ngcIc;
    FakeBrowserLoad<std::optional<QString>> starPortraitLoad, dsoPortraitLoad, smallBodyPortraitLoad;
    bool signedIn = false;
    FakeBrowserLoad<QList<SmallBody>> asteroids, comets;
    FakeBrowserLoad<SmallBody> search;
    FakeBrowserLoad<std::optional<SmallBody>> localPgc;
    FakeBrowserLoad<SmallBodyEphemeris> ephemeris;
    // Must stay declared above published, which is a reference into it. Clearing published
    // therefore clears the road's own list.
    FakeGotoRoad road;
    // What the browser handed the road.
    QList<GotoRequest>& published = road.requests;
    // In call order, as the method's word followed by its argument where there is one. Loads that
    // write nothing here, such as the Messier and bright star ones, are counted by their own
    // FakeBrowserLoad.
    QStringList calls;
    int sleeps = 0;
    // Runs inside each sleep, so a test can change what the browser is waiting for between two
    // polls.
    std::function<void()> onSleep;

    MessierList messierObjects() override { return messierHeld; }
    bool messierLoading() override { return messierBusy; }
    QCoro::Task<MessierList> loadMessier() override { return messier.run(); }
    BrightStarList brightStars() override { return starsHeld; }
    bool brightStarsLoading() override { return starsBusy; }
    QCoro::Task<BrightStarList> loadBrightStars() override { return stars.run(); }
    QCoro::Task<DsoCatalogueMap> loadCatalogues() override { return catalogueLoad.run(); }
    QCoro::Task<StarKinds> loadStarKinds() override { return kinds.run(); }
    NgcIcIndex ngcIcEntries() override { return ngcIcHeld; }
    QCoro::Task<NgcIcIndex> loadNgcIc() override {
        calls << QStringLiteral("loadNgcIc");
        // Fills the held index at the moment the load answers, not when it is asked for. While the
        // load is held, or when it fails, ngcIcEntries() keeps returning the earlier index.
        ngcIc.answerNow = [this] {
            ngcIcHeld = ngcIc.answer;
            return ngcIc.answer;
        };
        return ngcIc.run();
    }
    // Each star's address names the star, so a late answer shows whose it was.
    QCoro::Task<std::optional<QString>> starPortrait(BrightStar star) override {
        const QString name = star.displayName();
        calls << QStringLiteral("starPortrait ") + name;
        // Used for its hold and its error alone; the scripted answer is ignored in favour of the
        // address built from the name.
        co_await starPortraitLoad.run();
        co_return std::optional<QString>(QStringLiteral("https://img/") + name + QStringLiteral(".jpg"));
    }
    QCoro::Task<std::optional<QString>> dsoPortrait(DsoCatalogueEntry entry) override {
        calls << QStringLiteral("dsoPortrait ") + entry.id();
        return dsoPortraitLoad.run();
    }
    QCoro::Task<std::optional<QString>> smallBodyPortrait(SmallBody body) override {
        calls << QStringLiteral("smallBodyPortrait ") + body.id;
        return smallBodyPortraitLoad.run();
    }
    bool isSignedIn() override { return signedIn; }
    QCoro::Task<QList<SmallBody>> loadAsteroids(double, double) override {
        calls << QStringLiteral("loadAsteroids");
        return asteroids.run();
    }
    QCoro::Task<QList<SmallBody>> loadComets(double, double) override {
        calls << QStringLiteral("loadComets");
        return comets.run();
    }
    QCoro::Task<SmallBody> searchSmallBody(QString query, double, double) override {
        calls << QStringLiteral("search ") + query;
        return search.run();
    }
    QCoro::Task<std::optional<SmallBody>> lookupLocalPgc(qint64 number) override {
        calls << QStringLiteral("lookupLocalPgc %1").arg(number);
        return localPgc.run();
    }
    QCoro::Task<SmallBodyEphemeris> smallBodyEphemeris(QString id, double, double) override {
        calls << QStringLiteral("ephemeris ") + id;
        return ephemeris.run();
    }
    GotoRoad& gotoRoad() override { return road; }
    std::optional<QString> slewLock(const QString&) const override { return lock; }
    // The receiver is the connection's context, so Qt drops the connection when the receiver is
    // destroyed.
    QMetaObject::Connection onRoleChanged(QObject* receiver, std::function<void()> changed) override {
        return QObject::connect(&roles, &ChangeNotifier::changed, receiver, std::move(changed));
    }
    // The role moved: the browser reads the lock again.
    void roleChanged() { roles.forceValue(true); }
    // Empty means the GoTo is free. Set it before calling roleChanged(): the callback carries no
    // value, so the browser learns just what slewLock() returns at that moment.
    std::optional<QString> lock;
    ValueNotifier<bool> roles;
    // Returns at once, so polling costs no real time. A wrong interval is reported but does not
    // stop the test.
    QCoro::Task<> sleep(int ms) override {
        ++sleeps;
        EXPECT_EQ(ms, 50);
        if (onSleep) onSleep();
        co_return;
    }
};

// Right ascension is in hours and declination in degrees. A null name leaves its key out of the
// JSON, so the star is parsed as one without that name.
inline BrightStar browserStar(qint64 id, double ra, double dec, double mag, const char* proper = nullptr,
                              const char* bayer = nullptr) {
    QJsonObject o{{"StarID", id}, {"RA", ra}, {"Dec", dec}, {"Mag", mag}};
    if (proper) o.insert("ProperName", QString::fromUtf8(proper));
    if (bayer) o.insert("BayerFlamsteed", QString::fromUtf8(bayer));
    return BrightStar::fromJson(o);
}

inline DsoCatalogueEntry browserEntry(DsoCatalogue catalogue, const char* id, double ra, double dec,
                                      std::optional<QString> name = std::nullopt, const char* type = "Galaxy") {
    DsoCatalogueEntry::Fields f;
    f.catalogue = catalogue;
    f.id = QString::fromUtf8(id);
    f.ra = ra;
    f.dec = dec;
    f.name = std::move(name);
    f.type = QString::fromUtf8(type);
    return DsoCatalogueEntry(std::move(f));
}

// Takes the coordinates as text, the form handed to the parser; constellation, class and magnitude
// are the same for each entry made here.
inline MessierCatalogue browserMessier(const char* name, const char* ra, const char* dec, const char* common = nullptr) {
    QJsonObject o{{"Name", name},     {"Constellation", "Orion"}, {"Class", "Diffuse nebula"},
                  {"Right ascension", ra}, {"Declination", dec},  {"Magnitude", 4.0}};
    if (common) o.insert("Common name", QString::fromUtf8(common));
    return MessierCatalogue::fromJson(o);
}

// The browser over the fake services at 47° N, LST 5.5 h, a fixed instant; previews recorded.
class SkyBrowserFixture : public ::testing::Test {
protected:
    void SetUp() override { services = std::make_shared<FakeSkyBrowserServices>(); }
    void TearDown() override {
        // The browser goes first, while the services and the preview list it may reach still
        // exist; then the events it left behind are run.
        state.reset();
        testing_support::processEvents();
    }

    SkyBrowserInputs inputs(double lst = 5.5) {
        SkyBrowserInputs in;
        in.time = DateTime::utc(2025, 1, 15, 22, 0, 0);
        in.latitude = 47.0;
        in.longitude = 8.5;
        in.lst = lst;
        // Writes "name ra" for a preview and "clear" when the name is absent. A name must come
        // with a right ascension, which is read unchecked. QString::number keeps six significant
        // digits.
        in.onPreview = [this](std::optional<QString> name, std::optional<double> ra) {
            previews << (name ? *name + QStringLiteral(" ") + QString::number(*ra) : QStringLiteral("clear"));
        };
        return in;
    }

    SkyBrowserState& open(double lst = 5.5) {
        state = std::make_unique<SkyBrowserState>(services, inputs(lst));
        state->start();
        // The star lists are picked on a worker once the stars are in.
        if (!services->stars.held) {
            EXPECT_TRUE(testing_support::waitUntil([&] { return !state->loadingStars(); }));
        }
        return *state;
    }

    // Same instant and place as before, with only the sidereal time moved.
    void setLst(double lst) { state->setInputs(inputs(lst)); }

    std::shared_ptr<FakeSkyBrowserServices> services;
    std::unique_ptr<SkyBrowserState> state;
    QStringList previews;
};
