// The script target picker's model over scripted sky-browser services: what each page lists for
// the script's start time and site, the name search, the online minor-body search and manual
// entry.

#include "accounts/korvo_account.h"
#include "astronomy/script_horizon.h"
#include "astronomy/sky_list.h"
#include "browser/sky_browser_fixture.h"
#include "catalogues/local_pgc_source.h"
#include "catalogues/small_body_service.h"
#include "pointing/script_target_picker_model.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temporary_preferences.h"
#include "support/temporary_secure_store.h"

#include <QJsonDocument>
#include <QSignalSpy>

using testing_support::waitUntil;

namespace {

// Site given to the models built here and to the horizon calculations that check them, so both
// work from the same sidereal time. At 47° N a body at Dec -60° culminates at 90 - 47 - 60 = -17°,
// while one at Dec +40° stays up until about 10.3 hours from the meridian.
constexpr double kPickerLatitude = 47.0;
constexpr double kPickerLongitude = 8.5;

// RA is in hours and Dec in degrees. The type is fixed to Galaxy, so an entry given no name can
// still be checked for the type in its label.
DsoCatalogueEntry pickerEntry(DsoCatalogue catalogue, const char* id, double ra, double dec,
                              std::optional<QString> name = std::nullopt,
                              std::optional<QString> designation = std::nullopt,
                              std::optional<QString> messier = std::nullopt) {
    DsoCatalogueEntry::Fields f;
    f.catalogue = catalogue;
    f.id = QString::fromUtf8(id);
    f.ra = ra;
    f.dec = dec;
    f.name = std::move(name);
    f.designation = std::move(designation);
    f.messier = std::move(messier);
    f.type = QStringLiteral("Galaxy");
    return DsoCatalogueEntry(std::move(f));
}

// Keeps the groups in the order given, in one shared object that a fake service can hand out as
// its answer.
DsoCatalogueMap pickerCatalogues(QList<std::pair<DsoCatalogue, QList<DsoCatalogueEntry>>> groups) {
    auto map = std::make_shared<DsoCatalogueGroups>();
    map->groups = std::move(groups);
    return map;
}

// Stands for one answer of the online search or of the local PGC lookup. The kind is passed on as
// raw text, because the model itself turns it into the kind of a pick.
SmallBody pickerBody(const char* id, const char* name, const char* kind, double ra, double dec) {
    SmallBody b;
    b.id = QString::fromUtf8(id);
    b.name = QString::fromUtf8(name);
    b.kind = QString::fromUtf8(kind);
    b.raHours = ra;
    b.decDeg = dec;
    return b;
}

// Takes the pick's name, not the label shown, and keeps the order of the hits, so comparing with a
// list checks the sorting as well as the contents.
QStringList hitNames(const QList<ScriptTargetHit>& hits) {
    QStringList names;
    for (const ScriptTargetHit& hit : hits)
        names << hit.pick.name;
    return names;
}

// Fixture with one model at a time over fake services whose answers a test sets before opening a
// page. A service marked held keeps its caller waiting until release(), which lets a test look at
// the loading state or change the page and the text in between.
class ScriptTargetPickerTest : public ::testing::Test {
protected:
    // The lists are empty but not null, so each load can finish with nothing found. A null Messier
    // answer is a different case, used below for a service that is busy with another caller.
    void SetUp() override {
        services = std::make_shared<FakeSkyBrowserServices>();
        services->messier.answer = std::make_shared<QList<MessierCatalogue>>();
        services->catalogueLoad.answer = pickerCatalogues({});
        services->ngcIc.answer = std::make_shared<QList<DsoCatalogueEntry>>();
    }
    // The model goes first and the event loop runs afterwards, so that events still queued for it
    // are handled while the services are alive and before the next test starts.
    void TearDown() override {
        model.reset();
        testing_support::processEvents();
    }

    ScriptTargetPickerModel& make(DateTime start = DateTime::utc(2025, 1, 15, 22, 0, 0)) {
        // Replaces any earlier model, so a reference returned by a previous make() is dead after
        // this call.
        model = std::make_unique<ScriptTargetPickerModel>(services, start, kPickerLatitude, kPickerLongitude);
        return *model;
    }
    // The DSO page once its lists are ready.
    ScriptTargetPickerModel& openDso(DateTime start = DateTime::utc(2025, 1, 15, 22, 0, 0)) {
        make(start).open(ScriptTargetPage::dso);
        // The catalogue files and the NGC/IC index load separately, so both flags must drop before
        // the hits are complete. EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return !model->dsoLoading() && !model->ngcIcLoading(); }));
        return *model;
    }
    // An entry whose hour angle at the model's start is ha hours.
    DsoCatalogueEntry atHourAngle(const char* id, double ha, double dec = 40.0) {
        // Hour angle is sidereal time minus RA, so RA is sidereal time minus ha. Adding 48 keeps
        // the dividend positive, since fmod keeps the sign: at sidereal time 6, ha 8 gives 46,
        // which is RA 22. The time is the default start of make(), so for a model started at
        // another time the hour angle shifts.
        const double lst = ScriptHorizon::lstHours(DateTime::utc(2025, 1, 15, 22, 0, 0), kPickerLongitude);
        return pickerEntry(DsoCatalogue::caldwell, id, std::fmod(lst - ha + 48.0, 24.0), dec);
    }

