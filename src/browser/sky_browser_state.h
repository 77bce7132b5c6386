#pragma once

#include "astronomy/coordinates.h"
#include "astronomy/rise_set_dso.h"
#include "browser/sky_browser_search.h"
#include "browser/sky_browser_services.h"
#include "platform/change_notifier.h"
#include "platform/date_time.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The sky browser without its window: what is up at the panel's sidereal time by catalogue, star
// kind and constellation, the name search, asteroids, comets, PGC galaxies and typed positions,
// the object details and their GoTo. Hours for right ascension, hour angle and sidereal time,
// degrees for everything else. One state change notifies once; asynchronous answers apply only
// while the state lives and the screen, query or selection they belong to is still current.

enum class SkyBrowserScreen {
    selection,
    catalogueList,
    dsoList,
    dsoDetail,
    starKindList,
    starsList,
    starDetail,
    constellationList,
    constellationDetail,
    search,
    asteroidList,
    cometList,
    smallBodyDetail,
    smallBodySearch,
    manualCoord,
    manualCoordDetail,
};

enum class SkyBrowserStarKind { bright, doubles, variables };

QString skyBrowserStarKindName(SkyBrowserStarKind kind);
QString skyBrowserStarKindLabel(SkyBrowserStarKind kind);
QString skyBrowserStarKindDescription(SkyBrowserStarKind kind);
inline const QList<SkyBrowserStarKind> kSkyBrowserStarKinds{SkyBrowserStarKind::bright, SkyBrowserStarKind::doubles,
                                                            SkyBrowserStarKind::variables};

using SkyBrowserPreview = std::function<void(std::optional<QString> name, std::optional<double> raHours)>;

// What the data card gives the panel on every rebuild.
struct SkyBrowserInputs {
    DateTime time;
    double latitude = 0;
    double longitude = 0;
    double lst = 0;
    SkyBrowserPreview onPreview;
};

struct SkyBrowserRaDec {
    double ra = 0;
    double dec = 0;
};

class SkyBrowserState : public ChangeNotifier {
    Q_OBJECT
public:
    SkyBrowserState(std::shared_ptr<SkyBrowserServices> services, SkyBrowserInputs inputs,
                    QObject* parent = nullptr);

    // Starts the Messier, other-catalogue and bright-star loads without waiting for them.
    void start();
    // New inputs never reset the screen; a new time moves a selected small body along its track.
    // A new time, sidereal time or site is told by inputsChanged, not changed: the views update
    // their live values in place and keep their fields, lists and focus.
    void setInputs(SkyBrowserInputs inputs);
    const SkyBrowserInputs& inputs() const { return _in; }

    // Navigation.
    void backToSelection();
    void openCatalogueList();
    void openDsoList(DsoCatalogue catalogue);
    void selectDso(const DsoCatalogueEntry& entry);
    void openStarKindList();
    void openStarsList(SkyBrowserStarKind kind);
    void selectStar(const BrightStar& star);
    void openConstellationList();
    void openConstellationDetail(const QString& name);
    // The back button of whichever detail is open.
    void backFromDetail();
    void openResult(const SkyBrowserSearchResult& result);

    // Name search.
    void openSearch();
    void setSearchText(const QString& text);
    const QString& searchText() const { return _searchText; }
    const QList<SkyBrowserSearchResult>& searchResults() const { return _searchResults; }
    bool anyCatalogueLoading() const {
        return _loadingMessier || _loadingCatalogues || _loadingStars || _loadingNgcIc || _preparingSearch;
    }

    // Small bodies and typed positions.
    void openAsteroidList();
    void openCometList();
    void openSmallBodySearch();
    void setSmallBodySearchText(const QString& text);
    void runSmallBodySearch();
    void selectSmallBody(const SmallBody& body);
    void openManualCoord();
    void setManualText(const QString& raText, const QString& decText);
    void applyManualCoord();

    // GoTo: each choice is one new request handed to the GoTo road, which checks control and says
    // why it refuses.
    void gotoStar(const BrightStar& star);
    void gotoDso(const DsoCatalogueEntry& entry);
    void gotoSmallBody(const SmallBody& body);
    void gotoManual();

