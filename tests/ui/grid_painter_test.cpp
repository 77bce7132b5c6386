/*
 * Follows a chart from its inputs to the screen. GridPainter picks the picture by display mode,
 * starts the catalogue loads when it is built and reads the lists when it paints; SkyChartView has
 * it painted on a worker and shows image and labels from the event loop. The fixture's tests serve
 * small catalogue files, which they can hold back and release, and count paint events to see what
 * causes a repaint. The showcases load the shipped catalogues instead and save pictures. Catalogue
 * services and visible stars are singletons that outlive a test, hence the resets.
 */
#include "catalogues/catalogue_fixture.h"
#include "charts/constellation_mini_map_painter.h"
#include "charts/grid_painter.h"
#include "charts/sky_chart_view.h"
#include "charts/telescope_cone_animation.h"
#include "charts/zoom_painter.h"
#include "models/mount_notifiers.h"
#include "ui/chart_test_support.h"

#include <QEvent>
#include <QThreadPool>

using namespace chart_test;
using testing_support::waitUntil;

namespace {

// setFile(), hold(), release() and reads() reach a load only by the name the service asks for, so
// these must match it exactly.
const QString kStarsFile = QStringLiteral("bright_stars.json");
const QString kMessierFile = QStringLiteral("messier_objects.json");

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    // Also grows when a test calls grab(), since that sends the widget a paint event. A count to
    // compare against must be read after the last grab().
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget; true would swallow it and nothing would be
        // painted.
        return false;
    }
};

class GridPainterTest : public CatalogueFixture {
protected:
    // Building a GridPainter starts the loads, so the files have to be in place before a test
    // makes its first chart. A test that needs another star replaces the file before that point.
    void SetUp() override {
        CatalogueFixture::SetUp();
        ZoomVisibleStars::resetForTests();
        setFile(kStarsFile, QStringLiteral(R"([{"StarID": 1, "RA": 5.2, "Dec": 12.0, "Mag": 1.0}])"));
        setFile(kMessierFile, QStringLiteral(R"([{"Name": "M1", "Constellation": "Taurus", "Class": "Supernova remnant",
            "Right ascension": "05h 34.5m", "Declination": "+22° 01'", "Magnitude": 8.4, "Angular size": "8x4"}])"));
    }
    // Undoes the set-up in reverse, the base fixture last.
    void TearDown() override {
        ZoomVisibleStars::resetForTests();
        CatalogueFixture::TearDown();
    }

    // Paints straight into an image, without a view or its worker, so the log can be checked as
    // soon as this returns.
    static QImage paint(const GridPainter& chart) {
        return painted(500, 400, [&](QPainter& p, const QSizeF& s) { chart.paint(p, s); });
    }

    // Every paint the view started has finished and been shown.
    static void settle() {
        // One round lets the workers finish and then delivers their results. Handling a result may
        // start another paint, which the next round waits for.
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            testing_support::processEvents();
        }
    }

    static ChartInputs inMode(DisplayMode mode) {
        ChartInputs in = nightInputs();
        in.displayMode = mode;
        return in;
    }
};

} // namespace

TEST_F(GridPainterTest, BuildingStartsBothLoadsAndThePaintPicksUpTheLists) {
    // Built before the wait and painted after it: a chart that kept the lists it found at
    // construction could still report them missing.
    const GridPainter chart(inMode(DisplayMode::horizontal));
    ASSERT_TRUE(waitUntil([] {
        return BrightStarDataService::instance().brightStars() && MessierDataService::instance().messierObjects();
    }));
    // The wait asks the services again and again, yet each file is read once.
    EXPECT_EQ(reads(kStarsFile), 1);
    EXPECT_EQ(reads(kMessierFile), 1);
    paint(chart);
    EXPECT_FALSE(logContains(QStringLiteral("HorizontalPainter: No bright stars to draw")));
    EXPECT_FALSE(logContains(QStringLiteral("HorizontalPainter: No Messier objects available")));
}

