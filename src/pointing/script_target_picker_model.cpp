/*
 * Finds the target of a script for one start time and site, among solar system bodies, catalogue
 * objects, minor bodies or typed coordinates. open() selects a page and starts the loads it needs;
 * catalogue entries are filtered and given search keys and hour angles on a worker, and
 * _runLocalSearch() then matches the typed text against them. The minor page searches through the
 * services when runMinorSearch() is called. The loads and searches are coroutines that test, after
 * each wait, that the model still exists and is open. _finish() ends the picker once, with a pick
 * or none.
 */
#include "pointing/script_target_picker_model.h"

#include "accounts/account_exception.h"
#include "accounts/dialog_service.h"
#include "astronomy/script_horizon.h"
#include "astronomy/sky_coord_parse.h"
#include "astronomy/sky_list.h"
#include "browser/sky_browser_services.h"
#include "catalogues/catalogue_work.h"
#include "models/small_body.h"
#include "platform/async.h"
#include "platform/debug_log.h"
#include "platform/formats.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<TrackedObject, 9> kScriptPickerBodies{
    TrackedObject::sun,     TrackedObject::moon,   TrackedObject::mercury, TrackedObject::venus,  TrackedObject::mars,
    TrackedObject::jupiter, TrackedObject::saturn, TrackedObject::uranus,  TrackedObject::neptune};

constexpr std::array<const char*, 12> kScriptPickerMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const QString kScriptPickerSignInSearch = QStringLiteral("Sign in to Tessary to search asteroids, comets, and PGC");
const QString kScriptPickerSignInPgc = QStringLiteral("Sign in to Tessary to search PGC galaxies online");

// Plain loops: the keys are also built on catalogue workers, where no pattern object is shared.
QString scriptPickerFirstDigits(const QString& text) {
    // Takes the first run of digits: "NGC 7000" gives "7000" and "M31 110" gives "31". Without a
    // digit start reaches the end and the result is empty.
    qsizetype start = 0;
    while (start < text.size() && !text[start].isDigit())
        ++start;
    qsizetype end = start;
    while (end < text.size() && text[end].isDigit())
        ++end;
    return text.mid(start, end - start);
}

// Collects the texts an entry can be found by, squashed like the query. An id "NGC 224" with
// designation "M31/UGC 454" gives "ngc224", "224", "m31" and "ugc454". An empty piece gives an
// empty key, which no non-empty query matches.
QStringList scriptPickerKeys(const DsoCatalogueEntry& entry) {
    QStringList keys{ScriptTargetPickerModel::squash(entry.id())};
    if (entry.messier()) keys << ScriptTargetPickerModel::squash(*entry.messier());
    // The bare number lets "7000" find "NGC 7000", whose squashed id starts with letters.
    if (const QString digits = scriptPickerFirstDigits(entry.id()); !digits.isEmpty()) keys << digits;
    if (entry.designation()) {
        QString pieces = *entry.designation();
        pieces.replace(QLatin1Char('/'), QLatin1Char(','));
        for (const QString& piece : pieces.split(QLatin1Char(',')))
            keys << ScriptTargetPickerModel::squash(piece);
    }
    return keys;
}

QString scriptPickerName(const DsoCatalogueEntry& entry) {
    return entry.name() ? ScriptTargetPickerModel::squash(*entry.name()) : QString();
}

// The first match decides, keys before the name: 100 or 50 for a key equal to or starting with q,
// 90, 70 or 40 for a name equal to, starting with or containing it. An empty q would match as a
// prefix of any key, so _dsoHits() treats that case before it calls.
int scriptPickerScore(const QString& q, const QStringList& keys, const QString& name, bool hasName) {
    for (const QString& key : keys) {
        if (key == q) return 100;
        if (key.startsWith(q)) return 50;
    }
    if (hasName) {
        if (name == q) return 90;
        if (name.startsWith(q)) return 70;
        // From three characters on, a fragment inside the name counts: "ion" finds "orionnebula",
        // "io" does not.
        if (q.size() >= 3 && name.contains(q)) return 40;
    }
    return 0;
}

