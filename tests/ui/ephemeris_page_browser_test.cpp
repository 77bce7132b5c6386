// The sky browser, the object cards and the rise/set close-ups as the ephemeris page shows them,
// with the application's catalogues and portrait finder (offline): the browser follows the page's
// clock, keeps what is typed into it, takes every press on its controls, a tracked object's
// portrait is looked up once, not on every tick, and no label of a close-up is written over another.

#include "astronomy/angle_reduction.h"
#include "astronomy/site_clock.h"
#include "browser/object_portrait_finder.h"
#include "browser/sky_browser_services.h"
#include "charts/ephemeris_info.h"
#include "charts/sky_chart_view.h"
#include "device/vantrel_client.h"
#include "main/theme.h"
#include "models/mount_notifiers.h"
#include "pages/ephemeris_display_frame.h"
#include "pages/ephemeris_screen.h"
#include "pane/browser_dials.h"
#include "pane/sky_browser_panel.h"
#include "planner/moon_alarm.h"
#include "platform/debug_log.h"
#include "platform/device_time_zone.h"
#include "recording_canvas.h"
#include "shell/app_services.h"
#include "shell/celestial_positions_notifier.h"
#include "support/event_loop.h"
#include "support/log_lines.h"
#include "support/manual_clock.h"
#include "support/widget_shots.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// An evening in central Europe with the Orion Nebula well up in the west.
constexpr qint64 kPageBrowserStart = 1743273600'000'000; // 2025-03-29T18:40:00Z

class EphemerisPageBrowserTest : public ::testing::Test {
protected:
    EphemerisPageBrowserTest() : clock(kPageBrowserStart) {}

    void SetUp() override {
        applyKorvoTheme(*qApp);
        clock.install();
        DeviceTimeZone::set(QTimeZone::utc());
        SiteClock::setOffsetHours(std::nullopt);
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        resetDebugLogForTests();
        MoonAlarm::resetForTests();
        // Offline: every encyclopedia request fails at once, and is counted.
        WikipediaPortrait::resetForTests();
        WikipediaPortrait::instance().setHttpGet([this](QUrl url, HttpOptions) -> QCoro::Task<HttpResult> {
            encyclopediaRequests << url.toString();
            HttpResult offline;
            offline.error = HttpError::Network;
            co_return offline;
        });
        SkyBrowserPanel::installAsEphemerisViews(AppServices::skyBrowserServices);
    }
    void TearDown() override {
        page.reset();
        QApplication::processEvents();
        EphemerisInfo::setSkyBrowserFactory({});
        EphemerisInfo::setObjectPortraitFactory({});
        WikipediaPortrait::resetForTests();
        testing_support::processEvents();
        VantrelClient::resetInstanceForTests();
        resetMountNotifiersForTests();
        resetCelestialPositionsNotifierForTests();
        DeviceTimeZone::reset();
    }

