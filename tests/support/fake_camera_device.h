#pragma once

#include "support/fake_vantrel_access_server.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The imaging cameras of the fake telescope: answers the camera commands on a fake server with
// what its fields hold when the request arrives. An empty optional means the device stays silent.
// Payload builders give the device's own formats, so a test can also send them unasked.
class FakeCameraDevice {
public:
    // One ASI camera as the device describes it.
    struct AsiCamera {
        QByteArray name; // up to 64 bytes; zero-padded
        qint32 id = 0;
        qint32 maxWidth = 1280;
        qint32 maxHeight = 960;
        bool isColor = false;
        bool hasST4Port = false;
        bool isCooled = false;
        bool isUSB3 = false;
        float elecPerADU = 1.0f;
    };

    explicit FakeCameraDevice(FakeVantrelAccessServer& server);

    // Answers by command.
    std::optional<QByteArray> ccdCameras = cameraList({});
    std::optional<QByteArray> initReply = QByteArray(1, '\x01');
    std::optional<QByteArray> activeImager;
    std::optional<QByteArray> ccdAllSettings;
    std::optional<QByteArray> ccdExposureReply = QByteArray(1, '\x01');
    std::optional<QByteArray> ccdGainReply = QByteArray(1, '\x01');
    std::optional<QByteArray> dslrNames;
    std::optional<QByteArray> dslrOptions;
    std::optional<QByteArray> dslrSettings;
    // By setter code; codes not listed accept.
    QMap<int, QByteArray> dslrSetReplies;
    std::optional<QByteArray> dslrStorage;
    std::optional<QByteArray> dslrFormat;
    std::optional<QByteArray> dslrFlush;

    static QByteArray cameraRecord(const AsiCamera& camera);
    // The count (the records' number unless given) and the records, one after the other.
    static QByteArray cameraList(const QList<AsiCamera>& cameras, std::optional<qint32> count = {});
    // A count byte and each name ended by a zero byte.
    static QByteArray dslrNameList(const QList<QByteArray>& names);
    // Six length-prefixed texts: ISO, shutter, aperture, picture style, image format, white balance.
    static QByteArray dslrSettingsReply(const QList<QByteArray>& texts);
    static QByteArray dslrOptionsReply(const QList<quint16>& isos, const QList<quint16>& shutterCodes,
                                       const QList<quint16>& apertureTenths, const QList<QByteArray>& formats,
                                       const QList<QByteArray>& whiteBalances);
    // Big-endian 32-bit integers.
    static QByteArray int32s(const QList<qint32>& values);

private:
    FakeVantrelAccessServer& _server;
};
