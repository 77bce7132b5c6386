// The sky browser's views: the dials' geometry and drawing, the panel over a scripted state as the
// data card hosts it, and offscreen renders for a look by eye.

#include "browser/sky_browser_formats.h"
#include "charts/browser_dial_painter.h"
#include "charts/ephemeris_info.h"
#include "pane/browser_dials.h"
#include "pane/object_portrait_view.h"
#include "pane/sky_browser_panel.h"
#include "pane/sky_browser_pictures.h"
#include "platform/assets.h"

#include "../browser/sky_browser_fixture.h"
#include "catalogues/messier_catalogue.h"
#include "chart_test_support.h"
#include "support/fake_encyclopedia_server.h"
#include "support/log_lines.h"
#include "support/lying_pictures.h"
#include "support/widget_lookup.h"
#include "support/widget_shots.h"

#include <QAction>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include <cmath>
#include <numbers>

namespace {

// Checks the browser from the inside out: first the dial painters as plain geometry and pixels,
// then SkyBrowserPanel driven by clicks and keys, then the picture cache against a local server.
// The panel tests script the answers of the fixture's services, call show(), and from there reach
// the state through the panel, which has taken it over. SkyBrowserPictures is one instance for the
// whole process, so what it has decoded or failed to fetch outlasts a single test, and the tests
// use addresses of their own or allow for a picture already there.
constexpr double kBrowserDialTestPi = std::numbers::pi;

TEST(BrowserDialTest, GeometryAndAngles) {
    EXPECT_FALSE(browserDialGeometry(QSizeF(7, 100)));
    EXPECT_FALSE(browserDialGeometry(QSizeF(100, 7)));
    // 20 - 7.6 - 9 leaves 3.4, so a box can be refused for its radius although both its sides pass
    // the smallest size.
    EXPECT_FALSE(browserDialGeometry(QSizeF(100, 20))) << "radius 20 - 7.6 - 9 is under 4";
    const auto g = browserDialGeometry(QSizeF(100, 60));
    ASSERT_TRUE(g);
    EXPECT_DOUBLE_EQ(g->centre.x(), 50);
    EXPECT_DOUBLE_EQ(g->centre.y(), 60 - 3.8);
    // The height allows 43.4 and the half width 46.2, and the smaller one wins. The centre lies
    // 3.8 above the lower edge because the dial is an upper half circle.
    EXPECT_DOUBLE_EQ(g->radius, std::min(60 - 7.6 - 9, 50 - 3.8));

    // Angles are in radians as Qt paints them, with y downwards: 0 is the right end, -pi/2 the top
    // and -pi the left end. The sweep runs from the dial's +6 h end to the needle.
    struct Row {
        double ha, latitude, needle, sweep;
        const char* label;
    };
    // An hour is 15 degrees. For 1.5 h in the south the needle stands 22.5 degrees left of the
    // top, at -112.5; the +6 h end is at -180 there, so the arc is +67.5 degrees. At 7.2 h the
    // needle is held at the end while the label still gives the true value.
    const Row rows[] = {
        {0, 47, -kBrowserDialTestPi / 2, -kBrowserDialTestPi / 2, "+0.0h"},  // the quarter from the +6 h end to the top
        {6, 47, 0, 0, "+6.0h"},                // at the end: no arc
        {-6, 47, -kBrowserDialTestPi, -kBrowserDialTestPi, "-6.0h"},
        {7.2, 47, 0, 0, "+7.2h"},              // rests at the end
        {6, -33, -kBrowserDialTestPi, 0, "+6.0h"},            // mirrored in the south
        {1.5, -33, -kBrowserDialTestPi / 2 - 1.5 * 15 * kBrowserDialTestPi / 180, -1.5 * 15 * kBrowserDialTestPi / 180 + kBrowserDialTestPi / 2, "+1.5h"},
    };
    for (const Row& row : rows) {
        const HourAngleClockPainter painter(row.ha, row.latitude);
        EXPECT_NEAR(painter.needleAngle(), row.needle, 1e-12) << row.ha << " " << row.latitude;
        EXPECT_NEAR(painter.sweepAngle(), row.sweep, 1e-12) << row.ha << " " << row.latitude;
        EXPECT_EQ(painter.label(), row.label);
    }
    EXPECT_EQ(HourAngleClockPainter(7.2, 47).colour().alpha(), 89) << "dimmed beyond 6 h";
    EXPECT_EQ(HourAngleClockPainter(5, 47).colour().alpha(), 255);

    EXPECT_NEAR(DeclinationClockPainter(0).needleAngle(), -kBrowserDialTestPi / 2, 1e-12);
    EXPECT_NEAR(DeclinationClockPainter(0).sweepAngle(), 0, 1e-12);
    EXPECT_EQ(DeclinationClockPainter(0).label(), QString::fromUtf8("+0.0°"));
    // The declination arc starts at the top and not at an end, so at 0 degrees there is none and
    // at -90 it is a positive quarter turn to the right end.
    EXPECT_NEAR(DeclinationClockPainter(-90).needleAngle(), 0, 1e-12) << "the right end";
    EXPECT_NEAR(DeclinationClockPainter(-90).sweepAngle(), kBrowserDialTestPi / 2, 1e-12);
    EXPECT_EQ(DeclinationClockPainter(-16.7).label(), QString::fromUtf8("-16.7°"));

    // NaN is unequal to itself, so two painters without a valid hour angle count as different and
    // are painted again. The last line shows that a change of latitude alone is enough too, as it
    // can mirror the dial.
    EXPECT_TRUE(HourAngleClockPainter(NAN, 47).shouldRepaint(HourAngleClockPainter(NAN, 47)));
    EXPECT_FALSE(HourAngleClockPainter(1, 47).shouldRepaint(HourAngleClockPainter(1, 47)));
    EXPECT_TRUE(HourAngleClockPainter(1, 47).shouldRepaint(HourAngleClockPainter(1, -47)));
}

// Where the red needle's tip lands: right of centre for +5 h in the north, left in the south.
TEST(BrowserDialTest, ASouthernLatitudeMirrorsTheHourAngleDial) {
    auto redColumn = [](double latitude) {
        const QImage image = chart_test::painted(200, 120, [&](QPainter& p, const QSizeF& size) {
            HourAngleClockPainter(5, latitude).paint(p, size);
        });
        // Averages the column of the strongly red pixels, which tells the side the needle lies on
        // without depending on its exact shape or smoothing. With no such pixel the result is -1.
        double sum = 0, n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 120) {
                    sum += x;
                    ++n;
                }
            }
        }
        return n ? sum / n : -1.0;
    };
    const double north = redColumn(47);
    const double south = redColumn(-33);
    // The centre is column 100. At 5 h the needle is turned 75 degrees from the top, almost flat,
    // so its pixels average well to one side, and the 20 columns of margin keep pixels near the
    // hub from deciding.
    EXPECT_GT(north, 120);
    EXPECT_LT(south, 80);
    chart_test::saveChart(chart_test::painted(200, 120, [](QPainter& p, const QSizeF& size) {
                              HourAngleClockPainter(1.5, 47).paint(p, size);
                          }),
                          QStringLiteral("browser_dial_hour_angle"));
    // For a box 7 wide browserDialGeometry() gives nothing, so the painter must leave the canvas
    // untouched.
    EXPECT_TRUE(chart_test::painted(7, 50, [](QPainter& p, const QSizeF& size) { DeclinationClockPainter(20).paint(p, size); }) ==
                chart_test::canvas(7, 50))
        << "a box too narrow stays empty";
}

