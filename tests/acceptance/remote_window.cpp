/*
 * Drives another process as a window's user would: a command goes out as a line on its standard
 * input, and the answer comes back as a line on its standard output. The public actions and
 * queries go through call(), which writes the command and takes lines from nextLine() until one
 * carries the reply marker. nextLine() keeps unread bytes in _output between calls and runs a
 * local event loop while it waits. start() must have returned true before commands make sense.
 * Failures come back as false or an empty value, with the reason usually in _log.
 */
#include "remote_window.h"

#include "window_protocol.h"

#include "support/build_paths.h"
#include "support/child_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
// Beyond the command's own time-out: the window's answer on its way, on a loaded machine.
constexpr int kAnswerMarginMs = 20000;
} // namespace

RemoteWindow::RemoteWindow(QString name) : _name(std::move(name)) {
    // Merged channels would mix diagnostics into the output that nextLine() splits into answers.
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    testing_support::endWithParent(_process);
    QObject::connect(&_process, &QProcess::readyReadStandardError, [this] {
        _log += QString::fromUtf8(_process.readAllStandardError());
    });
}

RemoteWindow::~RemoteWindow() {
    if (_process.state() == QProcess::NotRunning) return;
    // The reply wait can last 22000 ms (2000 plus the margin), but ends early if the process
    // exits. Its result is ignored, since the wait for the exit below decides whether to kill.
    call({QStringLiteral("quit")}, 2000);
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

bool RemoteWindow::start(const QStringList& arguments, int timeoutMs) {
    _process.start(testing_support::buildPath(QStringLiteral("korvo_window_driver")), arguments);
    if (!_process.waitForStarted(10000)) {
        _log += QStringLiteral("the window driver did not start: ") + _process.errorString() + u'\n';
        return false;
    }
    // Output before "ready" is dropped. Each line read gets the full timeoutMs again, so the limit
    // applies to silence between lines, not to the whole start.
    for (;;) {
        const std::optional<QByteArray> line = nextLine(timeoutMs);
        if (!line) return false;
        if (line->trimmed() == "ready") return true;
    }
}

// Picks up what has arrived on standard error since the last signal, so the text is current even
// if no event loop ran.
QString RemoteWindow::log() const {
    _log += QString::fromUtf8(_process.readAllStandardError());
    return _log;
}

std::optional<QByteArray> RemoteWindow::nextLine(int timeoutMs) const {
    QElapsedTimer waited;
    waited.start();
    // The buffer is checked before the process state and the deadline, so a complete line already
    // received is returned even after the process has ended.
    while (!_output.contains('\n')) {
        if (_process.state() == QProcess::NotRunning) {
            _log += QStringLiteral("the window's process ended\n");
            return std::nullopt;
        }
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0) {
            _log += QStringLiteral("no answer from the window in time\n");
            return std::nullopt;
        }
        // The test's own events run meanwhile.
        QEventLoop loop;
        // Waking at least every 50 ms rechecks the state and the deadline even if no signal comes.
        // With 120 ms left the timer is set to 50, with 30 left to 30.
        QTimer::singleShot(int(std::min<qint64>(left, 50)), &loop, &QEventLoop::quit);
        const auto read = QObject::connect(&_process, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        const auto ended = QObject::connect(&_process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(read);
        QObject::disconnect(ended);
        _output += _process.readAllStandardOutput();
    }
    // One read may bring several lines: from "a\nb\nc" this returns "a\n" and leaves "b\nc" for
    // the next call. The kept newline ends the line when call() logs it.
    const qsizetype end = _output.indexOf('\n');
    QByteArray line = _output.left(end + 1);
    _output.remove(0, end + 1);
    return line;
}

std::optional<QStringList> RemoteWindow::call(const QStringList& command, int timeoutMs) const {
    if (_process.state() != QProcess::Running) return std::nullopt;
    _process.write(window_protocol::line(command));
    for (;;) {
        // A 10000 ms command is waited for 30000 ms, so the driver can report its own time-out
        // before this side gives up.
        const std::optional<QByteArray> line = nextLine(timeoutMs + kAnswerMarginMs);
        if (!line) return std::nullopt;
        // Unmarked lines are ordinary prints of the process; they go to the log and the wait goes
        // on.
        if (!line->startsWith(window_protocol::kReplyMarker)) {
            _log += QString::fromUtf8(*line);
            continue;
        }
        std::optional<QStringList> fields = window_protocol::okFields(*line);
        if (!fields) _log += _name + QStringLiteral(": ") + command.join(u' ') + QStringLiteral(" failed\n");
        return fields;
    }
}

bool RemoteWindow::shown(const QString& name) const {
    const std::optional<QStringList> answer = call({QStringLiteral("shown"), name}, 1000);
    // False means either not shown or no successful answer; an ok reply without fields also counts
    // as not shown.
    return answer && !answer->value(0).isEmpty();
}

bool RemoteWindow::waitShown(const QString& name, int timeoutMs) {
    return act({QStringLiteral("waitShown"), name, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::waitGone(const QString& name, int timeoutMs) {
    return act({QStringLiteral("waitGone"), name, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::click(const QString& name, int timeoutMs) {
    return act({QStringLiteral("click"), name, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::clickAt(const QString& name, QPoint at, int timeoutMs) {
    return act({QStringLiteral("clickAt"), name, QString::number(at.x()), QString::number(at.y()),
                QString::number(timeoutMs)},
               timeoutMs);
}

bool RemoteWindow::clickText(const QString& label, int timeoutMs) {
    return act({QStringLiteral("clickText"), label, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::clickRowReading(const QString& listName, const QString& text, int timeoutMs) {
    return act({QStringLiteral("clickRowReading"), listName, text, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::type(const QString& name, const QString& text, int timeoutMs) {
    return act({QStringLiteral("type"), name, text, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::replaceText(const QString& name, const QString& text, int timeoutMs) {
    return act({QStringLiteral("replaceText"), name, text, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::wheel(const QString& name, int notches, int timeoutMs) {
    return act({QStringLiteral("wheel"), name, QString::number(notches), QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::key(const QString& name, Qt::Key key, int timeoutMs) {
    // The key travels as its decimal enum value, for example Qt::Key_Return as 16777220.
    return act({QStringLiteral("key"), name, QString::number(int(key)), QString::number(timeoutMs)}, timeoutMs);
}

QString RemoteWindow::text(const QString& name) const {
    // An empty string can mean an empty text or a failed command; log() tells them apart.
    return call({QStringLiteral("text"), name}, 1000).value_or(QStringList()).value(0);
}

QStringList RemoteWindow::textsIn(const QString& name) const {
    return call({QStringLiteral("textsIn"), name}, 1000).value_or(QStringList());
}

QStringList RemoteWindow::drawnTextsIn(const QString& name) const {
    return call({QStringLiteral("drawnTextsIn"), name}, 5000).value_or(QStringList());
}

bool RemoteWindow::waitText(const QString& name, const QString& part, int timeoutMs) {
    return act({QStringLiteral("waitText"), name, part, QString::number(timeoutMs)}, timeoutMs);
}

bool RemoteWindow::waitTextInside(const QString& name, const QString& part, int timeoutMs) {
    return act({QStringLiteral("waitTextInside"), name, part, QString::number(timeoutMs)}, timeoutMs);
}

QImage RemoteWindow::grab(const QString& name) const {
    // Every grab reuses this path. The image is loaded into memory before returning, so a picture
    // kept from earlier is unaffected by the next grab. A failed command gives a null image.
    const QString path = _grabs.filePath(QStringLiteral("grab.png"));
    if (!act({QStringLiteral("grab"), name, path}, 1000)) return {};
    return QImage(path);
}

bool RemoteWindow::savePicture(const QString& path) const {
    return act({QStringLiteral("picture"), path}, 1000);
}
