#pragma once

#include "device/guide_star_state.h"
#include "support/fake_vantrel_access_server.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

// The guider side of the fake Vantrel server: answers guider-frame requests (whole 640 x 480 and
// 320 x 240 frames, pick boxes cut from the same picture), the guide status, drift data, status
// sequences of the calibrations and the firmware update, as each test scripts them. The payload
// builders speak the device's layouts.
class FakeGuider {
public:
    explicit FakeGuider(FakeVantrelAccessServer& server) : _server(server) {}

    // What GET_IMAGE is answered with: frames filled with `value` (a new value is a new picture);
    // pick-box requests only while answerPickBox is true. Shared with the server's script, which
    // may outlive this object.
    struct Frames {
        int value = 1;
        bool answerPickBox = true;
    };
    std::shared_ptr<Frames> serveFrames();

    // Each request of the command gets the next status of the list, the last one for ever after.
    void statusSequence(int code, QList<quint16> statuses, QByteArray suffix = {});
    // GET_GUIDE_STATUS: FF FF while guiding, 00 00 otherwise.
    void guideStatus(bool guiding);
    // MOUNT_OTA: answered with the code, or never.
    void otaReply(std::optional<quint8> code);

    static QByteArray fullFrame(char value) { return QByteArray(640 * 480, value); }
    static QByteArray quarterFrame(char value) { return QByteArray(320 * 240, value); }
    static QByteArray pickBox(int x, int y, int width, int height, char value);
    static QByteArray drift(quint16 ra, quint16 dec, quint16 raMs, quint16 decMs,
                            std::optional<GuideStarState> star = {}, quint16 secondsLeft = 0,
                            std::optional<quint16> ditherState = {});
    // A colour JPEG whose gray is the same everywhere.
    static QByteArray colourJpeg(int width, int height);

private:
    FakeVantrelAccessServer& _server;
};
