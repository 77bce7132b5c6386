#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

class QSocketNotifier;
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_channel_callbacks_struct;

// The libssh side of one SSH connection. It lives on a thread of its own because libssh blocks;
// the event loop reaches it only through queued calls and hears from it only through its queued
// signals, so nothing here is touched from two threads. While channels are open, a socket
// notifier on the session's descriptor drains what the server sends.
class SshSessionWorker : public QObject {
    Q_OBJECT
public:
    SshSessionWorker();
    ~SshSessionWorker() override;

    // Run on the worker thread.
    void start(QString host, int port, QString username, int fd, int timeoutSeconds);
    void authenticate(std::optional<QString> password, std::optional<QString> privateKey);
    void openShell();
    void writeShell(QByteArray bytes);
    void exec(int id, QString command);
    void writeFile(int id, QString localPath, QString remotePath);
    // Copies remotePath to localPath; the local file appears only once the copy is whole.
    void readFile(int id, QString remotePath, QString localPath);
    // Frees the connection and ends the thread.
    void close();

Q_SIGNALS:
    void started(bool ok, const QString& error, const QString& keyType, const QString& keyBase64);
    void authenticated(bool ok, const QString& error);
    void shellOpened(bool ok, const QString& error);
    void shellOutput(const QByteArray& chunk);
    void shellEnded();
    void shellError(const QString& error);
    void execOutput(int id, const QByteArray& chunk, bool isStderr);
    void execFinished(int id, bool ok, const QString& error);
    void fileWritten(int id, bool ok, const QString& error);
    void fileRead(int id, bool ok, const QString& error);
    void lost(const QString& reason);

private:
    QString lastError() const;
    void pump();
    enum class ChannelEnd { open, done, failed };
    // Reads what is buffered for channel; done once the server ended it, failed when the link broke
    // first.
    ChannelEnd drain(ssh_channel_struct* channel, int id);
    bool sessionAlive() const;
    // Has libssh tell this worker whenever it takes in data, an end or a close for channel.
    void watchChannel(ssh_channel_struct* channel);
    void watchSocket();
    void freeChannel(ssh_channel_struct*& channel);
    void freeSession();
    bool checkAlive();

    ssh_session_struct* _session = nullptr;
    ssh_event_struct* _event = nullptr;
    QSocketNotifier* _notifier = nullptr;
    ssh_channel_struct* _shell = nullptr;
    QHash<int, ssh_channel_struct*> _execs;
    std::unique_ptr<ssh_channel_callbacks_struct> _channelCallbacks;
    // Set whenever libssh took in something for one of the channels, in whatever call it read the socket.
    bool _channelNews = false;
    bool _pumpQueued = false;
    bool _connected = false;
    bool _lost = false;
};
