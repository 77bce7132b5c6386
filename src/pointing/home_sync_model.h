#pragma once

#include "catalogues/bright_star.h"
#include "catalogues/bright_star_data_service.h"
#include "catalogues/constellations.h"
#include "models/celestial_positions.h"
#include "models/tracked_object.h"
#include "platform/change_notifier.h"
#include "pointing/sync_star_lists.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PointingDevice;

// The home panel without its window: sending the mount home and syncing it on a Solar System
// body, a bright star or a plate solve. Homing and named syncs go to the camera pane through its
// callbacks; only the plate-solve sync talks to the device. Lives while the panel is shown.

enum class HomeViewScreen {
    selection,
    syncTarget,
    syncByName,
    plateSolve,
    constellationList,
    constellationDetail,
    solarList,
    solarDetail,
};

struct HomeSyncCallbacks {
    std::function<void()> goHome;
    std::function<void()> startSync;
    std::function<void(const QString& name, double ra, double dec, bool notifyServer,
                       std::optional<TrackedObject> serverKind)>
        syncObject;
    std::function<void()> plateSolveSync;
};

// What the pane gives the panel on every build (hours and degrees; lst 0 when there is none).
struct HomeSyncInputs {
    bool homeActive = false;
    bool syncActive = false;
    double lst = 0;
    double latitude = 0;
    double sunRA = 0, sunDec = 0, sunAlt = 0;
    double moonRA = 0, moonDec = 0, moonAlt = 0;
    PlanetValues planetaryRA, planetaryDec, planetaryAlt;
    // A viewer's: why Home and Sync are the controller's; none when they may be used.
    std::optional<QString> homeLock, syncLock;
    bool operator==(const HomeSyncInputs&) const = default;
};

// Where the stars come from: the process-wide catalogue unless a test gives its own.
struct HomeSyncStarSource {
    std::function<QCoro::Task<BrightStarList>()> load;
    std::function<bool()> isLoading;
    std::function<BrightStarList()> loaded;
    static HomeSyncStarSource catalogue();
};

struct HomeSolarRow {
    TrackedObject kind = TrackedObject::none;
    QString name;
    std::optional<double> ra;
    std::optional<double> dec;
    std::optional<double> hourAngle;
    std::optional<double> altitude;
    bool hasCoordinates = false;
    bool synced = false;
    // "East", "West", "Meridian"; empty without an hour angle.
    QString sideLabel;
    // The name, with " ✓" when it was synced here.
    QString label;
    // "+12°", "-3°", else the hour-angle label; empty with neither.
    QString rightLabel;
};

struct HomeSolarDetail {
    QString altitudeLine;
    bool belowHorizon = false;
    QString hint;
};

class HomeSyncModel : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr int kBoxHeight = 220;
    static constexpr double kHorizonFloorDeg = -0.5667;
    // The plate solve's status once it synced the mount, said on the status line too.
    static QString syncedText() { return QStringLiteral("Synced — GoTo a target"); }

    HomeSyncModel(std::shared_ptr<PointingDevice> device, HomeSyncCallbacks callbacks, HomeSyncInputs inputs,
                  HomeSyncStarSource stars = HomeSyncStarSource::catalogue(), QObject* parent = nullptr);

    void setInputs(HomeSyncInputs inputs);
    const HomeSyncInputs& inputs() const { return _inputs; }

    HomeViewScreen screen() const { return _screen; }
    QString title() const;
    // The screen's one line of text below its header; empty where the screen has none.
    QString screenText() const;
    QString homeLabel() const;

    // Actions of the screens.
    void goHome();
    void openSyncChooser();
    void openByName();
    void openPlateSolve();
    void openSolarSystem();
    QCoro::Task<> openStars();
    void selectBody(TrackedObject kind);
    void back();

    // Synced markers.
    const std::optional<BrightStar>& syncedStar() const { return _syncedStar; }
    const std::optional<QString>& syncedObjectName() const { return _syncedObjectName; }
    bool plateSolveSynced() const { return _plateSolveSynced; }

    // The plate-solve screen.
    bool solving() const;
    QString plateSolveStatus() const;
    QString solveButtonLabel() const { return solving() ? QStringLiteral("Solving") : QStringLiteral("Solve"); }
    bool solveButtonActive() const { return solving() || _plateSolveSynced; }
    QCoro::Task<> runPlateSolveSync();

    // The Solar System screens.
    QList<HomeSolarRow> solarRows() const;
    std::optional<HomeSolarRow> selectedBodyRow() const;
    std::optional<HomeSolarDetail> solarDetail() const;
    std::optional<TrackedObject> selectedBody() const { return _selectedBody; }
    void syncSelectedBody();

    // The constellation screens.
    bool loadingList() const { return _loadingList; }
    std::optional<double> listLst() const { return _listLst; }
    const QList<SyncConstellationEntry>& constellationList() const { return _constellationList; }
    QString constellationListTitle() const;
    QCoro::Task<> openConstellation(QString name);
    const std::optional<QString>& selectedConstellation() const { return _selectedConstellation; }
    const std::optional<BrightStar>& selectedStar() const { return _selectedStar; }
    const QList<BrightStar>& constellationStars() const { return _constellationStars; }
    bool loadingStars() const { return _loadingStars; }
    int magnitudeLimit() const { return kSyncMiniMapLimits[size_t(_limitIndex)]; }
    QList<BrightStar> miniMapStars() const;
    void selectStar(const BrightStar& star);
    void cycleMiniMapMagnitude();
    void confirmSyncSelectedStar();
    bool selectedStarIsSynced() const;

    static QString formatAltitude(double altitudeDeg);

private:
    void resetLists();
    void fullReset();
    QCoro::Task<> rebuildSyncConstellationList();
    QCoro::Task<QList<BrightStar>> loadAllBrightStars();
    QCoro::Task<> loadStarsForConstellation(QString name);
    void rebuild() { notifyListeners(); }

    std::shared_ptr<PointingDevice> _device;
    HomeSyncCallbacks _callbacks;
    HomeSyncInputs _inputs;
    HomeSyncStarSource _stars;

    HomeViewScreen _screen = HomeViewScreen::selection;
    std::optional<BrightStar> _syncedStar;
    std::optional<QString> _syncedObjectName;
    bool _plateSolveSynced = false;
    bool _solving = false;
    std::optional<TrackedObject> _selectedBody;

    std::optional<QString> _selectedConstellation;
    std::optional<BrightStar> _selectedStar;
    QList<BrightStar> _constellationStars;
    bool _loadingStars = false;
    int _limitIndex = 0;
    QList<ConstellationBrightestStar> _brightestStars;
    bool _loadingList = false;
    std::optional<double> _listLst;
    QList<SyncConstellationEntry> _constellationList;
};