int scriptPickerScore(const QString& q, const ScriptTargetPreparedEntry& prepared) {
    return scriptPickerScore(q, prepared.keys, prepared.name, prepared.entry.name().has_value());
}

// Worker side: reads only its copies.
QList<ScriptTargetPreparedEntry> scriptPickerPrepare(const QList<DsoCatalogueEntry>& entries, double latitude,
                                                     double lst) {
    QList<ScriptTargetPreparedEntry> out;
    for (const DsoCatalogueEntry& entry : entries) {
        // Objects off the sky list at the script's start are dropped before their keys are built,
        // so later searches do not see them.
        if (!isOnSkyList(entry.dec(), latitude, lst, entry.ra())) continue;
        // Keys, name and hour angle are worked out once here, which leaves a keystroke with string
        // comparisons alone.
        out.append({entry, scriptPickerKeys(entry), scriptPickerName(entry), reducedHourAngle(lst, entry.ra())});
    }
    return out;
}

QString scriptPickerCapitalised(const QString& word) {
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

} // namespace

ScriptTargetPickerModel::ScriptTargetPickerModel(std::shared_ptr<SkyBrowserServices> services, DateTime startTime,
                                                 double latitude, double longitude, QObject* parent)
    : QObject(parent), _services(std::move(services)), _start(startTime), _latitude(latitude), _longitude(longitude) {}

ScriptTargetPickerModel::~ScriptTargetPickerModel() = default;

// Computed at first use and kept, as the start time and longitude are set in the constructor. The
// loads call it before their worker starts and hand over the plain number.
double ScriptTargetPickerModel::lst() {
    if (!_lst) _lst = ScriptHorizon::lstHours(_start, _longitude);
    return *_lst;
}

QString ScriptTargetPickerModel::title() const {
    switch (_page) {
    case ScriptTargetPage::categories:
        return QStringLiteral("Target");
    case ScriptTargetPage::solar:
        return QStringLiteral("Solar system");
    case ScriptTargetPage::dso:
        return QStringLiteral("DSO");
    case ScriptTargetPage::minor:
        return QStringLiteral("Minor bodies");
    case ScriptTargetPage::manual:
        return QStringLiteral("Manual RA/Dec");
    }
    return {};
}

QString ScriptTargetPickerModel::timeLine() const {
    return QStringLiteral("At ") + formatWhen(_start);
}

QString ScriptTargetPickerModel::searchHint() const {
    switch (_page) {
    case ScriptTargetPage::solar:
        return QStringLiteral("Sun, Moon, Mars…");
    case ScriptTargetPage::dso:
        return QStringLiteral("Name, ID or NGC/IC number");
    case ScriptTargetPage::minor:
        return QStringLiteral("Ceres, 1P/Halley, PGC 2557…");
    default:
        return {};
    }
}

QString ScriptTargetPickerModel::emptyText() const {
    switch (_page) {
    case ScriptTargetPage::solar:
        return QStringLiteral("No solar system objects match");
    case ScriptTargetPage::dso: {
        const QString q = _searchText.trimmed();
        if (q.isEmpty())
            return _dsoLoading ? QStringLiteral("Loading catalogues…")
                               : QStringLiteral("No DSO within ±6h of LST at this time");
        // A missing match is not final until both lists are in, so either running load shows as
        // loading.
        if (_dsoLoading || _ngcIcLoading) return QStringLiteral("Loading NGC/IC…");
        return QStringLiteral("No matches for \"") + q + QStringLiteral("\"");
    }
    case ScriptTargetPage::minor:
        if (_minorMessage) return *_minorMessage;
        return QStringLiteral("Search asteroids, comets, and PGC\ne.g. \"Ceres\", \"PGC 2557\"");
    default:
        return {};
    }
}

