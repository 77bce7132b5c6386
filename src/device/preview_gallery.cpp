#include "device/preview_gallery.h"

#include "device/device_notices.h"
#include "platform/debug_log.h"
#include "platform/file_utils.h"
#include "platform/incoming_image_decode.h"

#include <QDir>
#include <QFileInfo>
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

// On a worker: the preview is read whole through the picture decoder, at an eighth of its size,
// so a camera's large photo costs little; a picture that does not decode, or whose header claims
// more than any camera's sensor, is no photo to keep.
bool previewDecodes(const QByteArray& bytes) {
    const auto eighth = [](QSize whole) {
        const QSize size(std::max(1, whole.width() / 8), std::max(1, whole.height() / 8));
        return std::optional<IncomingImageShape>({QRect(), size});
    };
    return IncomingImageDecode::decode(bytes, kPreviewCopyPictures, eighth).ok();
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
        DeviceNotices::instance().raise(PhotoNotSavedNotice{QString::fromUtf8(error.what())});
    }
    co_return std::nullopt;
}
