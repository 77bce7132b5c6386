/*
 * Feeds the weather overlay with cloud frames, rain pictures, a base map, forecast hours and sky
 * camera stills, and emits changed() when what it shows moves on. start() subscribes to the
 * preview counter and runs load(), which sends five requests at once, collects the answers in
 * local copies and stores them in one step. A cloud loop that comes back short gets one follow-up
 * request, whose frames are merged into those already held. The base picture and the open detail
 * together decide whether the frame animation or the sky camera refresh runs. Coroutines resume
 * after the state may have changed, so they check that the object lives, that it has not ended and
 * that their generation is current before they store anything.
 */
#include "dashboard/radar_overlay_model.h"

#include "accounts/account_exception.h"
#include "accounts/korvo_relay.h"
#include "platform/async.h"
#include "platform/byte_codec.h"
#include "platform/debug_log.h"
#include "platform/formats.h"
#include "platform/incoming_number.h"
#include "platform/timer.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

namespace {

double clampCover(double cover) {
    return std::clamp(cover, 0.0, 100.0);
}

// An hour whose figures no weather can have is dropped, with the first refused figure logged.
bool soundWeatherHour(const WxHour& hour) {
    constexpr IncomingRange temperatureC{-100, 70};
    constexpr IncomingRange speedKmh{0, 500};
    constexpr IncomingRange precipitationMm{0, 1000};
    const QString source = QStringLiteral("Weather forecast");
    // The pairs tie each figure to the name it is logged under and to its range, so a new WxHour
    // figure needs a row here to be checked at all.
    const std::pair<const char*, std::pair<double, IncomingRange>> figures[] = {
        {"temp", {hour.temp, temperatureC}},
        {"humidity", {hour.humidity, kIncomingPercent}},
        {"wind", {hour.wind, speedKmh}},
        {"gust", {hour.gust, speedKmh}},
        {"precip", {hour.precip, precipitationMm}},
        {"low", {hour.low, kIncomingPercent}},
        {"mid", {hour.mid, kIncomingPercent}},
        {"high", {hour.high, kIncomingPercent}},
    };
    for (const auto& [name, figure] : figures)
        if (!acceptIncomingNumber(source, QString::fromLatin1(name), figure.first, figure.second)) return false;
    return true;
}

// The range check comes first so that only a representable time reaches the conversion; the false
// argument asks for local time rather than UTC.
std::optional<DateTime> localFromUnixMs(qint64 ms) {
    if (!DateTime::isInRange(ms)) return std::nullopt;
    return DateTime::fromMillisecondsSinceEpoch(ms, false);
}

} // namespace

// Treats the three cloud layers as independent and multiplies their clear shares. With low 50, mid
// 20 and high 0 that is 0.5 * 0.8 * 1 * 100 = 40. One layer at 100 makes the result 0 whatever the
// others hold.
int WxHour::clearPercent() const {
    const double clear = (1 - clampCover(low) / 100) * (1 - clampCover(mid) / 100) * (1 - clampCover(high) / 100) * 100;
    return int(std::clamp<qint64>(roundHalfAwayFromZero(clear), 0, 100));
}

// Only stores the inputs and wires the timers, which are children of this object; nothing is
// requested until start().
RadarOverlayModel::RadarOverlayModel(double latitude, double longitude, RadarWeatherDetail detail,
                                     std::shared_ptr<RadarOverlaySources> sources, QObject* parent)
    : QObject(parent), _lat(latitude), _lon(longitude), _detail(detail), _sources(std::move(sources)),
      _animation(new Timer(this)), _followUp(new Timer(this)), _badgeHide(new Timer(this)),
      _skyRefresh(new Timer(this)) {
    connect(_animation, &Timer::timeout, this, [this] {
        // The condition is tested again on each tick, so the timer stops itself once it no longer
        // holds. It also guarantees at least two frames, which keeps the modulo below from
        // dividing by zero.
        if (!animationWanted()) {
            _animation->stop();
            return;
        }
        // Wraps from the newest frame to the oldest: with six frames, index 5 is followed by (5 +
        // 1) % 6 = 0.
        _frameIndex = (_frameIndex + 1) % int(_frames.size());
        Q_EMIT changed();
    });
    // The timeout signal carries no arguments, so the generation and query of the load that asked
    // for the follow-up wait in members until it fires.
    connect(_followUp, &Timer::timeout, this, [this] { followUpHimawari(_followUpGeneration, _followUpQuery); });
    connect(_badgeHide, &Timer::timeout, this, [this] {
        if (_ended) return;
        _loopBadge = false;
        Q_EMIT changed();
    });
    connect(_skyRefresh, &Timer::timeout, this, [this] {
        if (_ended || _base != RadarBase::skyCam) {
            _skyRefresh->stop();
            return;
        }
        fetchSkyCam();
    });
}

