#pragma once

#include "astronomy/rise_set_dso.h"
#include "camera_pane/pane_tracked.h"
#include "models/celestial_positions.h"
#include "models/goto_road.h"
#include "models/mount_records.h"
#include "models/tracked_object.h"
#include "pointing/goto_manager.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class CameraPaneDevice;

// The snapshot's figures as the pane copied them last (hours and degrees; the site's height in metres).
struct PaneSky {
    double latitude = 0, longitude = 0, altitude = 0;
    double sunRA = 0, sunDec = 0, sunAlt = 0, sunAz = 0, sunSemiDiameter = 0;
    double moonRA = 0, moonDec = 0, moonAlt = 0, moonAz = 0, moonSemiDiameter = 0;
    double moonPhase = 0, moonPhaseAngle = 0, sunMoonLongitudeDelta = 0;
};

// What the pane follows and where it stands: the selection, the star's distance beside it, the
// pane's snapshots and its copy of their figures, the Sun question and the GoTo's own state (the
// park's awaited answer, the armed centring). The GoTo road, home-sync, polling and the object
// panels read and change it here.
class PaneTracking : public QObject {
    Q_OBJECT
public:
    static constexpr double kCrescentMoonFloor = -10.0;

    explicit PaneTracking(std::shared_ptr<CameraPaneDevice> device, QObject* parent = nullptr);

    // The pane is shown (from its start to its tear-down): the Sun question's yes goes nowhere else.
    void setShown(bool shown) { _shown = shown; }
    bool shown() const { return _shown; }

    // ---- The selection ----
    const PaneTracked& tracked() const { return _tracked; }
    PaneTracked& tracked() { return _tracked; }
    const std::optional<double>& starDistance() const { return _starDistance; }
    void setStarDistance(std::optional<double> distance) { _starDistance = distance; }
    // The planet, star and deep-sky object the pane followed, forgotten (the star's distance stays).
    void forgetTrackedObjects();
    // The strip's highlighted object button, as the flags and the tracked object say.
    void updateActiveButton();
    // What the mount follows, by the name the server gives it.
    bool isClientTracking(const QString& name) const;
    // The followed star or deep-sky object has a place that is not 0°, 0°.
    bool clientHasSkyCoords() const;

    // ---- The snapshots ----
    // The workspace frame's snapshot and handler of a new tracked object, on every build.
    void setInputs(CelestialPositionsPtr input, std::function<void(const TrackedObjectUpdate&)> listener);
    CelestialPositionsPtr inputPositions() const { return _input; }
    // The notifier's latest, else the input.
    CelestialPositionsPtr latestPositions() const;
    // The snapshot's figures, kept for the time none is at hand.
    void copySky(const CelestialPositions& positions);
    const PaneSky& sky() const { return _sky; }
    // The site's latitude and longitude in degrees: the latest snapshot's, else the copied ones.
    std::pair<double, double> site() const;
    // A copy of base with the changes into the positions notifier.
    static void publish(const CelestialPositionsPtr& base, const CelestialPositionsChanges& changes);
    void notifyTrackedObjectChanged(const TrackedObjectUpdate& update) const;
    static TrackedObjectUpdate trackedUpdate(TrackedObject object, bool shouldActivateTracking = false);
    // The tracked star's or deep-sky object's fields, with their rise and set from now: into a new
    // snapshot when there is one, and to the tracked-object listeners.
    void publishTrackedFixedObject(TrackedObject kind) const;
    // The sidereal time of the input snapshot, else the notifier's; none before one arrived.
    std::optional<double> knownLst() const;

    // ---- The GoTo's target and sky ----
    GotoTarget gotoTarget(TrackedObject kind, std::optional<QString> name = std::nullopt,
                          std::optional<double> ra = std::nullopt, std::optional<double> dec = std::nullopt) const;
    std::optional<double> liveLst() const;
    GotoSkyContext skyContext() const;
    std::optional<DSOEvents> riseSetEvents(std::optional<double> ra, std::optional<double> dec) const;

    // ---- The Sun question ----
    bool nearSun(TrackedObject kind, std::optional<double> ra, std::optional<double> dec) const;
    // The home place (on the latched side at this sidereal time) lies close enough to the Sun to ask first.
    bool homePlaceNearSun(double lst) const;
    // A yes is being taken: the GoTo it allowed goes on without asking again.
    bool sunConfirmed() const { return _sunConfirmed; }
    bool sunQuestionOpen() const { return _sunQuestionOpen; }
    // Asks; a yes while the pane is shown runs retry, which takes the whole road again.
    QCoro::Task<> askAboutSun(std::function<void()> retry);

    // ---- The GoTo's state ----
    // A GoTo began: a park's refusal is no longer awaited.
    void gotoBegun() { _parkHomeAwaited = false; }
    // The park's GoTo home went out: its refusal ends the tracking.
    void parkHomeStarting() { _parkHomeAwaited = true; }
    bool takeParkHomeAwaited() { return std::exchange(_parkHomeAwaited, false); }
    void armAstapAssist() { _astapAssistArmed = true; }
    void clearAstapAssist() { _astapAssistArmed = false; }
    bool astapAssistArmed() const { return _astapAssistArmed; }
    // The selection, put back as it stood before a failed GoTo, told to the snapshot and the listeners.
    void tellPutBack() const;

private:
    std::optional<double> altitudeFor(TrackedObject kind, std::optional<double> ra, std::optional<double> dec) const;
    std::optional<double> rightAscensionFor(TrackedObject kind) const;
    std::optional<DateTime> setTimeFor(TrackedObject kind, std::optional<double> ra, std::optional<double> dec) const;
    double horizonFloorFor(TrackedObject kind) const;
    std::optional<DateTime> setTime(std::optional<double> ra, std::optional<double> dec) const;

    std::shared_ptr<CameraPaneDevice> _device;
    bool _shown = false;
    PaneTracked _tracked;
    std::optional<double> _starDistance;
    CelestialPositionsPtr _input;
    std::function<void(const TrackedObjectUpdate&)> _listener;
    PaneSky _sky;
    bool _sunQuestionOpen = false;
    bool _sunConfirmed = false;
    bool _parkHomeAwaited = false;
    bool _astapAssistArmed = false;
};
