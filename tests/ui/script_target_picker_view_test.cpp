// The script target picker's window: the pages it shows over its model, the keys and clicks that
// choose, and the road through the dialog service that the script panel takes.

#include "../browser/sky_browser_fixture.h"
#include "astronomy/script_horizon.h"
#include "pane/script_target_picker.h"
#include "support/scripted_dialogs.h"
#include "support/task_runner.h"
#include "support/widget_shots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

using testing_support::processEvents;
using testing_support::waitUntil;

namespace {

// The picker's start time in this file. The expected time label and the hits near the meridian
// depend on it, so moving it changes what the tests must expect.
const DateTime kPickerViewStart = DateTime::utc(2026, 3, 5, 21, 0);

// Finds the first visible picker among the application's windows, or null. Hidden ones are
// skipped, since a closed dialog may still exist until it is deleted.
ScriptTargetPickerDialog* shownPicker() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<ScriptTargetPickerDialog*>(top); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Opens the picker directly over a model with fake services and a small catalogue, without going
// through the dialog service.
class ScriptTargetPickerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        services = std::make_shared<FakeSkyBrowserServices>();
        services->messier.answer = std::make_shared<QList<MessierCatalogue>>(
            QList<MessierCatalogue>{browserMessier("M42", "05h 35.4m", "-05° 27'", "Orion Nebula"),
                                    browserMessier("M1", "05h 34.5m", "+22° 01'", "Crab Nebula"),
                                    browserMessier("M44", "08h 40.4m", "+19° 40'", "Beehive Cluster")});
        auto catalogues = std::make_shared<DsoCatalogueGroups>();
        catalogues->groups = {
            {DsoCatalogue::caldwell,
             {browserEntry(DsoCatalogue::caldwell, "C49", 6.53, 4.95, QStringLiteral("Rosette Nebula")),
              browserEntry(DsoCatalogue::caldwell, "C41", 4.45, 15.87, QStringLiteral("Hyades"))}}};
        services->catalogueLoad.answer = catalogues;
        // An empty list, not a null one: the load ends well and adds no hits.
        services->ngcIc.answer = std::make_shared<QList<DsoCatalogueEntry>>();
        window.resize(900, 600);
        window.show();
    }
    void TearDown() override {
        // The dialog goes first and the events it leaves behind are handled while the services and
        // the window still exist.
        dialog.reset();
        processEvents();
    }

    // Shows a picker with a fresh model and replaces the one from an earlier call, so a test can
    // open several in turn. References to an earlier dialog are dead after that. It is shown and
    // not executed, so the test keeps control.
    ScriptTargetPickerDialog& open() {
        auto model = std::make_shared<ScriptTargetPickerModel>(services, kPickerViewStart, 47.0, 8.5);
        dialog = std::make_unique<ScriptTargetPickerDialog>(model, &window);
        dialog->show();
        processEvents();
        return *dialog;
    }

    QWidget window;
    std::shared_ptr<FakeSkyBrowserServices> services;
    // Declared after window, so it is destroyed before it. The window is its Qt parent and would
    // otherwise delete a dialog that this pointer also owns.
    std::unique_ptr<ScriptTargetPickerDialog> dialog;
};