    // Declared before the model, so that it is destroyed after it.
    std::shared_ptr<FakeSkyBrowserServices> services;
    std::unique_ptr<ScriptTargetPickerModel> model;
};

TEST(ScriptTargetPickerFormats, TimeLineAndManualNames) {
    // The day has no leading zero but the hour and minute do, and two spaces part the date from
    // the time.
    EXPECT_EQ(ScriptTargetPickerModel::formatWhen(DateTime::utc(2026, 3, 5, 21, 0)), "5 Mar  21:00");
    EXPECT_EQ(ScriptTargetPickerModel::formatWhen(DateTime::utc(2026, 12, 25, 4, 7)), "25 Dec  04:07");
    // Minutes are cut, not rounded: 5.575 h is 5 h 34.5 min and gives 34, and 23.999 h stays at
    // 23h59m instead of turning into 24h00m.
    const std::pair<double, const char*> ras[] = {
        {5.575, "05h34m"}, {0.0, "00h00m"}, {23.999, "23h59m"}, {12.5, "12h30m"}};
    for (const auto& [value, text] : ras)
        EXPECT_EQ(ScriptTargetPickerModel::formatRa(value), QString::fromUtf8(text)) << value;
    // The sign has to come from the value itself and not from its whole degrees: -0.5 has 0 whole
    // degrees and must still read -00°30′. Minutes are cut here too, so 89.999 does not reach 90°.
    const std::pair<double, const char*> decs[] = {
        {-26.75, "-26°45′"}, {0.0, "+00°00′"}, {-0.5, "-00°30′"}, {89.999, "+89°59′"}, {5.575, "+05°34′"}};
    for (const auto& [value, text] : decs)
        EXPECT_EQ(ScriptTargetPickerModel::formatDec(value), QString::fromUtf8(text)) << value;
}

TEST(ScriptTargetPickerScore, QueriesAgainstIdsDesignationsAndNames) {
    const DsoCatalogueEntry m31 =
        pickerEntry(DsoCatalogue::messier, "M31", 0.71, 41.3, QStringLiteral("Andromeda Galaxy"),
                    QStringLiteral("NGC 224"), QStringLiteral("M31"));
    // Two designations in one field, parted by a slash. Each must be found by itself, so ic405 and
    // sh2229 both count as full matches.
    const DsoCatalogueEntry c31 =
        pickerEntry(DsoCatalogue::caldwell, "C31", 5.3, 34.2, std::nullopt, QStringLiteral("IC 405/Sh2-229"));
    // Its number begins with 31 but is not 31, which tells a partial number from a full one.
    const DsoCatalogueEntry ngc3115 =
        pickerEntry(DsoCatalogue::herschel, "H 3115", 10.1, -7.7, QStringLiteral("Spindle"));
    struct Row {
        const char* query;
        // Points at the entries above, which live until the test ends.
        const DsoCatalogueEntry* entry;
        int score;
    };
    // A whole id or designation scores 100 and the beginning of one 50. For names a whole match
    // gives 90, a beginning 70 and a piece from inside 40. A piece from inside needs three
    // letters, so rom scores 40 and ro nothing, while an still counts as a beginning. Bare digits
    // are held against the number of the id: 31 finds M31 and C31 fully and H 3115 partly, but 405
    // does not find C31 through its designation IC 405.
    const Row rows[] = {
        {"m31", &m31, 100},   {"M 31", &m31, 100},
        {"m-31", &m31, 100},  {"M_31.", &m31, 100},
        {"m3", &m31, 50},     {"ngc224", &m31, 100},
        {"ngc 22", &m31, 50}, {"31", &m31, 100},
        {"31", &c31, 100},    {"31", &ngc3115, 50},
        {"ic405", &c31, 100}, {"sh2229", &c31, 100},
        {"sh2", &c31, 50},    {"andromedagalaxy", &m31, 90},
        {"andro", &m31, 70},  {"an", &m31, 70},
        {"rom", &m31, 40},    {"ro", &m31, 0},
        {"galaxy", &m31, 40}, {"spindle", &ngc3115, 90},
        {"x", &m31, 0},       {"405", &c31, 0},
    };
    for (const Row& row : rows) {
        // The query is squashed before scoring, which drops case, spaces and the marks - _ and .
        // so that M_31. and m31 become the same text.
        const QString q = ScriptTargetPickerModel::squash(QString::fromUtf8(row.query));
        EXPECT_EQ(ScriptTargetPickerModel::matchScore(q, *row.entry), row.score)
            << row.query << " on " << row.entry->id().toStdString();
    }
}

TEST_F(ScriptTargetPickerTest, TitlesHintsAndPagesKeepTheTypedPosition) {
    ScriptTargetPickerModel& m = make(DateTime::utc(2026, 3, 5, 21, 0));
    EXPECT_EQ(m.title(), "Target");
    EXPECT_EQ(m.timeLine(), "At 5 Mar  21:00");
    m.open(ScriptTargetPage::manual);
    // The trailing h is accepted as part of an RA in hours, and the text is kept as typed, as the
    // check after reopening shows.
    m.setRaText(QStringLiteral("5.575h"));
    m.applyManual();
    EXPECT_EQ(m.manualError(), "Enter RA (hours) and Dec (degrees)");
    m.setDecText(QStringLiteral("-26.75"));
    EXPECT_EQ(m.manualLine(), "Enter RA (hours) and Dec (degrees)") << "the error stays until the page opens again";
    m.back();
    EXPECT_EQ(m.page(), ScriptTargetPage::categories);
    m.open(ScriptTargetPage::minor);
    EXPECT_EQ(m.title(), "Minor bodies");
    EXPECT_EQ(m.searchHint(), "Ceres, 1P/Halley, PGC 2557…");
    EXPECT_EQ(m.emptyText(), "Search asteroids, comets, and PGC\ne.g. \"Ceres\", \"PGC 2557\"");
    m.open(ScriptTargetPage::manual);
    EXPECT_EQ(m.raText(), "5.575h");
    EXPECT_EQ(m.decText(), "-26.75");
    EXPECT_FALSE(m.manualError());

    // Attached after the failed attempt, so it counts only what the second applyManual() and the
    // close() after it emit.
    QSignalSpy finished(&m, &ScriptTargetPickerModel::finished);
    m.applyManual();
    ASSERT_EQ(finished.size(), 1);
    // The signal's argument tells whether the picker closed with a pick. A plain close() sends
    // false.
    EXPECT_TRUE(finished[0][0].toBool());
    // The name is built from the shortened forms, but the coordinates keep full precision: 5.575 h
    // reads 05h34m in the name and stays 5.575 in the pick. A typed position has no known kind.
    const ScriptTargetPick expected{QStringLiteral("RA 05h34m  -26°45′"), 5.575, -26.75, QStringLiteral("unknown")};
    EXPECT_EQ(m.result(), expected);
    m.close();
    EXPECT_EQ(finished.size(), 1) << "a closed picker closes once";
    EXPECT_EQ(m.result(), expected);
}

TEST_F(ScriptTargetPickerTest, TheManualLineGivesSideAndHourAngleAtTheStart) {
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::manual);
    // An RA 1.5 h less than the sidereal time has crossed the meridian 1.5 h ago, so it stands
    // west with a positive hour angle. The 24 added keeps the dividend of fmod from going
    // negative.
    const double ra = std::fmod(m.lst() - 1.5 + 24.0, 24.0);
    // Six decimals leave an error of at most 0.0000005 h, far below the tenth of an hour that the
    // line shows.
    m.setRaText(QString::number(ra, 'f', 6));
    EXPECT_FALSE(m.manualLine()) << "no Dec yet";
    // A signed Dec in degrees, minutes and seconds is read as well as a decimal one. It completes
    // the position, so the line now appears.
    m.setDecText(QStringLiteral("+22 00 52"));
    EXPECT_EQ(m.manualLine(), "West  +1.5h");
    // An RA 3.3 h ahead of the sidereal time has yet to cross the meridian, hence east and a
    // negative hour angle.
    m.setRaText(QString::number(std::fmod(m.lst() + 3.3 + 24.0, 24.0), 'f', 6));
    EXPECT_EQ(m.manualLine(), "East  -3.3h");
    // 0.01 h is 36 seconds past the meridian. This close the side is no longer named, and the
    // value rounds to 0.0.
    m.setRaText(QString::number(std::fmod(m.lst() - 0.01 + 24.0, 24.0), 'f', 6));
    EXPECT_EQ(m.manualLine(), "Meridian  +0.0h");
}

