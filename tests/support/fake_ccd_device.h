#pragma once

#include "device/vantrel_commands.h"
#include "support/fake_vantrel_access_server.h"

#include <QByteArray>

#include <optional>

// The fake telescope's ASI camera for pictures and captures: answers live-view frame requests,
// previews, the quick capture and video and every CCD run command with what its fields hold when
// the request arrives. An empty optional keeps the device silent.
class FakeCcdDevice {
public:
    explicit FakeCcdDevice(FakeVantrelAccessServer& server) : _server(server) {
        using C = VantrelCommands;
        answer(C::GET_CCD_IMAGE, &FakeCcdDevice::liveFrame);
        answer(C::GET_PREVIEW_CCD, &FakeCcdDevice::preview);
        answer(C::QUICK_CAPTURE_CCD, &FakeCcdDevice::quickCaptureReply);
        answer(C::CAPTURE_CCD, &FakeCcdDevice::captureReply);
        answer(C::SEQUENCE_CCD, &FakeCcdDevice::sequenceReply);
        answer(C::PAUSE_SEQUENCE_CCD, &FakeCcdDevice::pauseReply);
        answer(C::RESUME_SEQUENCE_CCD, &FakeCcdDevice::resumeReply);
        answer(C::TIMELAPSE_CCD, &FakeCcdDevice::timelapseReply);
        answer(C::RECORD_CCD, &FakeCcdDevice::recordReply);
        answer(C::STOP_CCD_CAPTURE, &FakeCcdDevice::stopReply);
    }

    // A whole JPEG file around body: start and end markers.
    static QByteArray jpeg(const QByteArray& body) {
        return QByteArray("\xFF\xD8", 2) + body + QByteArray("\xFF\xD9", 2);
    }
    static QByteArray yes() { return QByteArray(1, '\x01'); }
    static QByteArray no() { return QByteArray(1, '\x00'); }

    std::optional<QByteArray> liveFrame = jpeg("frame");
    std::optional<QByteArray> preview = jpeg("preview");
    std::optional<QByteArray> quickCaptureReply = yes();
    std::optional<QByteArray> captureReply = yes();
    std::optional<QByteArray> sequenceReply = yes();
    std::optional<QByteArray> pauseReply = yes();
    std::optional<QByteArray> resumeReply = yes();
    // The device's time-lapse answer carries nothing the client reads.
    std::optional<QByteArray> timelapseReply = QByteArray();
    std::optional<QByteArray> recordReply = yes();
    std::optional<QByteArray> stopReply = yes();

    // An unasked frame from the camera, on the controlling connection.
    void send(VantrelCommands command, const QByteArray& payload) {
        _server.send(FakeVantrelAccessServer::kMain, vantrelCode(command), payload);
    }

private:
    void answer(VantrelCommands command, std::optional<QByteArray> FakeCcdDevice::* field) {
        _server.setReply(vantrelCode(command), [this, field](const QByteArray&) { return this->*field; });
    }

    FakeVantrelAccessServer& _server;
};