TEST_F(ScriptTargetPickerViewTest, PagesShowTheirTitlesHintsAndTexts) {
    ScriptTargetPickerDialog& d = open();
    EXPECT_EQ(d.size(), QSize(420, 440));
    EXPECT_EQ(d.titleText(), "Target");
    EXPECT_EQ(d.timeText(), "At 5 Mar  21:00");
    EXPECT_FALSE(d.backButton()->isVisible());
    QStringList rows;
    for (QPushButton* row : d.categoryRows())
        rows << row->text();
    // The order counts: the tests pick rows by index, 0 for solar system, 1 for DSO, 2 for minor
    // bodies and 3 for manual entry.
    EXPECT_EQ(rows, (QStringList{"Solar system object", "DSO object", "Minor bodies", "Manual RA/Dec"}));
    saveShot(QStringLiteral("script_picker"), &d, QStringLiteral("categories"));

    QTest::mouseClick(d.categoryRows()[1], Qt::LeftButton);
    EXPECT_EQ(d.titleText(), "DSO");
    EXPECT_TRUE(d.backButton()->isVisible());
    EXPECT_EQ(d.searchField()->placeholderText(), "Name, ID or NGC/IC number");
    EXPECT_TRUE(d.searchField()->hasFocus());
    // The catalogues load separately, so both have to finish before the hits can be counted.
    ASSERT_TRUE(waitUntil([&] { return !d.model().dsoLoading() && !d.model().ngcIcLoading(); }));
    EXPECT_TRUE(d.showsHits());
    // At 21:00 UT on 5 March every one of them stands within six hours of the meridian at 47° N.
    EXPECT_EQ(d.hitList()->model()->rowCount(), d.model().hits().size());
    // Three Messier and two Caldwell entries make five; the NGC/IC list adds none.
    EXPECT_EQ(d.model().hits().size(), 5);
    EXPECT_FALSE(d.clearButton()->isVisible());
    saveShot(QStringLiteral("script_picker"), &d, QStringLiteral("dso"));

    QTest::keyClicks(d.searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(d.clearButton()->isVisible());
    EXPECT_EQ(d.messageText(), "No matches for \"zzz\"");
    QTest::mouseClick(d.clearButton(), Qt::LeftButton);
    EXPECT_EQ(d.searchField()->text(), "");
    EXPECT_TRUE(d.showsHits());

    QTest::mouseClick(d.backButton(), Qt::LeftButton);
    EXPECT_EQ(d.titleText(), "Target");
    QTest::mouseClick(d.categoryRows()[2], Qt::LeftButton);
    EXPECT_EQ(d.titleText(), "Minor bodies");
    EXPECT_EQ(d.messageText(), "Search asteroids, comets, and PGC\ne.g. \"Ceres\", \"PGC 2557\"");
    QTest::keyClicks(d.searchField(), QStringLiteral("Ceres"));
    // This page searches on Enter. Signed out, it answers with the request to sign in and no
    // spinner is expected.
    QTest::keyClick(d.searchField(), Qt::Key_Return);
    EXPECT_EQ(d.messageText(), "Sign in to Tessary to search asteroids, comets, and PGC");
    saveShot(QStringLiteral("script_picker"), &d, QStringLiteral("minor_signed_out"));

    services->signedIn = true;
    // Holding the search before the click keeps it under way long enough to see the spinner.
    services->search.held = true;
    // The name is still in the field from before, so the icon repeats the same search, now signed
    // in.
    QTest::mouseClick(d.searchIcon(), Qt::LeftButton);
    EXPECT_TRUE(d.showsSpinner());
    // The answer is filled in while the search is held and is delivered by the release.
    services->search.answer.name = QStringLiteral("Ceres");
    services->search.answer.raHours = 9.0;
    services->search.release();
    ASSERT_TRUE(waitUntil([&] { return d.showsHits(); }));
    EXPECT_EQ(d.model().hits()[0].label, "Ceres");
}

TEST_F(ScriptTargetPickerViewTest, ManualEntryMovesOnAndReportsBelowTheFields) {
    ScriptTargetPickerDialog& d = open();
    QTest::mouseClick(d.categoryRows()[3], Qt::LeftButton);
    EXPECT_EQ(d.titleText(), "Manual RA/Dec");
    EXPECT_TRUE(d.raField()->hasFocus());
    EXPECT_EQ(d.raField()->placeholderText(), "RA  05:34:32  or  5.575h");
    EXPECT_EQ(d.decField()->placeholderText(), "Dec  +22 00 52  or  -26.75");
    QTest::keyClicks(d.raField(), QStringLiteral("5.575h"));
    QTest::keyClick(d.raField(), Qt::Key_Return);
    EXPECT_TRUE(d.decField()->hasFocus()) << "Enter moves on to the Dec field";
    // The right ascension is there but the declination is empty, so the position is refused and
    // the dialog stays open.
    QTest::mouseClick(d.usePositionButton(), Qt::LeftButton);
    EXPECT_EQ(d.messageText(), "Enter RA (hours) and Dec (degrees)");
    EXPECT_TRUE(d.isVisible());
    saveShot(QStringLiteral("script_picker"), &d, QStringLiteral("manual_error"));

    // Back and in again: the texts stay and the error goes.
    QTest::mouseClick(d.backButton(), Qt::LeftButton);
    QTest::mouseClick(d.categoryRows()[3], Qt::LeftButton);
    EXPECT_EQ(d.raField()->text(), "5.575h");
    EXPECT_EQ(d.messageText(), "");
    QTest::keyClicks(d.decField(), QStringLiteral("-26.75"));
    // A complete position replaces the error with a preview that begins with the side of the sky.
    // The test accepts each of the three sides, as it is about the preview appearing.
    EXPECT_TRUE(d.messageText().startsWith(QStringLiteral("East  ")) ||
                d.messageText().startsWith(QStringLiteral("West  ")) ||
                d.messageText().startsWith(QStringLiteral("Meridian  ")))
        << d.messageText().toStdString();
    saveShot(QStringLiteral("script_picker"), &d, QStringLiteral("manual"));
    QTest::keyClick(d.decField(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // 5.575 hours are 5 hours and 0.575 * 60 = 34.5 minutes, cut to 34 and not rounded up; -26.75
    // degrees are 26 degrees and 0.75 * 60 = 45 minutes.
    EXPECT_EQ(d.model().result()->name, "RA 05h34m  -26°45′");
}

// Each block opens its own picker, because a choice ends the dialog it was made in.
TEST_F(ScriptTargetPickerViewTest, KeysAndClicksChooseARow) {
    {
        ScriptTargetPickerDialog& d = open();
        QTest::mouseClick(d.categoryRows()[0], Qt::LeftButton);
        ASSERT_EQ(d.model().hits().size(), 9);
        EXPECT_EQ(d.searchField()->placeholderText(), "Sun, Moon, Mars…");
        saveShot(QStringLiteral("script_picker"), &d, QStringLiteral("solar"));
        QTest::keyClicks(d.searchField(), QStringLiteral("jup"));
        ASSERT_EQ(d.model().hits().size(), 1);
        // Down moves the keyboard from the field to the list, where Enter then takes the row.
        QTest::keyClick(d.searchField(), Qt::Key_Down);
        EXPECT_TRUE(d.hitList()->hasFocus());
        QTest::keyClick(d.hitList(), Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.model().result()->name, "Jupiter");
    }
    {
        ScriptTargetPickerDialog& d = open();
        QTest::mouseClick(d.categoryRows()[0], Qt::LeftButton);
        // visualRect() is in viewport coordinates, so the click below goes to the viewport and not
        // to the list itself.
        const QRect second = d.hitList()->visualRect(d.hitList()->model()->index(1, 0));
        QTest::mouseClick(d.hitList()->viewport(), Qt::LeftButton, {}, second.center());
        // Compared with the model's second hit and not with a name, so the test does not depend on
        // how the bodies are ordered. value() gives an empty entry if there is no second one.
        EXPECT_EQ(d.model().result(), d.model().hits().value(1).pick);
    }
    // Enter in the field of a page that searches as one types takes the best hit, as in the sky browser.
    for (const auto& [category, typed, expected] : {std::tuple{0, "mars", "Mars"}, std::tuple{0, "", "Moon"}}) {
        // In the second case nothing is typed, so Enter has to take the best hit of the unfiltered
        // list.
        ScriptTargetPickerDialog& d = open();
        QTest::mouseClick(d.categoryRows()[category], Qt::LeftButton);
        QTest::keyClicks(d.searchField(), QString::fromLatin1(typed));
        ASSERT_TRUE(d.showsHits());
        QTest::keyClick(d.searchField(), Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted) << typed;
        ASSERT_TRUE(d.model().result());
        EXPECT_EQ(d.model().result()->name, QString::fromLatin1(expected));
    }
    {
        ScriptTargetPickerDialog& d = open();
        QTest::mouseClick(d.categoryRows()[0], Qt::LeftButton);
        QTest::keyClicks(d.searchField(), QStringLiteral("zzz"));
        QTest::keyClick(d.searchField(), Qt::Key_Return);
        // With no hit to take, Enter must not close the picker as accepted with an empty result.
        EXPECT_NE(d.result(), QDialog::Accepted) << "nothing to take";
        EXPECT_FALSE(d.model().result());
    }
    {
        ScriptTargetPickerDialog& d = open();
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // Escape has to close the model as well as the window.
        EXPECT_TRUE(d.model().isClosed());
        EXPECT_FALSE(d.model().result());
    }
}

// The script panel's road: through the installed dialog service, which a test answers at once.
TEST(ScriptTargetPickerRoad, TheDialogServiceAnswersThePicker) {
    auto dialogs = ScriptedDialogs::install();
    auto services = std::make_shared<FakeSkyBrowserServices>();
    // Runs in place of the window: it checks that time and place reached the model in the right
    // order, then enters a position as the manual page would.
    dialogs->onTargetPicker = [](ScriptTargetPickerModel& model) {
        EXPECT_EQ(model.startTime(), kPickerViewStart);
        EXPECT_EQ(model.latitude(), -33.9);
        EXPECT_EQ(model.longitude(), 18.4);
        model.open(ScriptTargetPage::manual);
        model.setRaText(QStringLiteral("05:34:32"));
        model.setDecText(QStringLiteral("+22 00 52"));
        model.applyManual();
    };
    auto chosen = testing_support::startTask(showScriptTargetPicker(nullptr, kPickerViewStart, -33.9, 18.4, services));
    // No events are handled between the start and this check, so the task must finish within the
    // call.
    ASSERT_TRUE(chosen->done) << "answered at once";
    ASSERT_TRUE(chosen->result());
    // The seconds are cut and not rounded: 34 minutes 32 seconds stay 34, and 00 minutes 52
    // seconds stay 00.
    EXPECT_EQ(chosen->result()->name, "RA 05h34m  +22°00′");
    EXPECT_EQ(chosen->result()->kind, "unknown");

    // Without a handler the picker is closed unanswered, which the caller gets as no result. The
    // call is still counted.
    dialogs->onTargetPicker = {};
    auto closed = testing_support::startTask(showScriptTargetPicker(nullptr, kPickerViewStart, 47.0, 8.5, services));
    ASSERT_TRUE(closed->done);
    EXPECT_FALSE(closed->result());
    EXPECT_EQ(dialogs->targetPickers, 2);
    // The service is installed for the whole process, so it is taken out again for the tests that
    // follow.
    ScriptedDialogs::uninstall();
}

// The application's service shows the window over the caller's and answers when it closes.
TEST(ScriptTargetPickerRoad, ThePaneServiceOpensTheWindowWithoutANestedLoop) {
    DialogService::install(std::make_shared<PaneDialogService>());
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* caller = new QWidget(&window);
    caller->show();
    auto services = std::make_shared<FakeSkyBrowserServices>();
    auto chosen = testing_support::startTask(showScriptTargetPicker(caller, kPickerViewStart, 47.0, 8.5, services));
    ScriptTargetPickerDialog* d = shownPicker();
    ASSERT_TRUE(d);
    // The window is up while the task is still open, so the call has returned without waiting in a
    // loop of its own.
    EXPECT_FALSE(chosen->done);
    // The caller is a child widget; the picker belongs to the top-level window around it.
    EXPECT_EQ(d->parentWidget(), &window);
    EXPECT_TRUE(d->isModal());
    QTest::mouseClick(d->categoryRows()[0], Qt::LeftButton);
    QTest::keyClicks(d->searchField(), QStringLiteral("moon"));
    QTest::keyClick(d->searchField(), Qt::Key_Down);
    QTest::keyClick(d->hitList(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return chosen->done; }));
    ASSERT_TRUE(chosen->result());
    EXPECT_EQ(chosen->result()->name, "Moon");
    EXPECT_EQ(chosen->result()->kind, "solar");
    // Computes the Moon's place for the same time and site. The exact match below shows that the
    // picker used its start time and not the present.
    const std::optional<RaDec> moon = ScriptHorizon::_solarEquatorial(TrackedObject::moon, kPickerViewStart, 47.0, 8.5);
    EXPECT_EQ(chosen->result()->ra, moon->raHours);

    // Its close button answers none; so does a window that goes away under it.
    auto closed = testing_support::startTask(showScriptTargetPicker(caller, kPickerViewStart, 47.0, 8.5, services));
    ASSERT_TRUE(shownPicker());
    // Closing has to finish the waiting task too, with an empty result.
    QTest::mouseClick(shownPicker()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed->done; }));
    EXPECT_FALSE(closed->result());
    {
        auto other = std::make_unique<QWidget>();
        other->show();
        auto gone =
            testing_support::startTask(showScriptTargetPicker(other.get(), kPickerViewStart, 47.0, 8.5, services));
        ASSERT_TRUE(shownPicker());
        // Destroying the parent window takes the picker with it, and the waiting task must still
        // end, without a result.
        other.reset();
        ASSERT_TRUE(waitUntil([&] { return gone->done; }));
        EXPECT_FALSE(gone->result());
    }
    // Lets deletions that are still queued run before the service is removed.
    processEvents();
    DialogService::install(nullptr);
}

} // namespace
