#include "platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <functional>

namespace {

// A store the size of a well-used installation: 200 keys of mixed types.
struct FilledStore {
    QTemporaryDir folder;
    Preferences store{folder.filePath(QStringLiteral("preferences.json"))};
    FilledStore() {
        for (int i = 0; i < 200; ++i) {
            const QString key = QStringLiteral("korvo_settings_key_%1").arg(i);
            if (i % 2) store.setString(key, QStringLiteral("value %1").arg(i));
            else store.setDouble(key, i * 0.5);
        }
    }
};

void BM_PreferencesGetString(benchmark::State& state) {
    FilledStore filled;
    const QString key = QStringLiteral("korvo_settings_key_101");
    for (auto _ : state) benchmark::DoNotOptimize(filled.store.getString(key));
}
BENCHMARK(BM_PreferencesGetString);

void BM_PreferencesGetDouble(benchmark::State& state) {
    FilledStore filled;
    const QString key = QStringLiteral("korvo_settings_key_100");
    for (auto _ : state) benchmark::DoNotOptimize(filled.store.getDouble(key));
}
BENCHMARK(BM_PreferencesGetDouble);


// A store grown to 10 MB by one runaway value, beside 200 ordinary keys: what its first use costs
// the event loop. Read at first use, the loop waits for the whole read; read on a worker from the
// start, the first use only takes the finished read.
struct LargeFile {
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("preferences.json"));
    QByteArray bytes;
    LargeFile() {
        {
            Preferences store(path);
            for (int i = 0; i < 200; ++i) store.setString(QStringLiteral("korvo_settings_key_%1").arg(i), QStringLiteral("v"));
            store.setString(QStringLiteral("runaway"), QString(10 * 1024 * 1024, QLatin1Char('x')));
            store.flush();
        }
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        bytes = file.readAll();
    }
    // The file as it was, its kept copies gone: each round reads the same 10 MB.
    void restore() const {
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
            QFile::remove(QDir(folder.path()).filePath(name));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

// Times the first instance() of each round over the restored file; `early` runs untimed before it.
void timeFirstUse(benchmark::State& state, const std::function<void()>& early) {
    LargeFile large;
    for (auto _ : state) {
        state.PauseTiming();
        large.restore();
        Preferences::useFolderForTests(large.folder.path());
        if (early) early();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Preferences::instance().keys().size());
    }
    Preferences::useFolderForTests({});
}

void BM_PreferencesFirstUseReadsTheLargeFile(benchmark::State& state) { timeFirstUse(state, {}); }
BENCHMARK(BM_PreferencesFirstUseReadsTheLargeFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreferencesFirstUseAfterAnEarlyRead(benchmark::State& state) {
    timeFirstUse(state, [] {
        Preferences::startLoading();
        bool read = false;
        auto waiting = [](bool* done) -> QCoro::Task<> {
            co_await Preferences::ready();
            *done = true;
        }(&read);
        while (!read) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    });
}
BENCHMARK(BM_PreferencesFirstUseAfterAnEarlyRead)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
