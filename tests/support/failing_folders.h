#pragma once

#include <QString>

#include <csignal>
#include <memory>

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

// A small disk of the test's own that fills up, for the writers on a full disk. The test runs
// again in a child process (runThisTestOnASmallDisk), which finds the disk with current(): where
// a private mount namespace can be made (root, unshare), a tmpfs mounted there at a fresh folder,
// so a write fails with ENOSPC as on a real full disk; elsewhere a plain folder under the
// file-size limit of FullDisk (EFBIG).
class SmallDisk {
public:
    // The disk of this process when it is the child, else null.
    static SmallDisk* current();
    // Runs the current test again in a child on a small disk and checks that it passed there.
    static void runThisTestOnASmallDisk();

    QString folder() const { return _folder; }
    bool isTmpfs() const { return _tmpfs; }
    // Fills the disk but for freeBytes (0: not a byte more fits), for every file written after.
    void fill(qint64 freeBytes);
    // Frees the disk again.
    void release();

private:
    SmallDisk(QString folder, bool tmpfs) : _folder(std::move(folder)), _tmpfs(tmpfs) {}

    QString _folder;
    bool _tmpfs = false;
    std::unique_ptr<FullDisk> _limit;
};
