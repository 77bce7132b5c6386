/*
 * Ties the camera commands to the optional fields of the device object and encodes the payloads
 * that tests put into them. The constructor registers one handler per command on the server;
 * nothing is encoded there, so a handler hands out whatever bytes its field holds at that moment.
 * The static builders are independent of any device, and the camera list is made by joining single
 * camera records behind a count.
 */
#include "support/fake_camera_device.h"

#include "device/vantrel_commands.h"
#include "platform/byte_codec.h"

namespace {
using C = VantrelCommands;
} // namespace

FakeCameraDevice::FakeCameraDevice(FakeVantrelAccessServer& server) : _server(server) {
    auto answer = [this](C command, std::optional<QByteArray> FakeCameraDevice::* field) {
        // The handler keeps this and a pointer to the member, not the field's value, so a test may
        // change a field after construction. The device has to stay at its address for as long as
        // the server can call the handler.
        _server.setReply(vantrelCode(command), [this, field](const QByteArray&) { return this->*field; });
    };
    answer(C::GET_CCD_CAMERAS, &FakeCameraDevice::ccdCameras);
    answer(C::INIT_CCD_CAMERA, &FakeCameraDevice::initReply);
    answer(C::GET_ACTIVE_IMAGER_TYPE, &FakeCameraDevice::activeImager);
    answer(C::GET_CCD_ALL_SETTINGS, &FakeCameraDevice::ccdAllSettings);
    answer(C::SET_CCD_EXPOSURE, &FakeCameraDevice::ccdExposureReply);
    answer(C::SET_CCD_GAIN, &FakeCameraDevice::ccdGainReply);
    answer(C::GET_DSLR_NAMES, &FakeCameraDevice::dslrNames);
    answer(C::GET_DSLR_OPTIONS, &FakeCameraDevice::dslrOptions);
    answer(C::GET_DSLR_SETTINGS, &FakeCameraDevice::dslrSettings);
    answer(C::GET_DSLR_STORAGE, &FakeCameraDevice::dslrStorage);
    answer(C::FORMAT_DSLR_STORAGE, &FakeCameraDevice::dslrFormat);
    answer(C::FLUSH_DSLR_RAW, &FakeCameraDevice::dslrFlush);
    for (C command : {C::SET_DSLR_ISO, C::SET_DSLR_SHUTTER, C::SET_DSLR_APERTURE, C::SET_PICTURE_STYLE,
                      C::SET_DSLR_IMAGE_FORMAT, C::SET_DSLR_WHITE_BALANCE}) {
        const int code = vantrelCode(command);
        // Unlike the commands above, a setter always gets an answer: an empty byte array stored
        // for its code is sent as an empty reply, not as silence.
        _server.setReply(code, [this, code](const QByteArray&) -> std::optional<QByteArray> {
            return dslrSetReplies.value(code, QByteArray(1, '\x01'));
        });
    }
}

QByteArray FakeCameraDevice::cameraRecord(const AsiCamera& camera) {
    ByteWriter writer(Endian::Little);
    // Exactly 64 bytes come out: a 70-byte name loses its last 6, and a name of 64 bytes has no
    // zero byte after it.
    writer.bytes(camera.name.leftJustified(64, '\0', true));
    // Height goes before width, the reverse of the field order in AsiCamera, so the defaults are
    // written as 960, then 1280.
    writer.i32(camera.id).i32(camera.maxHeight).i32(camera.maxWidth).i32(camera.isColor ? 1 : 0);
    writer.bytes(QByteArray(116, '\x5a')); // the SDK fields the client does not read
    writer.i32(camera.hasST4Port ? 1 : 0).i32(camera.isCooled ? 1 : 0).i32(0).i32(camera.isUSB3 ? 1 : 0);
    writer.f32(camera.elecPerADU);
    // The filler keeps the record at its fixed size: 64 + 16 + 116 + 16 + 4 + 24 = 240 bytes.
    writer.bytes(QByteArray(24, '\x5a'));
    return writer.take();
}

QByteArray FakeCameraDevice::cameraList(const QList<AsiCamera>& cameras, std::optional<qint32> count) {
    ByteWriter writer;
    // A given count is written unchecked, so a list can announce 3 cameras and carry one record.
    // The count is big-endian, while the records behind it are little-endian.
    writer.i32(count.value_or(qint32(cameras.size())));
    for (const AsiCamera& camera : cameras) writer.bytes(cameraRecord(camera));
    return writer.take();
}

QByteArray FakeCameraDevice::dslrNameList(const QList<QByteArray>& names) {
    // One byte holds the count, so 255 names is the limit; 256 would be written as 0.
    QByteArray payload(1, char(names.size()));
    for (const QByteArray& name : names) payload += name + QByteArray(1, '\0');
    return payload;
}

QByteArray FakeCameraDevice::dslrSettingsReply(const QList<QByteArray>& texts) {
    QByteArray payload;
    for (const QByteArray& text : texts) payload += char(text.size()) + text;
    return payload;
}

QByteArray FakeCameraDevice::dslrOptionsReply(const QList<quint16>& isos, const QList<quint16>& shutterCodes,
                                               const QList<quint16>& apertureTenths, const QList<QByteArray>& formats,
                                               const QList<QByteArray>& whiteBalances) {
    ByteWriter writer;
    // All five counts come before the first value. Two ISOs and one shutter code with nothing else
    // give 2, 1, 0, 0, 0 and then three 16-bit values, 16 bytes in total.
    for (qsizetype count : {isos.size(), shutterCodes.size(), apertureTenths.size(), formats.size(), whiteBalances.size()})
        writer.u16(quint16(count));
    for (const QList<quint16>* list : {&isos, &shutterCodes, &apertureTenths})
        for (quint16 value : *list) writer.u16(value);
    for (const QList<QByteArray>* list : {&formats, &whiteBalances})
        for (const QByteArray& text : *list) writer.u8(quint8(text.size())).bytes(text);
    return writer.take();
}

QByteArray FakeCameraDevice::int32s(const QList<qint32>& values) {
    ByteWriter writer;
    for (qint32 value : values) writer.i32(value);
    return writer.take();
}