RadarOverlayModel::~RadarOverlayModel() {
    end();
}

void RadarOverlayModel::start() {
    // The counter may be null, in which case the sky camera refreshes by its timer and by base or
    // detail changes alone.
    if (ValueNotifier<qint64>* epoch = _sources->previewEpoch())
        connect(epoch, &ChangeNotifier::changed, this, &RadarOverlayModel::onSkyCamPreviewEpoch);
    load();
}

void RadarOverlayModel::update(double latitude, double longitude, RadarWeatherDetail detail) {
    // Measured against the position last taken over, not the last one passed in, so small steps
    // add up. From 10.00, an update to 10.04 changes nothing, but a later one to 10.06 differs by
    // 0.06 and reloads.
    const bool moved = std::fabs(latitude - _lat) > 0.05 || std::fabs(longitude - _lon) > 0.05;
    const bool detailChanged = detail != _detail;
    _detail = detail;
    if (moved) {
        _lat = latitude;
        _lon = longitude;
        load();
    } else if (detailChanged) {
        // A detail change needs no new data, but an open detail pauses the animation and the sky
        // camera, and closing it resumes whichever belongs to the current base.
        syncHimawariAnimation();
        syncSkyCamRefresh();
        Q_EMIT changed();
    }
}

// May be called more than once: the flag makes later calls, including the destructor's, return at
// once. The flag also makes suspended coroutines drop their answers when they resume.
void RadarOverlayModel::end() {
    if (_ended) return;
    _ended = true;
    if (ValueNotifier<qint64>* epoch = _sources->previewEpoch()) disconnect(epoch, nullptr, this, nullptr);
    _animation->stop();
    _followUp->stop();
    _badgeHide->stop();
    _skyRefresh->stop();
    if (_base == RadarBase::skyCam) _sources->stopSkyCamSession();
}

void RadarOverlayModel::toggleBase() {
    if (_loading || _ended) return;
    switch (_base) {
    case RadarBase::himawari:
        _base = RadarBase::viirs;
        break;
    case RadarBase::viirs:
        _base = RadarBase::skyCam;
        break;
    case RadarBase::skyCam:
        _base = RadarBase::himawari;
        break;
    }
    // The new base is announced before the two sync calls, which start or stop the timers to match
    // it.
    Q_EMIT changed();
    syncHimawariAnimation();
    syncSkyCamRefresh();
}

bool RadarOverlayModel::animating() const {
    return _animation->isActive();
}

bool RadarOverlayModel::skyRefreshArmed() const {
    return _skyRefresh->isActive();
}

bool RadarOverlayModel::followUpPending() const {
    return _followUp->isActive();
}

std::optional<DateTime> RadarOverlayModel::himawariAt() const {
    // The empty check has to come before the clamp, whose upper bound would otherwise be -1 and
    // lie below its lower bound.
    if (_frames.isEmpty()) return std::nullopt;
    return _frames[std::clamp(_frameIndex, 0, int(_frames.size()) - 1)].time;
}

std::optional<QByteArray> RadarOverlayModel::himawariPng() const {
    if (_frames.isEmpty()) return std::nullopt;
    return _frames[std::clamp(_frameIndex, 0, int(_frames.size()) - 1)].png;
}

QMap<QString, QString> RadarOverlayModel::siteQuery(double latitude, double longitude) {
    return {{QStringLiteral("lat"), formatShortestDouble(latitude)},
            {QStringLiteral("lon"), formatShortestDouble(longitude)}};
}

std::optional<QString> RadarOverlayModel::setupId() const {
    // Without a setup in the device address, the requests go straight to the site-wide paths.
    return KorvoRelay::setupOf(_sources->deviceAddress());
}

// ---- parsing ------------------------------------------------------------------------------