    // The engine page past its start-up, its window active so keys reach the focused control.
    EphemerisScreen& open(double latitude = 50.0) {
        page = std::make_unique<EphemerisScreen>(
            [](const CelestialPositionsPtr& p) { celestialPositionsNotifier().setValue(p); },
            EphemerisDisplayMode::geoAndData, 10.0, latitude, 200.0, 0, DateTime::nowUtc(), true, true);
        page->resize(460, 900);
        page->show();
        page->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(page.get()));
        advance(1350 + 1000);
        return *page;
    }
    void advance(qint64 ms) {
        clock.advance(ms);
        QApplication::processEvents();
    }
    // Lets the clock run a minute at a time, the page building after each.
    void advanceMinutes(int minutes) {
        for (int i = 0; i < minutes; ++i) advance(60'000);
    }
    SkyBrowserPanel* browser() const {
        EphemerisInfo* card = page->dataCard();
        return card ? card->findChild<SkyBrowserPanel*>() : nullptr;
    }
    // The value an info field of the browser shows now, by its label.
    static QString fieldValue(QWidget* root, const QString& label) {
        for (QWidget* field : root->findChildren<QWidget*>(QStringLiteral("infoField"))) {
            if (!field->isVisibleTo(root)) continue;
            const QString name = field->accessibleName();
            if (name.startsWith(label + QLatin1Char(' '))) return name.mid(label.size() + 1);
        }
        return {};
    }
    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QApplication::processEvents();
    }
    // Keys as a user types them: to whichever widget has the focus, with no turn of the event
    // loop between them.
    static void typeQuickly(const QString& text) {
        for (QChar c : text) {
            if (c.toLatin1() != 0) {
                QTest::keyClick(static_cast<QWidget*>(nullptr), c.toLatin1());
                continue;
            }
            // A Greek letter from the keyboard's layout: a key event that carries only its text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(QApplication::focusWidget(), &press);
            QApplication::sendEvent(QApplication::focusWidget(), &release);
        }
    }
    void openSearch(SkyBrowserPanel& view) {
        click(view.findChild<QWidget*>(QStringLiteral("skyBrowserStart3")));
        ASSERT_EQ(view.state().screen(), SkyBrowserScreen::search);
        // The field takes the focus on the next turn; the search waits for its catalogues, whose
        // loads wait on the page's clock between their re-reads.
        ASSERT_TRUE(testing_support::waitUntil([&] { return view.searchField()->hasFocus(); }));
        ASSERT_TRUE(testing_support::waitUntil(
            [&] {
                clock.advance(50);
                return !view.state().anyCatalogueLoading();
            },
            20000));
    }
    // The Orion Nebula tracked from the deep-sky panel.
    static TrackedObjectUpdate trackedM42() {
        TrackedObjectUpdate m42;
        m42.trackedObject = TrackedObject::dso;
        m42.dsoName = QStringLiteral("M42");
        m42.dsoRA = 5.588;
        m42.dsoDec = -5.39;
        m42.dsoType = QStringLiteral("NB");
        return m42;
    }
    QString firstResultTrailing(SkyBrowserPanel& view) const {
        if (!view.list() || view.list()->model()->rowCount() == 0) return {};
        return view.list()->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString();
    }

    ManualClock clock;
    QStringList encyclopediaRequests;
    std::unique_ptr<EphemerisScreen> page;
};

} // namespace

TEST_F(EphemerisPageBrowserTest, TheHeaderSearchRowsDetailAndDialsFollowThePagesClock) {
    open();
    SkyBrowserPanel* view = browser();
    ASSERT_TRUE(view) << "nothing tracked: the card is the sky browser";
    const QString lst = fieldValue(view, QStringLiteral("LST"));
    ASSERT_FALSE(lst.isEmpty());
    advanceMinutes(1);
    EXPECT_NE(fieldValue(view, QStringLiteral("LST")), lst) << "the header's sidereal time moves with the page";
    EXPECT_EQ(browser(), view) << "the panel itself stays";

    openSearch(*view);
    typeQuickly(QStringLiteral("M42"));
    QApplication::processEvents();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view->state().searchResults().isEmpty(); }));
    ASSERT_TRUE(view->state().searchResults().first().title.startsWith(QStringLiteral("M42")));
    const QString altitude = firstResultTrailing(*view);
    ASSERT_TRUE(altitude.startsWith(QStringLiteral("Alt "))) << altitude.toStdString();

    // The rows are painted again as the clock moves, with the altitude of the moment.
    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++*count;
            return false;
        }
    } counter(&paints);
    view->list()->viewport()->installEventFilter(&counter);
    advanceMinutes(20);
    EXPECT_GT(paints, 0);
    EXPECT_NE(firstResultTrailing(*view), altitude) << "M42 sinks in the west over 20 minutes";
    view->list()->viewport()->removeEventFilter(&counter);

    // A detail's Alt/Az and its dials follow too; the dials are the same and swing.
    const QRect first = view->list()->visualRect(view->list()->model()->index(0, 0));
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, first.center());
    QApplication::processEvents();
    ASSERT_EQ(view->state().screen(), SkyBrowserScreen::dsoDetail);
    BrowserDials* dials = view->dials();
    ASSERT_TRUE(dials);
    const double hourAngle = dials->shownHourAngle();
    const QString altAz = fieldValue(view, QStringLiteral("Alt/Az"));
    saveShot(QStringLiteral("ephemeris"), page.get(), QStringLiteral("browser_detail_live"));
    advanceMinutes(10);
    EXPECT_NE(fieldValue(view, QStringLiteral("Alt/Az")), altAz);
    EXPECT_EQ(view->dials(), dials) << "kept, and fed the new hour angle";
    const double target = view->state().hourAngleOffset(view->state().selectedDso()->ra(), view->state().selectedDso()->dec());
    EXPECT_NEAR(target - hourAngle, 10.0 / 60 * 1.0027, 0.01);
    EXPECT_NE(dials->shownHourAngle(), target) << "the needle swings there, it does not jump";
    EXPECT_TRUE(testing_support::waitUntil([&] { return dials->shownHourAngle() == target; }, 3000));
}