TEST_F(GridPainterTest, GivenMessierListWins) {
    ChartInputs in = inMode(DisplayMode::zoom);
    // A non-null pointer to an empty list: given but empty, which differs from not given.
    in.messierObjects = std::make_shared<const QList<MessierCatalogue>>();
    const GridPainter chart(in);
    // The service must have its own list by now, or the message below could come from a missing
    // load. The log is then cleared so that only this paint can write the message.
    ASSERT_TRUE(waitUntil([] { return bool(MessierDataService::instance().messierObjects()); }));
    resetDebugLogForTests();
    paint(chart);
    EXPECT_TRUE(logContains(QStringLiteral("ZoomPainter: No Messier objects available"))) << "the empty list given";
}

TEST_F(GridPainterTest, DispatchByMode) {
    // Has the same size as the images from paint(); with another size they would differ whatever
    // was drawn.
    const QImage blank = canvas(500, 400);
    EXPECT_NE(paint(GridPainter(inMode(DisplayMode::horizontal))), blank);
    EXPECT_NE(paint(GridPainter(inMode(DisplayMode::zoom))), blank);
    EXPECT_NE(paint(GridPainter(inMode(DisplayMode::equatorial))), blank);
    EXPECT_NE(paint(GridPainter(inMode(DisplayMode::geocentric))), blank);
    ChartInputs riseSet = inMode(DisplayMode::riseSet);
    EXPECT_NE(paint(GridPainter(riseSet)), blank);
    // Rise and set has two pictures under one mode, chosen by this flag.
    riseSet.isEquatorialRiseSet = true;
    EXPECT_NE(paint(GridPainter(riseSet)), blank);
}

TEST_F(GridPainterTest, GeocentricReadsAbsentPlanetHourAnglesAsZero) {
    ChartInputs in = inMode(DisplayMode::geocentric);
    in.venusHA = -3.5;
    const ChartInputs given = GridPainter::geocentricInputs(in);
    // The planets not set turn from absent to 0, while the hour angle given for Venus passes
    // through unchanged.
    EXPECT_EQ(given.marsHA, 0.0);
    EXPECT_EQ(given.neptuneHA, 0.0);
    EXPECT_EQ(given.venusHA, -3.5);
}

TEST_F(GridPainterTest, InputsFromASnapshot) {
    CelestialPositions fields;
    fields.currentLst = 1;
    fields.currentLatitude = 47;
    fields.currentLongitude = 8.5;
    fields.currentElevation = 1500; // metres
    fields.sunRA = 14;
    fields.moonRA = 23;
    fields.moonPhase = 0.42;
    fields.moonWaxing = -120;
    fields.trackedObject = TrackedObject::moon;
    // Two ways of being absent: Venus has an entry without a value, Jupiter has no entry. Both
    // must leave the hour angle empty, not 0.
    fields.planetaryRA = {{TrackedObject::mars, 12.0}, {TrackedObject::venus, std::nullopt}};
    fields.starRA = 2.5;
    const ChartInputs in = chartInputsFromSnapshot(*CelestialPositions::make(fields), DisplayMode::zoom);
    EXPECT_EQ(in.displayMode, DisplayMode::zoom);
    EXPECT_EQ(in.trackedObject, TrackedObject::moon);
    EXPECT_DOUBLE_EQ(in.elevation, 1.5) << "the Earth's shadow reads kilometres";
    EXPECT_EQ(in.moonIllumination, 0.42);
    EXPECT_EQ(in.moonSignedElongation, -120);
    // Hour angle is sidereal time minus right ascension, brought to within 12 h of zero: the Sun's
    // 1 - 14 = -13 becomes 11 and the Moon's 1 - 23 = -22 becomes 2. Mars, at 1 - 12 = -11, needs
    // no turn.
    EXPECT_EQ(in.sunHA, 11);
    EXPECT_EQ(in.moonHA, 2);
    EXPECT_EQ(in.marsHA, -11.0);
    EXPECT_FALSE(in.venusHA);
    EXPECT_FALSE(in.jupiterHA);
    EXPECT_EQ(in.starHA, -1.5);
    EXPECT_FALSE(in.dsoHA);
    EXPECT_EQ(in.gridColor, QColor::fromRgbF(0, 1, 0, 0.1));
}

