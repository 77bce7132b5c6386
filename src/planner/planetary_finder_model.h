#pragma once

#include "models/tracked_object.h"
#include "platform/change_notifier.h"

#include <QColor>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// What the camera pane hands the planetary finder on each of its rebuilds.
struct PlanetaryFinderInputs {
    std::function<void(TrackedObject)> onPlanetChosen;
    // False when tracking did not start.
    std::function<bool()> onStartTracking;
    std::function<void()> onStopTracking;
    bool isTrackingActive = false;
    std::optional<TrackedObject> trackedObject;
};

// The device client's guards the panel passes before it asks the pane; each refusal shows the
// client's own notice.
struct PlanetaryFinderGuards {
    std::function<bool(const QString& reason)> requireSlewControl;
    std::function<bool(const QString& reason)> requireMountIdle;
};

struct PlanetaryFinderPlanet {
    const char* name;
    TrackedObject value;
    double sizeFactor;
    QColor colour;
};

// The planetary finder without its window: the seven planets, the selection and the start/stop
// of the pane's planet tracking.
class PlanetaryFinderModel : public ChangeNotifier {
    Q_OBJECT
public:
    PlanetaryFinderModel(PlanetaryFinderInputs inputs, PlanetaryFinderGuards guards, QObject* parent = nullptr);

    // The planets other than the Earth, in the order the row shows them.
    static const std::array<PlanetaryFinderPlanet, 7>& planets();
    // The display name of a planet value; the empty text for any other value.
    static QString planetNameFromTrackedObject(TrackedObject object);
    static std::optional<TrackedObject> planetFromName(const QString& name);

    // The pane rebuilt the panel with new inputs.
    void update(PlanetaryFinderInputs inputs);
    void handlePlanetSelection(const QString& name);
    void handleStartStop();

    bool isTrackingActive() const { return _isTrackingActive; }
    const std::optional<QString>& selectedPlanet() const { return _selectedPlanet; }
    QString statusText() const;

private:
    PlanetaryFinderInputs _inputs;
    PlanetaryFinderGuards _guards;
    bool _isTrackingActive = false;
    std::optional<QString> _selectedPlanet;
};
