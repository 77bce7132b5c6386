#pragma once

#include <QString>

#include <csignal>

#include <sys/resource.h>
#include <sys/types.h>

// Folders and disks that refuse writes, for the tests of what a failed save leaves and says.

// Makes a folder read-only for the lifetime of this object. A process running as root writes
// whatever the permissions say, so then the whole process (every thread) runs as an unprivileged
// user meanwhile, with the folders above it opened to that user; all is put back on destruction.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could not be made read-only for this process.
    bool holds() const { return _holds; }

private:
    QString _folder;
    bool _droppedRoot = false;
    bool _holds = false;
};

// A disk that fills up after `bytes` per file: no file of the process may grow past it while this
// object lives (the file-size limit), so a write past it fails part-way as on a full disk, with
// EFBIG instead of ENOSPC. The limit's signal is ignored meanwhile.
class FullDisk {
public:
    explicit FullDisk(rlim_t bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool holds() const { return _holds; }

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = SIG_DFL;
    bool _holds = false;
};