TEST(BrowserDialTest, TheDialsShowTheirFirstValueAtOnceAndSwingToTheNext) {
    BrowserDials dials(1.0, 47, 20);
    EXPECT_EQ(dials.shownHourAngle(), 1.0);
    dials.setValues(2.0, 47, 20);
    // No events have run since setValues(), so the animation cannot have moved yet and the old
    // value must still be shown.
    EXPECT_EQ(dials.shownHourAngle(), 1.0) << "the swing starts from the value on screen";
    EXPECT_EQ(dials.shownDeclination(), 20);
    // The comparison is exact on purpose: the swing has to end on the target itself and not merely
    // close to it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return dials.shownHourAngle() == 2.0; }, 3000));
}

// Scripts the catalogue services with a few known objects and owns the panel under test. Call
// show() once per test, after any further answers or locks have been set on the services.
class SkyBrowserPanelTest : public SkyBrowserFixture {
protected:
    void SetUp() override {
        SkyBrowserFixture::SetUp();
        services->messier.answer = std::make_shared<const QList<MessierCatalogue>>(QList<MessierCatalogue>{
            browserMessier("M42", "05h 35.4m", "-05° 27'", "Orion Nebula"),
            browserMessier("M1", "05h 34.5m", "+22° 01'", "Crab Nebula")});
        services->stars.answer = std::make_shared<const QList<BrightStar>>(QList<BrightStar>{
            browserStar(3, 5.24, -8.2, 0.13, "Rigel", "19Bet Ori"), browserStar(4, 5.92, 7.4, 0.5, "Betelgeuse", "58Alp Ori"),
            browserStar(2, 5.28, 46.0, 0.08, "Capella", "13Alp Aur")});
        services->kinds.answer = std::make_shared<StarKindCatalog>();
    }
    void TearDown() override {
        // The panel goes while the services it works with still exist, and the events processed
        // after it let leftover work finish before the base fixture is taken down.
        panel.reset();
        testing_support::processEvents();
        SkyBrowserFixture::TearDown();
    }
    SkyBrowserPanel& show() {
        open();
        // Ownership of the state moves out of the fixture here, which leaves its own pointer null.
        // From now on tests must use panel->state().
        panel = std::make_unique<SkyBrowserPanel>(std::shared_ptr<SkyBrowserState>(state.release()));
        panel->resize(420, 560);
        panel->setStyleSheet(QStringLiteral("background: #0b0f1a; color: white;"));
        panel->show();
        panel->activateWindow();
        // Keyboard focus belongs to the active window, so the typing tests would be unreliable
        // without this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        testing_support::processEvents();
        return *panel;
    }
    QStringList texts() const {
        QStringList out;
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            // isVisibleTo() leaves out labels inside hidden parts of the panel, so a text that
            // exists but is not shown does not count.
            if (label->isVisibleTo(panel.get())) out << label->text();
        }
        return out;
    }
    std::unique_ptr<SkyBrowserPanel> panel;
};