TEST_F(EphemerisPageBrowserTest, LettersTypedQuicklyIntoTheSearchAreAllKept) {
    open();
    SkyBrowserPanel* view = browser();
    ASSERT_TRUE(view);
    openSearch(*view);
    QLineEdit* field = view->searchField();
    QWidget* header = view->findChild<QWidget*>(QStringLiteral("skyBrowserLocationHeader"));
    typeQuickly(QStringLiteral("M4"));
    // A tick and a finished load in between rebuild nothing under the caret.
    advance(1000);
    typeQuickly(QStringLiteral("2"));
    QApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("M42"));
    EXPECT_EQ(view->searchField(), field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("skyBrowserLocationHeader")), header)
        << "only what lies below the field is built again";
    EXPECT_EQ(view->state().searchText(), QStringLiteral("M42")) << "the results follow the text";
    // The first search of a state prepares its texts on a worker.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view->state().searchResults().isEmpty(); }));
    EXPECT_TRUE(view->state().searchResults().first().title.startsWith(QStringLiteral("M42")));
    ASSERT_TRUE(view->list());
    EXPECT_EQ(view->list()->model()->rowCount(), view->state().searchResults().size());

    // Clearing and typing anew keeps every letter too.
    field->selectAll();
    typeQuickly(QStringLiteral("NGC7000"));
    QApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("NGC7000"));
    EXPECT_EQ(view->state().searchText(), QStringLiteral("NGC7000"));
}

// The catalogue writes Betelgeuse "58Alp Ori"; an observer types the letter's abbreviation, its name
// or its symbol with the constellation.
TEST_F(EphemerisPageBrowserTest, BayerDesignationsFindTheirStarByLetterAbbreviationNameOrSymbol) {
    open();
    SkyBrowserPanel* view = browser();
    ASSERT_TRUE(view);
    openSearch(*view);
    QLineEdit* field = view->searchField();
    struct Row {
        QString query;
        QStringList first; // the titles of the first results, best first
    };
    const Row rows[] = {
        {QStringLiteral("Alp Ori"), {QStringLiteral("Betelgeuse")}},
        {QStringLiteral("alpha Ori"), {QStringLiteral("Betelgeuse")}},
        {QString::fromUtf8("α Ori"), {QStringLiteral("Betelgeuse")}},
        {QString::fromUtf8("β Cen"), {QStringLiteral("Hadar")}},
        {QStringLiteral("alpha cen"), {QStringLiteral("Rigel Kent"), QStringLiteral("Toliman")}},
    };
    for (const Row& row : rows) {
        field->selectAll();
        typeQuickly(row.query);
        QApplication::processEvents();
        ASSERT_EQ(field->text(), row.query);
        ASSERT_TRUE(testing_support::waitUntil([&] {
            return view->state().searchResults().size() >= row.first.size();
        })) << row.query.toStdString();
        QStringList titles;
        for (qsizetype i = 0; i < row.first.size(); ++i)
            titles << view->state().searchResults()[i].title;
        EXPECT_EQ(titles, row.first) << row.query.toStdString();
    }
}

