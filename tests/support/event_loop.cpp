#include "support/event_loop.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

// How long a wait sleeps before it checks again what changes without an event.
constexpr int kRecheckMs = 2;

// Dispatches what is ready now, without blocking; true when anything ran. Bounded, so a timer
// that keeps firing at zero delay cannot hold the caller here.
bool dispatchReady() {
    bool any = false;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; dispatcher && pass < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++pass) any = true;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return any;
}

// Sleeps until an event arrives or kRecheckMs passes, then dispatches what is ready.
void sleepForEvents() {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(kRecheckMs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

#ifdef Q_OS_LINUX
// Another thread of this process is on a CPU or waiting for one (a worker computing, the HTTP
// thread parsing an answer); a thread blocked in poll or on a lock sleeps.
bool anotherThreadRuns() {
    const QString self = QString::number(::gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self) continue;
        QFile stat(tasks.filePath(tid) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue; // ended meanwhile
        const QByteArray line = stat.readAll();
        // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size()) continue;
        const char state = line.at(close + 2);
        if (state == 'R' || state == 'D') return true;
    }
    return false;
}

// Bytes written to a TCP socket that the kernel has not sent yet (held for an acknowledgement,
// as Nagle's rule does with a small second write): they reach the peer a moment later, with
// nothing in this process to wake for. Only states that can still send count: a closed socket
// keeps stale sequence numbers.
bool tcpBytesUnsent() {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const int fd = name.toInt(&isNumber);
        if (!isNumber) continue;
        int domain = 0; // getsockopt fails on anything but a socket
        int type = 0;
        socklen_t length = sizeof(int);
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) continue;
        length = sizeof(int);
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) continue;
        if ((domain != AF_INET && domain != AF_INET6) || type != SOCK_STREAM) continue;
        tcp_info info{};
        length = sizeof(info);
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) continue;
        switch (info.tcpi_state) {
        case TCP_ESTABLISHED:
        case TCP_CLOSE_WAIT:
        case TCP_FIN_WAIT1:
        case TCP_LAST_ACK:
        case TCP_CLOSING:
            break;
        default:
            continue;
        }
        int unsent = 0;
        if (::ioctl(fd, SIOCOUTQNSD, &unsent) == 0 && unsent > 0) return true;
    }
    return false;
}
#endif

bool busyElsewhere() {
    if (QThreadPool::globalInstance()->activeThreadCount() > 0) return true;
#ifdef Q_OS_LINUX
    return anotherThreadRuns() || tcpBytesUnsent();
#else
    return false;
#endif
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        sleepForEvents();
    }
    return true;
}

bool settle(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto holds = [&] { return condition && condition(); };
    for (;;) {
        if (dispatchReady()) {
            if (holds()) return true;
            continue;
        }
        if (holds()) return true;
        if (!busyElsewhere()) {
            // What another thread posted just before it went to sleep is handled before calling it quiet.
            if (!dispatchReady()) return false;
            continue;
        }
        if (deadline.hasExpired()) {
            qWarning("settle: the process did not go quiet within %d ms", timeoutMs);
            return holds();
        }
        sleepForEvents();
    }
}

void processEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace testing_support
