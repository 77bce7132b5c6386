#pragma once

#include "astronomy/polar_align_math.h"
#include "device/vantrel_commands.h"
#include "platform/clock.h"
#include "support/fake_vantrel_access_server.h"
#include "support/fake_vantrel_device_replies.h"
#include "support/payload_bytes.h"

#include <cmath>
#include <memory>

// A tracking mount whose RA axis stands off the pole by a known altitude and azimuth error, behind
// the fake telescope's PLATE_SOLVE and POLAR_ALIGN_ROTATE replies. The guider sees the sky along
// the mount's pointing, which turns about the mount's own axis at the sidereal rate and by every
// rotation asked; a solve answers the J2000 position there at the clock's time. The knobs turn
// axis and pointing together. Horizon frame and units as the polar-alignment geometry's.
class SimulatedPolarMount {
public:
    static constexpr double kSiderealRadPerSec = 7.292115857915991e-5;
    static constexpr double kSlewSeconds = 20.0;

    // The axis is built so that asin of its east and up components are exactly the azimuth error
    // and latitude plus the altitude error.
    SimulatedPolarMount(double latitude, double longitude, double altitudeErrorDeg, double azimuthErrorDeg,
                        double startHourAngleDeg, double startDecDeg)
        : _latitude(latitude), _longitude(longitude) {
        const double y = std::sin(azimuthErrorDeg * kDegreesToRadians);
        const double z = std::sin((latitude + altitudeErrorDeg) * kDegreesToRadians);
        _axis = {std::sqrt(1.0 - y * y - z * z), y, z};
        _pointing = horizonVector(-startHourAngleDeg / 15.0, startDecDeg, 0.0, latitude, false);
        _since = nowUnix();
    }

    // Answers the telescope's solves and rotations from this mount.
    void attach(FakeVantrelAccessServer& server) {
        server.setReply(vantrelCode(VantrelCommands::PLATE_SOLVE), [this](const QByteArray&) {
            const double t = nowUnix();
            const RaDec sky = horizonToJ2000(_latitude, _longitude, pointingAt(t), t);
            ++solves;
            return DeviceReplies::plateSolve(0, false, sky.raHours, sky.decDeg, "solved", t);
        });
        server.setReply(vantrelCode(VantrelCommands::POLAR_ALIGN_ROTATE), [this](const QByteArray& payload) {
            const double dHA = littleDouble(payload, 0);
            _pointing = rotateAbout(pointingAt(nowUnix()), _axis, dHA * kDegreesToRadians);
            _since = nowUnix();
            rotations << dHA;
            return DeviceReplies::polarAlignRotate(0, kSlewSeconds, "rotating");
        });
    }

    // A turn of the azimuth knob (about the vertical) or the altitude knob (about the east point).
    void turnKnobs(double azimuthDeg, double altitudeDeg) {
        Vec3 p = pointingAt(nowUnix());
        _axis = rotateAbout(rotateAbout(_axis, Vec3::up(), azimuthDeg * kDegreesToRadians), Vec3::east(),
                            altitudeDeg * kDegreesToRadians);
        p = rotateAbout(rotateAbout(p, Vec3::up(), azimuthDeg * kDegreesToRadians), Vec3::east(),
                        altitudeDeg * kDegreesToRadians);
        _pointing = p;
        _since = nowUnix();
    }

    const Vec3& axis() const { return _axis; }
    // The azimuth turn that brings the axis onto the meridian.
    double azimuthTurnToMeridianDeg() const { return -std::atan2(_axis.y, _axis.x) / kDegreesToRadians; }

    int solves = 0;
    QList<double> rotations;

private:
    static double nowUnix() { return double(Clock::instance().nowUtcMicros()) / 1e6; }
    Vec3 pointingAt(double t) const { return rotateAbout(_pointing, _axis, (t - _since) * kSiderealRadPerSec); }

    double _latitude;
    double _longitude;
    Vec3 _axis;
    Vec3 _pointing;
    double _since = 0.0;
};