TEST_F(ScriptTargetPickerTest, TheDsoPageListsWhatStandsWithinSixHoursAtTheStartEastFirst) {
    // -5.5 and 5.9 lie just inside the six-hour limit, -7 and 6.5 outside it. At Dec +40° all
    // seven are above the horizon at this site, so it is the hour angle that drops the outer two.
    const double has[] = {-7.0, -5.5, -1.0, 0.5, 3.0, 5.9, 6.5};
    QList<DsoCatalogueEntry> entries;
    // The id is made from the hour angle, such as C-5.5, so the names in a result show which
    // positions passed. The temporary string behind qPrintable lives to the end of the full
    // expression, and pickerEntry copies the text before that.
    for (double ha : has)
        entries << atHourAngle(qPrintable(QStringLiteral("C%1").arg(ha)), ha);
    entries << atHourAngle("Cbelow", 0.0, -60.0); // never above the horizon at 47° N
    // The catalogue file's own Messier rows give way to the Messier list.
    services->catalogueLoad.answer =
        pickerCatalogues({{DsoCatalogue::messier, {atHourAngle("M-file", 0.0)}}, {DsoCatalogue::caldwell, entries}});
    // Keeps the load pending so that the loading flag and text can be checked.
    services->catalogueLoad.held = true;

    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::dso);
    EXPECT_TRUE(m.dsoLoading());
    EXPECT_EQ(m.emptyText(), "Loading catalogues…");
    // Cleared as well as released, because the second model further down loads the catalogues
    // again and nobody releases that load.
    services->catalogueLoad.held = false;
    services->catalogueLoad.release();
    ASSERT_TRUE(waitUntil([&] { return !m.dsoLoading() && !m.ngcIcLoading(); }));
    // Ascending hour angle is east to west, so the most negative value comes first.
    EXPECT_EQ(hitNames(m.hits()), (QStringList{"C-5.5", "C-1", "C0.5", "C3", "C5.9"}));
    for (const ScriptTargetHit& hit : m.hits()) {
        EXPECT_EQ(hit.pick.kind, "dso");
        EXPECT_EQ(hit.label, hit.pick.name + QStringLiteral("  ·  Galaxy")) << "the type stands in for a name";
        EXPECT_NEAR(*hit.hourAngle, reducedHourAngle(m.lst(), *hit.pick.ra), 1e-12);
    }
    EXPECT_NEAR(*m.hits()[0].hourAngle, -5.5, 1e-9);
    // The list holds all 8 Caldwell entries, including the three that are not shown, but not the
    // M-file row. The limits on hour angle and horizon therefore apply when hits are made and not
    // when the catalogues load.
    EXPECT_EQ(m.dsoList().size(), entries.size());

    // Twelve hours later the other half of the sky stands there.
    model.reset();
    // Sidereal time gains about 0.03 h on the clock in twelve hours, so hour angles grow by 12.03
    // h. C6.5 comes to 18.53, which is -5.47, and C-7 to 5.03. C5.9 comes to -6.07 and C-5.5 to
    // 6.53, both just outside.
    ScriptTargetPickerModel& later = openDso(DateTime::utc(2025, 1, 16, 10, 0, 0));
    EXPECT_EQ(hitNames(later.hits()), (QStringList{"C6.5", "C-7"}));
    EXPECT_EQ(services->catalogueLoad.calls, 2) << "one load per opening";
}