// Picking a row in the deep-sky panel leaves nothing tracked; the card is still the browser, and
// its buttons work instead of cycling the page's views.
TEST_F(EphemerisPageBrowserTest, WithNothingTrackedAPressOnABrowserButtonGoesToTheButton) {
    open();
    TrackedObjectUpdate none;
    none.trackedObject = TrackedObject::none;
    page->updateTrackedObject(none);
    advance(1000);
    ASSERT_EQ(page->state().context().trackedObject, TrackedObject::none);
    SkyBrowserPanel* view = browser();
    ASSERT_TRUE(view);
    const EphemerisViewSet before = page->state().viewSet();
    click(view->findChild<QWidget*>(QStringLiteral("skyBrowserStart3")));
    EXPECT_EQ(page->state().viewSet(), before) << "the press is the button's";
    EXPECT_EQ(view->state().screen(), SkyBrowserScreen::search);
    EXPECT_FALSE(page->showsSubPlaceholder());
    click(view->findChild<QWidget*>(QStringLiteral("skyBrowserBack")));
    EXPECT_EQ(view->state().screen(), SkyBrowserScreen::selection);
    EXPECT_EQ(page->state().viewSet(), before);
}

TEST_F(EphemerisPageBrowserTest, ATrackedObjectsPortraitIsLookedUpOnceNotOnEveryTick) {
    // A page built and closed first, and its catalogue reads on workers waited for: the first look-up
    // in a fresh process that comes while the Messier list is still being read finds nothing (the
    // card asks again later), which this test does not cover.
    open();
    page.reset();
    testing_support::settle();
    open();
    const TrackedObjectUpdate m42 = trackedM42();
    page->updateTrackedObject(m42);
    advance(1000);
    ASSERT_EQ(page->dataCard()->layout(), EphemerisInfo::Layout::dsoCard);
    QWidget* portrait = page->dataCard()->findChild<QWidget*>(QStringLiteral("objectPortrait"));
    ASSERT_TRUE(portrait);
    // Nothing of the look-up waits for the clock now: the events run until it is asked or nothing
    // more can happen, however long the machine takes.
    ASSERT_TRUE(testing_support::settle([&] { return !encyclopediaRequests.isEmpty(); }));
    testing_support::settle();
    const int firstLookup = int(encyclopediaRequests.size());

    advance(10'000);
    for (int i = 0; i < 10; ++i) advance(1000);
    testing_support::settle();
    EXPECT_EQ(encyclopediaRequests.size(), firstLookup) << "offline, the card asked again every second";
    EXPECT_EQ(page->dataCard()->findChild<QWidget*>(QStringLiteral("objectPortrait")), portrait);

    // Another object is a new look-up.
    TrackedObjectUpdate m1 = m42;
    m1.dsoName = QStringLiteral("M1");
    m1.dsoRA = 5.575;
    m1.dsoDec = 22.01;
    page->updateTrackedObject(m1);
    advance(1000);
    EXPECT_TRUE(testing_support::settle([&] { return encyclopediaRequests.size() > firstLookup; }));
}

TEST_F(EphemerisPageBrowserTest, AClickGivesAChartFrameTheKeyboard) {
    open();
    EphemerisDisplayFrame* main = page->mainDisplay();
    QTest::mouseClick(main, Qt::LeftButton, {}, QPoint(main->width() / 2, main->height() / 3));
    QApplication::processEvents();
    EXPECT_TRUE(main->hasFocus());
    advance(1000);
    const EphemerisViewSet after = page->state().viewSet();
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Space);
    EXPECT_NE(page->state().viewSet(), after) << "Space cycles the views after a click";
}

// With no native alarm side (a desktop), the page's Moon refreshes say so once.
TEST_F(EphemerisPageBrowserTest, TheMissingAlarmSideIsLoggedOnceOverManyMoonRefreshes) {
    open();
    for (int hour = 0; hour < 50; ++hour) advance(3'600'000);
    EXPECT_TRUE(loggedLines(QStringLiteral("Failed to update alarms")).isEmpty());
    EXPECT_EQ(loggedLines(QStringLiteral("Moon alarm: this platform has no native alarms")).size(), 1);
}

