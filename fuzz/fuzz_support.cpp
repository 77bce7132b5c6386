#include "fuzz_support.h"

#include "platform/preferences.h"


#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace fuzz {

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(message));
}

} // namespace

void initialize() {
    static bool done = false;
    if (done) return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "korvo-fuzz";
    static char* argv[] = {name, nullptr};
    // Painting and image decoding want a GUI application; nothing is ever shown.
    new QGuiApplication(argc, argv);
    // Nothing a target stores (the device id, preferences) reaches the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    static QTemporaryDir folder;
    Preferences::useFolderForTests(folder.path());
}

void runPostedEvents() {
    for (int round = 0; round < 8; ++round) {
        QThreadPool::globalInstance()->waitForDone(1000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

quint8 Input::u8() { return _at < _size ? quint8(_data[_at++]) : 0; }

quint16 Input::u16() {
    const quint16 high = u8();
    return quint16(high << 8 | u8());
}

QByteArray Input::bytes(qsizetype count) {
    const qsizetype take = std::min(count, remaining());
    QByteArray out(_data + _at, std::max<qsizetype>(take, 0));
    _at += std::max<qsizetype>(take, 0);
    return out;
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialize();
    return 0;
}