    // Reads for the views.
    SkyBrowserScreen screen() const { return _screen; }
    const SkyBrowserCatalogueMap& catalogues() const { return _catalogues; }
    bool isCatalogueLoading(DsoCatalogue catalogue) const;
    bool loadingStars() const { return _loadingStars; }
    const QList<BrightStar>& starsOfKind(SkyBrowserStarKind kind) const;
    SkyBrowserStarKind starKind() const { return _starKind; }
    DsoCatalogue selectedCatalogue() const { return _selectedCatalogue; }
    const QList<DsoCatalogueEntry>& visibleDso() const { return _visibleDso; }
    std::optional<int> visibleDsoCount(DsoCatalogue catalogue) const;
    const QList<BrightStar>& visibleStars() const { return _visibleStars; }
    int visibleStarKindCount(SkyBrowserStarKind kind) const { return _visibleStarKindCounts.value(int(kind), 0); }
    const QStringList& visibleConstellations() const { return _visibleConstellations; }
    const QList<SkyBrowserConstellationCentre>& constellationCentres() const { return _constellationCentres; }
    std::optional<SkyBrowserConstellationCentre> constellationCentre(const QString& name) const;
    const std::optional<DsoCatalogueEntry>& selectedDso() const { return _selectedDso; }
    const std::optional<BrightStar>& selectedStar() const { return _selectedStar; }
    const std::optional<QString>& selectedConstellation() const { return _selectedConstellation; }
    const QList<BrightStar>& constellationStars() const { return _constellationStars; }
    bool loadingConstellationStars() const { return _loadingConstellationStars; }
    const std::optional<DSOEvents>& detailEvents() const { return _detailEvents; }
    const std::optional<QString>& dsoPortraitUrl() const { return _dsoPortraitUrl; }
    bool loadingDsoPortrait() const { return _loadingDsoPortrait; }
    const std::optional<QString>& starPortraitUrl() const { return _starPortraitUrl; }
    bool loadingStarPortrait() const { return _loadingStarPortrait; }
    const QList<SmallBody>& smallBodies() const { return _smallBodies; }
    bool loadingSmallBodies() const { return _loadingSmallBodies; }
    const std::optional<QString>& smallBodyError() const { return _smallBodyError; }
    const std::optional<SmallBody>& selectedSmallBody() const { return _selectedSmallBody; }
    const std::optional<SmallBodyEphemeris>& smallBodyEphemeris() const { return _smallBodyEphemeris; }
    const std::optional<QString>& smallBodyPortraitUrl() const { return _smallBodyPortraitUrl; }
    bool loadingSmallBodyPortrait() const { return _loadingSmallBodyPortrait; }
    const QString& smallBodySearchText() const { return _smallBodySearchText; }
    const QList<SmallBody>& smallBodySearchResults() const { return _smallBodySearchResults; }
    bool smallBodySearching() const { return _smallBodySearching; }
    bool smallBodySearched() const { return _smallBodySearched; }
    const std::optional<QString>& smallBodySearchMessage() const { return _smallBodySearchMessage; }
    const QString& raText() const { return _raText; }
    const QString& decText() const { return _decText; }
    std::optional<double> manualRa() const { return _manualRa; }
    std::optional<double> manualDec() const { return _manualDec; }
    const std::optional<QString>& manualError() const { return _manualError; }
    std::optional<double> cacheLst() const { return _cacheLst; }

    // The places the browser holds (catalogues, constellations, small bodies, typed coordinates)
    // are of J2000.0; what is sent to the device stays so. What is seen from the site (hour
    // angles, altitude and azimuth, rise and set) is of the inputs' date: the place precessed.
    SkyBrowserRaDec ofDate(double ra, double dec) const;
    // The hour angle of a J2000 place at the sidereal time of the last list rebuild.
    double hourAngleOffset(double ra, double dec) const;
    // Altitude and azimuth of a J2000 place now, at the current sidereal time.
    Horizontal liveAltAz(double ra, double dec) const;
    // The position of the object the open detail shows, or none.
    std::optional<SkyBrowserRaDec> selectedObjectRaDec() const;
    // The naked-eye stars of a constellation, brightest first.
    QList<BrightStar> starsForConstellation(const QString& name) const;

    // Scroll offsets of the lists, kept per key for as long as the state lives.
    int scrollOffset(const QString& key) const { return _scrollOffsets.value(key, 0); }
    void setScrollOffset(const QString& key, int offset) { _scrollOffsets.insert(key, offset); }

    static const QString kManualCoordError;

