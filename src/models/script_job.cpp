#include "models/script_job.h"

#include "platform/date_time.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace {

// The device's numbers become integers only where they fit: a value of 1e19 or a NaN is no count,
// id or time, and converting it would be undefined.
constexpr double kScriptJobIntegerLimit = 9007199254740992.0; // 2^53: every integer below is exact
// Unix seconds of 0001-01-01 and of 9999-12-31 23:59:59, the dates a time can name.
constexpr qint64 kScriptJobEarliestSeconds = -62135596800;
constexpr qint64 kScriptJobLatestSeconds = 253402300799;

std::optional<qint64> integerOf(double value) {
    if (!std::isfinite(value) || std::abs(value) > kScriptJobIntegerLimit) return std::nullopt;
    return qint64(value);
}

// Absent or not a number reads as 0, as the device's own defaults do; a number out of range is none.
std::optional<qint64> integerField(const QJsonValue& value) {
    if (!value.isDouble()) return qint64(0);
    return integerOf(value.toDouble());
}

bool isScriptTime(qint64 seconds) { return seconds >= kScriptJobEarliestSeconds && seconds <= kScriptJobLatestSeconds; }

std::optional<qint64> unixSecondsOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const std::optional<qint64> seconds = integerOf(value.toDouble());
        if (seconds && isScriptTime(*seconds)) return seconds;
        return std::nullopt;
    }
    if (value.isString()) {
        if (const std::optional<DateTime> parsed = DateTime::tryParse(value.toString()))
            return parsed->millisecondsSinceEpoch() / 1000;
    }
    return std::nullopt;
}

} // namespace

QJsonObject ScriptJob::toJson() const {
    QJsonArray astroSlots;
    for (qint64 value : astro) astroSlots.append(value);
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("scheduled"), scheduled},
        {QStringLiteral("scheduledIso"),
         isScriptTime(scheduled) ? DateTime::fromMillisecondsSinceEpoch(scheduled * 1000, true).toIso8601String()
                                 : QString()},
        {QStringLiteral("targetName"), targetName},
        {QStringLiteral("targetRa"), targetRa},
        {QStringLiteral("targetDec"), targetDec},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("exposureKey"), exposureKey},
        {QStringLiteral("filters"), QJsonArray::fromStringList(filters)},
        {QStringLiteral("exposeSeconds"), exposeSeconds},
        {QStringLiteral("shutterSeconds"), shutterSeconds},
        {QStringLiteral("frameCount"), frameCount},
        {QStringLiteral("intervalSeconds"), intervalSeconds},
        {QStringLiteral("astro"), astroSlots},
        {QStringLiteral("savedBy"), savedBy},
    };
}

std::optional<ScriptJob> ScriptJob::fromJson(const QJsonObject& json, QString* why) {
    const auto refuse = [why](const char* reason) -> std::optional<ScriptJob> {
        if (why) *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    const QJsonValue given = json.value(QLatin1String("scheduled"));
    std::optional<qint64> scheduled = unixSecondsOf(given);
    if (given.isDouble() && !scheduled) return refuse("a time out of range");
    if (!scheduled) scheduled = unixSecondsOf(json.value(QLatin1String("scheduledIso")));
    if (!scheduled) return refuse("no time of day it can be run at");
    ScriptJob job;
    job.targetName = json.value(QLatin1String("targetName")).toString().trimmed();
    if (job.targetName.isEmpty()) return refuse("no target name");
    const QJsonValue id = json.value(QLatin1String("id"));
    if (id.isDouble()) {
        const std::optional<qint64> number = integerOf(id.toDouble());
        if (!number) return refuse("an id out of range");
        job.id = QString::number(*number);
    } else {
        job.id = id.toString();
    }
    job.scheduled = *scheduled;
    job.targetRa = json.value(QLatin1String("targetRa")).toDouble();
    job.targetDec = json.value(QLatin1String("targetDec")).toDouble();
    job.kind = json.value(QLatin1String("kind")).toString(QStringLiteral("unknown"));
    job.exposureKey = json.value(QLatin1String("exposureKey")).toString(QStringLiteral("A"));
    for (const QJsonValue& filter : json.value(QLatin1String("filters")).toArray()) job.filters << filter.toString();
    job.exposeSeconds = json.value(QLatin1String("exposeSeconds")).toDouble();
    job.shutterSeconds = json.value(QLatin1String("shutterSeconds")).toDouble();
    const std::optional<qint64> frameCount = integerField(json.value(QLatin1String("frameCount")));
    if (!frameCount) return refuse("a frame count out of range");
    job.frameCount = *frameCount;
    job.intervalSeconds = json.value(QLatin1String("intervalSeconds")).toDouble();
    job.astro.clear();
    for (const QJsonValue& value : json.value(QLatin1String("astro")).toArray()) {
        if (job.astro.size() == kAstroSlots) break;
        const std::optional<qint64> slot = integerField(value);
        if (!slot) return refuse("an exposure step out of range");
        job.astro << *slot;
    }
    while (job.astro.size() < kAstroSlots) job.astro << 0;
    job.savedBy = json.value(QLatin1String("savedBy")).toString();
    return job;
}