// The info box, the grid's figures, the cross-hair's lines, the bodies' and the catalogue's names of
// both close-ups, for the Sun, the Moon, planets, a nebula and a star, on evenings north and south
// in three seasons: no two overlap (a catalogue name gives way, and is left out).
TEST_F(EphemerisPageBrowserTest, TheRiseSetCloseUpsWriteNoLabelOverAnother) {
    QList<TrackedObjectUpdate> tracked;
    for (TrackedObject body : {TrackedObject::moon, TrackedObject::sun, TrackedObject::mars, TrackedObject::jupiter}) {
        TrackedObjectUpdate update;
        update.trackedObject = body;
        tracked << update;
    }
    const TrackedObjectUpdate m42 = trackedM42();
    TrackedObjectUpdate betelgeuse;
    betelgeuse.trackedObject = TrackedObject::star;
    betelgeuse.starName = QStringLiteral("Betelgeuse");
    betelgeuse.starRA = 5.919;
    betelgeuse.starDec = 7.407;
    tracked << m42 << betelgeuse;
    int charts = 0;
    for (const double latitude : {50.0, -33.0}) {
        clock.setNowUtcMicros(kPageBrowserStart);
        open(latitude);
        for (int season = 0; season < 3; ++season) {
            // Five months on, without the ticks between.
            clock.setNowUtcMicros(kPageBrowserStart + season * qint64(86400) * 150 * 1'000'000);
            for (const TrackedObjectUpdate& update : tracked) {
                page->updateTrackedObject(update);
                advance(1000);
                for (int view = 0; view < 3; ++view) {
                    if (page->riseSetChart() && page->riseSetChart()->chart()) {
                        SCOPED_TRACE(testing::Message()
                                     << "latitude " << latitude << ", season " << season << ", tracked "
                                     << int(update.trackedObject) << ", view set " << int(page->state().viewSet()));
                        const QSizeF size = page->riseSetChart()->size();
                        RecordingCanvas canvas(size.toSize());
                        {
                            QPainter painter(&canvas);
                            page->riseSetChart()->chart()->paint(painter, size);
                        }
                        QList<std::pair<QString, QRectF>> boxes;
                        for (const RecordingCanvas::Call& call : canvas.texts()) {
                            const QFontMetricsF metrics(call.font);
                            const QRectF box(call.at.x(), call.at.y() - metrics.ascent(),
                                             metrics.horizontalAdvance(call.text), metrics.height());
                            boxes.append({call.text, call.transform.mapRect(box)});
                        }
                        EXPECT_GE(boxes.size(), 20) << "the close-up's labels are drawn";
                        for (qsizetype i = 0; i < boxes.size(); ++i) {
                            for (qsizetype j = i + 1; j < boxes.size(); ++j) {
                                const QRectF both = boxes[i].second.intersected(boxes[j].second);
                                EXPECT_FALSE(both.width() > 1 && both.height() > 1)
                                    << "\"" << boxes[i].first.toStdString() << "\" over \""
                                    << boxes[j].first.toStdString() << "\"";
                            }
                        }
                        ++charts;
                    }
                    QTest::mouseClick(page->subDisplay(), Qt::LeftButton, {}, QPoint(20, 20));
                    advance(1500);
                }
            }
        }
    }
    EXPECT_EQ(charts, 2 * 3 * 6 * 2) << "each object's two close-ups";
}

namespace {

// The hours of the first label drawn on a chart that starts with prefix and ends in H:MM:SS.
std::optional<double> shownHours(const SkyChartView* chart, const QString& prefix) {
    if (!chart) return std::nullopt;
    for (const QString& label : chart->shownLabels()) {
        if (!label.startsWith(prefix)) continue;
        const QStringList parts = label.mid(prefix.size()).split(QLatin1Char(':'));
        if (parts.size() != 3) continue;
        return parts[0].toInt() + parts[1].toInt() / 60.0 + parts[2].toInt() / 3600.0;
    }
    return std::nullopt;
}

} // namespace

