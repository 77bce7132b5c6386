#pragma once

#include "device/vantrel_commands.h"
#include "support/fake_vantrel_access_server.h"
#include "support/fake_vantrel_device_replies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The telescope's script store and runner as the fake server plays them: SET_SCRIPT stores a job
// (one per id), LIST_SCRIPTS lists them, DELETE_SCRIPT removes one, GET_SCRIPT_STATE reports the
// run, and CANCEL_SCRIPT stops it for its author only, whatever the client decided.
class FakeVantrelScriptStore {
public:
    struct Run {
        bool running = false;
        quint8 step = 0;
        QByteArray reportedOwner; // what the state reply names as the author
        QByteArray target;
        qint32 waitSeconds = 0;
        qint32 counter = 0;
    };

    FakeVantrelScriptStore(FakeVantrelAccessServer& server, QByteArray requester) : _server(server), _requester(requester) {
        server.setReply(code(VantrelCommands::SET_SCRIPT), [this](const QByteArray& payload) -> std::optional<QByteArray> {
            const QJsonObject job = QJsonDocument::fromJson(payload).object();
            if (job.isEmpty()) return QByteArray("\x00" "Bad job", 8);
            remove(job.value("id").toString());
            jobs.append(job);
            return QByteArray(1, '\x01');
        });
        server.setReply(code(VantrelCommands::LIST_SCRIPTS), [this](const QByteArray&) -> std::optional<QByteArray> {
            return QJsonDocument(jobs).toJson(QJsonDocument::Compact);
        });
        server.setReply(code(VantrelCommands::DELETE_SCRIPT), [this](const QByteArray& payload) -> std::optional<QByteArray> {
            if (!remove(QString::fromUtf8(payload))) return QByteArray("\x00" "No such script", 15);
            return QByteArray(1, '\x01');
        });
        server.setReply(code(VantrelCommands::GET_SCRIPT_STATE),
                        [this](const QByteArray&) -> std::optional<QByteArray> { return state(); });
        server.setReply(code(VantrelCommands::CANCEL_SCRIPT), [this](const QByteArray&) -> std::optional<QByteArray> {
            if (!run.running) return QByteArray(1, '\x01');
            if (author != _requester) return QByteArray("\x00" "Only the author can stop this script", 37);
            run = Run{};
            run.step = 10;
            return QByteArray(1, '\x01');
        });
    }

    // The run state as the device writes it (74 bytes).
    QByteArray state() const {
        ByteWriter w(Endian::Little);
        w.u8(run.running ? 1 : 0).u8(run.step);
        w.bytes(DeviceReplies::textField(run.reportedOwner, 32)).bytes(DeviceReplies::textField(run.target, 32));
        w.i32(run.waitSeconds).i32(run.counter);
        return w.take();
    }
    // The runner reports its state unasked, as it does at every step.
    void pushState() { _server.send(FakeVantrelAccessServer::kMain, code(VantrelCommands::GET_SCRIPT_STATE), state()); }

    QJsonArray jobs;
    Run run;
    QByteArray author; // who the device knows as the running script's author

private:
    static int code(VantrelCommands command) { return vantrelCode(command); }
    bool remove(const QString& id) {
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (jobs[i].toObject().value("id").toString() != id) continue;
            jobs.removeAt(i);
            return true;
        }
        return false;
    }

    FakeVantrelAccessServer& _server;
    QByteArray _requester;
};