    // Why a GoTo may not be sent now, as its button's tooltip; none while it may.
    std::optional<QString> gotoLock() const { return _services->slewLock(QStringLiteral("GoTo")); }
    // The road's answer to the last GoTo once it came; none before the first.
    const std::optional<GotoOutcome>& lastGotoOutcome() const { return _lastGotoOutcome; }

Q_SIGNALS:
    void inputsChanged();
    void roleChanged();

private:
    QCoro::Task<> _loadMessierData();
    QCoro::Task<> _loadOtherCatalogues();
    QCoro::Task<> _loadBrightStarData();
    QCoro::Task<> _ensureNgcIcSearch();
    QCoro::Task<> _loadStarImage(BrightStar star);
    QCoro::Task<> _loadDsoImage(DsoCatalogueEntry entry);
    QCoro::Task<> _openSmallBodyList(bool comets);
    QCoro::Task<> _runSmallBodySearch(QString query);
    QCoro::Task<> _loadSmallBodyImage(SmallBody body);
    QCoro::Task<> _loadSmallBodyEphemeris(SmallBody body);
    void _refreshSmallBodyPreview();
    void _refreshOpenDsoScreen();
    QCoro::Task<> _refreshSearchSources();
    void _runSearch();
    void _buildConstellationCenters();
    void _rebuildVisibleStarsCache();
    void _rebuildVisibleDsoCache();
    void _rebuildVisibleConstellationsCache();
    void _rebuildVisibleStarKindCounts();
    void _rebuildVisibleDsoCounts();
    void _computeDetailRiseSet(double ra, double dec);
    void _setPreview(const QString& name, double ra);
    void _clearPreview();
    QCoro::Task<> _publish(GotoRequest request);
    void _notify() { notifyListeners(); }

    std::shared_ptr<SkyBrowserServices> _services;
    SkyBrowserInputs _in;

    SkyBrowserScreen _screen = SkyBrowserScreen::selection;
    SkyBrowserScreen _previousScreen = SkyBrowserScreen::selection;
    SkyBrowserCatalogueMap _catalogues;
    QList<BrightStar> _brightStars, _doubleStars, _variableStars;
    QSet<qint64> _doubleStarIds, _variableStarIds;
    SkyBrowserStarKind _starKind = SkyBrowserStarKind::bright;
    bool _loadingMessier = true;
    bool _loadingCatalogues = true;
    bool _loadingStars = true;
    bool _loadingNgcIc = false;
    QList<SkyBrowserConstellationCentre> _constellationCentres;
    std::optional<double> _cacheLst;
    DsoCatalogue _selectedCatalogue = DsoCatalogue::messier;
    QList<DsoCatalogueEntry> _visibleDso;
    std::map<DsoCatalogue, int> _visibleDsoCounts;
    QList<BrightStar> _visibleStars;
    QHash<int, int> _visibleStarKindCounts;
    QStringList _visibleConstellations;
    std::optional<DsoCatalogueEntry> _selectedDso;
    std::optional<BrightStar> _selectedStar;
    std::optional<QString> _selectedConstellation;
    QList<BrightStar> _constellationStars;
    bool _loadingConstellationStars = false;
    std::optional<DSOEvents> _detailEvents;
    QString _searchText;
    QList<SkyBrowserSearchResult> _searchResults;
    SkyBrowserSearch _search;
    bool _searchSourcesStale = true;
    bool _preparingSearch = false;
    int _searchGeneration = 0;
    QList<SmallBody> _smallBodies;
    bool _loadingSmallBodies = false;
    std::optional<QString> _smallBodyError;
    std::optional<SmallBody> _selectedSmallBody;
    std::optional<SmallBodyEphemeris> _smallBodyEphemeris;
    std::optional<QString> _smallBodyPortraitUrl;
    bool _loadingSmallBodyPortrait = false;
    std::optional<QString> _dsoPortraitUrl;
    bool _loadingDsoPortrait = false;
    std::optional<QString> _starPortraitUrl;
    bool _loadingStarPortrait = false;
    QString _smallBodySearchText;
    QList<SmallBody> _smallBodySearchResults;
    bool _smallBodySearching = false;
    bool _smallBodySearched = false;
    std::optional<QString> _smallBodySearchMessage;
    QString _raText, _decText;
    std::optional<double> _manualRa, _manualDec;
    std::optional<QString> _manualError;
    std::optional<GotoOutcome> _lastGotoOutcome;
    QHash<QString, int> _scrollOffsets;
};

// The sky browser's state while one page's data card keeps showing it: each new panel of that card
// takes it over, and it is dropped once a turn of the event loop passes with no panel holding it.
// Each page owns one, so two pages never share a browser.
struct SkyBrowserKeeper {
    std::shared_ptr<SkyBrowserState> state;
    int panels = 0;
};
