// The script panel over the real script controller, the real device client and the fake
// telescope's script store on loopback: the list and the editor, the running box and who gets the
// stop button, the walking highlight on the manual clock, saving and stopping through the panel,
// and offscreen renders.

#include "pane/script_view.h"
#include "pointing/script_target_picker_model.h"

#include "camera_pane/camera_pane_services.h"
#include "pane/camera_screen.h"
#include "pane/panel_factory.h"
#include "platform/device_time_zone.h"
#include "platform/display_snack_bar.h"
#include "pointing/filter_sequence_controller.h"
#include "pointing/script_sequence_controller.h"
#include "shell/workspace_layout.h"

#include "support/camera_pane_fixture.h"
#include "support/fake_vantrel_script_store.h"
#include "support/role_link_fixture.h"
#include "support/scripted_dialogs.h"
#include "support/widget_shots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QTimeZone>

#include <chrono>
#include <memory>

namespace {

class ScriptViewTest : public RoleLinkFixture {
protected:
    void SetUp() override {
        RoleLinkFixture::SetUp();
        // The zone is process-wide state, pinned so that the times of day checked below do not
        // hang on the machine's own zone; TearDown gives it back.
        DeviceTimeZone::set(QTimeZone::utc());
        dialogs = ScriptedDialogs::install();
        // Keeps just the text of each message and drops the other two arguments. The handler
        // captures this fixture, so it must be unbound, under the same snackOwner address, before
        // the fixture goes away.
        DisplaySnackBar::bind(&snackOwner, [this](const QString& text, int, std::optional<int>) { snacks << text; });
    }
    void TearDown() override {
        // The view was constructed on references to both controllers, so it goes first. Leaving
        // this to the member destructors would keep the order but run it after the base TearDown,
        // when the link has already been taken down.
        view.reset();
        controller.reset();
        filters.reset();
        DisplaySnackBar::unbind(&snackOwner);
        ScriptedDialogs::uninstall();
        DeviceTimeZone::reset();
        RoleLinkFixture::TearDown();
    }

    // The panel as the pane builds it, once the device's list has arrived.
    ScriptView& build(PaneScriptPanelInputs in = {}) {
        // The controller has to hold the device's list before the view is made, so that the first
        // thing the view draws is the finished list. EXPECT is used instead of ASSERT because a
        // function that returns a reference cannot hold a fatal gtest assertion.
        controller = std::make_unique<ScriptSequenceController>(appScriptDevice());
        EXPECT_TRUE(drive([&] { return controller->listFromDevice(); }));
        filters = std::make_unique<FilterSequenceController>();
        // The place is written into the by-value copy. A test that later passes its own inputs to
        // setInputs() therefore hands over a place without these coordinates.
        in.latitude = 50;
        in.longitude = 10;
        view = std::make_unique<ScriptView>(*controller, *filters, client->state(), in);
        // The height equals the 220 that the factory test expects of the hosted panel, so the
        // on-screen checks here run in the same vertical space.
        view->resize(480, 220);
        view->show();
        testing_support::processEvents();
        return *view;
    }

    QJsonObject storedJob(const QString& id, const QString& target, const QString& by, qint64 hoursAhead) {
        ScriptJob job;
        job.id = id;
        // Integer division cuts the present time down to the full hour before the offset is added:
        // at 10:47 with hoursAhead 3 the start is 13:00 sharp. The start is thus more than
        // hoursAhead - 1 hours away, which keeps the offsets 2 and 3 in the future.
        job.scheduled = DateTime::fromMillisecondsSinceEpoch(
            (DateTime::now().millisecondsSinceEpoch() / 3'600'000 + hoursAhead) * 3'600'000, false);
        job.targetName = target;
        job.exposeSeconds = 600;
        job.savedBy = by;
        // The job goes through ScriptJob's own serialiser, so the store holds the same form the
        // application itself writes and reads.
        return QJsonDocument::fromJson(job.toJsonText()).object();
    }

