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
// extension. Answers the path; a failure is logged as "Error saving preview image: " + the error
// and answers nothing.
QCoro::Task<std::optional<QString>> savePreviewImageToGallery(QByteArray bytes, QString name);
