#pragma once

#include "device/vantrel_commands.h"
#include "support/fake_vantrel_access_server.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>

#include <optional>

// The DSLR pictures and the capture runs of the fake telescope: answers live-view starts and
// stops, live-view frames (a JPEG, an empty frame, or silence), previews (a JPEG or "not ready"),
// every run command, and the capture status from a script, one status per request.
class FakeCaptureDevice {
public:
    using C = VantrelCommands;

    explicit FakeCaptureDevice(FakeVantrelAccessServer& server, quint16 port = FakeVantrelAccessServer::kMain)
        : _server(server), _port(port) {
        answer(C::START_DSLR_LIVE_VIEW, &FakeCaptureDevice::startLiveViewReply);
        answer(C::STOP_DSLR_LIVE_VIEW, &FakeCaptureDevice::stopLiveViewReply);
        answer(C::GET_DSLR_LIVE_VIEW_FRAME, &FakeCaptureDevice::liveViewFrame);
        _server.setReply(code(C::PREVIEW_DSLR), [this](const QByteArray&) -> std::optional<QByteArray> {
            if (previewNotReady) {
                _server.send(_port, code(C::PREVIEW_DSLR_ERROR), {});
                return std::nullopt;
            }
            return preview;
        });
        for (C command : {C::CAPTURE_DSLR, C::STOP_CAPTURE_DSLR, C::START_SEQUENCE_DSLR, C::PAUSE_SEQUENCE_DSLR,
                          C::RESUME_SEQUENCE_DSLR, C::START_TIMELAPSE_DSLR, C::QUICK_CAPTURE_DSLR,
                          C::MOUNT_START_CAPTURE, C::MOUNT_STOP_CAPTURE, C::MOUNT_PAUSE_CAPTURE,
                          C::MOUNT_RESUME_CAPTURE}) {
            const int runCode = code(command);
            _server.setReply(runCode, [this, runCode](const QByteArray&) -> std::optional<QByteArray> {
                if (silentRuns.contains(runCode)) return std::nullopt;
                return runReplies.value(runCode, QByteArray(1, '\x01'));
            });
        }
        _server.setReply(code(C::GET_CAPTURE_STATUS), [this](const QByteArray&) -> std::optional<QByteArray> {
            ++statusRequests;
            if (statuses.isEmpty()) return idleStatus;
            return statuses.size() > 1 ? statuses.takeFirst() : statuses.first();
        });
    }

    // Live view.
    std::optional<QByteArray> startLiveViewReply = QByteArray(1, '\x01');
    std::optional<QByteArray> stopLiveViewReply = QByteArray(1, '\x01');
    // The answer to every frame request: a JPEG, an empty frame ({}), or none for silence.
    std::optional<QByteArray> liveViewFrame = jpeg(1, 'f');

    // Previews: the picture, or "not ready" (PREVIEW_DSLR_ERROR).
    std::optional<QByteArray> preview = jpeg(2, 'p');
    bool previewNotReady = false;

    // Run commands accept unless given another reply or kept silent, by code.
    QMap<int, QByteArray> runReplies;
    QList<int> silentRuns;

    // Capture status: one per request; the last one repeats. Without a script, idleStatus.
    QList<QByteArray> statuses;
    std::optional<QByteArray> idleStatus = QByteArray("Idle");
    int statusRequests = 0;

    // An unasked frame to the client, as the device writes it.
    void send(C command, const QByteArray& payload = {}) { _server.send(_port, code(command), payload); }

    // A complete JPEG file of n filler bytes between its markers.
    static QByteArray jpeg(int n, char fill) {
        return QByteArray::fromHex("FFD8") + QByteArray(n, fill) + QByteArray::fromHex("FFD9");
    }
    static int code(C command) { return vantrelCode(command); }

private:
    void answer(C command, std::optional<QByteArray> FakeCaptureDevice::* field) {
        _server.setReply(code(command), [this, field](const QByteArray&) { return this->*field; });
    }

