// The account server's replies that carry numbers, as JSON text with the numbers a hostile or
// broken server could write (±1e300, 1e400, −0, integers past 64 bits, just outside the ranges):
// the small-body lists and search answer, a small body's track, the online setups with their
// sites, and the weather reading the device is filled in with, each read as the client reads it.
// A value kept is a place on the sky or on the Earth, or weather there can be; the rest is refused.
//
// Input: a selector byte, then the number texts the chosen reply takes, in order.

#include "fuzz_support.h"

#include "accounts/online_setup.h"
#include "device/vantrel_weather_power.h"
#include "models/small_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <exception>

namespace {

bool isRaHours(double value) { return std::isfinite(value) && value >= 0 && value <= 24; }
bool isDecDegrees(double value) { return std::isfinite(value) && value >= -90 && value <= 90; }

QJsonObject accountReplyOf(const QByteArray& text) { return QJsonDocument::fromJson(text).object(); }

void checkSmallBody(const SmallBody& body) {
    fuzz::check(isRaHours(body.raHours) && isDecDegrees(body.decDeg));
    if (body.mag) fuzz::check(std::isfinite(*body.mag));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const auto n = [&input] { return input.extremeNumberText(); };
    try {
        switch (which % 4) {
        case 0: {
            QByteArray objects;
            for (int i = 0; i < 3 && !input.atEnd(); ++i) {
                if (i) objects += ',';
                objects += "{\"id\":\"433\",\"name\":\"Eros\",\"kind\":\"asteroid\",\"mag\":" + n() + ",\"ra_hours\":" + n() +
                           ",\"dec_deg\":" + n() + "}";
            }
            const QJsonObject reply = accountReplyOf("{\"objects\":[" + objects + "]}");
            for (const QJsonValue& element : reply.value(QLatin1String("objects")).toArray())
                if (element.isObject())
                    if (const std::optional<SmallBody> body = SmallBody::checked(SmallBody::fromJson(element.toObject())))
                        checkSmallBody(*body);
            break;
        }
        case 1: {
            QByteArray samples;
            for (int i = 0; i < 4 && !input.atEnd(); ++i) {
                if (i) samples += ',';
                samples += "{\"t\":" + n() + ",\"ra\":" + n() + ",\"dec\":" + n() + "}";
            }
            const SmallBodyEphemeris track = SmallBodyEphemeris::fromJson(
                accountReplyOf("{\"name\":\"12P\",\"kind\":\"comet\",\"t0\":" + n() + ",\"step_sec\":" + n() +
                               ",\"samples\":[" + samples + "]}"));
            for (const SmallBodySample& sample : track.samples) {
                fuzz::check(isRaHours(sample.raHours) && isDecDegrees(sample.decDeg));
                for (const qint64 offset : {qint64(-1), qint64(0), qint64(1)})
                    if (const auto at = track.atUnixSeconds(sample.t + offset))
                        fuzz::check(isRaHours(at->raHours) && isDecDegrees(at->decDeg));
            }
            break;
        }
        case 3: {
            const WeatherRecord record = WeatherRecord::fromJson(accountReplyOf(
                "{\"temperature\":" + n() + ",\"humidity\":" + n() + ",\"wind\":" + n() + ",\"gust\":" + n() +
                ",\"cloud_low\":" + n() + ",\"cloud_mid\":" + n() + ",\"cloud_high\":" + n() +
                ",\"precipitation\":" + n() + ",\"fetched_at\":" + n() + "}"));
            if (record.isSound(u"Weather fill-in")) {
                for (const std::optional<double>& figure :
                     {record.temperature, record.humidity, record.wind, record.gust, record.cloudLow, record.cloudMid,
                      record.cloudHigh, record.precipitation})
                    if (figure) fuzz::check(std::isfinite(*figure) && std::abs(*figure) <= 1000);
                // The time it was taken becomes a date: within the years a date holds.
                if (record.fetchedAt) fuzz::check(std::abs(*record.fetchedAt) <= 16725225600.0);
            }
            break;
        }
        default: {
            const QByteArray setups = "{\"setups\":[{\"id\":\"scope-7\",\"name\":\"Backyard\",\"online\":true,"
                                      "\"access_mode\":\"public\",\"master\":\"ann\",\"max_viewers\":" +
                                      n() + ",\"lat\":" + n() + ",\"lon\":" + n() + "}]}";
            for (const OnlineSetup& setup : OnlineSetup::parseList(accountReplyOf(setups))) {
                if (setup.latitude) fuzz::check(std::isfinite(*setup.latitude) && std::abs(*setup.latitude) <= 90);
                // Longitudes east come signed or counted round from 0, as the planner's site takes them.
                if (setup.longitude)
                    fuzz::check(std::isfinite(*setup.longitude) && *setup.longitude >= -180 && *setup.longitude <= 360);
            }
            break;
        }
        }
    } catch (const std::exception&) {
        // A refused reply is the readers' way of saying no.
    }
    return 0;
}
