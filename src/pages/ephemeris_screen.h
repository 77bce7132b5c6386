#pragma once

#include "models/celestial_positions.h"
#include "planner/ephemeris_display_mode.h"
#include "planner/ephemeris_screen_state.h"
#include "platform/date_time.h"
#include "shell/ephemeris_engine_link.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class EphemerisDisplayFrame;
class EphemerisInfo;
class QScrollArea;
class SkyChartView;
struct SkyBrowserKeeper;
class TelescopeConeAnimation;

// The ephemeris page: the main display (the sky chart, geocentric, equatorial or horizontal by the
// view set) above the sub display (the data card, or the close-up of the tracked object's rise or
// set), over the page's state, which it builds from the inputs the workspace gives it. A tap on
// either display cycles the view set, except on the data card while it is the sky browser (home
// or nothing tracked). Each change of the state rebuilds the views once, on the next turn of the
// event loop, while the page is shown; every build first aims the geocentric view's telescope
// cone at the tracked object and takes over a slew that is already running. The engine instance's
// state ticks and publishes the snapshot; the workspace keeps it alive across its layouts.
class EphemerisScreen : public QWidget, public EphemerisEngineLink {
    Q_OBJECT
public:
    using PositionsCallback = std::function<void(const CelestialPositionsPtr&)>;

    EphemerisScreen(PositionsCallback onPositionsUpdate, EphemerisDisplayMode mode, double longitude, double latitude,
                    double elevation, double fourth, DateTime time, bool hasPreInitializedValues, bool isEngine,
                    QWidget* parent = nullptr);

    bool isEngine() const { return _isEngine; }
    EphemerisDisplayMode displayMode() const { return _mode; }
    void setDisplayMode(EphemerisDisplayMode mode);
    double longitude() const { return _longitude; }
    double latitude() const { return _latitude; }
    double elevation() const { return _elevation; }
    DateTime time() const { return _time; }
    bool hasPreInitializedValues() const { return _hasPreInitializedValues; }

    const EphemerisScreenState& state() const { return *_state; }

    void updateTrackedObject(const TrackedObjectUpdate& update) override;
    void updateFromCamera(const CelestialPositionsPtr& positions) override;

    // The views as the last build left them; the content getters give null for what is not shown.
    EphemerisDisplayFrame* mainDisplay() const { return _mainFrame; }
    EphemerisDisplayFrame* subDisplay() const { return _subFrame; }
    SkyChartView* mainChart() const;
    SkyChartView* riseSetChart() const;
    EphemerisInfo* dataCard() const;
    bool showsMainPlaceholder() const;
    bool showsSubPlaceholder() const;
    // The red notice that replaced a data card that could not be assembled.
    bool showsDataCardError() const;
    // None until the device client exists.
    TelescopeConeAnimation* coneAnimation() const;
    int builds() const { return _builds; }

    // Builds the views now from the state (the deferred rebuild runs this).
    void build();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _scheduleBuild();
    void _layoutDisplays();
    void _ensureCone();
    void _aimAndSeedCone();
    void _buildMainDisplay();
    void _buildSubDisplay();
    void _buildRiseSetView();
    void _buildEphemerisData();
    void _onDisplayTapped(bool subDisplay);
    bool _subDisplayIsBrowser() const;

    PositionsCallback _onPositionsUpdate;
    EphemerisDisplayMode _mode;
    double _longitude;
    double _latitude;
    double _elevation;
    DateTime _time;
    bool _hasPreInitializedValues;
    bool _isEngine;
    EphemerisScreenState* _state = nullptr;
    QPointer<TelescopeConeAnimation> _cone;
    EphemerisDisplayFrame* _mainFrame = nullptr;
    EphemerisDisplayFrame* _subFrame = nullptr;
    // The data card's sky browser stays this page's across the card's rebuilds.
    std::shared_ptr<SkyBrowserKeeper> _browserKeeper;
    // The card last shown of another layout, kept hidden: the event finder's results go from the
    // tracked object's card to the table and back, and a kept card takes new texts, not a rebuild.
    QPointer<EphemerisInfo> _keptCard;
    bool _buildPending = false;
    int _builds = 0;
};
