#include "device/preview_gallery.h"

#include "platform/debug_log.h"
#include "platform/display_snack_bar.h"
#include "platform/file_utils.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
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

// Past any camera's sensor: a header claiming more is a damaged or hostile picture, refused before
// its pixels are decoded.
constexpr int kMaxPreviewSide = 32768;
constexpr qint64 kMaxPreviewPixels = 200'000'000;

// On a worker: the preview is read whole, at an eighth of its size where its format allows, so a
// camera's large photo costs little; a picture that does not decode is no photo to keep.
bool previewDecodes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return false;
    if (size.width() > kMaxPreviewSide || size.height() > kMaxPreviewSide ||
        qint64(size.width()) * size.height() > kMaxPreviewPixels)
        return false;
    reader.setScaledSize(QSize(std::max(1, size.width() / 8), std::max(1, size.height() / 8)));
    return !reader.read().isNull();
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
        // Named before the check, so previews of one second are numbered in the order they came.
        namesBeingWritten().insert(chosen);
        QFuture<bool> decoding = QtConcurrent::run(previewDecodes, bytes);
        if (!co_await decoding) {
            namesBeingWritten().remove(chosen);
            addDebugMessage(
                QStringLiteral("Preview not saved: the picture cannot be decoded (%1 bytes)").arg(bytes.size()));
            co_return std::nullopt;
        }
        const QString path = co_await FileUtils::saveImage(chosen, bytes);
        namesBeingWritten().remove(chosen);
        co_return path;
    } catch (const std::exception& error) {
        if (!chosen.isEmpty()) namesBeingWritten().remove(chosen);
        addDebugMessage(QStringLiteral("Error saving preview image: ") + QString::fromUtf8(error.what()));
        // The photo is on screen, so the user believes it kept: a copy that failed is said.
        DisplaySnackBar::show(QStringLiteral("Photo not saved: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}
