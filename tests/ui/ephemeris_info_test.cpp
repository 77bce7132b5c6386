/*
 * Checks the card that shows a night's ephemeris values, from its text formatters up to a card on
 * screen. The first tests call static functions that turn numbers, times and type codes into text
 * and choose a layout from the object's kind. The later ones build cards from one shared set of
 * inputs and compare the texts of the labels left visible. Portraits and the sky browser come from
 * makers installed in static state before a card is built, because the card calls them while it is
 * being constructed. The last tests feed new inputs to an existing card and select a value with
 * the mouse.
 */
#include "astronomy/site_clock.h"
#include "charts/ephemeris_info.h"
#include "support/widget_shots.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// The makers and the site's offset are static and outlive a test. The makers set below also
// capture that test's local variables by reference, so one left installed would write to dead
// variables when a later test builds a card. TearDown clears them even after a failed ASSERT.
class EphemerisInfoTest : public ::testing::Test {
protected:
    void TearDown() override {
        EphemerisInfo::setSkyBrowserFactory({});
        EphemerisInfo::setObjectPortraitFactory({});
        SiteClock::setOffsetHours(std::nullopt);
    }

    // A base that each test copies and changes. It names no object kind, which gives the Moon's
    // column, and no setting time for the Moon. The differences agree with the positions: 40.5 -
    // (-35.456) = 75.956 in altitude and 200.25 - 310.1 = -109.85 in azimuth, so change them
    // together.
    static EphemerisInfoInputs night() {
        EphemerisInfoInputs in;
        in.time = DateTime::utc(2025, 3, 7, 21, 30);
        in.latitude = 47.376887;
        in.longitude = 8.541694;
        in.lst = 5.5125;
        in.sunRise = DateTime::local(2025, 3, 7, 6, 51, 2);
        in.sunSet = DateTime::local(2025, 3, 7, 18, 22, 40);
        in.sunAlt = -35.456;
        in.sunAz = 310.1;
        in.moonRise = DateTime::local(2025, 3, 7, 10, 5, 9);
        in.moonAlt = 40.5;
        in.moonAz = 200.25;
        in.moonIllumination = 0.6512;
        in.moonDistanceKm = 384400.5;
        in.moonAgeDays = 5;
        in.moonAgeHours = 7;
        in.moonAgeMinutes = 9;
        in.elongation = 93.4;
        in.altDiff = 75.956;
        in.azDiff = -109.85;
        return in;
    }

    // The texts the card shows: a block it leaves out is hidden.
    static QStringList texts(const QWidget& card) {
        QStringList all;
        // isVisibleTo asks whether the label would show if the card did, so this works on cards
        // that were never shown. isVisible would be false for every label of such a card.
        for (const QLabel* label : card.findChildren<QLabel*>())
            if (label->isVisibleTo(&card)) all << label->text();
        return all;
    }
};

} // namespace

TEST_F(EphemerisInfoTest, Formats) {
    // The value is rounded to whole seconds before it is split, so a carry reaches the hours:
    // 1.9999999 h is 7199.9996 s, which becomes 7200 s and not 01:59:60. Nothing wraps at a day's
    // end: 23.99999 h reads 24:00:00.
    const std::pair<double, const char*> hms[] = {
        {5.5125, "05:30:45"}, {1.9999999, "02:00:00"}, {0, "00:00:00"}, {23.99999, "24:00:00"}};
    for (const auto& [value, text] : hms)
        EXPECT_EQ(EphemerisInfo::formatHMS(value), text) << value;
    // The sign has to survive when the whole degrees are zero, as in -0.25. Rounding carries
    // upward without wrapping, so 359.99999 reads 360°. For 123.456, 0.456 * 60 = 27.36 minutes
    // and 0.36 * 60 = 21.6 seconds, shown as 22. A missing value reads as zero, not as dashes.
    const std::pair<std::optional<double>, const char*> dms[] = {{-0.25, "-00° 15' 00\""},
                                                                 {359.99999, "360° 00' 00\""},
                                                                 {-12.5, "-12° 30' 00\""},
                                                                 {123.456, "123° 27' 22\""},
                                                                 {std::nullopt, "00° 00' 00\""}};
    for (const auto& [value, text] : dms)
        EXPECT_EQ(EphemerisInfo::formatDMS(value), text);
    EXPECT_EQ(EphemerisInfo::formatRiseSet(std::nullopt), "--:--:--");
    EXPECT_EQ(EphemerisInfo::formatRiseSet(DateTime::utc(2025, 1, 2, 3, 4, 5)), "03:04:05") << "no zone conversion";
    EXPECT_EQ(EphemerisInfo::formatDegrees(std::nullopt), "0.00°");
    EXPECT_EQ(EphemerisInfo::formatDegrees(-109.8567), "-109.86°");
    EXPECT_EQ(EphemerisInfo::formatDegrees(std::numeric_limits<double>::infinity()), "--°");
    EXPECT_EQ(EphemerisInfo::moonAgeText(5, 7, 9), "05d 07h 09m");
    // 22:00 UTC plus 5 hours is 03:00 the next day, so the date moves from the 6th to the 7th.
    SiteClock::setOffsetHours(5);
    EXPECT_EQ(EphemerisInfo::formatDate(DateTime::utc(2025, 3, 6, 22, 0)), "2025-03-07") << "the site's date";
}

