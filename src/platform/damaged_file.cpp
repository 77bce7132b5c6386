#include "platform/damaged_file.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

QString freeDamagedFileName(const QString& path) {
    QString target = path + QStringLiteral(".corrupt");
    for (int n = 1; QFile::exists(target); ++n) target = path + QStringLiteral(".corrupt.%1").arg(n);
    return target;
}

std::optional<QString> keepDamagedCopy(const QString& path) {
    const QByteArray damaged = contentsOf(path);
    // A file that keeps failing on every start is kept once, not once per start.
    QString existing = path + QStringLiteral(".corrupt");
    for (int n = 1; QFile::exists(existing); ++n) {
        if (contentsOf(existing) == damaged) return QFileInfo(existing).fileName();
        existing = path + QStringLiteral(".corrupt.%1").arg(n);
    }
    if (!QFile::copy(path, existing)) return std::nullopt;
    return QFileInfo(existing).fileName();
}
