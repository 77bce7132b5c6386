#pragma once

#include "sky_renderer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The files a capture leaves on the telescope's computer: a FITS image from the ASI camera and a
// monochrome linear DNG from the DSLR, both 16-bit, so the photo listing finds them by the endings
// the cameras really write.
namespace CaptureFiles {

struct Facts {
    QString camera;
    QString observer;
    QDateTime startUtc;
    double exposureSeconds = 0;
    double raHours = 0;
    double decDeg = 0;
    double focalLengthMm = 0;
    double pixelMicrons = 0;
    int gain = 0;
};

QByteArray fits(const SkyRenderer::Frame& frame, const Facts& facts);
QByteArray dng(const SkyRenderer::Frame& frame, const Facts& facts);

} // namespace CaptureFiles