// The error of a failed applyManual() comes first. Otherwise both texts must parse before the side
// of the sky and the hour angle at the start are shown; none means there is no line yet.
std::optional<QString> ScriptTargetPickerModel::manualLine() {
    if (_manualError) return _manualError;
    const std::optional<double> ra = SkyCoordParse::raHours(_raText);
    const std::optional<double> dec = SkyCoordParse::decDegrees(_decText);
    if (!ra || !dec) return std::nullopt;
    const std::optional<double> h = _hourAngle(dec, ra, std::nullopt);
    if (!h) return std::nullopt;
    return skyListSideLabel(*h) + QStringLiteral("  ") + skyListHaLabel(*h);
}

// Clears what belongs to the page left behind but keeps the RA and Dec texts, so typed coordinates
// survive a visit to another page. A minor search still running is not cancelled; _stillAsked()
// drops its answer when the page or text no longer fits.
void ScriptTargetPickerModel::open(ScriptTargetPage page) {
    if (_closed) return;
    _searchText.clear();
    _hits.clear();
    _minorMessage.reset();
    _manualError.reset();
    _minorBusy = false;
    _page = page;
    if (page == ScriptTargetPage::dso) {
        // The returned task is not awaited: a QCoro task starts at once and runs on by itself. The
        // index is needed for typed queries alone, yet loading it now has it ready sooner.
        _ensureNgcIc();
        // With the list present the rows can be built now; otherwise _ensureDso() builds them when
        // its load ends.
        if (!_dsoList.isEmpty())
            _runLocalSearch();
        else
            _ensureDso();
    } else if (page == ScriptTargetPage::solar) {
        _runLocalSearch();
    }
    _notify();
}

void ScriptTargetPickerModel::back() {
    if (_closed || _page == ScriptTargetPage::categories) return;
    // Text and rows stay as they are, since open() clears them on the way into the next page.
    _page = ScriptTargetPage::categories;
    _notify();
}

void ScriptTargetPickerModel::setSearchText(const QString& text) {
    if (_closed || text == _searchText) return;
    _searchText = text;
    // The minor page does not search while the user types; it waits for runMinorSearch(). The new
    // text still makes the answer of a running search outdated.
    if (_page == ScriptTargetPage::solar || _page == ScriptTargetPage::dso) _runLocalSearch();
    _notify();
}

void ScriptTargetPickerModel::clearSearch() {
    if (_closed) return;
    _searchText.clear();
    _hits.clear();
    // The busy flag is left alone: a minor search still running finds its query gone and ends the
    // spinner in _stillAsked().
    _minorMessage.reset();
    if (_page == ScriptTargetPage::solar || _page == ScriptTargetPage::dso) _runLocalSearch();
    _notify();
}

void ScriptTargetPickerModel::runMinorSearch() {
    if (_closed || _page != ScriptTargetPage::minor) return;
    const QString q = _searchText.trimmed();
    // One character is too little for a search, so the page returns to its hint text.
    if (q.size() < 2) {
        _hits.clear();
        _minorMessage.reset();
        _minorBusy = false;
        _notify();
        return;
    }
    // Must be set before _minorSearch() starts: that coroutine runs straight through to its first
    // wait and may already have failed and cleared the flag. Set afterwards, the spinner would
    // stay on.
    _minorBusy = true;
    _minorMessage.reset();
    _notify();
    _minorSearch(q);
}

void ScriptTargetPickerModel::setRaText(const QString& text) {
    if (_closed || text == _raText) return;
    _raText = text;
    _notify();
}

void ScriptTargetPickerModel::setDecText(const QString& text) {
    if (_closed || text == _decText) return;
    _decText = text;
    _notify();
}

void ScriptTargetPickerModel::applyManual() {
    if (_closed) return;
    const std::optional<double> ra = SkyCoordParse::raHours(_raText);
    const std::optional<double> dec = SkyCoordParse::decDegrees(_decText);
    if (!ra || !dec) {
        _manualError = QStringLiteral("Enter RA (hours) and Dec (degrees)");
        _notify();
        return;
    }
    ScriptTargetPick pick;
    // The name carries the shortened text, for example "RA 05h30m  -05°23′" for 5.5 h and -5.39°,
    // while the pick keeps the parsed values in full.
    pick.name = QStringLiteral("RA ") + formatRa(*ra) + QStringLiteral("  ") + formatDec(*dec);
    pick.ra = *ra;
    pick.dec = *dec;
    pick.kind = QStringLiteral("unknown");
    _finish(pick);
}

