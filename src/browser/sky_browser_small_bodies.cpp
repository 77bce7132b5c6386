// The sky browser's comets and asteroids: their lists, the search on the account server, the
// selected body's portrait, ephemeris and preview.
#include "browser/sky_browser_state.h"

#include "accounts/account_exception.h"
#include "astronomy/catalogue_to_date.h"
#include "astronomy/ephemeris_calculator.h"
#include "astronomy/sky_coord_parse.h"
#include "astronomy/sky_list.h"
#include "astronomy/time_scales.h"
#include "browser/sky_browser_formats.h"
#include "catalogues/constellations.h"
#include "platform/async.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace {

// Works on its own copy, so id, name and the other fields stay as they were and only the place
// changes.
SmallBody skyBrowserMoved(SmallBody body, const SmallBodySample& sample) {
    body.raHours = sample.raHours;
    body.decDeg = sample.decDeg;
    return body;
}

} // namespace

void SkyBrowserState::openAsteroidList() { _openSmallBodyList(false); }
void SkyBrowserState::openCometList() { _openSmallBodyList(true); }

// Shows the list screen with its spinner before the first wait, so the screen changes at once and
// the rows follow later. Signed out, it ends with a message and sends no request.
QCoro::Task<> SkyBrowserState::_openSmallBodyList(bool comets) {
    const SkyBrowserScreen screen = comets ? SkyBrowserScreen::cometList : SkyBrowserScreen::asteroidList;
    _screen = screen;
    _selectedSmallBody.reset();
    _smallBodyEphemeris.reset();
    _loadingSmallBodies = true;
    _smallBodyError.reset();
    _smallBodies.clear();
    _detailEvents.reset();
    _notify();
    _clearPreview();
    if (!_services->isSignedIn()) {
        _loadingSmallBodies = false;
        _smallBodyError = QStringLiteral("Sign in to load asteroids and comets");
        _notify();
        co_return;
    }
    // The browser may be gone after a co_await, so alive is tested before a member is touched
    // again. The local pointer keeps the services up until the request ends.
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    const double latitude = _in.latitude;
    const double longitude = _in.longitude;
    std::optional<QString> error;
    QList<SmallBody> bodies;
    try {
        if (comets) bodies = co_await services->loadComets(latitude, longitude);
        else bodies = co_await services->loadAsteroids(latitude, longitude);
    } catch (const AccountException& e) {
        // Only a local is set here; the members have to wait for the alive test below.
        error = e.message;
    } catch (...) {
        error = QStringLiteral("Could not load the list — check the internet");
    }
    if (!alive) co_return;
    if (error) {
        _loadingSmallBodies = false;
        _smallBodyError = error;
        _notify();
        co_return;
    }
    // The user may have moved on during the load, perhaps to the other list. The rows are then
    // dropped, so comets do not land on the asteroid screen.
    if (_screen != screen) co_return;
    // Must come before the sort: hourAngleOffset reads _cacheLst, so all rows are measured against
    // one sidereal time.
    _cacheLst = _in.lst;
    _smallBodies = sortEastToWest(bodies, [this](const SmallBody& b) -> std::optional<double> {
        return hourAngleOffset(b.raHours, b.decDeg);
    });
    _loadingSmallBodies = false;
    _notify();
}

// Each opening starts from an empty search. Clearing the text also makes a body still on its way
// from an earlier search fail the text comparison in _runSmallBodySearch.
void SkyBrowserState::openSmallBodySearch() {
    _smallBodySearchText.clear();
    _smallBodySearchResults.clear();
    _smallBodySearchMessage.reset();
    _smallBodySearching = false;
    _smallBodySearched = false;
    _screen = SkyBrowserScreen::smallBodySearch;
    _notify();
    _clearPreview();
}

void SkyBrowserState::setSmallBodySearchText(const QString& text) {
    // Setting the same text again keeps the results; only a real edit clears them.
    if (text == _smallBodySearchText) return;
    _smallBodySearchText = text;
    _smallBodySearchResults.clear();
    _smallBodySearchMessage.reset();
    _smallBodySearched = false;
    // An answer to the old text will be dropped, so its spinner ends here too.
    _smallBodySearching = false;
    _notify();
}

void SkyBrowserState::runSmallBodySearch() {
    const QString query = _smallBodySearchText.trimmed();
    // Counted after trimming: " 4 " becomes "4", one character, and only clears the results, while
    // "47" is sent.
    if (query.size() < 2) {
        _smallBodySearchResults.clear();
        _smallBodySearchMessage.reset();
        _smallBodySearching = false;
        _notify();
        return;
    }
    _runSmallBodySearch(query);
}