TEST_F(ScriptTargetPickerTest, SearchesTheIndexOnlyForDigitsOrThreeLetters) {
    // Only lends its position, two hours east of the meridian, to C7 and NGC 7. It is in no list
    // itself.
    const DsoCatalogueEntry m31 = atHourAngle("M31", -2.0);
    // The name of C7 starts with the letters ngc on purpose: a two-letter search can then find it
    // by name, and a three-letter one finds it beside the index entries.
    services->catalogueLoad.answer = pickerCatalogues(
        {{DsoCatalogue::caldwell,
          {pickerEntry(DsoCatalogue::caldwell, "C7", m31.ra(), m31.dec(), QStringLiteral("Ngcobo Cloud")),
           atHourAngle("C70", 1.0)}}});
    // NGC 7 shares its position with C7 and NGC 70 with C70. At equal hour angles the object from
    // the catalogue files is listed before the one from the index. NGC 700 matches some queries by
    // its id but is too far from the meridian to be listed.
    services->ngcIc.answer = std::make_shared<QList<DsoCatalogueEntry>>(
        QList<DsoCatalogueEntry>{pickerEntry(DsoCatalogue::ngc, "NGC 7", m31.ra(), m31.dec()),
                                 atHourAngle("NGC 70", 1.0), atHourAngle("NGC 700", -8.0)});
    ScriptTargetPickerModel& m = openDso();
    struct Row {
        const char* query;
        QStringList names;
    };
    const Row rows[] = {
        {"ng", {"C7"}},                          // two letters: the catalogue files' list only, names that start so
        {"obo", {"C7"}},                         // three letters: inside a name too
        {"ngc", {"C7", "NGC 7", "NGC 70"}},      // three letters reach the index; NGC 700 is 8 h away
        {"7", {"C7", "NGC 7", "C70", "NGC 70"}}, // one digit searches both, east first
        {"NGC 7", {"NGC 7", "NGC 70"}},
        {"ngc700", {}},
    };
    for (const Row& row : rows) {
        m.setSearchText(QString::fromUtf8(row.query));
        EXPECT_EQ(hitNames(m.hits()), row.names) << row.query;
    }
    EXPECT_EQ(m.emptyText(), "No matches for \"ngc700\"");
    m.setSearchText(QStringLiteral("  ngc700 "));
    EXPECT_EQ(m.emptyText(), "No matches for \"ngc700\"") << "the text is trimmed";
    m.clearSearch();
    EXPECT_EQ(m.searchText(), "");
    EXPECT_EQ(hitNames(m.hits()), (QStringList{"C7", "C70"})) << "the empty search lists the files' objects only";
}

