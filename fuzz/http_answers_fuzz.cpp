// What is read straight from HTTP answers: the forecast service's current weather for the device's
// fill-in, the IP location service's place, and the small-body service's answers to its search,
// lists and tracks, its refusals (any status with any error body) and the query of its requests
// (a typed name must stay one parameter). The first byte picks the reader, the second what it
// reads for; the rest is the answer's body, or the name typed.

#include "fuzz_support.h"

#include "accounts/account_http.h"
#include "catalogues/small_body_service.h"
#include "device/vantrel_weather_power.h"
#include "shell/observer_location.h"

#include <QUrlQuery>

#include <cmath>

namespace {

bool finiteOrMissing(const std::optional<double>& value) {
    return !value || std::isfinite(*value);
}

SmallBodyService::Ask askOf(quint8 byte) {
    return SmallBodyService::Ask(byte % 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 which = input.u8();
    const quint8 detail = input.u8();
    const QByteArray body = input.rest();
    switch (which % 4) {
    case 0: {
        if (const std::optional<WeatherRecord> record = WeatherRecord::fromForecast(jsonObjectOf(body))) {
            for (const std::optional<double>& figure :
                 {record->temperature, record->humidity, record->wind, record->gust, record->cloudLow, record->cloudMid,
                  record->cloudHigh, record->precipitation})
                fuzz::check(finiteOrMissing(figure));
            fuzz::check(record->fetchedAt.has_value());
        }
        break;
    }
    case 1: {
        if (const std::optional<ObserverLocation> place = ObserverLocation::fromIpAnswer(jsonObjectOf(body))) {
            fuzz::check(place->isUsable());
            fuzz::check(std::abs(place->latitude()) <= 90 && std::abs(place->longitude()) <= 180);
        }
        break;
    }
    case 2: {
        const QJsonObject reply = jsonObjectOf(body);
        try {
            switch (askOf(detail)) {
            case SmallBodyService::Ask::search:
                (void)SmallBodyService::readSearchAnswer(reply);
                break;
            case SmallBodyService::Ask::asteroids:
            case SmallBodyService::Ask::comets:
                (void)SmallBodyService::readListAnswer(reply);
                break;
            case SmallBodyService::Ask::ephemeris:
                (void)SmallBodyService::readEphemerisAnswer(reply);
                break;
            }
        } catch (const AccountException& error) {
            fuzz::check(!error.message.isEmpty());
        }
        break;
    }
    default: {
        // A refusal: the status from the detail and two more bytes of the body's front.
        const int status = 400 + (detail * 7 + (body.isEmpty() ? 0 : quint8(body[0]))) % 200;
        const AccountException error = accountErrorFrom(status, jsonObjectOf(body));
        const AccountException said = SmallBodyService::refusal(error, askOf(detail));
        fuzz::check(said.httpStatus == status);
        // A request the server lacks or failed is said in the user's words.
        if (status == 404 || status == 405 || status == 410 || status >= 500) fuzz::check(!said.message.isEmpty());
        // The body as a typed name: one parameter of the request, whatever it holds.
        const QString name = QString::fromUtf8(body);
        const QUrl url =
            accountUrl(QStringLiteral("https://accounts.example"), QStringLiteral("/v1/smallbodies/search"),
                       SmallBodyService::requestQuery(48.1, 11.5, QStringLiteral("q"), name));
        fuzz::check(url.host() == QLatin1String("accounts.example"));
        fuzz::check(url.path() == QLatin1String("/v1/smallbodies/search"));
        fuzz::check(QUrlQuery(url).queryItems().size() == 3);
        break;
    }
    }
    fuzz::settle();
    return 0;
}