void ScriptTargetPickerModel::choose(const ScriptTargetHit& hit) {
    if (_closed) return;
    _finish(hit.pick);
}

void ScriptTargetPickerModel::close() {
    // Ends without a pick. After choose() or applyManual() has finished the picker this does
    // nothing.
    _finish(std::nullopt);
}

// Makes spellings comparable: "NGC 7000", "ngc-7000" and "NGC_7000" all become "ngc7000". Query
// and key must both pass through here. Slashes and commas stay, which is why scriptPickerKeys()
// splits designations first.
QString ScriptTargetPickerModel::squash(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.toLower()) {
        if (c.isSpace() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.')) continue;
        out.append(c);
    }
    return out;
}

// Expects q already squashed. It builds the keys anew on each call, whereas the list search uses
// the prepared ones.
int ScriptTargetPickerModel::matchScore(const QString& q, const DsoCatalogueEntry& entry) {
    return scriptPickerScore(q, scriptPickerKeys(entry), scriptPickerName(entry), entry.name().has_value());
}

QString ScriptTargetPickerModel::formatRa(double raHours) {
    const double hours = std::floor(raHours);
    // Cut off, not rounded, so the minutes stay below 60: 5.999 h gives "05h59m", where rounding
    // would give "05h60m".
    const double minutes = std::floor((raHours - hours) * 60.0);
    return zeroPadded(qint64(hours), 2) + QStringLiteral("h") + zeroPadded(qint64(minutes), 2) + QStringLiteral("m");
}

QString ScriptTargetPickerModel::formatDec(double decDeg) {
    // The sign is taken from the whole value and the digits from its size; -0.5° thus reads
    // "-00°30′", though its whole degrees are zero.
    const QString sign = decDeg >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    const double size = std::abs(decDeg);
    const double degrees = std::floor(size);
    const double minutes = std::floor((size - degrees) * 60.0);
    return sign + zeroPadded(qint64(degrees), 2) + QStringLiteral("°") + zeroPadded(qint64(minutes), 2) +
           QStringLiteral("′");
}

QString ScriptTargetPickerModel::formatWhen(const DateTime& time) {
    // The clamp keeps the index inside the twelve names even for a month outside 1 to 12.
    return QString::number(time.day()) + QStringLiteral(" ") +
           QLatin1String(kScriptPickerMonths[std::size_t(std::clamp(time.month(), 1, 12) - 1)]) + QStringLiteral("  ") +
           zeroPadded(time.hour(), 2) + QStringLiteral(":") + zeroPadded(time.minute(), 2);
}

std::optional<double> ScriptTargetPickerModel::_hourAngle(std::optional<double> dec, std::optional<double> ra,
                                                          std::optional<TrackedObject> solar) {
    const std::optional<RaDec> place = ScriptHorizon::equatorial(_start, solar, _latitude, _longitude, ra, dec);
    // A right ascension that is not finite gives none, so no NaN reaches the labels or the sort.
    if (!place || !std::isfinite(place->raHours)) return std::nullopt;
    return reducedHourAngle(lst(), place->raHours);
}

// Expects the solar or DSO page; on the others the rows stay untouched, so a minor search's result
// is not lost.
void ScriptTargetPickerModel::_runLocalSearch() {
    const QString q = squash(_searchText);
    if (_page == ScriptTargetPage::solar)
        _hits = _solarHits(q);
    else if (_page == ScriptTargetPage::dso)
        _hits = _dsoHits(q);
}