std::optional<QList<WxHour>> RadarOverlayModel::parseHours(const QJsonValue& value) {
    // Three outcomes are kept apart: a value that is not an array gives an empty list, an unusable
    // entry is skipped, and a field of the wrong type refuses the whole answer with nullopt.
    // load() keeps its earlier hours on both an empty list and nullopt.
    QList<WxHour> hours;
    if (!value.isArray()) return hours;
    for (const QJsonValue& entry : value.toArray()) {
        // Counts accepted hours, so skipped entries use up no place, and nothing after the twelfth
        // accepted hour is looked at.
        if (hours.size() >= kMaxHours) break;
        if (!entry.isObject()) continue;
        const QJsonObject o = entry.toObject();
        const QJsonValue t = o.value(QStringLiteral("t"));
        if (t.isUndefined() || t.isNull()) continue;
        if (!t.isDouble()) return std::nullopt;
        // The fraction is cut off before the test below, so 0.9 becomes 0 and the entry is skipped
        // like a zero or negative time.
        const double seconds = std::trunc(t.toDouble());
        if (seconds < 1) continue;
        // Compared as a double, before the cast to qint64, because casting a double that does not
        // fit is undefined.
        if (seconds > double(DateTime::kMaxSecondsSinceEpoch)) return std::nullopt;
        bool ok = true;
        // A missing or null figure counts as 0. A wrong type also returns 0 but clears ok, which
        // is tested once after all eight figures are read.
        auto number = [&](const char* key) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull()) return 0.0;
            if (!v.isDouble()) {
                ok = false;
                return 0.0;
            }
            return v.toDouble();
        };
        WxHour hour;
        hour.time = DateTime::fromMillisecondsSinceEpoch(qint64(seconds) * 1000, false);
        hour.temp = number("temp");
        hour.humidity = number("humidity");
        hour.wind = number("wind");
        hour.gust = number("gust");
        hour.precip = number("precip");
        hour.low = number("low");
        hour.mid = number("mid");
        hour.high = number("high");
        if (!ok) return std::nullopt;
        if (!soundWeatherHour(hour)) continue;
        hours << hour;
    }
    return hours;
}

std::optional<DateTime> RadarOverlayModel::headerTime(const QMap<QString, QString>& headers, const QString& name) {
    QString text;
    // The map's own lookup is case-sensitive, while HTTP header names are not, hence the scan. If
    // several spellings match, the last in key order wins.
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) text = it.value();
    bool ok = false;
    const qint64 seconds = text.trimmed().toLongLong(&ok);
    // A missing header leaves the text empty, which fails to parse and ends here too. The range
    // check precedes the multiplication by 1000, so that cannot overflow.
    if (!ok || seconds <= 0 || !DateTime::isUnixSecondsInRange(seconds)) return std::nullopt;
    return DateTime::fromMillisecondsSinceEpoch(seconds * 1000, false);
}

std::optional<QList<HimawariFrame>> RadarOverlayModel::parseHimawariLoop(const std::optional<QByteArray>& body,
                                                                         const QMap<QString, QString>& headers,
                                                                         const DateTime& receivedAt) {
    QList<HimawariFrame> frames;
    // No body is an empty loop, not a failure; nullopt is kept for a frame time that is not a
    // date.
    if (!body || body->isEmpty()) return frames;
    const QByteArray& bytes = *body;
    // The container is big-endian: a four-byte tag, one count byte, then for each frame eight
    // bytes of seconds, four bytes of length and the image. Two images of 100 and 200 bytes make 5
    // + 112 + 212 = 329 bytes.
    if (bytes.size() >= 5 && bytes.startsWith("RVQP")) {
        ByteReader r(bytes, Endian::Big);
        r.bytes(4);
        const int count = r.u8();
        for (int i = 0; i < count; ++i) {
            // Twelve bytes are the time and length fields together. A body cut off here still
            // yields the frames read before the cut.
            if (r.remaining() < 12) break;
            const qint64 seconds = r.i64();
            const quint32 length = r.u32();
            // The minimum of 8 also guarantees that image[0] exists below. A length running past
            // the end stops the reading, and earlier frames are kept.
            if (length < 8 || qint64(length) > r.remaining()) break;
            const QByteArrayView image = r.bytes(length);
            // 0x89 is the first byte of a PNG. The image's bytes are already consumed, so skipping
            // it leaves the reader at the next frame. The cast is needed because char may be
            // signed.
            if (quint8(image[0]) != 0x89) continue;
            // The seconds are bounded before they are multiplied by 1000, since an arbitrary
            // 64-bit value could overflow.
            const std::optional<DateTime> time =
                seconds <= DateTime::kMaxSecondsSinceEpoch && seconds >= -DateTime::kMaxSecondsSinceEpoch
                    ? localFromUnixMs(seconds * 1000)
                    : std::nullopt;
            if (!time) {
                addDebugMessage(QStringLiteral("Cloud loop: frame time %1 refused (not a date)").arg(seconds));
                return std::nullopt;
            }
            frames << HimawariFrame{image.toByteArray(), *time};
        }
        return frames;
    }
    // A body may also be one bare PNG. It becomes a loop of one frame, dated by its header or,
    // failing that, by the time it was received.
    if (bytes.size() >= 8 && quint8(bytes[0]) == 0x89 && bytes[1] == 'P') {
        const std::optional<DateTime> stamped = headerTime(headers, QStringLiteral("x-cloud-time"));
        frames << HimawariFrame{bytes, stamped.value_or(receivedAt.toLocal())};
    }
    return frames;
}

