// The preferences file as it lies on disk. Its decoder must take any bytes; a file it reads must
// write back to the same values; and the store itself, opened over a damaged file, must start
// without crashing and keep the damaged file aside.

#include "fuzz_support.h"

#include "platform/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {

bool sameValue(const Preferences::Value& a, const Preferences::Value& b) {
    const double* x = std::get_if<double>(&a);
    const double* y = std::get_if<double>(&b);
    if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const Preferences::FileContents contents = Preferences::decodeFile(bytes);
    if (contents.damage.isEmpty()) {
        const Preferences::FileContents again = Preferences::decodeFile(Preferences::encodeFile(contents.values));
        if (!again.damage.isEmpty() || !again.skipped.isEmpty() || again.values.size() != contents.values.size())
            fuzz::fail();
        for (auto it = contents.values.cbegin(); it != contents.values.cend(); ++it) {
            if (!again.values.contains(it.key()) || !sameValue(again.values.value(it.key()), it.value())) fuzz::fail();
        }
    }

    // The store over that file: one input in eight, files being slow.
    if (size > 0 && data[0] % 8 == 0) {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("preferences.json"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
            file.close();
            Preferences store(path);
            (void)store.keys();
            store.setString(QStringLiteral("fuzz"), QStringLiteral("written"));
            store.flush();
        }
    }
    return 0;
}
