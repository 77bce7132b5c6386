#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <optional>

// Why a file could not be written: the reason in the user's words ("the disk is full", else the
// system's own text), and a line for the log naming the step and the file.
struct FileWriteFailure {
    QString reason;
    QString detail;
    bool diskFull = false;
};

// The one way the application writes a file of its own: whole or not at all. The bytes go to a
// temporary file beside the target (".<name>.<random>.tmp"), unbuffered, every write checked.
// commit() checks the temporary file's size against the bytes written, makes the data reach the
// disk and only then renames the file over the target. A failure at any step, a cancel() or the
// device's destruction before commit() removes the temporary file and leaves the target as it was.
// A target that is a symbolic link stays one: the file it leads to is replaced.
// Qt's QSaveFile is not used: in Qt 6.4 its commit() can succeed after its buffered flush failed.
// Write-only and sequential; usable on any thread.
class AtomicFile : public QIODevice {
public:
    explicit AtomicFile(QString target, QObject* parent = nullptr);
    ~AtomicFile() override;

    QString target() const { return _target; }

    // Creates the temporary file (not the target's folder); only WriteOnly is taken.
    bool open(OpenMode mode = WriteOnly) override;
    // False, with the failure, when the bytes could not be made the target's whole contents.
    bool commit();
    void cancel();
    // Before commit() the same as cancel(): what was written is dropped.
    void close() override { cancel(); }
    // The first failure since open(), or none.
    const std::optional<FileWriteFailure>& failure() const { return _failure; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void fail(const QString& step, int code);
    void discard();

    QString _target;
    QString _replaced;
    QString _temporary;
    qint64 _written = 0;
    std::optional<FileWriteFailure> _failure;
#ifdef Q_OS_WIN
    void* _handle = nullptr;
#else
    int _fd = -1;
#endif
};

// Makes bytes the whole contents of path through an AtomicFile; the failure, or none.
std::optional<FileWriteFailure> writeFileAtomically(const QString& path, QByteArrayView bytes);
