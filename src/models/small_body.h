#pragma once

#include "platform/date_time.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// A reply whose small-body fields have the wrong JSON types; the whole read fails.
class SmallBodyFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One asteroid, comet or PGC galaxy, as the account server or the local catalogue gives it.
struct SmallBody {
    QString id;
    QString name;
    QString kind = QStringLiteral("asteroid");
    std::optional<QString> type;
    std::optional<QString> designation;
    std::optional<double> mag;
    double raHours = 0.0;
    double decDeg = 0.0;

    // Case matters here: only the server's own word "comet" marks a comet.
    bool isComet() const { return kind == QLatin1String("comet"); }
    bool isPgc() const { return kind.toLower() == QLatin1String("pgc"); }

    // Throws SmallBodyFormatError for a field of the wrong type.
    static SmallBody fromJson(const QJsonObject& json);
    // The body when its position is finite and within RA 0-24 h, Dec -90-90 deg; a magnitude out of
    // its range is dropped alone. Each refusal is logged.
    static std::optional<SmallBody> checked(SmallBody body);
    // The number of a "PGC 2557" / "leda-2557" query; nothing for other texts or for 0.
    static std::optional<qint64> parsePgcQuery(const QString& text);
    // True when the user has typed only the catalogue prefix.
    static bool isPgcPrefix(const QString& text);
};

struct SmallBodySample {
    qint64 t = 0; // whole Unix seconds
    double raHours = 0.0;
    double decDeg = 0.0;

    static SmallBodySample fromJson(const QJsonObject& json);
    // True when the position is finite and in range; logs otherwise.
    bool isSound() const;
};

// A server-computed track of one small body, samples in the order served (ascending t).
struct SmallBodyEphemeris {
    QString name;
    QString kind = QStringLiteral("asteroid");
    qint64 t0 = 0;
    qint64 stepSec = 360;
    QList<SmallBodySample> samples;

    // Samples whose position is not sound are dropped with a log line.
    static SmallBodyEphemeris fromJson(const QJsonObject& json);

    // The position at an instant, taken in whole Unix seconds (see atUnixSeconds).
    std::optional<SmallBodySample> at(const DateTime& instant) const {
        return atUnixSeconds(instant.millisecondsSinceEpoch() / 1000);
    }
    // Position at whole Unix seconds, interpolated between the neighbouring samples; clamped to the
    // first or last sample outside the track; nothing without samples.
    std::optional<SmallBodySample> atUnixSeconds(qint64 unixSeconds) const;
    // True when the instant lies within the track's samples, ends included.
    bool coversUnixSeconds(qint64 unixSeconds) const;
};