QList<HimawariFrame> RadarOverlayModel::mergeHimawariFrames(const QList<HimawariFrame>& older,
                                                            const QList<HimawariFrame>& newer) {
    // The map sorts by millisecond and holds one frame for each. The newer list goes in second, so
    // its frame replaces an older one of the same time: 10:00 and 10:10 merged with 10:10 and
    // 10:20 give three frames, the middle one from the newer list.
    std::map<qint64, HimawariFrame> byTime;
    for (const QList<HimawariFrame>* list : {&older, &newer})
        for (const HimawariFrame& frame : *list)
            byTime[floorDiv(frame.time.microsecondsSinceEpoch(), 1000)] = frame;
    QList<HimawariFrame> merged;
    for (auto& [ms, frame] : byTime)
        merged << frame;
    return merged;
}

// Compares times and PNG byte counts, not the image bytes, which is cheap; two images of equal
// time and length count as the same.
bool RadarOverlayModel::sameHimawariFrames(const QList<HimawariFrame>& a, const QList<HimawariFrame>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].time.microsecondsSinceEpoch() != b[i].time.microsecondsSinceEpoch() ||
            a[i].png.size() != b[i].png.size())
            return false;
    return true;
}

// ---- requests -----------------------------------------------------------------------------

QCoro::Task<RadarOverlayModel::Answer> RadarOverlayModel::signedPng(QString kind, QMap<QString, QString> query) {
    // This copy keeps the sources alive while the coroutine is suspended, even if the model is
    // destroyed meanwhile. After the first co_await only locals are used.
    std::shared_ptr<RadarOverlaySources> sources = _sources;
    const std::optional<QString> setup = setupId();
    auto toAnswer = [](const AccountRawReply& reply) { return Answer{reply.body, reply.headers, reply.status}; };
    if (setup) {
        const QString setupPath = KorvoRelay::setupPath(*setup, QStringLiteral("/") + kind);
        const AccountRawReply own = co_await sources->signedGetBytes(setupPath, query);
        // Status 204 or an empty body means the setup has no picture of its own, and the site-wide
        // path is asked next. An exception is not caught here but reaches the co_await in the
        // caller.
        if (own.status != 204 && own.body && !own.body->isEmpty()) {
            Answer answer = toAnswer(own);
            co_return answer;
        }
    }
    const QString path = QStringLiteral("/v1/") + kind;
    const AccountRawReply shared = co_await sources->signedGetBytes(path, query);
    Answer answer = toAnswer(shared);
    co_return answer;
}

QCoro::Task<std::optional<QJsonObject>> RadarOverlayModel::signedWeather(QMap<QString, QString> query) {
    std::shared_ptr<RadarOverlaySources> sources = _sources;
    const std::optional<QString> setup = setupId();
    if (setup) {
        try {
            const QString setupPath = KorvoRelay::setupPath(*setup, QStringLiteral("/weather"));
            const QMap<QString, QString> none;
            const QJsonObject own = co_await sources->signedGet(setupPath, none);
            // An empty object counts as no forecast and falls through to the site-wide request,
            // just as an exception does.
            if (!own.isEmpty()) {
                std::optional<QJsonObject> result = own;
                co_return result;
            }
        } catch (const std::exception&) {
            // falls back to the site-wide forecast
        }
    }
    try {
        const QString path = QStringLiteral("/v1/weather");
        const QJsonObject shared = co_await sources->signedGet(path, query);
        std::optional<QJsonObject> result = shared;
        co_return result;
    } catch (const std::exception&) {
        // Failure becomes nullopt, so the caller keeps the forecast it already has.
        co_return std::nullopt;
    }
}