TEST_F(ScriptTargetPickerTest, TheMessierListAndTheIndexArriveLate) {
    // Same form as an entry of the Messier list, with the position as text: 05h 35.4m is 5 + 35.4
    // / 60 = 5.59 h.
    QJsonObject m42{{"Name", "M42"},
                    {"NGC", 1976},
                    {"Class", "Diffuse nebula"},
                    {"Right ascension", "05h 35.4m"},
                    {"Declination", "-05° 27'"},
                    {"Magnitude", 4.0},
                    {"Constellation", "Orion"},
                    {"Common name", "Orion Nebula"}};
    QList<MessierCatalogue> list{MessierCatalogue::fromJson(m42)};
    services->messier.answer = std::make_shared<QList<MessierCatalogue>>(list);
    // Only the index is held back, so the page can show its own list while the index is still
    // loading.
    services->ngcIc.held = true;
    services->ngcIc.answer = std::make_shared<QList<DsoCatalogueEntry>>(
        QList<DsoCatalogueEntry>{pickerEntry(DsoCatalogue::ngc, "NGC 1976", 5.588, -5.39)});
    // At 21:00 UT in late January Orion stands near the meridian at 47° N.
    ScriptTargetPickerModel& m = make(DateTime::utc(2025, 1, 25, 21, 0, 0));
    m.open(ScriptTargetPage::dso);
    ASSERT_TRUE(waitUntil([&] { return !m.dsoLoading(); }));
    EXPECT_EQ(hitNames(m.hits()), QStringList{"M42"});
    EXPECT_EQ(m.hits()[0].label, "M42  ·  Orion Nebula");
    m.setSearchText(QStringLiteral("NGC 1976"));
    // While the index loads, the text names the loading and does not claim that nothing matches,
    // even though a hit is already there.
    EXPECT_EQ(m.emptyText(), "Loading NGC/IC…");
    EXPECT_EQ(hitNames(m.hits()), QStringList{"M42"}) << "its designation NGC 1976";
    // The search typed earlier is run again when the index arrives, with no new input.
    services->ngcIc.release();
    ASSERT_TRUE(waitUntil([&] { return !m.ngcIcLoading(); }));
    // M42 has the slightly larger RA, 5.59 h against 5.588 h, so it stands a little further east
    // and comes first.
    EXPECT_EQ(hitNames(m.hits()), (QStringList{"M42", "NGC 1976"})) << "one object under two ids";

    // Opening the page again keeps the list and searches at once; the index stays loaded.
    m.back();
    m.open(ScriptTargetPage::dso);
    EXPECT_FALSE(m.dsoLoading());
    // With the text NGC 1976 still in place both ids would be listed. Only M42 shows, so the
    // reopened page starts from an empty search.
    EXPECT_EQ(hitNames(m.hits()), QStringList{"M42"});
    EXPECT_EQ(services->ngcIc.calls, 1);
}

TEST_F(ScriptTargetPickerTest, AMessierLoadOfAnotherCallerIsAwaited) {
    // The first caller of the Messier service loads; a second one gets nothing meanwhile.
    services->messier.answer = nullptr;
    services->messierBusy = true;
    // Runs when the model waits between two tries, and plays the other caller finishing: the
    // service is free again and holds the list. The model has to look at the held list after
    // waiting.
    services->onSleep = [this] {
        services->messierBusy = false;
        services->messierHeld = std::make_shared<QList<MessierCatalogue>>(
            QList<MessierCatalogue>{browserMessier("M42", "05h 35.4m", "-05° 27'", "Orion Nebula")});
    };
    ScriptTargetPickerModel& m = openDso(DateTime::utc(2025, 1, 25, 21, 0, 0));
    EXPECT_EQ(hitNames(m.hits()), QStringList{"M42"});
    // One wait is enough, because the list is there at the next look.
    EXPECT_EQ(services->sleeps, 1);
}