TEST_F(SkyBrowserPanelTest, StartScreenListsAndADetailWithItsDials) {
    SkyBrowserPanel& view = show();
    saveShot(QStringLiteral("browser"), &view, QStringLiteral("sky_browser_start"));
    EXPECT_TRUE(texts().contains("Sky Browser"));
    EXPECT_FALSE(view.dials()) << "latitude and longitude at the start";
    QTest::mouseClick(view.findChild<QWidget*>("skyBrowserStart0"), Qt::LeftButton);
    testing_support::processEvents();
    EXPECT_EQ(view.state().screen(), SkyBrowserScreen::catalogueList);
    ASSERT_TRUE(view.list());
    EXPECT_EQ(view.list()->model()->rowCount(), 13);
    saveShot(QStringLiteral("browser"), &view, QStringLiteral("sky_browser_catalogues"));

    view.state().openDsoList(DsoCatalogue::messier);
    testing_support::processEvents();
    ASSERT_TRUE(view.list());
    EXPECT_EQ(view.list()->model()->rowCount(), 2);
    EXPECT_TRUE(texts().contains("Messier up now (2)"));
    const QRect first = view.list()->visualRect(view.list()->model()->index(0, 0));
    // visualRect() answers in the viewport's coordinates, so the click has to go to the viewport
    // and not to the list widget around it.
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, first.center());
    testing_support::processEvents();
    EXPECT_EQ(view.state().screen(), SkyBrowserScreen::dsoDetail);
    ASSERT_TRUE(view.dials()) << "a detail shows its dials in the header";
    EXPECT_TRUE(texts().contains("M42"));
    saveShot(QStringLiteral("browser"), &view, QStringLiteral("sky_browser_dso_detail"));

    QTest::mouseClick(view.findChild<QWidget*>("skyBrowserGoto"), Qt::LeftButton);
    // ASSERT guards the element access on the next line, and the count shows that one click
    // publishes the target once.
    ASSERT_EQ(services->published.size(), 1);
    EXPECT_EQ(services->published[0].name, "M42");
    QTest::mouseClick(view.findChild<QWidget*>("skyBrowserBack"), Qt::LeftButton);
    testing_support::processEvents();
    // Back leads to the list the object was opened from, not to the start screen, and the dials go
    // with the detail.
    EXPECT_EQ(view.state().screen(), SkyBrowserScreen::dsoList);
    EXPECT_FALSE(view.dials());
}