    void runScript(quint8 step, const QByteArray& author, const QByteArray& target) {
        // The store keeps two names, the author it checks a stop against and the reportedOwner it
        // tells the client. They are set alike here; the refused-stop test sets just the first.
        store.author = author;
        // A fresh Run drops whatever an earlier call in the same test left behind.
        store.run = FakeVantrelScriptStore::Run{};
        store.run.running = true;
        store.run.step = step;
        store.run.reportedOwner = author;
        store.run.target = target;
        store.pushState();
        // Waiting for the running flag alone would not do: when one run replaces another, the flag
        // is already true and the caller would look at the panel of the previous step or owner. A
        // failed wait marks the test as failed but returns from this helper only, so the caller
        // goes on.
        ASSERT_TRUE(drive([&] {
            return client->state()->scriptRunning() && client->state()->scriptPhase() == step &&
                   client->state()->scriptOwner() == QString::fromUtf8(author);
        }));
    }

    FakeVantrelScriptStore store{vantrel, "ann"};
    std::shared_ptr<ScriptedDialogs> dialogs;
    QObject snackOwner;
    QStringList snacks;
    std::unique_ptr<ScriptSequenceController> controller;
    std::unique_ptr<FilterSequenceController> filters;
    std::unique_ptr<ScriptView> view;
};

// The client is master but no account is signed up, which shows that the device role by itself
// does not open the list for editing.
TEST_F(ScriptViewTest, SignedOutTheListIsViewOnlyWithTheWalkingPreview) {
    connectAsMaster();
    ScriptView& panel = build();
    EXPECT_EQ(panel.screen(), ScriptPanelScreen::list);
    EXPECT_EQ(panel.titleText(), "Script : View only");
    EXPECT_TRUE(panel.addButton()->isHidden());
    EXPECT_TRUE(panel.backButton()->isHidden());
    EXPECT_TRUE(panel.showsNoUpcoming());
    saveShot(QStringLiteral("script_view"), &panel, QStringLiteral("list_empty"));

    // The preview walks one label a second, then rests two seconds with none lit.
    const auto litIndex = [&] { return panel.previewRow()->litLabels().indexOf(true); };
    EXPECT_EQ(litIndex(), 0);
    clock.advance(1000);
    EXPECT_EQ(litIndex(), 1);
    // 1 s + 7 s puts the walk at 8 s, on the last of the nine labels, index 8.
    clock.advance(7000);
    EXPECT_EQ(litIndex(), 8);
    clock.advance(1000);
    EXPECT_EQ(litIndex(), -1);
    // 9 s of labels and 2 s of rest make a round of 11 s, so the first label is lit again exactly
    // here.
    clock.advance(2000);
    EXPECT_EQ(litIndex(), 0);
    // A rebuild of the panel (a device-state change) does not restart the walk.
    clock.advance(3000);
    // The clock stands at 14 s, which is 3 s into the second round. A walk restarted by the
    // rebuild would show index 0 instead of 3.
    controller->showList();
    EXPECT_EQ(litIndex(), 3);
}

TEST_F(ScriptViewTest, OwnJobsOpenTheEditorWhoseTitleIsTheTotalDuration) {
    // The later job is stored first, so the order checked below has to come from sorting by start
    // time and not from the order in the store.
    store.jobs = {storedJob("1", "M57", "ann", 3), storedJob("2", "M42", "bob", 2)};
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    PaneScriptPanelInputs in;
    in.exposureKey = QStringLiteral("A");
    in.durationSeconds = 1500;
    in.durationText = QStringLiteral("00:25:00");
    ScriptView& panel = build(in);
    // The count takes in bob's job as well as the user's own.
    EXPECT_EQ(panel.titleText(), "Script : 2 saved");
    EXPECT_FALSE(panel.addButton()->isHidden());
    const QList<ScriptJobRow*> rows = panel.jobRows();
    ASSERT_EQ(rows.size(), 2);
    // Earliest first; only the user's own job reacts, and it is drawn brighter.
    EXPECT_EQ(rows[0]->content().target, "M42");
    EXPECT_EQ(rows[0]->content().author, "bob");
    EXPECT_FALSE(rows[0]->isEnabled());
    EXPECT_TRUE(rows[1]->isEnabled());
    EXPECT_GT(rows[1]->textColour().alpha(), rows[0]->textColour().alpha());
    saveShot(QStringLiteral("script_view"), &panel, QStringLiteral("list_jobs"));

    QTest::mouseClick(rows[0], Qt::LeftButton);
    testing_support::processEvents();
    EXPECT_EQ(panel.screen(), ScriptPanelScreen::list) << "another user's job does not open";
    // The rows are asked for again because the events processed after the first click may have
    // replaced the widgets behind the earlier pointers.
    QTest::mouseClick(panel.jobRows()[1], Qt::LeftButton);
    testing_support::processEvents();
    ASSERT_EQ(panel.screen(), ScriptPanelScreen::editor);
    EXPECT_EQ(panel.targetBox()->text(), "M57");
    for (FilterSlot slot : {FilterSlot::r, FilterSlot::g, FilterSlot::b}) filters->toggleSlot(slot);
    const QStringList queued = panel.filterBadgeLabels();
    EXPECT_EQ(queued.size(), filters->queue().size());
    // The filter count is read from the queue instead of being written as 3, so the expected title
    // stays right whatever the three toggles leave in the queue, the blank slot included.
    EXPECT_EQ(panel.titleText(),
              "Script : " + scriptTotalDurationLabel(QStringLiteral("A"), 1500, int(filters->queue().size())));
    EXPECT_EQ(panel.exposeText(), "A : 00:25:00");
    saveShot(QStringLiteral("script_view"), &panel, QStringLiteral("editor"));

    // The 1500 seconds and their text stay in the inputs. The zero total and the "None" must
    // therefore follow from the missing exposure key alone.
    in.exposureKey.reset();
    panel.setInputs(in);
    EXPECT_EQ(panel.titleText(), "Script : 00:00:00") << "no intervalometer mode";
    EXPECT_EQ(panel.exposeText(), "None");

    QTest::mouseClick(panel.backButton(), Qt::LeftButton);
    testing_support::processEvents();
    EXPECT_EQ(panel.screen(), ScriptPanelScreen::list);
}

TEST_F(ScriptViewTest, TheFiltersRowShowsEveryQueuedBadgeOnScreen) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    PaneScriptPanelInputs in;
    in.exposureKey = QStringLiteral("A");
    in.durationSeconds = 60;
    in.durationText = QStringLiteral("00:01:00");
    ScriptView& panel = build(in);
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    testing_support::processEvents();
    ASSERT_EQ(panel.screen(), ScriptPanelScreen::editor);