QCoro::Task<> RadarOverlayModel::load() {
    if (_ended) co_return;
    if (!_sources->isSignedIn()) {
        _loading = false;
        _message = QStringLiteral("Sign in to load radar");
        Q_EMIT changed();
        co_return;
    }
    // Exactly 0, 0 is taken as a position not yet known, so nothing is requested for it.
    if (_lat == 0 && _lon == 0) {
        _loading = false;
        _message = QStringLiteral("Waiting for the observer site");
        Q_EMIT changed();
        co_return;
    }
    // From here on, an older load or follow-up still waiting finds a different generation when it
    // resumes and stops without storing anything.
    const int generation = ++_loadGeneration;
    _followUp->stop();
    _badgeHide->stop();
    // The loading state is for an overlay with nothing to show. A reload keeps the old pictures
    // visible, and toggleBase() goes on working during it.
    const bool hasData = !_frames.isEmpty() || _mapImage || !_hours.isEmpty();
    _loading = !hasData;
    _message.reset();
    _loopBusy = true;
    _loopBadge = false;
    Q_EMIT changed();

    const AliveGuard alive(this);
    const QMap<QString, QString> query = siteQuery(_lat, _lon);
    try {
        QMap<QString, QString> loopQuery = query;
        loopQuery.insert(QStringLiteral("loop"), QStringLiteral("1"));
        QMap<QString, QString> pairQuery = query;
        pairQuery.insert(QStringLiteral("pair"), QStringLiteral("viirs"));
        const QString radarKind = QStringLiteral("radar"), cloudsKind = QStringLiteral("clouds"),
                      mapKind = QStringLiteral("map");
        // All five are on their way before the first answer is read.
        QCoro::Task<Answer> radarTask = signedPng(radarKind, query);
        QCoro::Task<Answer> cloudsTask = signedPng(cloudsKind, loopQuery);
        QCoro::Task<Answer> mapTask = signedPng(mapKind, query);
        QCoro::Task<Answer> dailyTask = signedPng(radarKind, pairQuery);
        QCoro::Task<std::optional<QJsonObject>> weatherTask = signedWeather(query);

        // The answers are collected in copies that start from the current values. A failed or
        // empty answer therefore keeps the earlier picture, and no half-updated state shows while
        // the coroutine is suspended.
        std::optional<QByteArray> mapImage = _mapImage, dailyRain = _dailyRain, hourlyRain = _hourlyRain;
        std::optional<DateTime> dailyRainTime = _dailyRainTime, radarTime = _radarTime, fetchedAt = _fetchedAt;
        QList<HimawariFrame> frames = _frames;
        QList<WxHour> hours = _hours;

        // Each answer has its own try block, so one failed request does not cost the other four.
        try {
            const Answer map = co_await std::move(mapTask);
            if (map.body && !map.body->isEmpty()) mapImage = map.body;
        } catch (const std::exception&) {
        }
        try {
            const Answer daily = co_await std::move(dailyTask);
            if (daily.status != 204 && daily.body && !daily.body->isEmpty()) {
                dailyRain = daily.body;
                dailyRainTime = headerTime(daily.headers, QStringLiteral("x-radar-time"));
            }
        } catch (const std::exception&) {
        }
        // himawariAt() reads members, and the object may have gone during the waits above, hence
        // the check on alive.
        std::optional<DateTime> lastFrameTime = alive ? himawariAt() : std::nullopt;
        try {
            const Answer clouds = co_await std::move(cloudsTask);
            const std::optional<QList<HimawariFrame>> parsed =
                parseHimawariLoop(clouds.body, clouds.headers, DateTime::now());
            if (parsed && !parsed->isEmpty()) {
                frames = *parsed;
                lastFrameTime = frames.last().time;
            }
        } catch (const std::exception&) {
        }
        try {
            const std::optional<QJsonObject> weather = co_await std::move(weatherTask);
            if (weather) {
                const std::optional<QList<WxHour>> parsed = parseHours(weather->value(QStringLiteral("hours")));
                if (parsed && !parsed->isEmpty()) {
                    hours = *parsed;
                    const QJsonValue at = weather->value(QStringLiteral("fetched_at"));
                    // The time is replaced only along with new hours, so it keeps describing the
                    // forecast held. The bounds are tested as doubles before the cast.
                    if (at.isDouble() && std::trunc(at.toDouble()) > 0 &&
                        std::trunc(at.toDouble()) <= double(DateTime::kMaxSecondsSinceEpoch))
                        fetchedAt =
                            DateTime::fromMillisecondsSinceEpoch(qint64(std::trunc(at.toDouble())) * 1000, false);
                }
            }
        } catch (const std::exception&) {
        }
        bool radarFresh = false;
        try {
            const Answer radar = co_await std::move(radarTask);
            if (radar.status != 204 && radar.body && !radar.body->isEmpty()) {
                hourlyRain = radar.body;
                radarTime = headerTime(radar.headers, QStringLiteral("x-radar-time"));
                radarFresh = true;
            }
        } catch (const std::exception&) {
        }
        // Without a fresh rain picture the radar time follows the clouds: the newest frame of a
        // new loop, or else the frame that was showing. With neither, the earlier time stays.
        if (!radarFresh && lastFrameTime) radarTime = lastFrameTime;

        // alive has to be tested first, because the other two conditions read members. There is no
        // co_await between here and the last store, so the new state goes in as a whole.
        if (!alive || _ended || _loadGeneration != generation) co_return;
        _mapImage = mapImage;
        _dailyRain = dailyRain;
        _dailyRainTime = dailyRainTime;
        _frames = frames;
        _hours = hours;
        _fetchedAt = fetchedAt;
        _hourlyRain = hourlyRain;
        _radarTime = radarTime;
        _loading = false;
        // Begins at the newest frame, the last in the list.
        _frameIndex = _frames.isEmpty() ? 0 : int(_frames.size()) - 1;
        const bool nothing = !_hourlyRain && !_mapImage && _frames.isEmpty() && !_dailyRain && _hours.isEmpty();
        if (nothing)
            _message = QStringLiteral("No radar for this site yet");
        else
            _message.reset();
        Q_EMIT changed();
        syncHimawariAnimation();
        // Six or more frames count as a full loop and finish at once. With three, for example, the
        // busy state stays on and the clouds are asked for again after two seconds.
        if (_frames.size() >= kFullLoop)
            finishHimawariLoopHud();
        else
            scheduleHimawariFollowUp(generation, query);
    } catch (const std::exception& error) {
        if (!alive || _ended || _loadGeneration != generation) co_return;
        _loading = false;
        _loopBusy = false;
        // An error is shown only when there is no cloud frame, map or forecast to show instead.
        if (_frames.isEmpty() && !_mapImage && _hours.isEmpty()) {
            const auto* account = dynamic_cast<const AccountException*>(&error);
            _message = account ? account->message : QStringLiteral("Radar is not available");
        }
        Q_EMIT changed();
    }
}