QList<ScriptTargetHit> ScriptTargetPickerModel::_solarHits(const QString& q) {
    QList<ScriptTargetHit> hits;
    for (const TrackedObject body : kScriptPickerBodies) {
        ScriptTargetHit hit;
        hit.label = scriptPickerCapitalised(trackedObjectName(body));
        // Matches anywhere in the name, so "ars" finds Mars; an empty query lists all the bodies.
        if (!q.isEmpty() && !squash(hit.label).contains(q)) continue;
        hit.pick.name = hit.label;
        hit.pick.kind = QStringLiteral("solar");
        const std::optional<RaDec> place = ScriptHorizon::_solarEquatorial(body, _start, _latitude, _longitude);
        // A body whose place cannot be worked out still gets its row, with neither coordinates nor
        // an hour angle filled in.
        if (place && std::isfinite(place->raHours) && std::isfinite(place->decDeg)) {
            hit.pick.ra = place->raHours;
            hit.pick.dec = place->decDeg;
            hit.hourAngle = reducedHourAngle(lst(), place->raHours);
        }
        hits << hit;
    }
    return sortEastToWest(hits, [](const ScriptTargetHit& hit) { return hit.hourAngle; });
}

QList<ScriptTargetHit> ScriptTargetPickerModel::_dsoHits(const QString& q) {
    // Pointers into the two prepared lists avoid copying entries before the sort. They hold
    // because neither list changes until the rows, which are copies, have been built.
    QList<const ScriptTargetPreparedEntry*> candidates;
    for (const ScriptTargetPreparedEntry& prepared : _dsoPrepared) {
        if (q.isEmpty() || scriptPickerScore(q, prepared) > 0) candidates << &prepared;
    }
    // The NGC/IC index joins in from three characters or with any digit: "m3" and "ori" search it,
    // "or" does not. This keeps a query such as "ng", a prefix of every "ngc" key, from pulling in
    // a large part of it.
    const bool searchesIndex =
        !q.isEmpty() && (q.size() >= 3 || std::any_of(q.begin(), q.end(), [](QChar c) { return c.isDigit(); }));
    if (searchesIndex) {
        for (const ScriptTargetPreparedEntry& prepared : _ngcIcPrepared) {
            if (scriptPickerScore(q, prepared) > 0) candidates << &prepared;
        }
    }
    // Rows run by rising hour angle; the score decides whether an entry is listed, not where.
    // Equal hour angles keep their order, the DSO list ahead of the index.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ScriptTargetPreparedEntry* a, const ScriptTargetPreparedEntry* b) {
                         return a->hourAngle < b->hourAngle;
                     });
    QList<ScriptTargetHit> hits;
    hits.reserve(candidates.size());
    for (const ScriptTargetPreparedEntry* prepared : candidates) {
        const DsoCatalogueEntry& entry = prepared->entry;
        ScriptTargetHit hit;
        // An unnamed object shows its type in place of the name.
        hit.label = entry.id() + QStringLiteral("  ·  ") + entry.name().value_or(entry.type());
        hit.pick = {entry.id(), entry.ra(), entry.dec(), QStringLiteral("dso")};
        hit.hourAngle = prepared->hourAngle;
        hits << hit;
    }
    return hits;
}