    // Shown means on screen inside the panel, not merely created: a zero-sized or clipped row is blank.
    const auto onScreen = [&](QWidget* w) {
        // Each condition catches a different failure: isVisible() a hidden widget or parent,
        // visibleRegion() one that is clipped away or has no size, and the rectangle test one that
        // is partly cut off by the panel's edge.
        return w->isVisible() && !w->visibleRegion().isEmpty() &&
               panel.rect().contains(QRect(w->mapTo(&panel, QPoint(0, 0)), w->size()));
    };
    const auto badgesOnScreen = [&] {
        QStringList labels;
        // The labels are gathered in child order, so comparing the list with the expected one
        // checks the order of the badges as well as their presence.
        for (ScriptFilterBadge* badge : panel.findChildren<ScriptFilterBadge*>(QStringLiteral("scriptFilterBadge"))) {
            EXPECT_TRUE(onScreen(badge)) << badge->label().toStdString();
            labels << badge->label();
        }
        return labels;
    };
    auto* none = panel.findChild<QLabel*>(QStringLiteral("scriptFiltersNone"));
    ASSERT_NE(none, nullptr);
    // The queue is never empty: the blank slot stands in for no filter.
    EXPECT_EQ(badgesOnScreen(), QStringList{filterSlotLabel(FilterSlot::blank)});
    EXPECT_FALSE(none->isVisible());

