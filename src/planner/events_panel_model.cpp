/*
 * Turns the inputs last handed to the panel, plus two view toggles of its own, into a row of
 * buttons, tooltips and a status line, and sends taps back out through the callbacks in those
 * inputs. buttons() describes the row and tap() takes one of those descriptions back and acts on
 * it. A mode choice or a start is not recorded here: it shows only once setInputs() brings inputs
 * that carry it. A running simulation blocks mode choices and turns the start control into a stop,
 * while the two toggles go on working.
 */
#include "planner/events_panel_model.h"

#include "astronomy/site_clock.h"

#include <array>
#include <cmath>

void EventsPanelModel::handleSearchMode(SearchMode mode) {
    if (_inputs.isEventSimulationRunning) return;
    // A copy: the pane may hand new inputs while its callback runs.
    const auto select = _inputs.onSearchModeSelected;
    // Calling an empty std::function throws, so a callback the pane left unset is skipped.
    if (select) select(mode);
}

void EventsPanelModel::tapStartStop() {
    // Copies: the pane may hand new inputs while its callback runs.
    if (_inputs.isEventSimulationRunning) {
        // setInputs() assigns over _inputs, which would destroy the callable while it is still
        // executing if it were called in place.
        const auto stop = _inputs.onStopSearch;
        if (stop) stop();
    } else if (_inputs.searchMode != SearchMode::none) {
        const auto start = _inputs.onStartSearch;
        if (start) start();
    }
}

void EventsPanelModel::tap(const EventsPanelButton& button) {
    switch (button.action) {
    case EventsPanelButtonAction::toggleDataset: toggleDataset(); break;
    case EventsPanelButtonAction::toggleMoonAlarm: toggleMoonAlarm(); break;
    case EventsPanelButtonAction::searchMode: handleSearchMode(button.mode); break;
    }
}

QList<EventsPanelButton> EventsPanelModel::buttons() const {
    struct ModeButton {
        EventsGlyph glyph;
        SearchMode mode;
        double rotation;
    };
    // The order here is the order on the panel. The size must match the entries: with too few, the
    // rest would be zero-filled buttons. A rotation of -90 is a quarter turn counter-clockwise.
    static constexpr std::array<ModeButton, 9> kEventsPanelModeButtons{{
        {EventsGlyph::bubbleChartSharp, SearchMode::closestElongation, 0.0},
        {EventsGlyph::nightlightRound, SearchMode::beforeSunset, 0.0},
        {EventsGlyph::nightlight, SearchMode::afterSunrise, 0.0},
        {EventsGlyph::darkModeTurned, SearchMode::lunarEclipse, -90.0},
        {EventsGlyph::darkMode, SearchMode::solarEclipse, 0.0},
        {EventsGlyph::swipeUp, SearchMode::fullMoonRise, 0.0},
        {EventsGlyph::swipeDown, SearchMode::fullMoonSet, 0.0},
        {EventsGlyph::bubbleChartOutlined, SearchMode::moonConjunction, 0.0},
        {EventsGlyph::workspaces, SearchMode::planetConjunction, 0.0},
    }};
    QList<EventsPanelButton> row;
    row.append({EventsGlyph::dataset, EventsPanelButtonAction::toggleDataset, SearchMode::none, 0.0, _showDataset});
    // The table has no entry for SearchMode::none, so no mode button is lit until a mode is
    // chosen.
    for (const ModeButton& b : kEventsPanelModeButtons)
        row.append({b.glyph, EventsPanelButtonAction::searchMode, b.mode, b.rotation, _inputs.searchMode == b.mode});
    row.append({EventsGlyph::alarm, EventsPanelButtonAction::toggleMoonAlarm, SearchMode::none, 0.0, _showMoonAlarm});
    return row;
}