TEST_F(EphemerisInfoTest, FieldValuesTitlesAndTypes) {
    // The label picks the format of a number: a size gets one decimal and an arcminute mark, an
    // azimuth gets degrees, minutes and seconds. Text passes through unchanged and an empty
    // variant gives dashes.
    EXPECT_EQ(EphemerisInfo::fieldValue("Size", 12.34), "12.3'");
    EXPECT_EQ(EphemerisInfo::fieldValue("Size", QStringLiteral("3x2")), "3x2");
    EXPECT_EQ(EphemerisInfo::fieldValue("Rise Az", 90.5), "90° 30' 00\"");
    EXPECT_EQ(EphemerisInfo::fieldValue("Rise Az", std::monostate{}), "--");

    struct Title {
        std::optional<QString> name, type;
        const char* title;
    };
    // The type is matched without regard to case and decides the first word; a type that is
    // neither comet nor asteroid falls under DSO. With no name the first word stands alone, with
    // no trailing space.
    const Title titles[] = {{"Halley", "COMET", "Comet Halley"},
                            {"Ceres", "asteroid", "Asteroid Ceres"},
                            {std::nullopt, "Asteroid", "Asteroid"},
                            {"M13", "GC", "DSO M13"},
                            {std::nullopt, "GC", "DSO"}};
    for (const Title& row : titles)
        EXPECT_EQ(EphemerisInfo::dsoCardTitle(row.name, row.type), row.title);

    // Known codes match in any case. A code without a description comes back exactly as given, its
    // case kept, so the card still shows something.
    const std::pair<const char*, const char*> types[] = {
        {"gc", "Globular Cluster"}, {"SNR", "Supernova Remnant"}, {"Comet", "Comet"}, {"xYz", "xYz"}, {"**", "**"}};
    for (const auto& [code, description] : types)
        EXPECT_EQ(EphemerisInfo::dsoTypeDescription(code), description);
}

TEST_F(EphemerisInfoTest, LayoutAndRightColumnByKind) {
    struct Row {
        std::optional<QString> kind;
        EphemerisInfo::Layout layout;
        const char* heading;
        bool moonBlock;
    };
    // The kind is matched in any case too. With no kind, or with the Sun, the right column falls
    // back to the Moon and its extra block; another body gets its own name as heading and no Moon
    // block.
    const Row rows[] = {{"home", EphemerisInfo::Layout::skyBrowser, "", false},
                        {"DSO", EphemerisInfo::Layout::dsoCard, "", false},
                        {"Star", EphemerisInfo::Layout::starCard, "", false},
                        {std::nullopt, EphemerisInfo::Layout::ephemerisTable, "Moon", true},
                        {"SUN", EphemerisInfo::Layout::ephemerisTable, "Moon", true},
                        {"JUPITER", EphemerisInfo::Layout::ephemerisTable, "Jupiter", false},
                        {"EARTH", EphemerisInfo::Layout::ephemerisTable, "Earth", false}};
    for (const Row& row : rows) {
        EXPECT_EQ(EphemerisInfo::layoutFor(row.kind), row.layout) << row.kind.value_or("none").toStdString();
        // The right column belongs to the table, so the heading and block given in the other rows
        // are placeholders that are not compared.
        if (row.layout != EphemerisInfo::Layout::ephemerisTable) continue;
        EphemerisInfoInputs in = night();
        in.objectKind = row.kind;
        const EphemerisInfo::RightColumn column = EphemerisInfo::rightColumn(in);
        EXPECT_EQ(column.heading, row.heading);
        EXPECT_EQ(column.moonBlock, row.moonBlock);
    }
}