QCoro::Task<> ScriptTargetPickerModel::_ensureDso() {
    // _dsoList holds the entries before the sky filter, so it is empty when nothing was loaded,
    // not when nothing is up. After a failed load the next open() therefore tries again.
    if (!_dsoList.isEmpty() || _dsoLoading) co_return;
    AliveGuard alive(this);
    // The coroutine's own reference keeps the services in existence during a wait, even if the
    // model and its member go.
    std::shared_ptr<SkyBrowserServices> services = _services;
    _dsoLoading = true;
    QList<DsoCatalogueEntry> entries;
    try {
        const MessierList messier = co_await loadMessierWhenFree(services, this);
        // The order of the test matters: _closed is a member and may not be read once the model is
        // gone.
        if (!alive || _closed) co_return;
        const DsoCatalogueMap catalogues = co_await services->loadCatalogues();
        if (!alive || _closed) co_return;
        if (messier) {
            for (const MessierCatalogue& object : *messier)
                entries << DsoCatalogueEntry::fromMessier(object);
        }
        if (catalogues) {
            for (const auto& [catalogue, list] : catalogues->groups) {
                // The Messier objects come from their own list above, so this group would add them
                // twice.
                if (catalogue != DsoCatalogue::messier) entries << list;
            }
        }
    } catch (const std::exception& error) {
        // Logged and carried on with no entries, so that the code below still clears _dsoLoading
        // and the page stops saying it is loading.
        addDebugMessage(QStringLiteral("Script: target list failed to load: ") + exceptionText(error));
    }
    // Needed again here, because an exception skips the checks inside the try block.
    if (!alive || _closed) co_return;
    // Taken as copies, so the worker's lambda needs no access to the model.
    const double latitude = _latitude;
    const double lstHours = lst();
    // Named first: GCC 12 ends a lambda temporary inside a co_await expression too early.
    auto work = [entries, latitude, lstHours] { return scriptPickerPrepare(entries, latitude, lstHours); };
    QList<ScriptTargetPreparedEntry> prepared = co_await runCatalogueWork(std::move(work));
    if (!alive || _closed) co_return;
    _dsoList = entries;
    _dsoPrepared = std::move(prepared);
    _dsoLoading = false;
    // On another page the rows are left alone; open() builds them from the finished list when the
    // user returns.
    if (_page == ScriptTargetPage::dso) _runLocalSearch();
    _notify();
}

QCoro::Task<> ScriptTargetPickerModel::_ensureNgcIc() {
    if (_ngcIcReady || _ngcIcLoading) co_return;
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    _ngcIcLoading = true;
    // When the services already hold the index it is used directly, without a wait.
    NgcIcIndex index = services->ngcIcEntries();
    if (!index) {
        try {
            index = co_await services->loadNgcIc();
        } catch (const std::exception& error) {
            addDebugMessage(QStringLiteral("Script: NGC/IC index failed to load: ") + exceptionText(error));
        }
        if (!alive || _closed) co_return;
    }
    const QList<DsoCatalogueEntry> entries = index ? *index : QList<DsoCatalogueEntry>();
    const double latitude = _latitude;
    const double lstHours = lst();
    // Named first: GCC 12 ends a lambda temporary inside a co_await expression too early.
    auto work = [entries, latitude, lstHours] { return scriptPickerPrepare(entries, latitude, lstHours); };
    QList<ScriptTargetPreparedEntry> prepared = co_await runCatalogueWork(std::move(work));
    if (!alive || _closed) co_return;
    _ngcIcPrepared = std::move(prepared);
    // A flag marks the index as done, since the prepared list may rightly be empty when none of
    // its entries is on the sky list.
    _ngcIcReady = true;
    _ngcIcLoading = false;
    if (_page == ScriptTargetPage::dso) _runLocalSearch();
    _notify();
}