TEST_F(SkyBrowserPanelTest, TypingSearchesAndKeepsTheFieldFocused) {
    SkyBrowserPanel& view = show();
    view.state().openSearch();
    testing_support::processEvents();
    ASSERT_TRUE(view.searchField()->isVisible());
    view.searchField()->setFocus();
    QTest::keyClicks(view.searchField(), "ori");
    // Results may come after the typing, so they are waited for before the list is compared with
    // them.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !view.state().searchResults().isEmpty(); }));
    testing_support::processEvents();
    EXPECT_EQ(view.state().searchText(), "ori");
    EXPECT_TRUE(view.searchField()->hasFocus()) << "rebuilding the results keeps the field";
    ASSERT_TRUE(view.list());
    EXPECT_EQ(view.list()->model()->rowCount(), view.state().searchResults().size());
    saveShot(QStringLiteral("browser"), &view, QStringLiteral("sky_browser_search"));
    QTest::keyClicks(view.searchField(), "zzz");
    testing_support::processEvents();
    // A caret put back at the start would give "zzzori", and a field selected anew on a rebuild
    // would lose the first letters.
    EXPECT_EQ(view.searchField()->text(), "orizzz") << "typing on while the body is rebuilt keeps the caret at the end";
    EXPECT_TRUE(texts().contains(QStringLiteral("No matches for \"orizzz\"")));
}

// Both fields' clear buttons: hidden while the field is empty, shown with text, and a tap empties
// the field and what the state holds of it.
TEST_F(SkyBrowserPanelTest, TheFieldsClearButtonsShowWithTextAndEmptyTheField) {
    SkyBrowserPanel& view = show();
    struct Row {
        const char* field;
        std::function<void()> open;
        std::function<QString()> stateText;
    };
    // The second row opens its screen straight from the first one's, so the switch between the two
    // searches is passed through as well.
    const Row rows[] = {
        {"skyBrowserSearchField", [&] { view.state().openSearch(); }, [&] { return view.state().searchText(); }},
        {"skyBrowserSmallBodyField", [&] { view.state().openSmallBodySearch(); },
         [&] { return view.state().smallBodySearchText(); }},
    };
    for (const Row& row : rows) {
        row.open();
        testing_support::processEvents();
        auto* field = view.findChild<QLineEdit*>(QString::fromLatin1(row.field));
        ASSERT_TRUE(field) << row.field;
        // The action is a child of the field and is named after it, for example
        // skyBrowserSearchFieldClear.
        auto* clear = field->findChild<QAction*>(QString::fromLatin1(row.field) + QStringLiteral("Clear"));
        ASSERT_TRUE(clear) << row.field;
        EXPECT_FALSE(clear->isVisible()) << row.field << ": nothing to clear";
        field->setFocus();
        QTest::keyClicks(field, "m4");
        testing_support::processEvents();
        EXPECT_TRUE(clear->isVisible()) << row.field;
        EXPECT_EQ(row.stateText(), "m4") << row.field;
        // Triggering the action runs the same slot as a tap without having to find the icon inside
        // the field. Both the widget and the state are checked afterwards, since emptying just one
        // would leave an old query alive.
        clear->trigger();
        testing_support::processEvents();
        EXPECT_TRUE(field->text().isEmpty()) << row.field;
        EXPECT_TRUE(row.stateText().isEmpty()) << row.field;
        EXPECT_FALSE(clear->isVisible()) << row.field;
    }
}

