#pragma once

#include "platform/byte_codec.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The replies the telescope's server gives to the pointing, site, solving, script, sky-camera,
// weather and schedule commands, byte for byte as it writes them, for the fake servers to answer.
namespace DeviceReplies {

inline QByteArray textField(const QByteArray& text, int width) {
    return text.left(width) + QByteArray(std::max<qsizetype>(0, width - text.size()), '\0');
}

// TRACKED_OBJECT: the 32-byte position, with a slew time (40 bytes) and a message (more).
inline QByteArray trackedObject(double ra, double dec, double alt, double az, std::optional<double> slew = {},
                                const QByteArray& message = {}) {
    ByteWriter w(Endian::Little);
    w.f64(ra).f64(dec).f64(alt).f64(az);
    if (slew) w.f64(*slew).bytes(message);
    return w.take();
}

struct TrackingState {
    quint8 flags = 0;
    quint8 side = 0;
    QByteArray name;
    double pointingRa = 0, pointingDec = 0, targetRa = 0, targetDec = 0;
    std::optional<double> slew; // 74 bytes and more
    QByteArray message;         // 75 bytes and more
};

inline QByteArray trackingState(const TrackingState& s) {
    ByteWriter w(Endian::Little);
    w.u8(s.flags).u8(s.side).bytes(textField(s.name, 32));
    w.f64(s.pointingRa).f64(s.pointingDec).f64(s.targetRa).f64(s.targetDec);
    if (s.slew) w.f64(*s.slew).bytes(s.message);
    return w.take();
}

// MOUNT_GET_STATUS in its 12-byte form; longer forms append the device computer's block.
inline QByteArray mountStatus(quint8 status, double raHours, double decDegrees, quint16 battery12, quint16 temp12) {
    ByteWriter w(Endian::Big);
    w.u8(status).i32(qint32(raHours * 1e6)).i32(qint32(decDegrees * 1e6));
    w.u8(quint8(battery12 >> 4)).u8(quint8(((battery12 & 0x0F) << 4) | (temp12 >> 8))).u8(quint8(temp12 & 0xFF));
    return w.take();
}

// LOCATION_AND_TIME's site form (49 bytes).
inline QByteArray site(quint8 present, double latitude, double longitude, double elevation, double utcOffset) {
    ByteWriter w(Endian::Big);
    w.u8(present).f64(latitude).f64(longitude).f64(elevation).f64(0).f64(0).f64(utcOffset);
    return w.take();
}

// What a solve reports of its field: the picture's rotation, and the fields of view the mount's
// optics give and the solver found, in degrees.
struct SolvedField {
    double rotation = 12.5;
    double mountFov = 1.25;
    double solverFov = 1.2;
};

// PLATE_SOLVE: 108 bytes, 116 with the capture time.
inline QByteArray plateSolve(quint8 status, bool synced, double ra, double dec, const QByteArray& message,
                             std::optional<double> captureUnixSec = {}, SolvedField field = {}) {
    ByteWriter w(Endian::Little);
    w.u8(status).u8(synced ? 1 : 0).u16(0).f64(ra).f64(dec).f64(field.rotation).f64(field.mountFov);
    w.f64(field.solverFov).bytes(textField(message, 64));
    if (captureUnixSec) w.f64(*captureUnixSec);
    return w.take();
}

inline QByteArray polarAlignRotate(quint8 status, double seconds, const QByteArray& message) {
    ByteWriter w(Endian::Little);
    w.u8(status).u8(0).u16(0).f64(seconds).bytes(message);
    return w.take();
}

} // namespace DeviceReplies