    for (FilterSlot slot : {FilterSlot::r, FilterSlot::g, FilterSlot::b})
        filters->toggleSlot(slot);
    // Toggling the blank slot too is what leaves just the three colours expected below.
    filters->toggleSlot(FilterSlot::blank);
    // The row has to take in the new queue first; until events have run, the badges found may
    // still be those of the old one.
    testing_support::processEvents();
    const QStringList expected{filterSlotLabel(FilterSlot::r), filterSlotLabel(FilterSlot::g),
                               filterSlotLabel(FilterSlot::b)};
    EXPECT_EQ(badgesOnScreen(), expected);
    EXPECT_EQ(panel.filterBadgeLabels(), expected);
    EXPECT_FALSE(none->isVisible());
    saveShot(QStringLiteral("script_view"), &panel, QStringLiteral("editor_filters"));
}

TEST_F(ScriptViewTest, TheStopButtonShowsOnlyInCaptureToItsAuthor) {
    // Administrators and clients the device made administrator: the rules' own table.
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    ScriptView& panel = build();
    struct Row {
        const char* what;
        QByteArray author;
        quint8 step;
        bool stop;
    };
    // Step 8 is the capture, with 7 just before it and 9 just after, so both edges of the allowed
    // phase are covered. "ANN" against the signed-up "ann" shows that letter case does not matter
    // when the author is compared.
    const Row rows[] = {
        {"the author in capture", "ANN", 8, true},
        {"another user's script in capture", "bob", 8, false},
        {"the author while settling", "ann", 7, false},
        {"the author while parking", "ann", 9, false},
    };
    for (const Row& row : rows) {
        // The rows follow each other without a stop in between, so the button has to come and go
        // by state changes alone while a script keeps running.
        runScript(row.step, row.author, "M31");
        ASSERT_NE(panel.runningBox(), nullptr) << row.what;
        EXPECT_EQ(panel.stopButton() != nullptr, row.stop) << row.what;
        EXPECT_TRUE(panel.addButton()->isHidden()) << "nothing is added while a script runs";
    }
}

TEST_F(ScriptViewTest, ForeignStopRefusedByTheDeviceIsShown) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    ScriptView& panel = build();
    // The device names no author, so the panel offers the stop; the device refuses it.
    store.author = "bob";
    // The fields are set by hand because runScript() would also report bob as the owner, and the
    // panel would then hide the button, as the second row of the table above shows.
    store.run.running = true;
    store.run.step = 8;
    store.run.target = "M42";
    store.pushState();
    ASSERT_TRUE(drive([&] { return panel.stopButton() != nullptr; }));
    QTest::mouseClick(panel.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList{"Only the author can stop this script"});
    // A refused stop changes nothing on the device, so the box must still stand.
    EXPECT_NE(panel.runningBox(), nullptr);
}

TEST_F(ScriptViewTest, TheRunningJobIsBoxedByItsTargetAndStoppedFromTheBox) {
    store.jobs = {storedJob("1", "M31", "ann", 3), storedJob("2", "M42", "bob", 2)};
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    ScriptView& panel = build();
    ASSERT_EQ(panel.jobRows().size(), 2);
    EXPECT_EQ(panel.runningBox(), nullptr);

    // The device names its target in its own case.
    runScript(8, "ann", "m31");
    ASSERT_TRUE(drive([&] { return panel.runningBox() != nullptr; }));
    const QList<ScriptJobRow*> rows = panel.jobRows();
    // jobRows() still counts the running job although it now sits inside the box; boxing moves a
    // row and does not take it off the list.
    ASSERT_EQ(rows.size(), 2);
    const QList<ScriptJobRow*> boxed = panel.runningBox()->findChildren<ScriptJobRow*>();
    ASSERT_EQ(boxed.size(), 1);
    // The row keeps the stored spelling "M31" while the device says "m31", so the match ignores
    // case and the text comes from the job.
    EXPECT_EQ(boxed[0]->content().target, "M31");
    saveShot(QStringLiteral("script_view"), &panel, QStringLiteral("list_running"));

    ASSERT_NE(panel.stopButton(), nullptr);
    QTest::mouseClick(panel.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return !client->state()->scriptRunning(); }));
    // The client's state and the panel are waited for one after the other, because the panel
    // follows the state. Stopping ends the run but leaves both jobs in the list.
    ASSERT_TRUE(drive([&] { return panel.runningBox() == nullptr; }));
    EXPECT_EQ(panel.jobRows().size(), 2);
}

