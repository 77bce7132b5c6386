/*
 * Exchanges the site, plate-solve, polar-turn and small-body messages with the device. Outgoing
 * calls encode a payload with ByteWriter and queue it on the link; the constructor's handlers
 * decode the replies. A coroutine that needs an answer opens a pending slot, queues its command
 * and waits, and the matching handler completes that slot. Solve results also go into the shared
 * VantrelState, whose in-progress flag keeps a second solve from starting. Site messages are
 * big-endian; solve, turn and ephemeris messages are little-endian.
 */
#include "device/vantrel_site.h"

#include "device/device_notices.h"
#include "device/vantrel_client_hooks.h"
#include "device/vantrel_connection.h"
#include "device/vantrel_link.h"
#include "device/vantrel_state.h"
#include "models/mount_notifiers.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/incoming_number.h"

#include <cmath>
#include <limits>

namespace {

constexpr QStringView kSiteSource = u"LOCATION_AND_TIME";
constexpr QStringView kSolveSource = u"PLATE_SOLVE";
constexpr QStringView kRotateSource = u"POLAR_ALIGN_ROTATE";
// From the Dead Sea shore to above any observatory.
constexpr IncomingRange kSiteElevationMetres{-500, 9000};
constexpr IncomingRange kSiteUtcOffsetHours{-14, 14};
// Position angles come signed or counted round; fields of view are wider than zero and below a
// hemisphere; 0 stands for "not given" in both.
constexpr IncomingRange kSolveRotationDegrees{-360, 360};
constexpr IncomingRange kSolveFovDegrees{0, 180};
// A capture time from the Unix epoch to the year 2500.
constexpr IncomingRange kSolveCaptureUnixSeconds{0, 16725225600.0};
// No turn of the axis takes an hour.
constexpr IncomingRange kRotateWaitSeconds{0, 3600};

// The device's own site: 0°, 0° is "no site", anything else must be a place on the globe.
bool siteIsAccepted(const ObserverSite& site) {
    if (site.latitude == 0 && site.longitude == 0) return false;
    // The chain stops at the first refused figure, so isUsable runs last, on numbers already
    // within their ranges.
    return acceptIncomingNumber(kSiteSource, u"latitude", site.latitude, kIncomingLatitudeDegrees) &&
           acceptIncomingNumber(kSiteSource, u"longitude", site.longitude, {-180, 180}) &&
           acceptIncomingNumber(kSiteSource, u"elevation", site.elevation, kSiteElevationMetres) &&
           acceptIncomingNumber(kSiteSource, u"UTC offset", site.utcOffsetHours, kSiteUtcOffsetHours) &&
           ObserverSite::isUsable(site.latitude, site.longitude);
}

} // namespace

// The handlers capture this, so the object must stay at its address for as long as the dispatcher
// can call them.
VantrelSite::VantrelSite(Parts parts) : _parts(parts) {
    VantrelDispatcher& dispatcher = _parts.link.dispatcher();
    dispatcher.setHandler(VantrelCommands::LOCATION_AND_TIME, [this](const QByteArray& p) { _handleLocationAndTimeResponse(p); });
    dispatcher.setHandler(VantrelCommands::PLATE_SOLVE, [this](const QByteArray& p) { _handlePlateSolveResponse(p); });
    dispatcher.setHandler(VantrelCommands::POLAR_ALIGN_ROTATE, [this](const QByteArray& p) { _handlePolarAlignRotateResponse(p); });
}

void VantrelSite::reset(VantrelReset reason) {
    if (reason != VantrelReset::repliesLost) return;
    // Clearing the slots wakes their waits with no answer at once, instead of leaving them to run
    // to their time limits.
    _siteFetch.clear();
    _plateSolve.clear();
    _rotation.clear();
}

// Site and time.

QByteArray VantrelSite::buildLocationAndTime(const LocationAndTime& values) {
    // Seven 8-byte doubles make the 56 reserved bytes. The order of the writes is the message
    // layout. The millisecond timestamp travels as a double too, which holds whole numbers exactly
    // up to 2^53, far above present-day epoch milliseconds.
    ByteWriter writer(Endian::Big);
    writer.reserve(56);
    writer.f64(values.latitude).f64(values.longitude).f64(values.altitude).f64(double(values.timestampMs));
    writer.f64(values.pressureHpa).f64(values.temperatureC).f64(values.timezoneOffsetHours);
    return writer.take();
}

