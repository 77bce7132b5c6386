#include "astronomy/site_clock.h"
#include "main/first_page.h"
#include "main/root_view.h"
#include "main/theme.h"
#include "pages/calendar_screen.h"
#include "pane/dataset_view.h"
#include "platform/device_time_zone.h"
#include "support/build_paths.h"
#include "support/event_loop.h"
#include "support/fake_workspace_services.h"
#include "support/manual_clock.h"
#include "support/widget_shots.h"
#include "widgets/gradient_button.h"
#include "widgets/moon_phase_painter.h"
#include "widgets/navigation_stack.h"
#include "widgets/sun_moon_dial_painter.h"
#include "widgets/sunset_table_view.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QImage phaseDisc(double phase, bool waxing) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    MoonPhasePainter(phase, waxing).paint(painter, QSizeF(40, 40));
    return image;
}

bool lit(const QColor& c) {
    return c.alpha() > 150 && c.red() > 150;
}
bool dark(const QColor& c) {
    return c.alpha() > 150 && c.red() < 60;
}

TEST(MoonPhasePainter, WaxingMoonIsLitOnTheLeftAndAThinMoonIsYellow) {
    const QImage waxing = phaseDisc(0.3, true);
    EXPECT_TRUE(lit(waxing.pixelColor(4, 20)));
    EXPECT_TRUE(dark(waxing.pixelColor(34, 20)));
    const QImage waning = phaseDisc(0.3, false);
    EXPECT_TRUE(dark(waning.pixelColor(4, 20)));
    EXPECT_TRUE(lit(waning.pixelColor(36, 20)));

    const QColor thin = phaseDisc(0.15, true).pixelColor(2, 20);
    EXPECT_GT(thin.red(), 200);
    EXPECT_LT(thin.blue(), 120); // #FDD835
    const QColor justWhite = phaseDisc(0.151, true).pixelColor(2, 20);
    EXPECT_GT(justWhite.blue(), 200);

    EXPECT_TRUE(dark(phaseDisc(0.0, true).pixelColor(20, 20)));
    const QImage full = phaseDisc(1.0, false);
    for (const QPoint p : {QPoint(4, 20), QPoint(20, 20), QPoint(36, 20)})
        EXPECT_TRUE(lit(full.pixelColor(p)));
}

// The card is drawn ahead on a worker: once ready it shows its row's Moon where the phase box
// stands, and a new row is drawn anew, the same as a card that never showed another.
TEST(SunsetRowCard, DrawnAheadPictureShowsItsRowAndFollowsANewOne) {
    const auto shown = [](SunsetRowCard& card) {
        card.grab();
        EXPECT_TRUE(waitUntil([&] { return card.pictureReady(); }));
        return card.grab().toImage();
    };
    const auto row = [](double phase) {
        SunsetRow r;
        r.date = QStringLiteral("3 March");
        r.sunsetTime = QStringLiteral("18:12");
        r.moonPhase = phase;
        r.isWaxing = true;
        return r;
    };
    SunsetRowCard card(row(1.0));
    card.resize(360, SunsetRowCard::kHeight);
    const QPoint moon = card.phaseBoxRect().center();
    EXPECT_TRUE(lit(shown(card).pixelColor(moon)));
    card.setRow(row(0.0));
    const QImage dim = shown(card);
    EXPECT_TRUE(dark(dim.pixelColor(moon)));
    SunsetRowCard fresh(row(0.0));
    fresh.resize(360, SunsetRowCard::kHeight);
    EXPECT_EQ(dim, shown(fresh));
}

