/*
 * Works out, from values the caller passes in, what the script panel shows and allows, with no
 * state kept between calls. Instants become local date fields before a day or clock time is taken
 * from them, so every day and time here is the device zone's. The day choice and the start built
 * from a picked day are two halves of one exchange.
 */
#include "pointing/script_panel_rules.h"

#include "astronomy/script_horizon.h"
#include "models/script_job.h"
#include "platform/formats.h"

#include <array>
#include <chrono>

namespace {

// Elapsed seconds, not a calendar year: when a 29 February lies in between, the last day falls one
// date earlier than today's.
constexpr qint64 kScriptPanelPickAheadSeconds = 31'536'000; // 365 days

QDate scriptPanelLocalDay(const DateTime& t) {
    const DateTime::Fields f = t.toLocal().fields();
    return QDate(f.year, f.month, f.day);
}

} // namespace

ScriptPanelScreen scriptPanelScreen(bool editing, bool signedIn, bool deviceRunning) {
    return editing && signedIn && !deviceRunning ? ScriptPanelScreen::editor : ScriptPanelScreen::list;
}

bool scriptMayStop(const ScriptStopFacts& facts) {
    // Outside the capture step nobody may stop, administrators included.
    if (!facts.signedIn || !facts.running || facts.stepCode != kScriptStepCapture) return false;
    return facts.author.isEmpty() || facts.author.compare(facts.accountName, Qt::CaseInsensitive) == 0 ||
           facts.accountIsAdmin || facts.deviceGrantedAdmin;
}

QString scriptTotalDurationLabel(const std::optional<QString>& exposureKey, qint64 durationSeconds, int queuedSlots) {
    if (!exposureKey || queuedSlots <= 0) return QStringLiteral("00:00:00");
    // One pass is multiplied by the queue: 90 s with 3 queued slots is 270 s.
    return formatHoursMinutesSeconds(durationSeconds * queuedSlots);
}

std::optional<QString> scriptPositionLabel(const DateTime& when, const std::optional<QString>& targetName,
                                           std::optional<double> ra, std::optional<double> dec, double latitude,
                                           double longitude) {
    const std::optional<Horizontal> place =
        ScriptHorizon::horizontal(when, ra, dec, ScriptHorizon::solarFromName(targetName), latitude, longitude);
    if (!place) return std::nullopt;
    // North is 0°, never 360°.
    const qint64 az = roundHalfAwayFromZero(place->azDeg) % 360;
    // An azimuth of 359.6° has been rounded to 360 and wrapped to 0 by now.
    return QStringLiteral("Position: Alt %1°, Az %2°").arg(roundHalfAwayFromZero(place->altDeg)).arg(az);
}

QString scriptWhenText(const DateTime& when) {
    static const std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const DateTime::Fields f = when.toLocal().fields();
    return QString::number(f.day) + QLatin1Char(' ') + QLatin1String(months[size_t(f.month - 1)]) +
           QStringLiteral("  ") + zeroPadded(f.hour, 2) + QLatin1Char(':') + zeroPadded(f.minute, 2);
}

ScriptDayChoice scriptDayChoice(const DateTime& now, const DateTime& draftScheduled) {
    ScriptDayChoice choice;
    choice.first = scriptPanelLocalDay(now);
    choice.last = scriptPanelLocalDay(now + std::chrono::seconds(kScriptPanelPickAheadSeconds));
    // A draft beyond the range opens on the last day, so the initial day lies between first and
    // last.
    choice.initial = draftScheduled < now ? choice.first : std::min(scriptPanelLocalDay(draftScheduled), choice.last);
    return choice;
}

DateTime scriptStartAt(QDate day, int hour, int minute) {
    return DateTime::local(day.year(), day.month(), day.day(), hour, minute, 0);
}