bool VantrelSite::sendLocationAndTime(const LocationAndTime& values) {
    if (!_parts.connection.isMasterClient()) {
        addDebugMessage(QStringLiteral("LOCATION_AND_TIME skipped - not master (Pi keeps cached observer site)"));
        return true;
    }
    // True means no more than queued: the device's acknowledgement arrives later in
    // _handleLocationAndTimeResponse, which only logs it.
    _parts.link.queue().queueCommand(VantrelCommands::LOCATION_AND_TIME, buildLocationAndTime(values));
    addDebugMessage(QStringLiteral("Location and time data queued for sending"));
    return true;
}

std::optional<ObserverSite> VantrelSite::_relaySiteHint() const {
    const std::optional<RelaySite>& hint = _parts.connection.relaySite();
    if (!hint) return std::nullopt;
    return ObserverSite{hint->latitude, hint->longitude, hint->elevation, hint->utcOffsetHours};
}

// Asks the device only when connected through the relay. A lost relay connection still yields the
// relay's hint, while a direct connection yields none without sending anything.
QCoro::Task<std::optional<ObserverSite>> VantrelSite::fetchObserverSite() {
    const bool relay = _parts.connection.isOnRelay();
    if (!_parts.connection.isConnected()) co_return relay ? _relaySiteHint() : std::nullopt;
    if (!relay) co_return std::nullopt;
    // Taken before the wait, because this object may be destroyed while the coroutine is
    // suspended.
    AliveGuard alive(_parts.lifetime);
    const PendingRequest<std::optional<ObserverSite>> request = _siteFetch.begin();
    // Without a payload this command asks for the device's site; with the 56-byte payload of
    // buildLocationAndTime it sets it.
    _parts.link.queue().queueCommand(VantrelCommands::LOCATION_AND_TIME);
    // The outer optional is empty when no reply came, the inner one when the device replied
    // without an acceptable site. Both cases fall through to the relay's hint.
    const std::optional<std::optional<ObserverSite>> answer = co_await request.wait(kSiteFetchWaitMs);
    // Must come before _relaySiteHint, which reads _parts.
    if (!alive) co_return std::nullopt;
    if (answer && *answer) co_return **answer;
    co_return _relaySiteHint();
}

void VantrelSite::adoptSiteClock(const ObserverSite& site) {
    const auto& setOffset = _parts.hooks.siteClock.setSiteClockOffset;
    if (!setOffset) return;
    // Off the relay an empty offset is passed on, so a zone adopted earlier from an online
    // telescope does not linger.
    if (!_parts.connection.isOnRelay()) {
        setOffset(std::nullopt);
        return;
    }
    // A zero offset counts as not given, and the longitude supplies one instead.
    const double offset =
        site.utcOffsetHours == 0 ? ObserverSite::utcOffsetFromLongitude(site.longitude) : site.utcOffsetHours;
    // An offset outside the range, or NaN, which fails both comparisons, leaves the previous clock
    // offset in force.
    if (offset >= -14 && offset <= 14) setOffset(offset);
}

void VantrelSite::_handleLocationAndTimeResponse(const QByteArray& payload) {
    const qsizetype length = payload.size();
    // Length tells the two replies to this command apart. A site reply has a status byte, three
    // doubles, 16 skipped bytes and one more double: 1 + 24 + 16 + 8 = 49. Replies of 1 to 48
    // bytes are taken as the acknowledgement of a push and leave a waiting site fetch pending.
    if (length >= 49) {
        _handleObserverSiteResponse(payload);
        return;
    }
    if (length == 0) {
        addDebugMessage(QStringLiteral("Invalid location and time response payload length: %1").arg(length));
        return;
    }
    addDebugMessage(quint8(payload[0]) == 1 ? QStringLiteral("Location and time data received successfully by server")
                                            : QStringLiteral("Location and time data was not processed by server"));
}

