/*
 * Preserves the bytes of an unreadable or damaged file beside the original under the first free
 * ".corrupt" name. Both public functions probe names in the same order, so numbering stays gapless
 * unless copies are removed.
 */
#include "platform/damaged_file.h"

#include "platform/atomic_file.h"

#include <QFile>
#include <QFileInfo>

namespace {

std::optional<QByteArray> contentsOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

} // namespace

QString freeDamagedFileName(const QString& path) {
    QString target = path + QStringLiteral(".corrupt");
    for (int n = 1; QFile::exists(target); ++n) target = path + QStringLiteral(".corrupt.%1").arg(n);
    return target;
}

std::optional<QString> keepDamagedCopy(const QString& path) {
    const std::optional<QByteArray> damaged = contentsOf(path);
    if (!damaged) return std::nullopt;
    // A file that keeps failing on every start is kept once, not once per start.
    QString existing = path + QStringLiteral(".corrupt");
    // Leaves existing at the first free name, which then becomes the write target.
    for (int n = 1; QFile::exists(existing); ++n) {
        // Comparing sizes first avoids reading copies that cannot match.
        if (QFileInfo(existing).size() == damaged->size() && contentsOf(existing) == damaged)
            return QFileInfo(existing).fileName();
        existing = path + QStringLiteral(".corrupt.%1").arg(n);
    }
    if (writeFileAtomically(existing, *damaged)) return std::nullopt;
    return QFileInfo(existing).fileName();
}