// Takes the query by value, as the caller's string is gone by the time a wait ends. A PGC number
// is looked up locally first, which needs no sign-in; other queries, and numbers not found there,
// go to the online search.
QCoro::Task<> ScriptTargetPickerModel::_minorSearch(QString q) {
    AliveGuard alive(this);
    // Lowers the count on every way out, early returns and exceptions included. The QPointer
    // covers a model destroyed during a wait. As it stands outside the try block, the search still
    // counts itself while _stillAsked() runs in a handler.
    struct InFlight {
        QPointer<ScriptTargetPickerModel> model;
        ~InFlight() {
            if (model) --model->_minorSearches;
        }
    };
    ++_minorSearches;
    const InFlight inFlight{this};
    std::shared_ptr<SkyBrowserServices> services = _services;
    const double latitude = _latitude;
    const double longitude = _longitude;
    // Ends the search with a message and no rows, unless the picker has closed meanwhile.
    const auto fail = [this, &alive](const QString& message) {
        if (!alive || _closed) return;
        _hits.clear();
        _minorBusy = false;
        _minorMessage = message;
        _notify();
    };
    try {
        // The prefix without a number gets its own hint, before the sign-in question arises.
        if (SmallBody::isPgcPrefix(q)) {
            fail(QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\""));
            co_return;
        }
        const std::optional<qint64> number = SmallBody::parsePgcQuery(q);
        if (!number && !services->isSignedIn()) {
            fail(kScriptPickerSignInSearch);
            co_return;
        }
        std::optional<SmallBody> body;
        if (number) {
            body = co_await services->lookupLocalPgc(*number);
            if (!alive || _closed) co_return;
            // The local list did not have the number, and the online search needs an account.
            if (!body && !services->isSignedIn()) {
                fail(kScriptPickerSignInPgc);
                co_return;
            }
        }
        if (!body) body = co_await services->searchSmallBody(q, latitude, longitude);
        if (!alive || _closed) co_return;
        // The user may have typed something else or left the page during the wait; the answer must
        // not replace what is shown now.
        if (!_stillAsked(q)) co_return;
        ScriptTargetHit hit;
        hit.label = body->name;
        // A PGC galaxy is picked under its id, while its row shows the name.
        hit.pick.name = body->isPgc() ? body->id : body->name;
        hit.pick.ra = body->raHours;
        hit.pick.dec = body->decDeg;
        // Any kind containing "comet", in either letter case, becomes "comet"; what remains after
        // PGC galaxies and comets counts as "asteroid".
        hit.pick.kind = body->isPgc()                                                      ? QStringLiteral("dso")
                        : body->kind.contains(QLatin1String("comet"), Qt::CaseInsensitive) ? QStringLiteral("comet")
                                                                                           : QStringLiteral("asteroid");
        hit.hourAngle = _hourAngle(body->decDeg, body->raHours, std::nullopt);
        _hits = {hit};
        _minorBusy = false;
        _minorMessage.reset();
        _notify();
    } catch (const AccountException& error) {
        // The account error's own message is shown, but not for a query the user has since left.
        // The guard comes first because _stillAsked() reads members.
        if (alive && _stillAsked(q)) fail(error.message);
    } catch (const std::exception& error) {
        addDebugMessage(QStringLiteral("Script: target search failed: ") + exceptionText(error));
        if (alive && _stillAsked(q)) fail(QStringLiteral("Search failed — check the internet"));
    }
}

// Not a pure test: it may also end the spinner. With "ceres" and then "vesta" running, the answer
// for "ceres" finds a count of 2 and leaves the spinner to "vesta". If the text was merely edited,
// the count is 1 and the spinner ends here.
bool ScriptTargetPickerModel::_stillAsked(const QString& q) {
    if (_closed) return false;
    if (_page == ScriptTargetPage::minor && _searchText.trimmed() == q) return true;
    // A later query owns the page and this answer is dropped; the spinner ends with the last search.
    if (_minorSearches == 1 && _minorBusy) {
        _minorBusy = false;
        _notify();
    }
    return false;
}

void ScriptTargetPickerModel::_finish(std::optional<ScriptTargetPick> pick) {
    if (_closed) return;
    // Set before the signal, so a listener that calls close() in response changes nothing, and
    // running loads give up at their next check. The result is stored first too, ready for whoever
    // handles the signal.
    _closed = true;
    _result = std::move(pick);
    Q_EMIT finished(_result.has_value());
}

QCoro::Task<bool> runScriptTargetPicker(std::shared_ptr<ScriptTargetPickerModel> model, QObject* over) {
    // The installed dialog service need not offer this picker; without it the call answers false,
    // as a cancelled picker would.
    auto* service = dynamic_cast<ScriptTargetPickerService*>(&DialogService::instance());
    if (!service) {
        addDebugMessage(QStringLiteral("Dialogs: no script target picker here, cancelled"));
        co_return false;
    }
    co_return co_await service->scriptTargetPicker(std::move(model), over);
}
