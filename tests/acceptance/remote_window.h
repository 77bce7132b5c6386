#pragma once

#include "window_user.h"

#include <QProcess>
#include <QTemporaryDir>

#include <optional>

// An application window in a process of its own (korvo_window_driver), driven as its user over
// the process's standard input and output. While it waits for the window's answer the test's own
// event loop runs, so a simulated telescope in the test's process goes on serving.
class RemoteWindow : public WindowUser {
public:
    explicit RemoteWindow(QString name);
    ~RemoteWindow() override;

    // Starts the window with the driver's arguments; false when it is not up in time.
    bool start(const QStringList& arguments, int timeoutMs = 60000);
    const QString& name() const { return _name; }
    // What the window's process printed besides its answers, and why the last command failed.
    QString log() const;

    bool shown(const QString& name) const override;
    bool waitShown(const QString& name, int timeoutMs = 10000) override;
    bool waitGone(const QString& name, int timeoutMs = 10000) override;
    bool click(const QString& name, int timeoutMs = 10000) override;
    bool clickAt(const QString& name, QPoint at, int timeoutMs = 10000) override;
    bool clickText(const QString& label, int timeoutMs = 10000) override;
    bool clickRowReading(const QString& listName, const QString& text, int timeoutMs = 10000) override;
    bool type(const QString& name, const QString& text, int timeoutMs = 10000) override;
    bool replaceText(const QString& name, const QString& text, int timeoutMs = 10000) override;
    bool key(const QString& name, Qt::Key key, int timeoutMs = 10000) override;
    bool wheel(const QString& name, int notches, int timeoutMs = 10000) override;
    QString text(const QString& name) const override;
    QStringList textsIn(const QString& name) const override;
    QStringList drawnTextsIn(const QString& name) const override;
    bool waitText(const QString& name, const QString& part, int timeoutMs = 20000) override;
    bool waitTextInside(const QString& name, const QString& part, int timeoutMs = 20000) override;
    QImage grab(const QString& name) const override;
    bool savePicture(const QString& path) const override;

private:
    // The answer's fields after "ok"; none for a failure, a dead window or no answer in time.
    std::optional<QStringList> call(const QStringList& command, int timeoutMs) const;
    bool act(const QStringList& command, int timeoutMs) const { return call(command, timeoutMs).has_value(); }
    std::optional<QByteArray> nextLine(int timeoutMs) const;

    QString _name;
    mutable QProcess _process;
    mutable QByteArray _output;
    mutable QString _log;
    QTemporaryDir _grabs;
};