// The query is a copy because the coroutine outlives the caller's string. A bare PGC prefix gets a
// hint, a PGC number is looked up locally first, and whatever that leaves open goes to the server,
// which needs a sign-in.
QCoro::Task<> SkyBrowserState::_runSmallBodySearch(QString query) {
    _smallBodySearching = true;
    _smallBodySearchMessage.reset();
    _notify();
    if (SmallBody::isPgcPrefix(query)) {
        _smallBodySearchResults.clear();
        _smallBodySearched = true;
        _smallBodySearching = false;
        _smallBodySearchMessage = QStringLiteral("Enter a PGC number, e.g. \"PGC 2557\"");
        _notify();
        co_return;
    }
    const std::optional<qint64> pgc = SmallBody::parsePgcQuery(query);
    // A PGC number passes even when signed out, since its local lookup comes first.
    if (!pgc && !_services->isSignedIn()) {
        _smallBodySearched = true;
        _smallBodySearching = false;
        _smallBodySearchMessage = QStringLiteral("Sign in to search asteroids, comets, and PGC");
        _notify();
        co_return;
    }
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    // Whether an answer still fits the screen: the search is open and its text, trimmed as the
    // query was, has not changed. alive stands first so that no member is read once the browser is
    // gone.
    auto current = [&] {
        return alive && _screen == SkyBrowserScreen::smallBodySearch && _smallBodySearchText.trimmed() == query;
    };
    std::optional<QString> error;
    try {
        if (pgc) {
            const std::optional<SmallBody> local = co_await services->lookupLocalPgc(*pgc);
            if (!current()) co_return;
            if (local) {
                _smallBodySearchResults = {*local};
                _smallBodySearched = true;
                _smallBodySearching = false;
                _notify();
                co_return;
            }
            // A PGC query skipped the sign-in test above, so it is made here, once the local
            // lookup has found nothing.
            if (!services->isSignedIn()) {
                _smallBodySearchResults.clear();
                _smallBodySearched = true;
                _smallBodySearching = false;
                _smallBodySearchMessage = QStringLiteral("Sign in to search PGC galaxies online");
                _notify();
                co_return;
            }
        }
        const double latitude = _in.latitude;
        const double longitude = _in.longitude;
        const SmallBody found = co_await services->searchSmallBody(query, latitude, longitude);
        if (!current()) co_return;
        _smallBodySearchResults = {found};
        _smallBodySearched = true;
        _smallBodySearching = false;
        _notify();
        co_return;
    } catch (const AccountException& e) {
        error = e.message;
    } catch (...) {
        error = QStringLiteral("Search failed — check the internet");
    }
    if (!alive || _screen != SkyBrowserScreen::smallBodySearch) co_return;
    _smallBodySearchResults.clear();
    _smallBodySearched = true;
    _smallBodySearching = false;
    _smallBodySearchMessage = error;
    _notify();
}

// The previous body's ephemeris and portrait are cleared before the notification, so they do not
// show under the new one. Rise and set come from the listed position at first;
// _loadSmallBodyEphemeris computes them again when it has a sample. Neither load is awaited.
void SkyBrowserState::selectSmallBody(const SmallBody& body) {
    _computeDetailRiseSet(body.raHours, body.decDeg);
    _selectedSmallBody = body;
    _smallBodyEphemeris.reset();
    _smallBodyPortraitUrl.reset();
    _loadingSmallBodyPortrait = true;
    _previousScreen = _screen;
    _screen = SkyBrowserScreen::smallBodyDetail;
    _notify();
    _setPreview(body.name, body.raHours);
    // PGC entries are galaxies, which do not wander like comets and asteroids, so the listed
    // position serves.
    if (!body.isPgc()) _loadSmallBodyEphemeris(body);
    _loadSmallBodyImage(body);
}

QCoro::Task<> SkyBrowserState::_loadSmallBodyImage(SmallBody body) {
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    std::optional<QString> url;
    bool failed = false;
    try {
        url = co_await services->smallBodyPortrait(body);
    } catch (...) {
        failed = true;
    }
    // Compared by id, because the selected body is replaced whenever its position moves. If
    // another body was chosen meanwhile, its own load ends the spinner.
    if (!alive || !_selectedSmallBody || _selectedSmallBody->id != body.id) co_return;
    // After a failed lookup the address stays empty, as selectSmallBody left it, and only the
    // spinner ends.
    if (!failed) _smallBodyPortraitUrl = url;
    _loadingSmallBodyPortrait = false;
    _notify();
}

QCoro::Task<> SkyBrowserState::_loadSmallBodyEphemeris(SmallBody body) {
    if (!_services->isSignedIn()) co_return;
    AliveGuard alive(this);
    std::shared_ptr<SkyBrowserServices> services = _services;
    const double latitude = _in.latitude;
    const double longitude = _in.longitude;
    std::optional<SmallBodyEphemeris> ephemeris;
    try {
        ephemeris = co_await services->smallBodyEphemeris(body.id, latitude, longitude);
    } catch (...) {
        co_return; // the detail goes on with the listed position
    }
    if (!alive || !_selectedSmallBody || _selectedSmallBody->id != body.id) co_return;
    _smallBodyEphemeris = ephemeris;
    // The ephemeris is kept even when it has no sample for this moment; the listed place then
    // stays.
    if (const std::optional<SmallBodySample> sample = ephemeris->at(_in.time)) {
        _selectedSmallBody = skyBrowserMoved(*_selectedSmallBody, *sample);
        _computeDetailRiseSet(sample->raHours, sample->decDeg);
    }
    _notify();
    _refreshSmallBodyPreview();
}

// Runs when an ephemeris arrives and, through setInputs, each time the clock moves. Without a
// sample the preview falls back to the place the body already holds.
void SkyBrowserState::_refreshSmallBodyPreview() {
    if (!_selectedSmallBody) return;
    const std::optional<SmallBodySample> sample =
        _smallBodyEphemeris ? _smallBodyEphemeris->at(_in.time) : std::optional<SmallBodySample>();
    // The body moves with the clock: what shows its place follows inputsChanged, as for the other
    // objects, and the detail is not built again every second.
    if (sample) _selectedSmallBody = skyBrowserMoved(*_selectedSmallBody, *sample);
    _setPreview(_selectedSmallBody->name, sample ? sample->raHours : _selectedSmallBody->raHours);
}
