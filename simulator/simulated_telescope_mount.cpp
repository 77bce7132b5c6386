// The simulated telescope's mount: GoTos, tracking, its status, plate solving and polar alignment.
#include "simulated_telescope.h"

#include "telescope_wire.h"


#include "capture_files.h"
#include "simulator_accounts.h"
#include "telescope_chat.h"
#include "telescope_sharing.h"

#include "accounts/korvo_account.h"
#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/timer.h"
#include "ssh/ssh_manager.h"
#include "support/fake_camera_device.h"
#include "support/fake_guider.h"
#include "support/fake_vantrel_device_replies.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <algorithm>
#include <cmath>


using namespace telescope_wire;


// One request serves three purposes: a name starting with "sync:" realigns the mount, a forced
// request is a GoTo, and the rest are polls that only read the position. A request under 50 bytes
// gives an empty array, which installMount() turns into no reply value.
QByteArray SimulatedTelescope::trackedObjectReply(const QByteArray& request) {
    const double t = now();
    if (request.size() < 50) return {};
    const QString name = telescopeName(request.left(32));
    const RaDec target{telescopeLittleDouble(request, 32), telescopeLittleDouble(request, 40)};
    // A GoTo comes with the sidereal time of the request, or forced; the polls carry neither.
    const bool force = request[49] != 0 || request.size() >= 58;
    // Right ascension runs from 0 up to but not including 24 hours, declination from -90 to 90
    // degrees inclusive. Polls ignore this result, so they may carry any coordinates.
    const bool validTarget = std::isfinite(target.raHours) && std::isfinite(target.decDeg) && target.raHours >= 0 &&
                             target.raHours < 24 && std::abs(target.decDeg) <= 90;
    // Position, altitude and azimuth are read before any GoTo below starts, so the answer to a
    // GoTo gives the altitude and azimuth the mount had when asked.
    const RaDec reported = _mount->reportedPosition(t);
    const double alt = _mount->altitudeDeg(t);
    const double az = _mount->azimuthDeg(t);
    if (name.startsWith(QLatin1String("sync:"), Qt::CaseInsensitive)) {
        const QString what = name.mid(5).trimmed();
        // The check comes before the name is looked at, so "sync:home" needs valid coordinates
        // too. A refusal is a single zero byte.
        if (!validTarget) return QByteArray(1, '\0');
        if (what.compare(QLatin1String("home"), Qt::CaseInsensitive) == 0) {
            _mount->syncHome(t);
        } else {
            _mount->sync(target, t);
        }
        return telescopeOk();
    }
    if (!force) return DeviceReplies::trackedObject(reported.raHours, reported.decDeg, alt, az);
    SimulatedMount::GotoAnswer answer;
    // Home and park are tested before the coordinates, since they need no target and must work
    // when the request carries an unusable one.
    if (name.compare(QLatin1String("home"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("park"), Qt::CaseInsensitive) == 0) {
        answer = _mount->goHome(t);
    } else if (!validTarget) {
        answer = {false, -1, QStringLiteral("Invalid target coordinates")};
    } else {
        answer = _mount->goTo(name, target, t);
    }
    // An invalid target is never echoed back; the mount's own position takes its place.
    const RaDec shown = validTarget ? target : reported;
    // A GoTo onto where the mount already points needs no slew: it answers 0 s and says so.
    const bool already = answer.accepted && answer.seconds < 0.5;
    if (already) answer.message = QStringLiteral("Already at %1").arg(name);
    // Refused gives -1, under half a second gives 0, and the rest is rounded up: 0.7 s becomes 1
    // and 12.3 s becomes 13, so a real slew never reads as 0.
    const double slew = !answer.accepted ? -1.0 : already ? 0.0 : std::ceil(answer.seconds);
    return DeviceReplies::trackedObject(shown.raHours, shown.decDeg, alt, az, slew, answer.message.toUtf8());
}

QByteArray SimulatedTelescope::trackingState() const {
    const double t = now();
    DeviceReplies::TrackingState state;
    const SimulatedMount::Status status = _mount->status(t);
    // Bit 1 is set when synced, bit 2 in every reply, bit 4 while tracking. A synced, tracking
    // mount gives 7; an unsynced, slewing one gives 2.
    state.flags = quint8((_mount->isSynced() ? 1 : 0) | 2 | (status == SimulatedMount::Status::tracking ? 4 : 0));
    // Home is tested first and gives 0 whatever the direction; otherwise 1 is east and 2 is the
    // other side.
    state.side = _mount->atHome() ? 0 : (_mount->pointsEast(t) ? 1 : 2);
    state.name = (_mount->atHome() ? QStringLiteral("HOME") : _mount->targetName()).toUtf8();
    const RaDec reported = _mount->reportedPosition(t);
    state.pointingRa = reported.raHours;
    state.pointingDec = reported.decDeg;
    // Without a target the two fields keep the defaults of TrackingState.
    if (const std::optional<RaDec> target = _mount->target()) {
        state.targetRa = target->raHours;
        state.targetDec = target->decDeg;
    }
    // Rounding up keeps the slewing message until the end: with 0.2 s left the value is still 1.
    state.slew = std::ceil(_mount->slewSecondsLeft(t));
    if (*state.slew >= 1) state.message = QStringLiteral("Slewing to %1").arg(_mount->targetName()).toUtf8();
    return DeviceReplies::trackingState(state);
}

// Only the status and the position follow the mount. The battery and temperature are scaled so
// that 100 gives 4095: 87 % becomes 3562, and 14 °C, shifted by 50 to keep colder values positive,
// becomes 2620.
QByteArray SimulatedTelescope::mountStatus() const {
    const double t = now();
    const RaDec reported = _mount->reportedPosition(t);
    // Battery 87 %, mount 14 °C, as 12-bit fields.
    QByteArray out = DeviceReplies::mountStatus(quint8(_mount->status(t)), reported.raHours, reported.decDeg,
                                                quint16(87 * 40.95), quint16((14 + 50) * 40.95));
    // A fixed big-endian tail of 24 bytes follows the first part; its field order and widths are
    // part of the reply's layout.
    ByteWriter w(Endian::Big);
    w.u8(3).u8(23).i16(512).u16(1400).u16(3900).u16(5080).i32(0).u32(42000).u32(18000).u16(123);
    return out + w.take();
}

// The handlers hold this object's pointer and read mount, clock and options on each request, so
// they may run only while the object lives.
void SimulatedTelescope::installMount() {
    _vantrel.setReply(telescopeCode(C::TRACKED_OBJECT), [this](const QByteArray& request) -> std::optional<QByteArray> {
        const QByteArray reply = trackedObjectReply(request);
        if (reply.isEmpty()) return std::nullopt;
        return reply;
    });
    _vantrel.setReply(telescopeCode(C::GET_TRACKING_STATE),
                      [this](const QByteArray&) -> std::optional<QByteArray> { return trackingState(); });
    _vantrel.setReply(telescopeCode(C::MOUNT_GET_STATUS),
                      [this](const QByteArray&) -> std::optional<QByteArray> { return mountStatus(); });
    _vantrel.setReply(telescopeCode(C::LOCATION_AND_TIME),
                      [this](const QByteArray& request) -> std::optional<QByteArray> {
                          // A request with a payload sets the site: it is acknowledged but not
                          // stored, so a later read still gives the configured options.
                          if (!request.isEmpty()) return telescopeOk();
                          return DeviceReplies::site(1, _options.latitude, _options.longitude, _options.elevation,
                                                     _options.utcOffsetHours);
                      });
    for (C command : {C::MOUNT_JOYSTICK_CONTROL, C::MOUNT_SET_PARAMS})
        ack(command);
    _vantrel.setReply(telescopeCode(C::MOUNT_GET_PARAMS), [](const QByteArray&) -> std::optional<QByteArray> {
        QByteArray all(40, '\0');
        for (int i = 0; i < 40; ++i)
            all[i] = char(10 + i % 20);
        return all;
    });
}

// --- Solving and polar alignment -------------------------------------------------------------------

void SimulatedTelescope::installSolving() {
    _vantrel.setReply(telescopeCode(C::PLATE_SOLVE), [this](const QByteArray& payload) -> std::optional<QByteArray> {
        const double t = now();
        // The imaging camera's field along its long side, as solver and optics give it; the
        // simulated sky is not turned.
        const DeviceReplies::SolvedField field{0.0, imagerFieldDeg(), imagerFieldDeg()};
        // This comes before the sync, so a moving mount is never synced, even when the flag is
        // set.
        if (_mount->status(t) == SimulatedMount::Status::slewing)
            return DeviceReplies::plateSolve(2, false, 0, 0, "Mount is slewing", t, field);
        const RaDec sky = _mount->skyPosition(t);
        // With the sync flag the mount takes the solution as where it points.
        const bool sync = !payload.isEmpty() && payload[0] != 0;
        // The solution was taken before the sync, so the reply reports the place that was solved
        // and that the mount was synced to.
        if (sync) _mount->sync(sky, t);
        return DeviceReplies::plateSolve(0, sync, sky.raHours, sky.decDeg, sync ? "Solved and synced" : "Solved", t,
                                         field);
    });
    _vantrel.setReply(telescopeCode(C::POLAR_ALIGN_ROTATE),
                      [this](const QByteArray& payload) -> std::optional<QByteArray> {
                          const double degrees = telescopeLittleDouble(payload, 0);
                          // The finite test is needed because NaN compares false with 180 and
                          // would pass the range test. Exactly 180 degrees either way is accepted.
                          if (!std::isfinite(degrees) || std::abs(degrees) > 180)
                              return DeviceReplies::polarAlignRotate(1, 0, "Invalid rotation");
                          const SimulatedMount::GotoAnswer answer = _mount->rotateAxis(degrees, now());
                          return DeviceReplies::polarAlignRotate(0, answer.seconds, answer.message.toUtf8());
                      });
}

void SimulatedTelescope::adjustPolarAxis(double fraction) {
    const PolarAlignError error = _mount->polarError();
    // The azimuth error is an angle on the sky; the knob turns about the vertical, at the axis's altitude.
    const double axisAltitude = std::asin(std::clamp(_mount->axis().z, -1.0, 1.0));
    // The floor of 0.05 limits the enlargement to 20 times. Without it an axis near the zenith,
    // where the cosine nears zero, would ask for a huge turn.
    _mount->turnKnobs(-error.azimuthDeg * 60 * fraction / std::max(0.05, std::cos(axisAltitude)),
                      -error.altitudeDeg * 60 * fraction, now());
}