TEST_F(ScriptTargetPickerTest, TheSolarPageListsEveryBodyByItsHourAngleAtTheStart) {
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::solar);
    // The six-hour limit of the DSO page does not apply here; all nine bodies are listed wherever
    // they stand.
    ASSERT_EQ(m.hits().size(), 9);
    QStringList names = hitNames(m.hits());
    // The order of the hits depends on where the bodies are, so the names are sorted before
    // comparing. The loop below checks the real order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (QStringList{"Jupiter", "Mars", "Mercury", "Moon", "Neptune", "Saturn", "Sun", "Uranus", "Venus"}));
    // The lowest value a reduced hour angle can take, so the first hit passes the order check.
    double previous = -12.0;
    for (const ScriptTargetHit& hit : m.hits()) {
        const TrackedObject body = *ScriptHorizon::solarFromName(hit.pick.name);
        const std::optional<RaDec> place =
            ScriptHorizon::_solarEquatorial(body, m.startTime(), kPickerLatitude, kPickerLongitude);
        ASSERT_TRUE(place && hit.pick.ra && hit.pick.dec && hit.hourAngle) << hit.label.toStdString();
        // Compared exactly: the model must get its position from the same calculation, for the
        // same time and site.
        EXPECT_EQ(*hit.pick.ra, place->raHours);
        EXPECT_EQ(*hit.pick.dec, place->decDeg);
        EXPECT_EQ(hit.pick.kind, "solar");
        EXPECT_EQ(hit.label, hit.pick.name);
        EXPECT_NEAR(*hit.hourAngle, reducedHourAngle(m.lst(), place->raHours), 1e-12);
        EXPECT_GE(*hit.hourAngle, previous) << "east to west";
        previous = *hit.hourAngle;
    }
    // Two letters inside a name are enough on this page, unlike the DSO search, and case does not
    // count: they occur in Mercury, Saturn and Uranus.
    m.setSearchText(QStringLiteral("UR"));
    EXPECT_EQ(hitNames(m.hits()).size(), 3);
    for (const char* name : {"Mercury", "Saturn", "Uranus"})
        EXPECT_TRUE(hitNames(m.hits()).contains(name)) << name;
    m.setSearchText(QStringLiteral("pluto"));
    EXPECT_TRUE(m.hits().isEmpty());
    EXPECT_EQ(m.emptyText(), "No solar system objects match");
}

TEST_F(ScriptTargetPickerTest, MinorSearchTexts) {
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::minor);
    struct Row {
        const char* query;
        std::optional<QString> message;
    };
    // Checks that end before any online search. One letter is too short and gives no message, PGC
    // or Leda without a number asks for the number, and a proper name fails only for want of an
    // account.
    const Row rows[] = {
        {"C", std::nullopt},
        {"pgc", QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\"")},
        {"Leda #", QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\"")},
        {"Ceres", QStringLiteral("Sign in to Tessary to search asteroids, comets, and PGC")},
    };
    for (const Row& row : rows) {
        m.setSearchText(QString::fromUtf8(row.query));
        // An answer that is not held is in place when this call returns, so no wait is needed
        // before the checks.
        m.runMinorSearch();
        EXPECT_EQ(m.minorMessage(), row.message) << row.query;
        EXPECT_FALSE(m.minorBusy()) << row.query;
        EXPECT_TRUE(m.hits().isEmpty()) << row.query;
    }
    EXPECT_TRUE(services->calls.filter("search").isEmpty());
    EXPECT_EQ(m.emptyText(), "Sign in to Tessary to search asteroids, comets, and PGC");

    // A PGC number without an account: the catalogue files first, then the sign-in text.
    services->localPgc.answer = pickerBody("PGC 2557", "Andromeda Galaxy", "pgc", 0.712, 41.27);
    m.setSearchText(QStringLiteral("PGC 2557"));
    m.runMinorSearch();
    ASSERT_EQ(m.hits().size(), 1);
    EXPECT_EQ(m.hits()[0].label, "Andromeda Galaxy");
    EXPECT_EQ(m.hits()[0].pick, (ScriptTargetPick{QStringLiteral("PGC 2557"), 0.712, 41.27, QStringLiteral("dso")}));
    EXPECT_NEAR(*m.hits()[0].hourAngle, reducedHourAngle(m.lst(), 0.712), 1e-12);
    // No local match. The online search is the only way left, so the sign-in text for PGC numbers
    // appears and the earlier hit is removed.
    services->localPgc.answer = std::nullopt;
    m.setSearchText(QStringLiteral("PGC 99"));
    m.runMinorSearch();
    EXPECT_EQ(m.minorMessage(), "Sign in to Tessary to search PGC galaxies online");
    EXPECT_TRUE(m.hits().isEmpty());
    EXPECT_TRUE(services->calls.filter("search").isEmpty());
}