TEST_F(SkyBrowserPanelTest, TheDataCardKeepsOneStateAcrossItsRebuilds) {
    // The factory is installed for the whole process and its lambda captures this fixture, so it
    // has to be taken out again before the test ends.
    SkyBrowserPanel::installAsEphemerisViews([this] { return std::shared_ptr<SkyBrowserServices>(services); });
    EXPECT_TRUE(EphemerisInfo::hasObjectPortraitFactory());
    // The application's portrait would ask the real encyclopedia; this test needs only the browser.
    EphemerisInfo::setObjectPortraitFactory({});
    EphemerisInfoInputs in;
    in.objectKind = QStringLiteral("HOME");
    in.lst = 5.5;
    in.latitude = 47;
    // The keeper travels in the inputs and is shared by the cards built from them, which is how a
    // state can outlive the card that first showed it.
    in.browserKeeper = std::make_shared<SkyBrowserKeeper>();
    auto card = std::make_unique<EphemerisInfo>(in);
    auto* first = card->findChild<SkyBrowserPanel*>();
    ASSERT_TRUE(first);
    first->state().openStarKindList();
    const std::shared_ptr<SkyBrowserState> kept = first->sharedState();
    // The new card is built before the assignment destroys the old one, so for a moment both hold
    // the same state. The pointer named first is dangling from here on; kept stays valid because
    // it shares ownership.
    card = std::make_unique<EphemerisInfo>(in);
    auto* second = card->findChild<SkyBrowserPanel*>();
    ASSERT_TRUE(second);
    testing_support::processEvents();
    EXPECT_EQ(second->sharedState(), kept) << "the screen survives the card's rebuild";
    EXPECT_EQ(second->state().screen(), SkyBrowserScreen::starKindList);

    // Another page's card, shown at the same time, has a browser of its own.
    EphemerisInfoInputs otherPage = in;
    // The copied inputs still point to the first page's keeper. Without a new one both pages would
    // show and steer the same browser.
    otherPage.browserKeeper = std::make_shared<SkyBrowserKeeper>();
    const auto otherCard = std::make_unique<EphemerisInfo>(otherPage);
    auto* other = otherCard->findChild<SkyBrowserPanel*>();
    ASSERT_TRUE(other);
    EXPECT_NE(other->sharedState(), kept);
    EXPECT_EQ(other->state().screen(), SkyBrowserScreen::selection);

    // The keeper stays the same through this detour, so the fresh start below is due to the card
    // that was not a home card.
    in.objectKind = QStringLiteral("DSO");
    in.dsoName = QStringLiteral("M42");
    card = std::make_unique<EphemerisInfo>(in);
    testing_support::processEvents();
    in.objectKind = QStringLiteral("HOME");
    card = std::make_unique<EphemerisInfo>(in);
    EXPECT_EQ(card->findChild<SkyBrowserPanel*>()->state().screen(), SkyBrowserScreen::selection)
        << "the next home state starts afresh";
    card.reset();
    // Cards built by later tests in this process must not call a lambda that refers to this
    // fixture.
    EphemerisInfo::setSkyBrowserFactory({});
    EphemerisInfo::setObjectPortraitFactory({});
    testing_support::processEvents();
}

// An asteroid with a track moves every second: its place and altitude follow the clock in place,
// while the detail, its portrait box and the look-ups stay as they are.
TEST_F(SkyBrowserPanelTest, ATrackedAsteroidFollowsTheClockWithoutItsDetailBeingBuiltAgain) {
    services->signedIn = true;
    SmallBody eros;
    eros.id = QStringLiteral("433");
    eros.name = QStringLiteral("(433) Eros");
    eros.kind = QStringLiteral("asteroid");
    eros.raHours = 6.0;
    // The catalogue declination of 5 differs from the track's 10, so the values checked later show
    // which of the two the panel used.
    eros.decDeg = 5.0;
    services->asteroids.answer = {eros};
    const DateTime start = inputs().time;
    SmallBodyEphemeris track;
    track.name = eros.name;
    track.t0 = start.millisecondsSinceEpoch() / 1000;
    track.stepSec = 3600;
    // Two samples an hour apart, RA from 6.0 to 6.5 h and declination from 10 to 12 degrees, make
    // the place in between easy to reckon.
    track.samples = {{track.t0, 6.0, 10.0}, {track.t0 + 3600, 6.5, 12.0}};
    services->ephemeris.answer = track;
    SkyBrowserPanel& view = show();
    view.state().openAsteroidList();
    testing_support::processEvents();
    view.state().selectSmallBody(view.state().smallBodies().first());
    ASSERT_TRUE(testing_support::waitUntil([&] { return view.state().smallBodyEphemeris().has_value(); }));
    testing_support::processEvents();
    // Reads a value as the user gets it: an info field's accessible name is its label, a space and
    // the value, and the label part is cut off. An empty string means that no visible field has
    // that label.
    const auto field = [&](const QString& label) {
        for (QWidget* w : view.findChildren<QWidget*>(QStringLiteral("infoField"))) {
            if (w->isVisibleTo(&view) && w->accessibleName().startsWith(label + QLatin1Char(' ')))
                return w->accessibleName().mid(label.size() + 1);
        }
        return QString();
    };
    QWidget* box = view.findChild<QWidget*>(QStringLiteral("portraitBox"));
    ASSERT_TRUE(box);
    const QString place = field(QStringLiteral("RA/Dec")), altAz = field(QStringLiteral("Alt/Az"));
    const qsizetype lookups = services->calls.filter(QStringLiteral("smallBodyPortrait")).size();
    ASSERT_EQ(lookups, 1);

    // 10.0 / 60 is ten minutes in hours, the same span the 600 one-second steps below cover.
    SkyBrowserInputs later = inputs(5.5 + 10.0 / 60);
    // The steps are handed in without processing events in between, so the state takes them back
    // to back and the widgets are looked at once, after the last.
    for (int second = 1; second <= 600; ++second) {
        later.time = DateTime::fromMillisecondsSinceEpoch(start.millisecondsSinceEpoch() + second * 1000, true);
        view.state().setInputs(later);
    }
    testing_support::processEvents();
    // The address of the box serves as its identity: a rebuilt detail would have made another
    // widget.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("portraitBox")), box) << "the detail was built again";
    EXPECT_NE(field(QStringLiteral("RA/Dec")), place) << "ten minutes on the track moves it 0.08 h";
    // 600 s are a sixth of the 3600 s step, so a straight line between the samples gives 6.0 + 0.5
    // / 6 = 6.083 h and 10 + 2 / 6 = 10.33 degrees.
    EXPECT_EQ(field(QStringLiteral("RA/Dec")),
              skyBrowserHours(6.0 + 0.5 / 6) + QStringLiteral(", ") + skyBrowserDegrees(10.0 + 2.0 / 6));
    EXPECT_NE(field(QStringLiteral("Alt/Az")), altAz);
    // The expected altitude and azimuth come from the state's own conversion at the tracked place,
    // so this checks that the panel feeds it that place and not the catalogue one.
    const Horizontal seen = view.state().liveAltAz(6.0 + 0.5 / 6, 10.0 + 2.0 / 6);
    EXPECT_EQ(field(QStringLiteral("Alt/Az")),
              skyBrowserDegrees(seen.altDeg) + QStringLiteral(", ") + skyBrowserDegrees(seen.azDeg));
    EXPECT_EQ(services->calls.filter(QStringLiteral("smallBodyPortrait")).size(), lookups);
}

