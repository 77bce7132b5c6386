/*
 * Makes file writes really fail, by a folder without write permission, a limit on file size or a
 * tiny tmpfs. ReadOnlyFolder and FullDisk change the whole process between construction and
 * destruction, so other threads feel them too. SmallDisk runs the current test again in a child
 * process, which learns its folder from an environment variable and gets the disk from current().
 * Where the tmpfs cannot be had, the child runs with a FullDisk limit instead.
 */
#include "support/failing_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <csignal>
#include <unistd.h>

namespace {

// The "nobody" of most systems.
constexpr uid_t kUnprivilegedUser = 65534;

constexpr QFile::Permissions kOpenFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
// The execute bits stay, so the folder can still be entered and its files opened; only creating,
// renaming and deleting entries is refused.
constexpr QFile::Permissions kReadOnlyFolder =
    QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Whether this process can create a file in folder now.
bool canWriteInto(const QString& folder) {
    // Tries a real file because permission bits alone do not stop root. The probe removes itself
    // when it goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("probe-XXXXXX")));
    return probe.open();
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(QString folder) : _folder(std::move(folder)) {
    if (geteuid() == 0) {
        // The unprivileged user must reach the folder: the temporary folders above it are the
        // owner's alone. Only folders below the system's temporary folder are opened.
        const QString temp = QDir(QDir::tempPath()).canonicalPath();
        // Both paths are canonical, or a symbolic link would spoil the prefix test. With /tmp as
        // temp and /tmp/a/b as folder, b and a are opened and the walk stops at /tmp.
        for (QDir dir(QFileInfo(_folder).canonicalFilePath()); dir.path().startsWith(temp + QLatin1Char('/'));) {
            QFile::setPermissions(dir.path(), kOpenFolder);
            if (!dir.cdUp()) break;
        }
    }
    // Must come before the user is switched, since only the owner or root may change the mode.
    QFile::setPermissions(_folder, kReadOnlyFolder);
    // glibc applies the change to every thread of the process.
    if (geteuid() == 0 && seteuid(kUnprivilegedUser) == 0) _droppedRoot = true;
    _holds = !canWriteInto(_folder);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    // Root comes back first, as the unprivileged user could not change the mode of root's folder.
    // This works because seteuid left the real user ID alone.
    if (_droppedRoot) (void)seteuid(0);
    QFile::setPermissions(_folder, kOpenFolder);
}

FullDisk::FullDisk(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &_previous) != 0) return;
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG.
    _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (_previousHandler == SIG_ERR) _previousHandler = SIG_DFL;
    rlimit limit = _previous;
    // Only the soft limit is lowered; with the hard limit untouched, the destructor may raise it
    // again.
    limit.rlim_cur = bytes;
    _holds = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FullDisk::~FullDisk() {
    // The limit is lifted before the handler returns, so no write meets the limit with the default
    // action in force.
    if (_holds) setrlimit(RLIMIT_FSIZE, &_previous);
    std::signal(SIGXFSZ, _previousHandler);
}

namespace {

constexpr char kSmallDiskVariable[] = "KORVO_TEST_SMALL_DISK";
constexpr auto kTmpfsBytes = "1m";
// Within the suite's own time-out, so that a child that hangs is reported with its output.
constexpr int kChildTimeoutMs = 90000;

QString fillerPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral(".filler"));
}

} // namespace

SmallDisk* SmallDisk::current() {
    static std::unique_ptr<SmallDisk> disk = []() -> std::unique_ptr<SmallDisk> {
        const QString value = qEnvironmentVariable(kSmallDiskVariable);
        // Splits at the first colon, so later ones stay in the path: "tmpfs:/tmp/x/disk" gives the
        // folder "/tmp/x/disk" on a tmpfs. No colon, as when the variable is unset, means no small
        // disk.
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        if (colon < 0) return nullptr;
        return std::unique_ptr<SmallDisk>(
            new SmallDisk(value.mid(colon + 1), value.left(colon) == QLatin1String("tmpfs")));
    }();
    return disk.get();
}

// Needs a running test, whose name becomes the filter. The test body must ask current() first: a
// child that came here again would start yet another child.
void SmallDisk::runThisTestOnASmallDisk() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = QDir(home.path()).filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto run = [&](bool tmpfs) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kSmallDiskVariable),
                           (tmpfs ? QStringLiteral("tmpfs:") : QStringLiteral("limit:")) + folder);
        auto child = std::make_unique<QProcess>();
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::MergedChannels);
        // After the script, sh takes its arguments as $0, $1 and $2: the test program, the folder
        // and the filter. exec then puts the test in the shell's place.
        if (tmpfs) {
            // The mount lives and dies with the child's namespace: nothing is left mounted here.
            child->start(QStringLiteral("unshare"),
                         {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                          QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("mount -t tmpfs -o size=%1 korvo-small-disk \"$1\" && exec \"$0\" \"$2\"")
                              .arg(QLatin1String(kTmpfsBytes)),
                          QCoreApplication::applicationFilePath(), folder, filter});
        } else {
            child->start(QCoreApplication::applicationFilePath(), {filter});
        }
        if (!child->waitForFinished(kChildTimeoutMs)) child->kill();
        child->waitForFinished();
        // A failed start, a crash and a killed child all give -1.
        const bool ended = child->error() != QProcess::FailedToStart && child->exitStatus() == QProcess::NormalExit;
        return std::pair(ended ? child->exitCode() : -1, child->readAll());
    };
    auto [code, output] = run(true);
    // Falls back only if the test never began, for example because mounting was not permitted. A
    // test that ran and failed keeps its result.
    if (code != 0 && !output.contains("[ RUN      ]")) std::tie(code, output) = run(false);
    EXPECT_EQ(code, 0) << output.toStdString();
    // Exit code 0 is not enough: googletest also returns it when the filter matches nothing or the
    // test is skipped.
    EXPECT_TRUE(output.contains("[       OK ]")) << output.toStdString();
}

void SmallDisk::fill(qint64 freeBytes) {
    release();
    if (!_tmpfs) {
        _limit = std::make_unique<FullDisk>(rlim_t(freeBytes));
        return;
    }
    QFile filler(fillerPath(_folder));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(64 * 1024, 'f');
    // Halves the block from 64 KiB down to one byte, so the last gaps are filled too. Unbuffered,
    // each write meets the full disk at once.
    for (qsizetype size = block.size(); size > 0; size /= 2) {
        while (filler.write(block.constData(), size) == size) {
        }
    }
    // Cutting the filler's end frees the space: 1000000 bytes with 4096 to free leaves 995904.
    // Asking for more than the filler holds empties it.
    filler.resize(std::max<qint64>(0, filler.size() - freeBytes));
}

void SmallDisk::release() {
    _limit.reset();
    QFile::remove(fillerPath(_folder));
}