// Only the eclipse and conjunction modes read running; the others give the same text before and
// during a search.
QString EventsPanelModel::modeText(SearchMode mode, bool running) {
    switch (mode) {
    case SearchMode::none: return QStringLiteral("Select search mode below");
    case SearchMode::closestElongation: return QStringLiteral("Find next moon closest elongation");
    case SearchMode::beforeSunset: return QStringLiteral("Find next new moon at sunset");
    case SearchMode::afterSunrise: return QStringLiteral("Find next old moon at sunrise");
    case SearchMode::lunarEclipse:
        return running ? QStringLiteral("Finding lunar eclipse contacts\u2026") : QStringLiteral("Find next lunar eclipse");
    case SearchMode::solarEclipse:
        return running ? QStringLiteral("Finding solar eclipse contacts\u2026") : QStringLiteral("Find next solar eclipse");
    case SearchMode::fullMoonRise: return QStringLiteral("Find next full moon rise");
    case SearchMode::fullMoonSet: return QStringLiteral("Find next full moon set");
    case SearchMode::moonConjunction:
        return running ? QStringLiteral("Finding moon-planet conjunction\u2026")
                       : QStringLiteral("Find next moon-planet conjunction");
    case SearchMode::planetConjunction:
        return running ? QStringLiteral("Finding planet-planet conjunction\u2026")
                       : QStringLiteral("Find next planet-planet conjunction");
    }
    // Reached only by a value outside the enumerators. Without a default case the compiler can
    // warn when a new mode has no text.
    return QString();
}

QString EventsPanelModel::buttonToolTip(const EventsPanelButton& button) {
    switch (button.action) {
    case EventsPanelButtonAction::toggleDataset:
        return button.isSelected ? QStringLiteral("Hide the sunset moon-phase table")
                                 : QStringLiteral("Show the sunset moon-phase table");
    case EventsPanelButtonAction::toggleMoonAlarm:
        return button.isSelected ? QStringLiteral("Hide the moon alarm") : QStringLiteral("Show the moon alarm");
    // Passes false even during a search, so the tooltip says what the button looks for and not
    // what is in progress.
    case EventsPanelButtonAction::searchMode: return modeText(button.mode, false);
    }
    return QString();
}

QString EventsPanelModel::startStopToolTip() const {
    // Tests in the same order as tapStartStop(), so the tooltip matches what a tap does.
    if (_inputs.isEventSimulationRunning) return QStringLiteral("Stop the search");
    if (_inputs.searchMode == SearchMode::none) return QStringLiteral("Select a search mode first");
    return QStringLiteral("Start the search");
}

QString EventsPanelModel::statusLine() const {
    const EventsPanelInputs& in = _inputs;
    const bool eclipse = in.searchMode == SearchMode::lunarEclipse || in.searchMode == SearchMode::solarEclipse;
    // All three contacts must be present before any is dereferenced; until then the line falls
    // through to the "Finding…" text of modeText().
    if (in.isEventSimulationRunning && eclipse && in.eclipseFirstContact && in.eclipsePeak && in.eclipseLastContact) {
        const bool lunar = in.searchMode == SearchMode::lunarEclipse;
        return QStringLiteral("%1 = %2   Peak = %3   %4 = %5")
            .arg(lunar ? QStringLiteral("P1") : QStringLiteral("C1"), formatContact(*in.eclipseFirstContact),
                 formatContact(*in.eclipsePeak), lunar ? QStringLiteral("P4") : QStringLiteral("C4"),
                 formatContact(*in.eclipseLastContact));
    }
    const bool conjunction =
        in.searchMode == SearchMode::moonConjunction || in.searchMode == SearchMode::planetConjunction;
    if (in.isEventSimulationRunning && conjunction && in.conjunctionLabel && in.conjunctionTime) {
        QString text = *in.conjunctionLabel + QStringLiteral(" = ") + formatContact(*in.conjunctionTime);
        // The separation is optional: when absent or not finite it is left out and the label and
        // time still show. One decimal is kept, so 3.47 reads "3.5°".
        if (in.conjunctionSeparation && std::isfinite(*in.conjunctionSeparation))
            text += QStringLiteral("   Sep = ") + QString::number(*in.conjunctionSeparation, 'f', 1) + QChar(0x00B0);
        return text;
    }
    return modeText(in.searchMode, in.isEventSimulationRunning);
}

QString EventsPanelModel::formatContact(const DateTime& t) {
    static constexpr std::array<const char*, 12> kEventsPanelMonths{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime u = SiteClock::toLocal(t);
    // The day is not padded but hour and minute are filled to two digits, so day 7 at 5:09 gives
    // "7 Sep 05:09". The month index relies on month() counting from 1.
    return QStringLiteral("%1 %2 %3:%4")
        .arg(u.day())
        .arg(QLatin1String(kEventsPanelMonths[static_cast<std::size_t>(u.month() - 1)]))
        .arg(u.hour(), 2, 10, QChar('0'))
        .arg(u.minute(), 2, 10, QChar('0'));
}