TEST_F(GridPainterTest, ViewRepaintsWhenTheStarsArriveNotWhenMessierDoes) {
    // The catalogue's one star at the close-up's centre: once the stars arrive, the picture shows it.
    const ChartInputs zoom = inMode(DisplayMode::zoom);
    // Works backwards from the chart: the centre in azimuth and altitude is converted to right
    // ascension and declination for the same sidereal time and latitude, then written to the file
    // with six decimals.
    const Horizontal centre = ZoomPainter::calculateZoomCenter(zoom);
    const auto star = ZoomPainter::calculateAltAzToRADec(centre.azDeg, centre.altDeg, zoom.lst, zoom.latitude);
    setFile(kStarsFile, QStringLiteral(R"([{"StarID": 1, "RA": %1, "Dec": %2, "Mag": 1.0}])")
                            .arg(star.raHours, 0, 'f', 6)
                            .arg(star.decDeg, 0, 'f', 6));
    // Both loads are held before the chart is built, so the first picture is certain to be painted
    // without either list.
    hold(kStarsFile);
    hold(kMessierFile);
    auto view = std::make_unique<SkyChartView>();
    view->resize(300, 200);
    view->show();
    PaintCounter counter(view.get());
    view->setChart(GridPainter(zoom));
    // The chart is painted on a worker and shown once done; the worker's lines reach the log.
    ASSERT_TRUE(waitUntil([&] { return view->grab().toImage().pixelColor(150, 30) != QColor(0x0B, 0x0F, 0x1A); }))
        << "the crosshair shows";
    EXPECT_TRUE(logContains(QStringLiteral("ZoomPainter: No Messier objects available")));
    settle();
    // The labels, drawn by the event loop over the worker's image: the Az line at the top left.
    const QImage shown = view->grab().toImage();
    // Looks for one bright pixel in the area of the first label, so the test does not depend on
    // the font's exact shapes.
    bool text = false;
    for (int y = 6; y < 18 && !text; ++y)
        for (int x = 6; x < 60 && !text; ++x) text = brightness(shown.pixelColor(x, y)) > 60;
    EXPECT_TRUE(text);
    // Read after the grabs and after settle(), so no paint still under way can raise the count
    // later.
    const int settled = counter.paints;

    release(kMessierFile);
    ASSERT_TRUE(waitUntil([] { return bool(MessierDataService::instance().messierObjects()); }));
    // Without this, a repaint caused by the Messier load might not have happened yet and the equal
    // counts would prove nothing.
    settle();
    EXPECT_EQ(counter.paints, settled) << "the Messier load repaints nothing";

    release(kStarsFile);
    ASSERT_TRUE(waitUntil([] { return bool(BrightStarDataService::instance().brightStars()); }));
    EXPECT_TRUE(waitUntil([&] { return counter.paints > settled; })) << "the star load repaints the chart";

    // A new chart replaces the old one's triggers.
    ValueNotifier<std::optional<TargetGotoReply>> gotoReplies;
    TelescopeConeAnimation cone(gotoReplies);
    ChartInputs withCone = inMode(DisplayMode::geocentric);
    // The chart keeps a plain pointer to the animation, which must therefore outlive every chart
    // that holds it.
    withCone.telescopeCone = &cone;
    view->setChart(GridPainter(withCone));
    // The cone adds a trigger to the one a chart has without it; the next chart must not inherit
    // it.
    EXPECT_EQ(view->chart()->repaintTriggers().size(), 2);
    view->setChart(GridPainter(inMode(DisplayMode::zoom)));
    EXPECT_EQ(view->chart()->repaintTriggers().size(), 1);
    // The view was declared before the cone and would otherwise be destroyed after it. Ending it
    // here, then waiting for the workers, lets no paint run on past the objects it uses.
    view.reset();
    settle();
}