void VantrelSite::_handleObserverSiteResponse(const QByteArray& payload) {
    std::optional<ObserverSite> site;
    ByteReader reader(payload, Endian::Big);
    if (reader.u8() == 1) {
        ObserverSite read;
        read.latitude = reader.f64();
        read.longitude = reader.f64();
        read.elevation = reader.f64();
        // Latitude starts at byte 1, longitude at 9 and elevation at 17; bytes 25 to 40 are passed
        // over so that the UTC offset is read from byte 41.
        reader.skip(16);
        read.utcOffsetHours = reader.f64();
        // One check of the reader after the last read covers all of them, so no value is used
        // before it.
        if (reader.ok() && siteIsAccepted(read)) site = read;
    }
    // Completed even without a site, so that fetchObserverSite can fall back to the hint right
    // away rather than wait out its limit.
    _siteFetch.complete(site);
}

// Plate solving.

void VantrelSite::_storeFailedSolve(const QString& message) {
    // Any code but 0 means failure, as in the reply handler. The zeros stand for RA, Dec, rotation
    // and the two fields of view.
    _parts.state.updatePlateSolveResult(message, 1, false, 0, 0, 0, 0, 0);
}

// Runs one solve from request to stored result. The caller that starts it pauses the guider's
// frame requests and records a result if no reply comes; a caller that arrives meanwhile only
// shares the answer.
QCoro::Task<bool> VantrelSite::plateSolve(bool sync) {
    if (!_parts.connection.isConnected()) {
        addDebugMessage(QStringLiteral("plateSolve: not connected"));
        co_return false;
    }
    if (!_parts.connection.isMasterClient()) {
        addDebugMessage(QStringLiteral("plateSolve: master client only"));
        co_return false;
    }
    VantrelState& state = _parts.state;
    if (state.plateSolveInProgress()) {
        addDebugMessage(QStringLiteral("plateSolve: already in progress"));
        // The state can say a solve is running while no request is pending here; there is then no
        // answer to share.
        if (!_plateSolve.isPending()) co_return false;
        // The joining caller's sync flag is not sent: it gets the outcome of the solve already
        // under way, with whatever flag that one carried.
        const PendingRequest<bool> joined = _plateSolve.begin(PendingPolicy::Join);
        const std::optional<bool> answer = co_await joined.wait(-1);
        co_return answer.value_or(false);
    }

    AliveGuard alive(_parts.lifetime);
    const VantrelClientHooks& hooks = _parts.hooks;
    // Noted before the pause, so that requests are resumed later only if the guider was active at
    // the start.
    const bool framesWanted = state.guiderActive();
    state.setPlateSolveInProgress();
    // The slot is opened before the command is queued, so a reply finds it waiting.
    const PendingRequest<bool> request = _plateSolve.begin(PendingPolicy::CompleteOldWithNothing);
    // The solver works on the guider's picture: frame requests meanwhile would only slow it down.
    if (framesWanted && hooks.guider.manageGuiderImageRequests) hooks.guider.manageGuiderImageRequests(false);

    const double hintRa = state.mountRaHours();
    const double hintDec = state.mountDecDegrees();
    ByteWriter writer(Endian::Little);
    // 17 bytes: the sync flag, then the mount's current RA in hours and Dec in degrees as the
    // solver's starting hint.
    writer.u8(sync ? 1 : 0).f64(hintRa).f64(hintDec);
    _parts.link.queue().queueCommand(VantrelCommands::PLATE_SOLVE, writer.take());
    addDebugMessage(QStringLiteral("PLATE_SOLVE queued (sync=%1 hint RA=%2h Dec=%3)")
                        .arg(trueFalse(sync), toFixed(hintRa, 4), toFixed(hintDec, 3)));

    // An empty answer looks the same after a timeout and after reset, so the elapsed time decides.
    // One that comes after 40 s, for example, is below 120000 ms and is stored as "connection
    // lost".
    const qint64 startedMs = Clock::instance().monotonicMs();
    const std::optional<bool> answer = co_await request.wait(kPlateSolveWaitMs);
    // The object may have gone during the wait; state and hooks are references reached through
    // _parts and must not be touched before this check.
    if (!alive) co_return false;
    // If the state's flag was ended elsewhere during the wait, what the state holds is left alone.
    if (!answer && state.plateSolveInProgress()) {
        if (Clock::instance().monotonicMs() - startedMs >= kPlateSolveWaitMs) {
            addDebugMessage(QStringLiteral("PLATE_SOLVE timed out after 120s"));
            _storeFailedSolve(QStringLiteral("timeout"));
        } else {
            // The link went down under the solve: it still ends with a result.
            _storeFailedSolve(QStringLiteral("connection lost"));
        }
    }
    // The guider may have stopped during the solve, in which case its frame requests stay off.
    if (framesWanted && state.guiderActive() && hooks.guider.manageGuiderImageRequests)
        hooks.guider.manageGuiderImageRequests(true);
    co_return answer.value_or(false);
}