void RadarOverlayModel::scheduleHimawariFollowUp(int generation, QMap<QString, QString> query) {
    _followUp->stop();
    _loopBusy = true;
    _loopBadge = false;
    _followUpGeneration = generation;
    _followUpQuery = std::move(query);
    _followUp->start(kFollowUpMs);
    Q_EMIT changed();
}

// Takes the query by value, because a later load may overwrite _followUpQuery while this coroutine
// is suspended.
QCoro::Task<> RadarOverlayModel::followUpHimawari(int generation, QMap<QString, QString> query) {
    if (_ended || _loadGeneration != generation) co_return;
    const AliveGuard alive(this);
    QMap<QString, QString> loopQuery = query;
    loopQuery.insert(QStringLiteral("loop"), QStringLiteral("1"));
    try {
        const QString kind = QStringLiteral("clouds");
        const Answer clouds = co_await signedPng(kind, loopQuery);
        if (!alive || _ended || _loadGeneration != generation) co_return;
        const std::optional<QList<HimawariFrame>> parsed =
            parseHimawariLoop(clouds.body, clouds.headers, DateTime::now());
        if (parsed && !parsed->isEmpty()) {
            // Merges rather than replaces, so a frame missing from the second answer is not lost
            // from the loop.
            const QList<HimawariFrame> merged = mergeHimawariFrames(_frames, *parsed);
            // An unchanged loop is left alone, so the animation does not jump to the newest frame
            // for nothing.
            if (!sameHimawariFrames(merged, _frames)) {
                _frames = merged;
                _frameIndex = int(_frames.size()) - 1;
                Q_EMIT changed();
                syncHimawariAnimation();
            }
        }
    } catch (const std::exception&) {
        // the loop stays as the load left it
    }
    // Checked again because the catch above also leads here, after a wait during which the object
    // may have gone.
    if (!alive || _ended || _loadGeneration != generation) co_return;
    // Runs whether or not new frames came, which ends the busy state; no further follow-up is
    // scheduled.
    finishHimawariLoopHud();
}