// A page hands its charts a new chart every second; one that draws what is on screen must not
// repaint the chart (nor, through its frame, what lies beneath it).
TEST_F(GridPainterTest, AChartGivenAgainWithTheSamePictureIsNotRepainted) {
    // Both lists are awaited first, because a star load arriving later would repaint the chart and
    // spoil the count.
    ASSERT_TRUE(waitUntil([] {
        return BrightStarDataService::instance().brightStars() && MessierDataService::instance().messierObjects();
    }));
    auto view = std::make_unique<SkyChartView>();
    view->resize(300, 200);
    view->show();
    PaintCounter counter(view.get());
    view->setChart(GridPainter(inMode(DisplayMode::horizontal)));
    // The labels appear once the first picture has been shown, so from here on the view has
    // something to compare a new chart with.
    ASSERT_TRUE(waitUntil([&] { return !view->shownLabels().isEmpty(); }));
    settle();
    const QImage before = view->grab().toImage();
    const int settled = counter.paints;

    // A separate GridPainter built from equal inputs: the view has to judge by the picture, not by
    // the object.
    view->setChart(GridPainter(inMode(DisplayMode::horizontal)));
    settle();
    EXPECT_EQ(counter.paints, settled) << "the same picture was painted again";

    view->setChart(GridPainter(inMode(DisplayMode::equatorial)));
    // The count alone shows a repaint, not what was painted, so the image is compared afterwards
    // too.
    ASSERT_TRUE(waitUntil([&] { return counter.paints > settled; })) << "another picture is shown";
    settle();
    EXPECT_NE(view->grab().toImage(), before);
}

namespace {
// The shipped bright stars and Messier objects, loaded as the application loads them.
bool loadShippedCatalogues() {
    // Both services are asked for up front: the && in the wait would not touch the second until
    // the first had its list.
    BrightStarDataService::instance();
    MessierDataService::instance();
    return waitUntil(
        [] {
            return BrightStarDataService::instance().brightStars() && MessierDataService::instance().messierObjects();
        },
        20000);
}
} // namespace

// A full night sky from the shipped catalogues, for a person to look at.
TEST(ChartShowcase, HorizontalAndZoomFromTheShippedCatalogues) {
    // No fixture here, so the test clears the singletons itself. Lists left from a fixture's small
    // files would otherwise pass for the shipped ones.
    resetCatalogueServicesForTests();
    ZoomVisibleStars::resetForTests();
    resetMountNotifiersForTests();
    ASSERT_TRUE(loadShippedCatalogues());

    // Orion's sword in the south, the Moon a little to the west, the Sun set.
    ChartInputs in = nightInputs();
    in.displayMode = DisplayMode::horizontal;
    in.trackedObject = TrackedObject::dso;
    in.dsoName = QStringLiteral("M42");
    in.dsoType = QStringLiteral("NB");
    in.dsoSize = 85;
    // The arguments run declination, latitude, sidereal time, right ascension: -5.39 is in
    // degrees, 5.59 in hours.
    const Horizontal m42 = EarthShadow::altAzFromRaDec(-5.39, in.latitude, in.lst, 5.59);
    in.dsoAz = m42.azDeg;
    in.dsoAlt = m42.altDeg;
    // The Moon, the Sun's path and Saturn are placed as offsets of a few degrees from M42, so they
    // stay near the tracked object if the time or the latitude changes.
    in.moonAz = m42.azDeg - 3;
    in.moonAlt = m42.altDeg + 2;
    in.moonIllumination = 0.62;
    // The two path lists go together by index: the first point is 6 degrees before M42 in azimuth
    // and 4 below it in altitude.
    in.sunAzPath = {m42.azDeg - 6, m42.azDeg + 6};
    in.sunAltPath = {m42.altDeg - 4, m42.altDeg - 3};
    in.planetaryAz = {{TrackedObject::saturn, m42.azDeg + 2.5}};
    in.planetaryAlt = {{TrackedObject::saturn, m42.altDeg - 1.5}};
    const QImage horizontal = painted(1024, 768, [&](QPainter& p, const QSizeF& s) { GridPainter(in).paint(p, s); });
    saveChart(horizontal, QStringLiteral("horizontal_orion"));

    // The Pleiades rising in the zoom chart (low down, where a degree of azimuth is nearly a degree).
    ChartInputs zoom = nightInputs();
    zoom.lst = 22.8;
    zoom.displayMode = DisplayMode::zoom;
    zoom.trackedObject = TrackedObject::star;
    zoom.starName = QStringLiteral("Alcyone");
    // Worked out with the chart's own sidereal time and latitude; changing either after this line
    // would leave the star's position stale.
    const Horizontal alcyone = EarthShadow::altAzFromRaDec(24.105, zoom.latitude, zoom.lst, 3.791);
    zoom.starAz = alcyone.azDeg;
    zoom.starAlt = alcyone.altDeg;
    const QImage close = painted(600, 600, [&](QPainter& p, const QSizeF& s) { GridPainter(zoom).paint(p, s); });
    saveChart(close, QStringLiteral("zoom_pleiades"));
    // Asks for the stars around the same centre as the picture, and at least five of the cluster's
    // must be found.
    EXPECT_GE(
        ZoomVisibleStars::instance()
            .find(BrightStarDataService::instance().brightStars(), zoom.lst, zoom.latitude, alcyone.azDeg, alcyone.altDeg)
            .size(),
        5);
    // Drops the shipped lists so that later tests load their own.
    resetCatalogueServicesForTests();
}