// A PNG whose header alone claims a picture of side x side pixels.
QByteArray skyBrowserHugePngHeader(quint32 side) {
    // The CRC-32 that PNG prescribes, worked bit by bit. 0u - (c & 1u) is all ones when the low
    // bit is set and zero otherwise, so the polynomial is mixed in without a branch.
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first: 20000 becomes 00 00 4E 20.
    const auto be32 = [](quint32 v) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = char(v >> (24 - 8 * i));
        return bytes;
    };
    // The length 5 must be given because the literal holds zero bytes and would otherwise end at
    // the first of them. They stand for 8 bits a channel, RGB and the default methods.
    const QByteArray ihdr = QByteArray("IHDR") + be32(side) + be32(side) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // The chunk length 13 counts the two sides and the five bytes but not the type, while the
    // checksum covers the type too. No pixel data follows, so 33 bytes claim the whole picture.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc(ihdr));
}

// Encodes a single flat colour, so the bytes stay small even at 2000 x 1500 while the picture
// still decodes in full.
QByteArray skyBrowserJpeg(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 80, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Portraits are checked by their header and decoded on a worker at the size that covers the box; a
// picture that failed is tried again when a box shows it anew.
TEST(SkyBrowserPicturesTest, PicturesAreSizeCheckedDecodedSmallAndRetriedOnTheNextShowing) {
    FakeEncyclopediaServer server;
    server.replies.insert("/big.jpg", {200, skyBrowserJpeg(QSize(2000, 1500))});
    server.replies.insert("/huge.png", {200, skyBrowserHugePngHeader(20000)});
    server.replies.insert("/flaky.jpg", {503, QByteArray("busy")});
    SkyBrowserPictures& pictures = SkyBrowserPictures::instance();
    const QString big = server.baseUrl() + QStringLiteral("/big.jpg");
    const QString huge = server.baseUrl() + QStringLiteral("/huge.png");
    const QString flaky = server.baseUrl() + QStringLiteral("/flaky.jpg");

    EXPECT_TRUE(pictures.picture(big).isNull()) << "fetched, not waited for";
    ASSERT_TRUE(testing_support::waitUntil([&] { return !pictures.picture(big).isNull(); }, 10000));
    EXPECT_EQ(pictures.picture(big).height(), 320) << "decoded straight at the size that covers the box";
    // 2000 x 1500 brought to a height of 320 is 426.67 wide; the tolerance of 1 leaves the
    // rounding open.
    EXPECT_NEAR(pictures.picture(big).width(), 2000.0 * 320 / 1500, 1);

    // This call starts the fetch; failed() in the wait below merely asks how it ended.
    pictures.picture(huge);
    ASSERT_TRUE(testing_support::waitUntil([&] { return pictures.failed(huge); }, 10000))
        << "a header of 20000 x 20000 is refused before decoding";

    pictures.picture(flaky);
    ASSERT_TRUE(testing_support::waitUntil([&] { return pictures.failed(flaky); }, 10000));
    // The server would now answer properly, so a failure that still stands after the next call
    // shows that no new request was made for it.
    server.replies.insert("/flaky.jpg", {200, skyBrowserJpeg(QSize(200, 200))});
    pictures.picture(flaky);
    testing_support::processEvents();
    EXPECT_TRUE(pictures.failed(flaky)) << "painting the same box again does not hammer the server";

    // A new portrait box of the object is a new showing.
    auto entry = DsoCatalogueEntry::fromMessier(browserMessier("M42", "05h 35.4m", "-05° 27'", "Orion Nebula"));
    ObjectPortraitModel::Services services;
    services.findDso = [entry](QString) -> QCoro::Task<std::optional<DsoCatalogueEntry>> { co_return entry; };
    services.dsoPortrait = [flaky](DsoCatalogueEntry) -> QCoro::Task<std::optional<QString>> { co_return flaky; };
    ObjectPortraitView box(QStringLiteral("M42"), QStringLiteral("NB"), EphemerisInfo::kPortraitSize, services);
    box.show();
    ASSERT_TRUE(testing_support::waitUntil([&] { return box.content() == ObjectPortraitView::Content::online; }, 10000));
    // 200 is below the 320 to which larger pictures are reduced, and a smaller one is not blown up
    // to it.
    EXPECT_EQ(pictures.picture(flaky).size(), QSize(200, 200)) << "a small picture is kept as it is";
}

TEST(SkyBrowserPicturesTest, AnAssetPictureIsDecodedOnAWorkerAndTheBoxShowsItOnceItArrives) {
    SkyBrowserPictures& pictures = SkyBrowserPictures::instance();
    const QString path = QStringLiteral("assets/messier/M97.png");
    const std::optional<QByteArray> bytes = AssetReader::readBytes(path);
    ASSERT_TRUE(bytes);
    // The same bytes are decoded here as the reference, so the picture from the worker must match
    // it pixel by pixel and in size.
    const QImage expected = QImage::fromData(*bytes);
    ASSERT_FALSE(expected.isNull());
    // The cache is the process's: another test may have decoded this picture already.
    if (pictures.asset(path).isNull()) {
        EXPECT_TRUE(pictures.assetPending(path)) << "asked, not decoded here";
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return !pictures.assetPending(path); }, 10000));
    EXPECT_EQ(pictures.asset(path), expected);

    const QString unreadable = QStringLiteral("assets/messier/M0.png");
    EXPECT_TRUE(pictures.asset(unreadable).isNull());
    // A file that cannot be read must count as settled at once; a pending mark that never cleared
    // would keep a box waiting for good.
    EXPECT_FALSE(pictures.assetPending(unreadable)) << "nothing to wait for";

    // A box whose picture is still being decoded shows it once it arrives.
    const QString other = QStringLiteral("assets/messier/M96.png");
    auto entry = DsoCatalogueEntry::fromMessier(browserMessier("M96", "10h 46.8m", "+11° 49'", "M96"));
    ObjectPortraitModel::Services services;
    services.findDso = [entry](QString) -> QCoro::Task<std::optional<DsoCatalogueEntry>> { co_return entry; };
    // With no online portrait to be had, the box has to fall back to the bundled picture.
    services.dsoPortrait = [](DsoCatalogueEntry) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    ObjectPortraitView box(QStringLiteral("M96"), QStringLiteral("GX"), EphemerisInfo::kPortraitSize, services);
    box.show();
    ASSERT_TRUE(testing_support::waitUntil([&] { return box.content() == ObjectPortraitView::Content::asset; }, 10000));
    EXPECT_FALSE(pictures.asset(other).isNull());
}

