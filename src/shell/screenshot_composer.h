#pragma once

#include "platform/date_time.h"

#include <QImage>
#include <QString>

// The picture work of a workspace screenshot: its file name, the side-by-side image of the two
// tabs and the caption in the bottom left corner. Sizes in image pixels.
namespace ScreenshotComposer {
// "QV_<yyyyMMdd>_<HHmmss>.png" from the local reading of the instant.
QString fileName(const DateTime& instant);
// The name with "_2", "_3", ... before the extension, for the n-th picture of one second.
QString numberedFileName(const QString& name, int number);
// Twice as wide as a and as high: a on the left, b on the right (cut at the canvas), over the
// frame's background gradient.
QImage combineSideBySide(const QImage& a, const QImage& b);
// A copy with the caption box and its two lines drawn at fixed places from the bottom left.
QImage withCaption(const QImage& image);
} // namespace ScreenshotComposer