void RadarOverlayModel::finishHimawariLoopHud() {
    _badgeHide->stop();
    if (_ended) return;
    _loopBusy = false;
    // The badge appears only if there are frames to count, and the timer started below takes it
    // away after 1.4 seconds.
    _loopBadge = !_frames.isEmpty();
    _badgeHide->start(kBadgeMs);
    Q_EMIT changed();
}

bool RadarOverlayModel::animationWanted() const {
    return _base == RadarBase::himawari && _detail == RadarWeatherDetail::none && _frames.size() >= 2 && !_ended;
}

void RadarOverlayModel::syncHimawariAnimation() {
    if (animationWanted()) {
        // A running timer is not restarted, so repeated calls do not delay the next frame step.
        if (!_animation->isActive()) _animation->startPeriodic(kAnimationMs);
    } else {
        _animation->stop();
    }
}

bool RadarOverlayModel::skyWanted() const {
    return _base == RadarBase::skyCam && _detail == RadarWeatherDetail::none && !_ended;
}

void RadarOverlayModel::syncSkyCamRefresh() {
    if (skyWanted()) {
        // Fetches at once, as the periodic timer would bring the first picture only after ten
        // seconds.
        fetchSkyCam();
        armSkyCamTimer();
    } else {
        _skyRefresh->stop();
        _sources->stopSkyCamSession();
    }
}

void RadarOverlayModel::armSkyCamTimer() {
    // Restarting moves the next tick a full period away. If the preview counter changes 7 seconds
    // into a period, that change fetches a frame and the next tick comes at 17 seconds, not 10.
    _skyRefresh->stop();
    _skyRefresh->startPeriodic(kSkyRefreshMs);
}

void RadarOverlayModel::onSkyCamPreviewEpoch() {
    if (!skyWanted()) return;
    armSkyCamTimer();
    fetchSkyCam();
}

QCoro::Task<> RadarOverlayModel::fetchSkyCam() {
    // One fetch runs at a time. Calls made meanwhile only set the flag, so however many arrive,
    // they lead to one more round of the loop.
    if (_skyRunning) {
        _skyPending = true;
        co_return;
    }
    _skyRunning = true;
    const AliveGuard alive(this);
    std::shared_ptr<RadarOverlaySources> sources = _sources;
    try {
        while (true) {
            // Cleared before the wait, so that a call arriving during it is still seen at the end
            // of the round.
            _skyPending = false;
            const int generation = ++_skyGeneration;
            if (!sources->deviceConnected()) {
                if (!_ended) {
                    _skyLoading = false;
                    _skyMessage = QStringLiteral("Connect to telescope");
                    Q_EMIT changed();
                }
                break;
            }
            if (!_ended) {
                _skyLoading = true;
                _skyMessage.reset();
                Q_EMIT changed();
            }
            const std::optional<QByteArray> frame = co_await sources->fetchSkyCamFrame();
            // The object is gone, so this returns without touching a member; even the running flag
            // is out of reach.
            if (!alive) co_return;
            if (_ended || generation != _skyGeneration) break;
            _skyLoading = false;
            if (frame && !frame->isEmpty()) {
                _skyImage = frame;
                _skyTime = DateTime::now();
                _skyMessage.reset();
            } else if (!_skyImage) {
                _skyMessage = QStringLiteral("No sky cam");
            }
            Q_EMIT changed();
            // A repeat needs both a waiting call and a sky camera still on show, so changing the
            // base or opening a detail ends the loop.
            if (!(_skyPending && skyWanted())) break;
        }
    } catch (const std::exception& error) {
        // Releases the flag on failure too; otherwise every later call would only mark itself as
        // pending and no frame would be fetched again.
        if (alive) _skyRunning = false;
        addDebugMessage(QStringLiteral("Radar overlay: sky cam frame: ") + exceptionText(error));
        co_return;
    }
    if (alive) _skyRunning = false;
}