// The equatorial and geocentric views of a winter evening, and a constellation's mini-map.
TEST(ChartShowcase, EquatorialGeocentricAndMiniMapFromTheShippedCatalogues) {
    resetCatalogueServicesForTests();
    resetMountNotifiersForTests();
    ASSERT_TRUE(loadShippedCatalogues());

    // The Moon in Taurus near the Pleiades, tracked, Jupiter and Mars nearby; the Sun set.
    ChartInputs in = nightInputs();
    in.displayMode = DisplayMode::equatorial;
    in.lst = 3.0;
    in.trackedObject = TrackedObject::moon;
    in.moonRA = 3.95;
    in.moonDec = 21.5;
    in.moonIllumination = 0.62;
    in.moonSignedElongation = 100;
    // Right ascension and declination are paired by index. The Moon lies on this path: halfway
    // between 3.9 h, 21.4 degrees and 4.0 h, 21.6 degrees is 3.95 h, 21.5 degrees.
    in.moonRAPath = {3.7, 3.8, 3.9, 4.0, 4.1, 4.2};
    in.moonDecPath = {21.0, 21.2, 21.4, 21.6, 21.8, 22.0};
    in.planetaryRA = {{TrackedObject::jupiter, 4.12}, {TrackedObject::saturn, 3.8}};
    in.planetaryDec = {{TrackedObject::jupiter, 20.9}, {TrackedObject::saturn, 19.5}};
    const QImage equatorial = painted(1024, 768, [&](QPainter& p, const QSizeF& s) { GridPainter(in).paint(p, s); });
    saveChart(equatorial, QStringLiteral("equatorial_pleiades"));
    EXPECT_NE(equatorial, canvas(1024, 768));

    ChartInputs geo = nightInputs();
    geo.displayMode = DisplayMode::geocentric;
    geo.lst = 3.0;
    // Sidereal time 3 minus right ascension 17 is -14, and adding 24 gives 10 h.
    geo.sunHA = 3.0 - 17 + 24;
    // The Moon of the equatorial chart above: 3.0 - 3.95.
    geo.moonHA = -0.95;
    geo.jupiterHA = -1.25;
    geo.saturnHA = -0.6;
    geo.marsHA = 4.2;
    geo.trackedObject = TrackedObject::jupiter;
    geo.messierPreviewHA = 2.1;
    geo.messierPreviewName = QStringLiteral("M45");
    const QImage geocentric =
        painted(1024, 768, [&](QPainter& p, const QSizeF& s) { GridPainter(geo).paint(p, s); });
    saveChart(geocentric, QStringLiteral("geocentric_evening"));

    // Orion's bright stars, Betelgeuse marked.
    QList<BrightStar> orion;
    std::optional<BrightStar> betelgeuse;
    for (const BrightStar& s : *BrightStarDataService::instance().brightStars()) {
        // Smaller magnitudes are brighter, so the last test drops the faint stars. The strict
        // limits on right ascension, in hours, and declination, in degrees, cut out the
        // constellation's part of the sky.
        if (s.ra() > 4.8 && s.ra() < 6.2 && s.dec() > -11 && s.dec() < 23 && s.mag() < 4.5) orion.append(s);
        // Searched by name, apart from the limits above; it stays empty if no star has the name.
        if (s.properName() == QStringLiteral("Betelgeuse")) betelgeuse = s;
    }
    ASSERT_FALSE(orion.isEmpty());
    const QImage map = painted(240, 240, [&](QPainter& p, const QSizeF& s) {
        ConstellationMiniMapPainter(orion, betelgeuse).paint(p, s);
    });
    saveChart(map, QStringLiteral("mini_map_orion"));
    resetCatalogueServicesForTests();
}