// A portrait whose header lies is refused on the worker with one line saying why, and the box is
// drawn as one with no portrait at all, not with what the header claimed.
TEST(SkyBrowserPicturesTest, APortraitWhoseHeaderLiesIsNoPortraitAndOneLineSaysWhy) {
    const QString prefix = QStringLiteral("Sky browser portrait: picture refused: ");
    // The first two break the rule on the sides, one over 8192 px and one of zero. The 6000 px
    // sides keep to that limit, so the third is turned down on other grounds, and just its size is
    // looked for in the line.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* why;
    } rows[] = {
        {"a 35-byte GIF decoding to 65535 x 512", lying_pictures::gif(QSize(65535, 512)),
         "65535 x 512 px is over 8192 px a side"},
        {"a GIF whose screen has no width", lying_pictures::gif(QSize(0, 512), QRect(60000, 0, 2, 2)),
         "a side of 0 px"},
        {"a PNG bomb of 6000 x 6000 at 16 bits", lying_pictures::pngHeader(6000, 6000, 16), "6000 x 6000 px"},
    };
    FakeEncyclopediaServer server;
    const auto boxFor = [](const QString& url) {
        ObjectPortraitModel::Services services;
        // The portrait service hands over the given address as it is, so the box goes through the
        // normal fetch and the refusal happens on the way.
        services.smallBodyPortrait = [url](SmallBody) -> QCoro::Task<std::optional<QString>> { co_return url; };
        return std::make_unique<ObjectPortraitView>(QStringLiteral("Eros"), QStringLiteral("asteroid"),
                                                    EphemerisInfo::kPortraitSize, services);
    };
    // What a box with no portrait draws.
    const auto bare = boxFor(server.baseUrl() + QStringLiteral("/missing.jpg"));
    server.replies.insert("/missing.jpg", {404, QByteArray()});
    bare->show();
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return bare->content() == ObjectPortraitView::Content::empty; }, 10000));
    // Taken once as the reference; the boxes for the lying pictures use the same name, kind and
    // size, so any difference in the grab would come from the picture.
    const QImage noPortrait = bare->grab().toImage();

    int row = 0;
    for (const auto& lie : rows) {
        // Each case gets a path of its own because the cache remembers a failure by address, and a
        // shared one would count as failed before its bytes were fetched.
        const QByteArray path = "/lie-" + QByteArray::number(row++);
        server.replies.insert(path, {200, lie.bytes});
        const QString url = server.baseUrl() + QString::fromLatin1(path);
        // Emptied for each case, so that the single line counted below belongs to this picture.
        resetDebugLogForTests();
        const auto box = boxFor(url);
        box->show();
        ASSERT_TRUE(testing_support::waitUntil([&] { return SkyBrowserPictures::instance().failed(url); }, 10000))
            << lie.name;
        // The failure mark and the log line are waited for separately, as one need not be visible
        // at the moment the other is.
        ASSERT_TRUE(testing_support::waitUntil([&] { return !loggedLines(prefix).isEmpty(); })) << lie.name;
        EXPECT_TRUE(SkyBrowserPictures::instance().picture(url).isNull()) << lie.name;
        EXPECT_EQ(box->content(), ObjectPortraitView::Content::empty) << lie.name;
        EXPECT_EQ(box->grab().toImage(), noPortrait) << lie.name << ": drawn as a box with no portrait";
        const QStringList lines = loggedLines(prefix);
        ASSERT_EQ(lines.size(), 1) << lie.name;
        EXPECT_TRUE(lines.first().contains(QLatin1String(lie.why))) << lie.name << ": " << lines.first().toStdString();
    }
}

} // namespace