// Whether the widget lies wholly inside each of its parents up to top: seen without scrolling.
bool seenWhole(const QWidget* widget, const QWidget* top) {
    // The rectangle starts in the widget's own coordinates. Each round moves it by pos() into the
    // parent's and tests it there: a button 40 high at y 10, in a row at y 200, reaches y 250 and
    // fails in a parent 220 high. If the parents run out before top is met the answer is false,
    // and a widget that is itself top gives true. Visibility flags are not looked at, so callers
    // check those separately.
    QRect place = widget->rect();
    for (const QWidget* at = widget; at != top; at = at->parentWidget()) {
        place.translate(at->pos());
        if (!at->parentWidget() || !at->parentWidget()->rect().contains(place)) return false;
    }
    return true;
}

// In the pane as wide as it stands in a 1280 x 720 window, with the job listed or alone.
TEST_F(ScriptViewTest, InThePaneTheRunningScriptsStopIsSeenWholeWithoutScrolling) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    CameraScreen screen(appCameraPaneServices(), {}, std::make_shared<PanelFactory>());
    screen.resize(int(WorkspaceLayout::pageWidth(720, 0)), 720);
    screen.show();
    screen.controller().start();
    screen.controller().panels().pressStripButton(StripButton::script);
    // Both cases run the same script. In the first it matches the second of two listed jobs, so
    // the box shares the space with another row; in the second the list is empty and the box
    // stands by itself.
    const struct {
        const char* what;
        QJsonArray jobs;
    } cases[] = {
        {"listed", {storedJob("1", "M42", "bob", 2), storedJob("2", "M31", "ann", 3)}},
        {"alone", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.jobs = c.jobs;
        runScript(8, "ann", "m31");
        ASSERT_TRUE(drive([&] {
            // The panel is looked up in each poll because the end of a script can close it and a
            // later press opens another. The row count shows that the list set for this case has
            // arrived.
            const auto* panel = qobject_cast<ScriptView*>(screen.panelView());
            return panel && panel->stopButton() && panel->stopButton()->isVisible() &&
                   panel->jobRows().size() == c.jobs.size();
        }));
        auto* panel = qobject_cast<ScriptView*>(screen.panelView());
        testing_support::processEvents();
        EXPECT_TRUE(seenWhole(panel->stopButton(), &screen));
        // This also fails if the button is not a descendant of the step row, since the walk then
        // climbs past the window and runs out of parents.
        EXPECT_TRUE(seenWhole(panel->stopButton(), panel->runningBox()->findChild<ScriptLiveStepRow*>()))
            << "inside its step row";
        QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(drive([&] { return !client->state()->scriptRunning(); }));
        // The content is checked before the press, so the next case starts with the script panel
        // open whether or not the end of the run closed it.
        if (screen.controller().panels().panelAreaContent() != PanelAreaContent::script)
            screen.controller().panels().pressStripButton(StripButton::script); // the script's end closed it
    }
}

TEST_F(ScriptViewTest, ARunningScriptWithNoListedJobShowsItsBoxAlone) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    ScriptView& panel = build();
    runScript(8, "ann", "NGC 7000");
    ASSERT_TRUE(drive([&] { return panel.runningBox() != nullptr; }));
    EXPECT_TRUE(panel.jobRows().isEmpty());
    // The empty text needs both an empty list and no running script; here the list is empty but
    // the box speaks for the run.
    EXPECT_FALSE(panel.showsNoUpcoming());

    // Back to nothing running: the empty text again, and no box left behind.
    store.run.running = false;
    // Setting the field changes just the fake; the push is what tells the client. The target is
    // still "NGC 7000", so the box has to go on the running flag alone.
    store.pushState();
    ASSERT_TRUE(drive([&] { return !client->state()->scriptRunning(); }));
    ASSERT_TRUE(drive([&] { return panel.runningBox() == nullptr; }));
    EXPECT_TRUE(panel.showsNoUpcoming());
}