TEST(SunMoonDialPainter, SunAtSunsetStandsNearTheLeftEnd) {
    // About +4.5 h at a winter sunset: west of the meridian, drawn left of the centre.
    const double sunHA = 4.5 - 24; // the table does not wrap hour angles
    QImage image(70, 70, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    SunMoonDialPainter(sunHA, 1.0).paint(painter);
    painter.end();
    const QPointF sun = SunMoonDialPainter::pointOnRing(sunHA, 30);
    EXPECT_LT(sun.x(), 10);
    EXPECT_NEAR(sun.y(), 35 - 30 * std::cos(4.5 * 15 * M_PI / 180), 1e-9);
    const QColor probe = image.pixelColor(sun.toPoint());
    EXPECT_GT(probe.red(), 200);
    EXPECT_GT(probe.green(), 200);
    EXPECT_LT(probe.blue(), 120);
    EXPECT_EQ(SunMoonDialPainter::pointOnRing(0, 30), QPointF(35, 5));
}

class CalendarViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyKorvoTheme(*qApp);
        DeviceTimeZone::set(QTimeZone(QByteArray("Europe/Zurich")));
        clock.install();
        clock.setNowUtcMicros(DateTime::utc(2025, 3, 25, 9).microsecondsSinceEpoch());
        setFirstPageFactoryForTests([] { return new QWidget; });
        app = std::make_unique<RootView>();
        app->resize(1280, 720);
        app->show();
    }
    void TearDown() override {
        app.reset();
        setFirstPageFactoryForTests({});
        DeviceTimeZone::reset();
    }
    ManualClock clock;
    std::unique_ptr<RootView> app;
};

TEST_F(CalendarViewTest, ListsFifteenSunsetsAndContinueOpensTheWorkspaceWithTheSite) {
    QStringList opened;
    auto* calendar = new CalendarScreen(47.37, 8.54, 408, [&](double lat, double lon, double alt) -> QWidget* {
        opened << QStringLiteral("%1 %2 %3").arg(lat).arg(lon).arg(alt);
        return new QWidget;
    });
    app->navigation()->push(calendar);
    QApplication::processEvents();
    ASSERT_EQ(calendar->table()->cards().size(), 15);
    const QStringList first = calendar->table()->cards().first()->textLines();
    EXPECT_EQ(first[0], "25 March");
    EXPECT_TRUE(first[1].startsWith("Sunset: 18:"));
    EXPECT_TRUE(first[2].startsWith("Moon altitude: "));
    EXPECT_TRUE(first[2].endsWith("°"));
    // The summer-time change on 30 March moves that evening's sunset past 19:00.
    EXPECT_TRUE(calendar->table()->cards()[5]->textLines()[1].startsWith("Sunset: 19:"));
    // Half the window wide, the table half its height, Continue 42 high below it.
    EXPECT_EQ(calendar->table()->width(), 640);
    EXPECT_EQ(calendar->table()->height(), 360);
    EXPECT_EQ(calendar->continueButton()->height(), 42);
    EXPECT_EQ(calendar->continueButton()->width(), 640);
    saveShot(QStringLiteral("calendar"), app.get(), "calendar_page");

    calendar->continueButton()->click();
    EXPECT_EQ(opened, QStringList{"47.37 8.54 408"});
    EXPECT_EQ(app->navigation()->depth(), 3);
    // The calendar has no control to close; the back action does: the mouse's back button, Escape.
    QTest::mousePress(app.get(), Qt::BackButton);
    EXPECT_EQ(app->navigation()->depth(), 2);
    QTest::keyClick(app.get(), Qt::Key_Escape);
    EXPECT_EQ(app->navigation()->depth(), 1);
}

// The page's one action has the keyboard: its focus shows and Enter continues. Its sunsets are read
// on the telescope's site clock, as the data card reads its times, not on the computer's zone.
TEST_F(CalendarViewTest, ContinueHasTheKeyboardAndTheSunsetsAreInTheSitesTime) {
    SiteClock::setOffsetHours(9.0); // a telescope in Tokyo, seen from Zurich
    QStringList opened;
    auto* calendar = new CalendarScreen(35.68, 139.69, 40, [&](double lat, double lon, double) -> QWidget* {
        opened << QStringLiteral("%1 %2").arg(lat).arg(lon);
        return new QWidget;
    });
    app->navigation()->push(calendar);
    app->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    QApplication::processEvents();
    SiteClock::setOffsetHours(std::nullopt);
    const QString sunset = calendar->table()->cards().first()->textLines()[1];
    EXPECT_TRUE(sunset.startsWith("Sunset: 17:") || sunset.startsWith("Sunset: 18:")) << sunset.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), calendar->continueButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{"35.68 139.69"});
}