// M87 in the east: its previewed hour angle before the GoTo and the telescope's after it are one
// pointing, and read alike, unsigned, as the hour angle in (-12, 12] without its sign (about 4.7 h
// here, not the 19.3 h of the same angle taken in [0, 24)).
TEST_F(EphemerisPageBrowserTest, OnePointingReadsTheSameHourAngleBeforeAndAfterItsGoto) {
    open();
    SkyBrowserPanel* view = browser();
    ASSERT_TRUE(view);
    openSearch(*view);
    typeQuickly(QStringLiteral("M87"));
    QApplication::processEvents();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view->state().searchResults().isEmpty(); }));
    const QRect first = view->list()->visualRect(view->list()->model()->index(0, 0));
    QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, first.center());
    QApplication::processEvents();
    ASSERT_EQ(view->state().screen(), SkyBrowserScreen::dsoDetail);
    const QString name = view->state().selectedDso()->id();
    const double ra = view->state().selectedDso()->ra();
    const double dec = view->state().selectedDso()->dec();
    ASSERT_NEAR(ra, 12.514, 0.01) << name.toStdString();
    const double expected = std::abs(signedHourAngle(page->state().context().lst, ra));
    ASSERT_NEAR(expected, 4.7, 0.2) << "east of the meridian";

    const QString previewPrefix = name + QLatin1Char(' ');
    std::optional<double> preview;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        advance(50);
        return (preview = shownHours(page->mainChart(), previewPrefix)).has_value();
    })) << page->mainChart()->shownLabels().join(QStringLiteral(" | ")).toStdString();
    EXPECT_NEAR(*preview, expected, 2.0 / 60);

    // The GoTo lands: the page tracks the object the mount now points at.
    TrackedObjectUpdate gone;
    gone.trackedObject = TrackedObject::dso;
    gone.dsoName = name;
    gone.dsoRA = ra;
    gone.dsoDec = dec;
    page->updateTrackedObject(gone);
    // Until then the telescope's line reads the home position, 6 h east.
    std::optional<double> telescope;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        advance(50);
        telescope = shownHours(page->mainChart(), QStringLiteral("Telescope "));
        return telescope && *telescope != 6.0;
    })) << page->mainChart()->shownLabels().join(QStringLiteral(" | ")).toStdString();
    EXPECT_NEAR(*telescope, expected, 2.0 / 60);
    EXPECT_NEAR(*telescope, *preview, 2.0 / 60);
}

// Enter in either search field does what its screen's main action does: the name search opens its
// best match as a tap on the first row would, or nothing while nothing matches; the small-body
// search runs its search.
TEST_F(EphemerisPageBrowserTest, EnterInASearchFieldDoesWhatItsScreensMainActionDoes) {
    open();
    SkyBrowserPanel* view = browser();
    ASSERT_TRUE(view);
    openSearch(*view);
    typeQuickly(QStringLiteral("zzqq"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(view->state().screen(), SkyBrowserScreen::search) << "nothing to open";
    view->searchField()->selectAll();
    typeQuickly(QStringLiteral("M42"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view->state().searchResults().isEmpty(); }));
    const QString best = view->state().searchResults().first().title;
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(view->state().screen(), SkyBrowserScreen::dsoDetail);
    ASSERT_TRUE(view->state().selectedDso());
    EXPECT_TRUE(best.startsWith(view->state().selectedDso()->id())) << best.toStdString();

    view->state().backToSelection();
    QApplication::processEvents();
    click(view->findChild<QWidget*>(QStringLiteral("skyBrowserStart6")));
    ASSERT_EQ(view->state().screen(), SkyBrowserScreen::smallBodySearch);
    ASSERT_TRUE(testing_support::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    QTest::keyClicks(static_cast<QWidget*>(nullptr), QStringLiteral("Ceres"));
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(view->state().smallBodySearchText(), QStringLiteral("Ceres"));
    EXPECT_TRUE(view->state().smallBodySearched() || view->state().smallBodySearching());
}