    FakeVantrelAccessServer& _server;
    quint16 _port;
};

#include "device/vantrel_client.h"
#include "platform/file_utils.h"
#include "platform/io_byte_channel.h"
#include "support/forwarding_channel.h"
#include "support/role_link_fixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <variant>

// A real socket whose writes of one command can be held back: the write waits until released,
// as a stalled link would.
class StallingChannel : public ForwardingChannel {
public:
    struct Stall {
        std::optional<int> code; // the command whose writes wait
        QList<Completion<std::monostate>> waiting;
        void release() {
            code.reset();
            for (Completion<std::monostate> gate : std::exchange(waiting, {})) gate.complete(std::monostate{});
        }
    };

    StallingChannel(ByteChannelPtr inner, std::shared_ptr<Stall> stall)
        : ForwardingChannel(std::move(inner)), _stall(std::move(stall)) {}
    void add(const QByteArray& bytes) override {
        if (bytes.size() >= 8 && _stall->code == quint8(bytes[3])) _holdNext = true;
        _inner->add(bytes);
    }
    QCoro::Task<void> flush() override {
        if (std::exchange(_holdNext, false)) {
            const Completion<std::monostate> gate;
            _stall->waiting.append(gate);
            co_await gate.wait(-1);
        }
        co_await _inner->flush();
    }

private:
    std::shared_ptr<Stall> _stall;
    bool _holdNext = false;
};

// The device client as controller (or viewer) against the fake telescope with its DSLR and
// capture replies, the picture folder in a temporary directory.
class CaptureLinkFixture : public RoleLinkFixture {
protected:
    using Server = FakeVantrelAccessServer;

    void SetUp() override {
        RoleLinkFixture::SetUp();
        device = std::make_unique<FakeCaptureDevice>(vantrel);
        FileUtils::setBaseDirectoryForTests(pictures.filePath("Pictures"));
        VantrelConnection::setChannelOpenerForTests(
            [stall = stall](QString host, quint16 port, int) -> QCoro::Task<ByteChannelPtr> {
                const std::chrono::seconds openTimeout(5);
                ByteChannelPtr channel = co_await IoByteChannel::connectTo(host, port, openTimeout);
                co_return std::make_shared<StallingChannel>(std::move(channel), stall);
            });
    }
    void TearDown() override {
        RoleLinkFixture::TearDown();
        FileUtils::setBaseDirectoryForTests({});
    }

    // Control held, the start-up requests over and the server's record emptied.
    void settleAsMaster() {
        connectAsMaster();
        ASSERT_TRUE(drive([&] { return vantrel.codes(Server::kMain).contains(code(C::GET_HW_STATUS)); }));
        runFor(1500);
        vantrel.clearRecords();
        device->statusRequests = 0;
    }
    void settleAsViewer() {
        connectAsViewer();
        runFor(1500);
        vantrel.clearRecords();
        device->statusRequests = 0;
    }

    int sent(C command) const { return int(payloadsOf(command).size()); }
    VantrelState& state() { return *client->state(); }
    const CaptureBookkeeping& capture() const { return client->captureBookkeeping(); }
    // The DSLR counts as initialised once it has a name.
    void attachDslr() { state().updateAvailableDSLRs({QStringLiteral("Canon EOS 600D")}); }

    // The files in the picture folder.
    QStringList savedPictures() const {
        return QDir(pictures.filePath("Pictures/Korvo")).entryList(QDir::Files, QDir::Name);
    }
    // What a file of the picture folder holds so far: a save on its worker creates the file before
    // it writes the bytes, so a test waits for the bytes, not for the name.
    QByteArray savedPicture(const QString& name) const {
        QFile file(QDir(pictures.filePath("Pictures/Korvo")).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir pictures;
    std::shared_ptr<StallingChannel::Stall> stall = std::make_shared<StallingChannel::Stall>();
    std::unique_ptr<FakeCaptureDevice> device;
};