// Seen from Zurich, a telescope in Tokyo reached through the relay: once it gives its site, the
// page shows Tokyo's sunsets on Tokyo's clock, as every page of the workspace then shows its times
// (the telescope's evening of 25 March ends near 17:56 there, 09:56 in Zurich).
TEST_F(CalendarViewTest, TheSunsetsAreDrawnOnTheTelescopeSitesClockOnceItGivesItsSite) {
    SiteClock::setOffsetHours(std::nullopt);
    auto services = std::make_shared<FakeWorkspaceServices>();
    services->setup = QStringLiteral("setup-1");
    services->site = ObserverSite{35.68, 139.69, 40, 9.0};
    auto* calendar = new CalendarScreen(47.37, 8.54, 408, [](double, double, double) { return new QWidget; }, services);
    app->navigation()->push(calendar);
    QApplication::processEvents();
    const std::optional<double> adopted = SiteClock::offsetHours();
    SiteClock::setOffsetHours(std::nullopt);
    EXPECT_EQ(services->calls, (QStringList{"fetch site", "adopt site clock"}));
    EXPECT_EQ(adopted, 9.0);
    const QStringList first = calendar->table()->cards().first()->textLines();
    EXPECT_EQ(first[0], "25 March");
    const QRegularExpressionMatch time = QRegularExpression(QStringLiteral("^Sunset: (\\d\\d):(\\d\\d)\\z")).match(first[1]);
    ASSERT_TRUE(time.hasMatch()) << first[1].toStdString();
    const int minutes = time.captured(1).toInt() * 60 + time.captured(2).toInt();
    EXPECT_NEAR(minutes, 17 * 60 + 56, 5) << first[1].toStdString();
    EXPECT_EQ(calendar->items().first().sunsetTime, first[1].mid(8));
    EXPECT_EQ(calendar->latitude(), 47.37) << "Continue still hands on the page's own inputs";

    // On a direct connection the computer's zone is the site's: nothing is asked.
    auto direct = std::make_shared<FakeWorkspaceServices>();
    auto* local = new CalendarScreen(47.37, 8.54, 408, [](double, double, double) { return new QWidget; }, direct);
    app->navigation()->push(local);
    QApplication::processEvents();
    EXPECT_TRUE(direct->calls.isEmpty());
    EXPECT_TRUE(local->table()->cards().first()->textLines()[1].startsWith("Sunset: 18:")) << "Zurich's evening";
}

TEST_F(CalendarViewTest, NarrowWindowTakesNineTenthsAndTheEventsPanelTableIsTwoHundredTwentyHigh) {
    app->resize(500, 800);
    auto* calendar = new CalendarScreen(47.37, 8.54, 408, [](double, double, double) { return new QWidget; });
    app->navigation()->push(calendar);
    QApplication::processEvents();
    EXPECT_EQ(calendar->table()->width(), 450);

    DatasetView dataset(47.37, 8.54);
    dataset.resize(360, DatasetView::kHeight);
    dataset.show();
    EXPECT_EQ(dataset.height(), 220);
    ASSERT_EQ(dataset.items().size(), 15);
    EXPECT_EQ(dataset.items()[5].date, "30 March");
    EXPECT_TRUE(dataset.items()[5].sunsetTime.startsWith("19:"));
    saveShot(QStringLiteral("calendar"), &dataset, "dataset_view");
}

} // namespace