TEST_F(ScriptViewTest, SavingFromTheEditorStoresTheJobOnTheTelescope) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    PaneScriptPanelInputs in;
    in.exposureKey = QStringLiteral("30");
    in.durationSeconds = 300;
    in.durationText = QStringLiteral("00:05:00");
    in.shutterSeconds = 30;
    in.frameCount = 10;
    in.astroValues = QList<int>(13, 0);
    ScriptView& panel = build(in);
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    ASSERT_EQ(panel.screen(), ScriptPanelScreen::editor);
    EXPECT_EQ(panel.targetBox()->text(), "None");
    EXPECT_TRUE(panel.targetBox()->showsPlaceholder());
    EXPECT_TRUE(panel.positionText().isEmpty());

    // Refusals reach the status message.
    QTest::mouseClick(panel.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return !snacks.isEmpty(); }));
    // The message is taken out, not merely read, so that the check at the end of the test sees
    // only what the second save brought.
    EXPECT_EQ(snacks.takeFirst(), "Select a target");

    // The start: a day of the coming year, then the time of day.
    const DateTime now = DateTime::now();
    // The answer is reckoned from the first day the dialog offers, which keeps it inside the
    // allowed range on whatever day the test runs.
    dialogs->onPickDate = [](const DatePickRequest& request) { return request.first.addDays(2); };
    dialogs->onPickTime = [](const TimePickRequest&) { return QTime(22, 30); };
    QTest::mouseClick(panel.whenBox(), Qt::LeftButton);
    // The time is asked for after the date, so one recorded time pick means the date has been
    // answered too.
    ASSERT_TRUE(drive([&] { return dialogs->timePicks.size() == 1; }));
    ASSERT_EQ(dialogs->datePicks.size(), 1);
    EXPECT_EQ(dialogs->datePicks[0].first, QDate(now.year(), now.month(), now.day()));
    EXPECT_EQ(dialogs->datePicks[0].last, dialogs->datePicks[0].first.addDays(365));
    EXPECT_EQ(dialogs->timePicks[0].hour, 21) << "the draft's default start";
    const QDate day = dialogs->datePicks[0].first.addDays(2);
    // The draft joins the two answers: asked on 10 March, it starts on 12 March at 22:30.
    EXPECT_EQ(controller->draftScheduled(), DateTime::local(day.year(), day.month(), day.day(), 22, 30));
    EXPECT_EQ(panel.whenBox()->text(), scriptWhenText(DateTime::local(day.year(), day.month(), day.day(), 22, 30)));

    // No coordinates are given, yet the position line below must show an altitude, so the place
    // has to be worked out without them.
    controller->setTarget(QStringLiteral("Saturn"), std::nullopt, std::nullopt, QStringLiteral("solar"));
    testing_support::processEvents();
    EXPECT_EQ(panel.targetBox()->text(), "Saturn");
    EXPECT_TRUE(panel.positionText().startsWith("Position: Alt ")) << panel.positionText().toStdString();
    filters->toggleSlot(FilterSlot::l);
    saveShot(QStringLiteral("script_view"), &panel, QStringLiteral("editor_draft"));

    QTest::mouseClick(panel.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return !payloadsOf(C::SET_SCRIPT).isEmpty(); }));
    // The payload is read back through the application's parser. Taking the first one also shows
    // that the refused save sent nothing, because that draft had no target.
    const std::optional<ScriptJob> sent =
        ScriptJob::fromJson(QJsonDocument::fromJson(payloadsOf(C::SET_SCRIPT).first()).object());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->targetName, "Saturn");
    EXPECT_EQ(sent->exposureKey, "30");
    EXPECT_EQ(sent->exposeSeconds, 300);
    EXPECT_EQ(sent->shutterSeconds, 30);
    EXPECT_EQ(sent->frameCount, 10);
    EXPECT_EQ(sent->filters, filters->queue());
    EXPECT_EQ(sent->savedBy, "ann");
    ASSERT_TRUE(drive([&] { return panel.screen() == ScriptPanelScreen::list && panel.jobRows().size() == 1; }));
    EXPECT_EQ(panel.jobRows()[0]->content().target, "Saturn");
    EXPECT_TRUE(snacks.isEmpty()) << snacks.join('|').toStdString();
}