// A viewer's GoTo is drawn disabled with the reason and sends nothing; once the role moves to
// control it is given back with its own tooltip.
TEST_F(SkyBrowserPanelTest, AViewersGotoIsDrawnDisabledWithTheReasonUntilControlComes) {
    services->lock = QStringLiteral("GoTo is for the master (ann)");
    SkyBrowserPanel& view = show();
    view.state().openDsoList(DsoCatalogue::messier);
    testing_support::processEvents();
    const QRect first = view.list()->visualRect(view.list()->model()->index(0, 0));
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, first.center());
    testing_support::processEvents();
    auto* go = view.findChild<QWidget*>("skyBrowserGoto");
    ASSERT_TRUE(go);
    EXPECT_FALSE(go->isEnabled());
    EXPECT_EQ(go->toolTip(), "GoTo is for the master (ann)");
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_TRUE(services->published.isEmpty());

    // The lock is lifted before the change is announced, because listeners read it when they are
    // called.
    services->lock.reset();
    services->roleChanged();
    // The pointer is the one found before the change, so the button was enabled in place and the
    // detail was not rebuilt.
    EXPECT_TRUE(go->isEnabled());
    EXPECT_EQ(go->toolTip(), "GoTo");
    // The object screen's other glyph, its back arrow, says what it does too.
    EXPECT_EQ(view.findChild<QWidget*>("skyBrowserBack")->toolTip(), "Back");
    EXPECT_EQ(testing_support::iconButtonsWithoutToolTip(&view), QStringList());
    QTest::mouseClick(go, Qt::LeftButton);
    // Exactly one target shows that the earlier click on the disabled button was dropped and not
    // kept for later.
    ASSERT_EQ(services->published.size(), 1);
    EXPECT_EQ(services->published[0].name, "M42");
}