void VantrelSite::_handlePlateSolveResponse(const QByteArray& payload) {
    const qsizetype length = payload.size();
    // The fixed part is 2 single bytes, 2 skipped, five doubles and 64 bytes of text: 2 + 2 + 40 +
    // 64 = 108. A capture time adds 8 more, hence the test for 116 below.
    if (length < 108) {
        addDebugMessage(QStringLiteral("PLATE_SOLVE response too short: %1").arg(length));
        // The state is updated before the slot completes, so a woken caller finds the result
        // already in place.
        _storeFailedSolve(QStringLiteral("bad response"));
        _plateSolve.complete(false);
        return;
    }
    ByteReader reader(payload, Endian::Little);
    const quint8 status = reader.u8();
    const bool synced = reader.u8() != 0;
    reader.skip(2);
    const double ra = reader.f64();
    const double dec = reader.f64();
    // The field's figures each read 0, "not given", when refused.
    const auto figure = [](QStringView what, double value, IncomingRange range) {
        return acceptIncomingNumber(kSolveSource, what, value, range) ? value : 0.0;
    };
    // Each figure is read in its own statement because the reads must follow byte order. A refused
    // one becomes 0 without failing the solve, unlike RA and Dec.
    const double rotation = figure(u"rotation", reader.f64(), kSolveRotationDegrees);
    const double mountFov = figure(u"mount FOV", reader.f64(), kSolveFovDegrees);
    const double fov = figure(u"FOV", reader.f64(), kSolveFovDegrees);
    const QString message = textUpToZero(reader.bytes(64));
    const double captureUnixSec =
        length >= 116 ? figure(u"capture time", reader.f64(), kSolveCaptureUnixSeconds) : 0.0;
    // Applies to failed solves too. With status 3 and an RA off the scale, the device's message
    // and code 3 are kept while RA and Dec are stored as 0.
    if (!acceptIncomingNumber(kSolveSource, u"RA", ra, kIncomingRaHours) ||
        !acceptIncomingNumber(kSolveSource, u"Dec", dec, kIncomingDecDegrees)) {
        // A solution off the sky is no solution: the solve fails rather than move anything there.
        // A failed solve keeps the device's reason, without its figures.
        if (status == 0)
            _storeFailedSolve(QStringLiteral("solution out of range"));
        else
            _parts.state.updatePlateSolveResult(message, status, synced, 0, 0, rotation, mountFov, fov, captureUnixSec);
        _plateSolve.complete(false);
        return;
    }
    _parts.state.updatePlateSolveResult(message, status, synced, ra, dec, rotation, mountFov, fov, captureUnixSec);
    addDebugMessage(QStringLiteral("PLATE_SOLVE status=%1 synced=%2 RA=%3h Dec=%4 rot=%5° mountFOV=%6° astapFOV=%7° msg=%8")
                        .arg(QString::number(status), trueFalse(synced), toFixed(ra, 5), toFixed(dec, 4),
                             toFixed(rotation, 2), toFixed(mountFov, 3), toFixed(fov, 3), message));
    // Only status 0 counts as solved, though the state has received the device's figures and
    // message either way.
    _plateSolve.complete(status == 0);
}

// Polar alignment.

QCoro::Task<PolarAlignRotation> VantrelSite::polarAlignRotate(double dHA) {
    if (!_parts.connection.isConnected()) co_return PolarAlignRotation{QStringLiteral("not connected"), false, 0};
    if (!_parts.connection.isMasterClient()) co_return PolarAlignRotation{QStringLiteral("master client only"), false, 0};
    // A turn moves the axis, so a second request is turned away here before anything is queued,
    // rather than sharing the first answer or sending another turn.
    const PendingRequest<PolarAlignRotation> request = _rotation.begin();
    if (request.isRefused()) co_return PolarAlignRotation{QStringLiteral("rotation already pending"), false, 0};
    ByteWriter writer(Endian::Little);
    writer.f64(dHA);
    _parts.link.queue().queueCommand(VantrelCommands::POLAR_ALIGN_ROTATE, writer.take());
    addDebugMessage(QStringLiteral("POLAR_ALIGN_ROTATE queued (dHA=%1°)").arg(toFixed(dHA, 2)));
    // Only locals are used after this wait. Code added below that reads a member needs an
    // AliveGuard, as in plateSolve.
    const std::optional<PolarAlignRotation> answer = co_await request.wait(kRotationWaitMs);
    // No reply does not prove that the axis stood still: the handler still announces a turn whose
    // reply arrives after this wait has ended.
    if (!answer) co_return PolarAlignRotation{QStringLiteral("no reply from server"), false, 0};
    co_return *answer;
}

