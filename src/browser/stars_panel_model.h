#pragma once

#include "browser/finder_celestial_object.h"
#include "browser/finder_chart_inputs.h"
#include "browser/object_panel_guards.h"
#include "platform/change_notifier.h"

#include <QString>

#include <functional>
#include <optional>

// The stars panel without its window: the object chosen on the finder chart or rebuilt from the
// pane's target, the chart's centre, and start and stop through the pane's callbacks. The pane
// hands it fresh inputs on every rebuild of its own.
class StarsPanelModel : public ChangeNotifier {
    Q_OBJECT
public:
    struct Inputs {
        double latitude = 0;
        double lst = 0;
        // The instant of the sidereal time and the bodies' places: the chart's catalogues are
        // drawn precessed to it.
        std::optional<DateTime> time;
        double moonRA = 0, moonDec = 0;
        double sunRA = 0, sunDec = 0;
        FinderPlanetValues planetRA, planetDec;
        double moonPhase = 0;
        double moonSemiDiameter = 0, sunSemiDiameter = 0;
        bool isTracking = false;
        std::optional<QString> objectName;
        std::optional<double> initialRA, initialDec;
    };
    struct Callbacks {
        // True when the pane accepted the start.
        std::function<bool(bool active, const QString& name, double ra, double dec, std::optional<bool> knownDso,
                           std::optional<double> starDistance)>
            onStartTracking;
        std::function<void()> onStopTracking;
        std::function<void(TrackedObject)> onTrackedObjectChanged;
    };

    StarsPanelModel(Inputs inputs, Callbacks callbacks, ObjectPanelGuards guards, QObject* parent = nullptr);

    // A rebuild of the pane.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return _inputs; }

    bool isTracking() const { return _isTracking; }
    const std::optional<CelestialObject>& selectedObject() const { return _selectedObject; }
    double chartCenterRA() const { return _chartCenterRA; }
    double chartCenterDec() const { return _chartCenterDec; }
    int recenterToken() const { return _recenterToken; }
    // What the finder chart draws besides its centre.
    FinderChartInputs chartInputs() const;
    // True once the three catalogue loads have ended.
    bool catalogueLoadsDone() const { return _pendingLoads == 0; }

    // The header: "Object: " and the name, or "inactive"; and the sidereal time.
    QString objectLabel() const;
    QString lstLabel() const { return formatLST(_inputs.lst); }

    // The chart's tap.
    void handleObjectSelected(std::optional<CelestialObject> object);
    // The name label's tap.
    void recenterOnSelectedObject();
    // The start/stop button.
    void handleTracking();

    std::optional<std::pair<double, double>> coordsForSelected() const;
    static QString formatLST(double hours);
    static QString capitalize(const QString& text);
    // "M1" to "M999", case-sensitive.
    static bool isMessierName(const QString& name);

private:
    void scheduleRestore();
    void restoreSelectedObject();
    void snapChartTo(double ra, double dec);
    // The chosen object's position in the chart's frame: a catalogue place (J2000.0, as it is
    // sent to the pane) precessed to the inputs' instant; the Sun, the Moon and planets as given.
    std::pair<double, double> chartPlaceOfSelected(std::pair<double, double> position) const;
    QCoro::Task<> loadMessierData();
    QCoro::Task<> loadBrightStarData();
    QCoro::Task<> loadConstellationLines();
    void setBrightStars(BrightStarList stars);
    void loadEnded();
    std::optional<BrightStar> findBrightStar(const QString& lowerName) const;

    Inputs _inputs;
    Callbacks _callbacks;
    ObjectPanelGuards _guards;
    bool _isTracking = false;
    std::optional<CelestialObject> _selectedObject;
    double _chartCenterRA = 12;
    double _chartCenterDec = 0;
    int _recenterToken = 0;
    MessierList _messierObjects;
    BrightStarList _brightStars;
    BrightStarList _selectableStars;
    ConstellationLines _constellationLines;
    int _pendingLoads = 3;
};
