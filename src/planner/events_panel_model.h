#pragma once

#include "models/search_mode.h"
#include "platform/date_time.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the camera pane hands the event finder panel on every build.
struct EventsPanelInputs {
    std::function<void(SearchMode)> onSearchModeSelected;
    std::function<void()> onStartSearch;
    std::function<void()> onStopSearch;
    bool isEventSimulationRunning = false;
    SearchMode searchMode = SearchMode::none;
    double latitude = 0.0;
    double longitude = 0.0;
    std::optional<DateTime> eclipseFirstContact;
    std::optional<DateTime> eclipsePeak;
    std::optional<DateTime> eclipseLastContact;
    std::optional<QString> conjunctionLabel;
    std::optional<DateTime> conjunctionTime;
    std::optional<double> conjunctionSeparation;
};

// The glyphs of the panel's buttons.
enum class EventsGlyph {
    dataset,
    bubbleChartSharp,
    nightlightRound,
    nightlight,
    darkModeTurned,
    darkMode,
    swipeUp,
    swipeDown,
    bubbleChartOutlined,
    workspaces,
    alarm,
    playArrow,
    stop,
};

enum class EventsPanelButtonAction { toggleDataset, searchMode, toggleMoonAlarm };

struct EventsPanelButton {
    EventsGlyph glyph;
    EventsPanelButtonAction action;
    SearchMode mode = SearchMode::none; // for searchMode buttons
    double rotationDegrees = 0.0;       // about the glyph's centre, clockwise positive
    bool isSelected = false;
};

// The event finder panel without a window: its two view toggles, the guarded mode choice, the
// start/stop control and the status line. The toggles live as long as the model, that is while the
// pane keeps the panel open; the inputs are replaced on every rebuild.
class EventsPanelModel {
public:
    static constexpr const char* kScrollKey = "Event-finder-scroll-position";

    // What a button of the row does, for its tooltip: the row's buttons are glyphs without words.
    static QString buttonToolTip(const EventsPanelButton& button);
    // What the start/stop control does now, for its tooltip.
    QString startStopToolTip() const;

    explicit EventsPanelModel(EventsPanelInputs inputs = {}) : _inputs(std::move(inputs)) {}

    const EventsPanelInputs& inputs() const { return _inputs; }
    void setInputs(EventsPanelInputs inputs) { _inputs = std::move(inputs); }

    bool showDataset() const { return _showDataset; }
    bool showMoonAlarm() const { return _showMoonAlarm; }
    void toggleDataset() { _showDataset = !_showDataset; }
    void toggleMoonAlarm() { _showMoonAlarm = !_showMoonAlarm; }

    // The mode cannot change while a simulation runs.
    void handleSearchMode(SearchMode mode);
    // Stop while running; start once a mode is chosen; otherwise nothing.
    void tapStartStop();
    // Runs the button's action; the caller rebuilds.
    void tap(const EventsPanelButton& button);

    QList<EventsPanelButton> buttons() const;
    EventsGlyph startStopGlyph() const { return _inputs.isEventSimulationRunning ? EventsGlyph::stop : EventsGlyph::playArrow; }
    // False while nothing would start: the play glyph is drawn dim.
    bool startStopActive() const {
        return _inputs.isEventSimulationRunning || _inputs.searchMode != SearchMode::none;
    }

    QString statusLine() const;
    // Site-local day, month and time: "7 Sep 05:09".
    static QString formatContact(const DateTime& t);
    static QString modeText(SearchMode mode, bool running);

private:
    EventsPanelInputs _inputs;
    bool _showDataset = false;
    bool _showMoonAlarm = false;
};
