#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

// The name of a preview that arrived at localNow: prefix + yyyyMMdd_HHmmss + ".jpg"
// ("QV_" for the DSLR, "QV_CCD_" for the CCD camera).
QString previewFileName(const QString& prefix, const QDateTime& localNow);

// Saves a preview into the picture folder. Two previews within one second would share a name, so
// a name already taken (on disk, or by a save still writing) gets "_2", "_3", ... before the
// extension. Answers the path. A preview that does not decode is not saved (logged); a failed save
// is logged as "Error saving preview image: " + the error and said on the status line as "Photo
// not saved: " + the error; both answer nothing.
QCoro::Task<std::optional<QString>> savePreviewImageToGallery(QByteArray bytes, QString name);