TEST_F(ScriptViewTest, TheTargetBoxTakesWhatThePickerAnswers) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    ScriptView& panel = build();
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    testing_support::processEvents();
    ASSERT_EQ(panel.screen(), ScriptPanelScreen::editor);
    EXPECT_EQ(panel.targetBox()->text(), "None");

    // Typed coordinates: the picker answers at once through the dialog service.
    dialogs->onTargetPicker = [](ScriptTargetPickerModel& model) {
        model.open(ScriptTargetPage::manual);
        // The two fields use different separators, colons here and spaces in the declination, and
        // both must be accepted.
        model.setRaText(QStringLiteral("05:34:32"));
        model.setDecText(QStringLiteral("+22 00 52"));
        model.applyManual();
    };
    QTest::mouseClick(panel.targetBox(), Qt::LeftButton);
    ASSERT_TRUE(drive([&] { return panel.targetBox()->text() != "None"; }));
    EXPECT_EQ(dialogs->targetPickers, 1);
    EXPECT_TRUE(panel.targetBox()->text().startsWith(QStringLiteral("RA 05h34m"))) << panel.targetBox()->text().toStdString();
    EXPECT_FALSE(panel.positionText().isEmpty()) << "the target's place at the start is shown";

    // A picker closed without a choice leaves the target as it was.
    const QString chosen = panel.targetBox()->text();
    dialogs->onTargetPicker = [](ScriptTargetPickerModel& model) { model.close(); };
    QTest::mouseClick(panel.targetBox(), Qt::LeftButton);
    // Nothing on the panel is meant to change, so the number of pickers opened is the one thing to
    // wait for; the events processed next give a late answer the chance to show up.
    ASSERT_TRUE(drive([&] { return dialogs->targetPickers == 2; }));
    testing_support::processEvents();
    EXPECT_EQ(panel.targetBox()->text(), chosen);
}

TEST_F(ScriptViewTest, SigningOutClosesTheEditorAndLeavesAViewOnlyList) {
    connectAsMaster();
    signUp(QStringLiteral("ann"));
    ScriptView& panel = build();
    QTest::mouseClick(panel.addButton(), Qt::LeftButton);
    ASSERT_EQ(panel.screen(), ScriptPanelScreen::editor);
    // A target is set so that signing out meets a draft with something in it. The last check of
    // the test shows that the draft is dropped and not sent.
    controller->setTarget(QStringLiteral("M31"), 0.71, 41.27, QStringLiteral("dso"));
    // Signing out closes the editor; the list is view-only and cannot save.
    KorvoAccount::resetForTests();
    panel.setInputs({});
    EXPECT_EQ(panel.screen(), ScriptPanelScreen::list);
    EXPECT_EQ(panel.titleText(), "Script : View only");
    EXPECT_TRUE(panel.addButton()->isHidden());
    EXPECT_EQ(dialogs->accountDialogs, 0);
    EXPECT_TRUE(payloadsOf(C::SET_SCRIPT).isEmpty());
}

class ScriptPanelFactoryTest : public CameraPaneFixture {};

TEST_F(ScriptPanelFactoryTest, ThePaneHostsTheScriptViewOverItsController) {
    open();
    PanelFactory factory;
    // The widget is made without a parent, so the unique_ptr is its sole owner.
    std::unique_ptr<QWidget> widget(factory.create(PanelAreaContent::script, *pane, nullptr));
    auto* view = qobject_cast<ScriptView*>(widget.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->height(), 220);
    // The draft is started on the pane's own controller while the view is up, and the view is then
    // destroyed with that draft still open.
    pane->scriptSequence().startNew(QStringLiteral("A"));
    EXPECT_TRUE(pane->scriptSequence().editing());
    widget.reset();
}

} // namespace