TEST_F(ScriptTargetPickerTest, MinorResultsKindsAndFailures) {
    services->signedIn = true;
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::minor);
    struct Row {
        const char* kind;
        const char* pickKind;
    };
    // A kind that contains comet in any case becomes comet. The other two, asteroid and tno,
    // become asteroid.
    for (const Row& row : {Row{"asteroid", "asteroid"}, Row{"Comet", "comet"}, Row{"long-period comet", "comet"},
                           Row{"tno", "asteroid"}}) {
        services->search.answer = pickerBody("1", "Ceres", row.kind, 3.0, 10.0);
        m.setSearchText(QStringLiteral(" Ceres "));
        m.runMinorSearch();
        ASSERT_EQ(m.hits().size(), 1) << row.kind;
        EXPECT_EQ(m.hits()[0].pick,
                  (ScriptTargetPick{QStringLiteral("Ceres"), 3.0, 10.0, QString::fromUtf8(row.pickKind)}));
    }
    EXPECT_EQ(services->calls.filter("search").last(), "search Ceres") << "the trimmed text";

    // The message of an AccountException is shown as it is, so it has to be text meant for the
    // user.
    services->search.error = std::make_exception_ptr(
        AccountException(QStringLiteral("not_found"), QStringLiteral("No asteroid or comet matches that name")));
    m.runMinorSearch();
    EXPECT_TRUE(m.hits().isEmpty());
    EXPECT_EQ(m.minorMessage(), "No asteroid or comet matches that name");
    EXPECT_FALSE(m.minorBusy());
    // The text of any other exception stays hidden behind a general message.
    services->search.error = std::make_exception_ptr(std::runtime_error("socket"));
    m.runMinorSearch();
    EXPECT_EQ(m.minorMessage(), "Search failed — check the internet");
}

TEST_F(ScriptTargetPickerTest, AnOnlineAnswerToAnOlderQueryIsDropped) {
    services->signedIn = true;
    // Lets several searches wait at once, so that the text can change before an answer comes.
    services->search.held = true;
    services->search.answer = pickerBody("1", "Ceres", "asteroid", 3.0, 10.0);
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::minor);
    m.setSearchText(QStringLiteral("Ceres"));
    m.runMinorSearch();
    EXPECT_TRUE(m.minorBusy());
    m.setSearchText(QStringLiteral("Vesta"));
    m.runMinorSearch(); // both wait on the held answer
    // Neither Ceres nor Vesta equals the text now shown, so both answers are stale when they
    // arrive.
    m.setSearchText(QStringLiteral("Vest"));
    services->search.release();
    // Busy must end even when each answer is dropped, or the page would seem to search for ever.
    ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); })) << "the spinner ends with the last search";
    EXPECT_TRUE(m.hits().isEmpty()) << "neither answer is for the text shown";
    EXPECT_FALSE(m.minorMessage());

    // The one whose query still matches is shown; the stale one before it is not.
    m.setSearchText(QStringLiteral("Ceres"));
    m.runMinorSearch();
    services->search.answer = pickerBody("4", "Vesta", "asteroid", 4.0, 5.0);
    m.setSearchText(QStringLiteral("Vesta"));
    m.runMinorSearch();
    services->search.release();
    ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); }));
    EXPECT_EQ(hitNames(m.hits()), QStringList{"Vesta"});
}

TEST_F(ScriptTargetPickerTest, NothingChangesOnceThePickerHasClosed) {
    services->signedIn = true;
    services->search.held = true;
    services->catalogueLoad.held = true;
    // Two operations will be pending when the picker closes: a search begun on the minor page and
    // the catalogue load of the DSO page.
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::minor);
    m.setSearchText(QStringLiteral("Ceres"));
    m.runMinorSearch();
    m.back();
    m.open(ScriptTargetPage::dso);
    QSignalSpy finished(&m, &ScriptTargetPickerModel::finished);
    m.close();
    ASSERT_EQ(finished.size(), 1);
    // False, as no target was chosen.
    EXPECT_FALSE(finished[0][0].toBool());
    // Attached after close(), so signals sent by the closing itself do not count.
    QSignalSpy changed(&m, &ScriptTargetPickerModel::changed);
    services->search.release();
    services->catalogueLoad.release();
    // Gives the released answers their chance to arrive, without which the checks below would
    // prove nothing.
    testing_support::processEvents();
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_TRUE(m.hits().isEmpty());
    EXPECT_TRUE(m.dsoList().isEmpty());
    EXPECT_FALSE(m.result());
    ScriptTargetHit late;
    late.pick.name = QStringLiteral("late");
    m.choose(late);
    EXPECT_FALSE(m.result()) << "a choice after closing counts for nothing";

    // A picker deleted while a load runs is not touched by the answer.
    services->catalogueLoad.held = true;
    // make() deletes the closed model, so m must not be used from here on.
    make().open(ScriptTargetPage::dso);
    model.reset();
    // There is nothing to compare afterwards. The answer must simply arrive without reaching the
    // deleted model.
    services->catalogueLoad.release();
    testing_support::processEvents();
}

TEST_F(ScriptTargetPickerTest, ChoosingAHitClosesWithItsPick) {
    ScriptTargetPickerModel& m = make();
    m.open(ScriptTargetPage::solar);
    m.setSearchText(QStringLiteral("mars"));
    ASSERT_EQ(m.hits().size(), 1);
    QSignalSpy finished(&m, &ScriptTargetPickerModel::finished);
    // Choosing ends the picker in the same way as a valid manual entry: one finished signal with
    // true, and the pick as the result.
    m.choose(m.hits()[0]);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(m.result()->name, "Mars");
    EXPECT_EQ(m.result()->kind, "solar");
}

} // namespace

