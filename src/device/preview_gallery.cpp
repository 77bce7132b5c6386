#include "device/preview_gallery.h"

#include "platform/debug_log.h"
#include "platform/file_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <exception>

namespace {

// Names handed to a save that is still writing: the write runs on a worker, so the disk alone
// cannot tell two saves of one second apart.
QSet<QString>& namesBeingWritten() {
    static QSet<QString> names;
    return names;
}

QString numbered(const QString& name, int number) {
    if (number < 2) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('_') + QString::number(number);
    return dot < 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

} // namespace

QString previewFileName(const QString& prefix, const QDateTime& localNow) {
    return prefix + localNow.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".jpg");
}

QCoro::Task<std::optional<QString>> savePreviewImageToGallery(QByteArray bytes, QString name) {
    QString chosen;
    try {
        const QDir folder(co_await FileUtils::getAppDirectory());
        for (int number = 1;; ++number) {
            chosen = numbered(name, number);
            if (!namesBeingWritten().contains(chosen) && !QFileInfo::exists(folder.filePath(chosen))) break;
        }
        namesBeingWritten().insert(chosen);
        const QString path = co_await FileUtils::saveImage(chosen, bytes);
        namesBeingWritten().remove(chosen);
        co_return path;
    } catch (const std::exception& error) {
        if (!chosen.isEmpty()) namesBeingWritten().remove(chosen);
        addDebugMessage(QStringLiteral("Error saving preview image: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}
