#include "platform/preferences.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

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

} // namespace