TEST_F(EphemerisInfoTest, TableShowsEveryValue) {
    EphemerisInfoInputs in = night();
    in.objectKind = QStringLiteral("JUPITER");
    in.objectRise = DateTime::local(2025, 3, 7, 11, 0, 1);
    in.objectAlt = 22.5;
    auto planet = std::make_unique<EphemerisInfo>(in);
    const QStringList shown = texts(*planet);
    // contains compares whole strings, so each entry must be a label's complete text. Latitude and
    // longitude carry five decimals and the other angles two: 47.376887 gives 47.37689° and
    // -35.456 gives -35.46°. Jupiter is given a rise but no set, hence the dashes.
    for (const char* text : {"Ephemeris Data", "2025-03-07", "47.37689°", "05:30:45", "8.54169°", "Jupiter", "06:51:02",
                             "11:00:01", "--:--:--", "-35.46°", "22.50°", "75.96°", "-109.85°"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(shown.contains("Moon Age")) << "no Moon block beside a planet";

    // Without a kind the column returns to the Moon. Tracking is switched on before any name is
    // given, to show that the flag alone does not bring up the server's block.
    in.objectKind.reset();
    in.serverTracking = true;
    auto moon = std::make_unique<EphemerisInfo>(in);
    QStringList moonTexts = texts(*moon);
    // The illumination is a fraction shown as a percentage, and the distance is rounded to a whole
    // kilometre: 384400.5 becomes 384401.
    for (const char* text : {"Moon", "10:05:09", "05d 07h 09m", "93.40°", "65.12%", "384401 km"})
        EXPECT_TRUE(moonTexts.contains(QString::fromUtf8(text))) << text;
    EXPECT_FALSE(moonTexts.contains("Server Object: ")) << "no server block without a name";

    // The name is given in lower case and shown in capitals. 0.712 h is 42.72 minutes, so 43.2
    // seconds, giving 00:42:43. None of the values set here rounds to zero, so the 0.00° expected
    // below comes from an angle left unset.
    in.serverObjectName = QStringLiteral("m31");
    in.serverRA = 0.712;
    in.serverDec = 41.269;
    in.serverAlt = 60;
    moon = std::make_unique<EphemerisInfo>(in);
    moon->resize(420, 700);
    moonTexts = texts(*moon);
    for (const char* text : {"Server Object: ", "M31", "00:42:43", "41° 16' 08\"", "60.00°", "0.00°"})
        EXPECT_TRUE(moonTexts.contains(QString::fromUtf8(text))) << text;
    saveShot(QStringLiteral("charts"), moon.get(), QStringLiteral("ephemeris_info_table"));
}

TEST_F(EphemerisInfoTest, ObjectCardsHostThePortraitAndTheBrowserThroughTheirMakers) {
    QString portraitName;
    QString portraitKind;
    int portraitSize = 0;
    // Records what the card asks for and returns a plain box of that size. The box is made a child
    // of the given parent, which then deletes it.
    EphemerisInfo::setObjectPortraitFactory([&](const QString& name, const QString& kind, int size, QWidget* parent) {
        portraitName = name;
        portraitKind = kind;
        portraitSize = size;
        auto* box = new QWidget(parent);
        box->setFixedSize(size, size);
        return box;
    });
    EphemerisInfoInputs in = night();
    in.objectKind = QStringLiteral("DSO");
    in.dsoName = QStringLiteral("M13");
    in.dsoType = QStringLiteral("gc");
    in.dsoRA = 16.695;
    in.dsoDec = 36.46;
    in.dsoSize = 20.0;
    in.dsoRise = DateTime::local(2025, 3, 7, 23, 10, 0);
    in.dsoRiseAz = 45.5;
    auto dso = std::make_unique<EphemerisInfo>(in);
    const QStringList dsoTexts = texts(*dso);
    // 16.695 h is 41.7 minutes past 16, hence 16:41:42, and 36.46° is 36° 27' 36". The pair of
    // zero angles, the dashes and the closing sentence stand for inputs not given here.
    for (const char* text : {"DSO M13", "16:41:42, 36° 27' 36\"", "00° 00' 00\", 00° 00' 00\"", "Globular Cluster",
                             "20.0'", "23:10:00", "45° 30' 00\"", "--", "Description not available"})
        EXPECT_TRUE(dsoTexts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(portraitName, "M13");
    EXPECT_EQ(portraitKind, "gc");
    EXPECT_EQ(portraitSize, 152);
    dso->resize(420, 420);
    saveShot(QStringLiteral("charts"), dso.get(), QStringLiteral("ephemeris_info_dso"));

    // The same inputs are used again with the deep-sky fields still filled. The star card must
    // ignore them: its coordinates read zero because no star position is set.
    in.objectKind = QStringLiteral("STAR");
    in.starName = QStringLiteral("Vega");
    auto star = std::make_unique<EphemerisInfo>(in);
    const QStringList starTexts = texts(*star);
    for (const char* text : {"Star Vega", "00:00:00, 00° 00' 00\"", "Unknown", "Bright star selected for tracking"})
        EXPECT_TRUE(starTexts.contains(QString::fromUtf8(text))) << text;
    // The star card passes its own fixed kind to the maker, although dsoType still holds "gc".
    EXPECT_EQ(portraitKind, "star");

    // Without a maker the card keeps the portrait's place empty, with no text claiming to be it.
    EphemerisInfo::setObjectPortraitFactory({});
    auto plain = std::make_unique<EphemerisInfo>(in);
    const QWidget* slot = plain->findChild<QWidget*>(QStringLiteral("objectPortrait"));
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->size(), QSize(152, 152));
    EXPECT_TRUE(slot->findChildren<QLabel*>().isEmpty());

    std::optional<SkyBrowserPanelInputs> browserGot;
    // The inputs are copied because the reference need not outlive the call, and the callback
    // inside them is called later in the test.
    EphemerisInfo::setSkyBrowserFactory([&](const SkyBrowserPanelInputs& inputs, QWidget* parent) {
        browserGot = inputs;
        return new QWidget(parent);
    });
    std::optional<QString> previewed;
    in.objectKind = QStringLiteral("home");
    in.onPreview = [&](std::optional<QString> name, std::optional<double>) { previewed = name; };
    auto home = std::make_unique<EphemerisInfo>(in);
    EXPECT_EQ(home->layout(), EphemerisInfo::Layout::skyBrowser);
    ASSERT_TRUE(browserGot);
    EXPECT_EQ(browserGot->lst, 5.5125);
    EXPECT_EQ(browserGot->latitude, in.latitude);
    EXPECT_EQ(browserGot->time, in.time);
    browserGot->onPreview(QStringLiteral("M42"), 5.59);
    EXPECT_EQ(previewed, "M42") << "the page's preview callback, unchanged";
    EXPECT_EQ(home->contentsMargins(), QMargins()) << "the browser fills the card";
}

// The page hands the card new inputs every second: a card of the same shape shows them in its own
// labels, exactly as a new card would; another shape (layout, object or blocks) is refused, so the
// page builds a new card.
TEST_F(EphemerisInfoTest, ARefreshShowsWhatANewCardWouldOrIsRefusedForAnotherShape) {
    const auto planet = [](const char* name) {
        EphemerisInfoInputs in = night();
        in.objectKind = QString::fromLatin1(name);
        in.objectRise = DateTime::local(2025, 3, 7, 11, 0, 1);
        in.objectAlt = 22.5;
        return in;
    };
    // Takes its inputs by value, so the caller's stay as they were. It changes fields of the
    // table, the star card, the deep-sky card and the server's block, so that whichever card a row
    // builds has something new to show, and it leaves names and kinds alone.
    const auto later = [](EphemerisInfoInputs in) {
        in.time = DateTime::utc(2025, 3, 8, 1, 2, 3);
        in.lst = 9.25;
        in.sunAlt = -50.25;
        in.objectAlt = 31.75;
        in.moonIllumination = 0.7;
        in.moonAgeHours = 11;
        in.starAlt = 12.5;
        in.dsoAlt = 44.5;
        in.dsoRise = DateTime::local(2025, 3, 8, 23, 6, 0);
        in.serverRA = 1.5;
        return in;
    };
    // One name fills both the deep-sky and the star field, so in the row that goes from DSO to
    // STAR the kind alone differs, and that must be enough for a refusal.
    const auto object = [](const char* kind, const char* name) {
        EphemerisInfoInputs in = night();
        in.objectKind = QString::fromLatin1(kind);
        in.dsoName = in.starName = QString::fromLatin1(name);
        in.dsoType = QStringLiteral("gc");
        return in;
    };
    EphemerisInfoInputs tracking = night();
    tracking.serverTracking = true;
    tracking.serverObjectName = QStringLiteral("m31");
    struct Row {
        const char* what;
        EphemerisInfoInputs before, after;
        bool refreshed;
    };
    // Within the table, another planet and a block coming or going still count as a refresh. An
    // object card accepts new values for the same object, but refuses another name or another
    // kind.
    const Row rows[] = {
        {"a planet a moment later", planet("JUPITER"), later(planet("JUPITER")), true},
        {"another planet", planet("JUPITER"), later(planet("SATURN")), true},
        {"the Moon a moment later", night(), later(night()), true},
        {"the server's object, later", tracking, later(tracking), true},
        {"a deep-sky object a moment later", object("DSO", "M13"), later(object("DSO", "M13")), true},
        {"a star a moment later", object("STAR", "Vega"), later(object("STAR", "Vega")), true},
        {"the server's block appears", night(), tracking, true},
        {"the Moon's block goes", night(), planet("JUPITER"), true},
        {"another deep-sky object", object("DSO", "M13"), object("DSO", "M31"), false},
        {"a star after a deep-sky object", object("DSO", "Vega"), object("STAR", "Vega"), false},
    };
    for (const Row& row : rows) {
        EphemerisInfo card(row.before);
        // findChildren also returns hidden labels, in a fixed order. Comparing the pointers after
        // the refresh shows that no label was added, deleted or replaced, so a block appears by
        // being made visible.
        const QList<QLabel*> labels = card.findChildren<QLabel*>();
        const QStringList before = texts(card);
        EXPECT_EQ(card.refresh(row.after), row.refreshed) << row.what;
        EXPECT_EQ(card.findChildren<QLabel*>(), labels) << row.what << ": the card's own labels";
        if (row.refreshed) {
            EXPECT_EQ(texts(card), texts(EphemerisInfo(row.after))) << row.what;
            // Without this a row whose inputs looked the same before and after would pass even if
            // refresh changed nothing.
            EXPECT_NE(texts(card), before) << row.what;
        } else {
            EXPECT_EQ(texts(card), before) << row.what << ": left as it was";
        }
    }
}

TEST_F(EphemerisInfoTest, AValueCanBeSelectedWithThePointer) {
    EphemerisInfo card(night());
    card.resize(420, 700);
    card.show();
    // The drag below is measured from the label's width and height, which are settled once the
    // card has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // Value labels are found by object name, "value:" followed by the field's title, so renaming a
    // field breaks this lookup.
    QLabel* lst = card.findChild<QLabel*>(QStringLiteral("value:LST"));
    ASSERT_TRUE(lst);
    // A drag over the whole text, the pointer coming from outside the label as a user's does.
    const QPoint start(1, lst->height() / 2);
    const QPoint end(lst->width() - 1, lst->height() / 2);
    QTest::mouseMove(&card, lst->mapTo(&card, QPoint(-30, -30)));
    QTest::mouseMove(lst, start);
    QTest::mousePress(lst, Qt::LeftButton, {}, start);
    QTest::mouseMove(lst, end);
    QTest::mouseRelease(lst, Qt::LeftButton, {}, end);
    EXPECT_EQ(lst->selectedText(), QStringLiteral("05:30:45"));

    // Straight to a press, with no pointer move before it.
    QLabel* date = card.findChild<QLabel*>(QStringLiteral("value:Date"));
    ASSERT_TRUE(date);
    QTest::mousePress(date, Qt::LeftButton, {}, QPoint(1, date->height() / 2));
    QTest::mouseMove(date, QPoint(date->width() - 1, date->height() / 2));
    QTest::mouseRelease(date, Qt::LeftButton, {}, QPoint(date->width() - 1, date->height() / 2));
    EXPECT_EQ(date->selectedText(), QStringLiteral("2025-03-07"));
}