// The minor page over the application's own services and a fake account server on loopback.
namespace {

TEST(ScriptTargetPickerOnline, SignInRulesAgainstTheAccountServer) {
    ManualClock clock;
    // Installed before the account and the server are used, so that both sides read the same time.
    clock.install();
    TemporaryPreferences prefs;
    TemporarySecureStore secure;
    FakeAccountServer server;
    // The server counts in seconds and the clock in microseconds, hence the division.
    server.setNow([&] { return clock.nowUtcMicros() / 1'000'000; });
    server.setPassLifetime(90 * 86400);
    ASSERT_TRUE(server.listen());
    // The address is stored before the resets, so that the services created after them find this
    // server and no other.
    prefs.store().setString(QLatin1String(KorvoAccount::kServerUrlKey), server.baseUrl());
    KorvoAccount::resetForTests();
    SmallBodyService::resetForTests();
    // Provides the lookup in the catalogue files that answers PGC 2557 below without an account.
    // It is set on the service class, so the end of the test removes it again.
    installLocalPgcSource();
    const QString search = QStringLiteral("/v1/smallbodies/search");
    {
        // Lives in an inner block so that the model is gone before the services it uses are reset.
        ScriptTargetPickerModel m(appSkyBrowserServices(), DateTime::utc(2025, 1, 15, 22, 0), kPickerLatitude,
                                  kPickerLongitude);
        m.open(ScriptTargetPage::minor);
        m.setSearchText(QStringLiteral("Ceres"));
        m.runMinorSearch();
        // Unlike the fakes above, these services may answer later, so each search is waited for.
        ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); }));
        EXPECT_EQ(m.minorMessage(), "Sign in to Tessary to search asteroids, comets, and PGC");
        // A galaxy of the catalogue files needs no account.
        m.setSearchText(QStringLiteral("PGC 2557"));
        m.runMinorSearch();
        ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); }));
        ASSERT_EQ(m.hits().size(), 1);
        EXPECT_EQ(m.hits()[0].pick.name, "PGC 2557");
        EXPECT_EQ(m.hits()[0].pick.kind, "dso");
        EXPECT_EQ(m.hits()[0].label, "Andromeda Galaxy");
        m.setSearchText(QStringLiteral("PGC 99999999"));
        m.runMinorSearch();
        ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); }));
        EXPECT_EQ(m.minorMessage(), "Sign in to Tessary to search PGC galaxies online");
        // Covers all three searches so far: the name, the galaxy found locally and the number not
        // found locally.
        EXPECT_EQ(server.count(QStringLiteral("GET"), search), 0) << "nothing asked without an account";

        // Registering also signs in, which is what lets the next search go out.
        testing_support::runTask(
            KorvoAccount::instance().registerAccount(QStringLiteral("ann"), QStringLiteral("correct horse")));
        // The position is in hours and degrees. The pick takes the name of the object and not its
        // id.
        const QJsonObject reply{{"object", QJsonObject{{"id", "C/2023 A3"},
                                                       {"name", "Tsuchinshan-ATLAS"},
                                                       {"kind", "comet"},
                                                       {"ra_hours", 14.5},
                                                       {"dec_deg", -5.25}}}};
        server.scriptReply(
            QStringLiteral("GET"), search,
            FakeReply{200, QJsonDocument(reply).toJson(QJsonDocument::Compact), {}, std::nullopt, false});
        m.setSearchText(QStringLiteral("Tsuchinshan"));
        m.runMinorSearch();
        ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); }));
        ASSERT_EQ(m.hits().size(), 1);
        EXPECT_EQ(m.hits()[0].pick,
                  (ScriptTargetPick{QStringLiteral("Tsuchinshan-ATLAS"), 14.5, -5.25, QStringLiteral("comet")}));
        ASSERT_EQ(server.count(QStringLiteral("GET"), search), 1);
        // The search request has to carry a signature that the server accepts.
        EXPECT_TRUE(server.requests().last().signatureValid);

        // A successful reply without an object means that nothing was found, which must not be
        // reported as a failed search.
        server.scriptReply(QStringLiteral("GET"), search, FakeReply{200, QByteArray("{}"), {}, std::nullopt, false});
        m.setSearchText(QStringLiteral("Nothing"));
        m.runMinorSearch();
        ASSERT_TRUE(waitUntil([&] { return !m.minorBusy(); }));
        EXPECT_TRUE(m.hits().isEmpty());
        EXPECT_EQ(m.minorMessage(), "No asteroid or comet matches that name");
    }
    // The source and both services outlive this test unless they are taken down here.
    SmallBodyService::setLocalPgcSource({});
    SmallBodyService::resetForTests();
    KorvoAccount::resetForTests();
}

} // namespace