void VantrelSite::_handlePolarAlignRotateResponse(const QByteArray& payload) {
    // Stays as it is for a payload under 12 bytes and for an accepted turn whose wait is out of
    // range.
    PolarAlignRotation result{QStringLiteral("bad response"), false, 0};
    if (payload.size() >= 12) {
        ByteReader reader(payload, Endian::Little);
        const bool ok = reader.u8() == 0;
        reader.skip(3);
        const double waitSec = reader.f64();
        // The text follows 1 status byte, 3 skipped bytes and an 8-byte wait, and takes at most 64
        // bytes. A 30-byte payload gives 18 bytes of text, a 12-byte one gives none.
        const QString message =
            textUpToZero(QByteArrayView(payload).sliced(12, std::min<qsizetype>(payload.size(), 76) - 12));
        // A refusal's wait means nothing; a turn's must be a real one.
        if (!ok)
            result = PolarAlignRotation{message, false, 0};
        else if (acceptIncomingNumber(kRotateSource, u"wait", waitSec, kRotateWaitSeconds))
            result = PolarAlignRotation{message, true, int(roundHalfAwayFromZero(waitSec))};
    }
    addDebugMessage(QStringLiteral("POLAR_ALIGN_ROTATE ok=%1 wait=%2s msg=%3")
                        .arg(trueFalse(result.ok), QString::number(result.waitSec), result.message));
    // Waits are rounded to whole seconds, so 0.4 s becomes 0: the turn succeeds but no slew is
    // announced.
    if (result.ok && result.waitSec > 0) {
        mountSlewNotifier().setValue(
            std::make_shared<const MountSlew>(MountSlew{DateTime::now(), std::chrono::seconds(result.waitSec)}));
        DeviceNotices::instance().raise(PolarAlignTurnNotice{result.waitSec});
    }
    _rotation.complete(result);
}

// Small bodies.

QByteArray VantrelSite::buildSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) {
    // Samples past the fortieth are dropped. The cap also keeps the count within its single byte.
    const int count = int(std::min<qsizetype>(ephemeris.samples.size(), kMaxSamples));
    // The step is clamped to 1..65535 before narrowing: 0 becomes 1, and 70000 becomes 65535 where
    // a bare cast would wrap to 4464.
    const quint16 step = ephemeris.stepSec <= 0 ? 1 : quint16(std::min<qint64>(ephemeris.stepSec, 65535));
    ByteWriter writer(Endian::Little);
    // The header is 32 + 8 + 2 + 1 + 1 = 44 bytes and each sample two 4-byte floats, so a full
    // track of 40 takes 364 bytes.
    writer.reserve(44 + 8 * count);
    writer.bytes(utf8Field(ephemeris.name, 32));
    writer.f64(double(ephemeris.t0)).u16(step).u8(quint8(count)).u8(ephemeris.kind == QLatin1String("comet") ? 4 : 3);
    for (int i = 0; i < count; ++i) {
        const SmallBodySample& sample = ephemeris.samples[i];
        writer.f32(float(sample.raHours)).f32(float(sample.decDeg));
    }
    return writer.take();
}

bool VantrelSite::sendSmallBodyEphemeris(const SmallBodyEphemeris& ephemeris) {
    // The lower limit is checked here only; buildSmallBodyEphemeris encodes shorter tracks as they
    // come.
    if (ephemeris.samples.size() < kMinSamples) {
        addDebugMessage(QStringLiteral("Error sending small-body ephemeris: a track needs at least %1 samples, got %2")
                            .arg(kMinSamples)
                            .arg(ephemeris.samples.size()));
        return false;
    }
    _parts.link.queue().queueCommand(VantrelCommands::SMALL_BODY_EPHEMERIS, buildSmallBodyEphemeris(ephemeris));
    return true;
}
