#pragma once

// The simulated telescope's small wire helpers, shared by the files of its concerns.

#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>

namespace telescope_wire {


using C = VantrelCommands;
constexpr int telescopeCode(C command) {
    return vantrelCode(command);
}
constexpr double kTelescopeDegToRad = M_PI / 180.0;
// How long a finished capture run still reports itself.
constexpr double kTelescopeRunEndSeconds = 5;
// The telescope's own sshd port, which the application asks the relay for.
constexpr int kSshPortThroughRelay = 22;

inline QByteArray telescopeOk() {
    return QByteArray(1, '\x01');
}

inline double telescopeLittleDouble(const QByteArray& bytes, qsizetype at) {
    if (bytes.size() < at + 8) return std::nan("");
    ByteReader reader(QByteArrayView(bytes).sliced(at, 8), Endian::Little);
    return reader.f64();
}

inline QString telescopeName(const QByteArray& field) {
    const qsizetype end = field.indexOf('\0');
    return QString::fromUtf8(end < 0 ? field : field.left(end)).trimmed();
}

inline QString telescopeClock(double seconds) {
    const qint64 s = qint64(std::max(0.0, seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// An astro sequence: twelve frame counts over the exposure ladder, then the interval; none when a
// count or the interval is out of range or no frame is asked.
struct TelescopeLadderRun {
    QList<double> exposures;
    double interval = 0;
};
inline std::optional<TelescopeLadderRun> telescopeLadderRun(const QByteArray& payload) {
    static constexpr int ladder[12] = {2, 4, 8, 15, 30, 60, 120, 240, 480, 960, 1920, 3840};
    if (payload.size() < 52) return std::nullopt;
    ByteReader reader(payload, Endian::Big);
    TelescopeLadderRun run;
    for (int slot = 0; slot < 12; ++slot) {
        const quint32 count = reader.u32();
        if (count > 999) return std::nullopt;
        for (quint32 i = 0; i < count; ++i)
            run.exposures << double(ladder[slot]);
    }
    const quint32 interval = reader.u32();
    if (run.exposures.isEmpty() || interval > 3600) return std::nullopt;
    run.interval = interval;
    return run;
}


} // namespace telescope_wire
