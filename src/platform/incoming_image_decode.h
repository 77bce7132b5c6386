#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// The one decoder of pictures that come from outside (portraits, weather layers, the sky camera,
// live view, previews and their photo copies, guider and focus frames). Only PNG, JPEG and GIF
// are read, and only JPEG where the use says so. The size a picture decodes to is read from its
// own header first (for a GIF the logical screen, which is what the reader allocates, not the
// first image's descriptor that the reader reports; for a JPEG its scans too, read from its markers,
// which the JPEG reader is not trusted to report), refused when a side is zero or the use's limits
// or the decoding's bounds are passed, decoded at the shape the use asks for, and checked again once decoded. A
// refusal is said in one debug-log line, "<use>: picture refused: <why>", posted to the event loop
// when the decoding runs on a worker. Safe to run on any thread.

// What one use accepts: the largest picture by its header (pixels a side, pixels in all), and
// whether only a JPEG is (what the device sends: a PNG or GIF is read whole before any reduction,
// so it has no business there).
struct IncomingImageUse {
    const char* name; // starts the log line
    int maxSide;
    qint64 maxPixels;
    bool jpegOnly = false;
};

// Portraits, weather layers and the sky camera: what the network serves for a box on screen.
inline constexpr IncomingImageUse kPortraitPictures{"Sky browser portrait", 8192, 4096LL * 4096LL};
inline constexpr IncomingImageUse kWeatherLayerPictures{"Weather layer", 8192, 4096LL * 4096LL};
// The device's frames and previews, and the photo copies kept of them: up to past any camera's
// sensor, since a JPEG is decoded reduced.
inline constexpr int kMaxCameraPictureSide = 32768;
inline constexpr qint64 kMaxCameraPicturePixels = 200LL * 1000 * 1000;
inline constexpr IncomingImageUse kLiveViewPictures{"Live view", kMaxCameraPictureSide, kMaxCameraPicturePixels, true};
inline constexpr IncomingImageUse kPreviewCopyPictures{"Photo copy", kMaxCameraPictureSide, kMaxCameraPicturePixels,
                                                       true};
inline constexpr IncomingImageUse kGuiderFramePictures{"Guider frame", kMaxCameraPictureSide, kMaxCameraPicturePixels,
                                                       true};
// A focus frame is the live view's JPEG; the focus measures take the other two as well.
inline constexpr IncomingImageUse kFocusFramePictures{"Focus frame", kMaxCameraPictureSide, kMaxCameraPicturePixels};
// The application's own pictures, read through the same checks.
inline constexpr IncomingImageUse kAssetPictures{"Application picture", 8192, 4096LL * 4096LL};

// The memory one decoding may take: the whole picture of a PNG or GIF (read whole before any
// reduction), a JPEG's coefficients, and the decoded result.
inline constexpr qint64 kMaxImageDecodeBytes = 128LL * 1024 * 1024;
// A JPEG of more than one scan (progressive, or baseline a component or so at a time) is read
// whole into its coefficients, 128 bytes a block of 8 x 8 samples of each component, before the
// first row comes out: they may take this much.
inline constexpr qint64 kMaxJpegCoefficientBytes = 64LL * 1024 * 1024;
// And each of its scans is read over the blocks it covers, however small its bytes: this many
// blocks all told, a second or so of a worker (a 64 MiB picture read in eight scans, where encoders
// write six to ten).
inline constexpr qint64 kMaxJpegScanBlocks = 4LL * 1024 * 1024;
// Encoders write about ten scans.
inline constexpr int kMaxJpegScans = 100;

// What to decode of a picture of the given whole size: a part of it (QRect(): all of it) at a size
// (QSize(): as it is). none: the picture is not wanted after all (the use says why).
struct IncomingImageShape {
    QRect clip;
    QSize size;
};
using IncomingImagePlan = std::function<std::optional<IncomingImageShape>(QSize whole)>;

enum class IncomingImageOutcome {
    decoded,
    undecodable, // not a PNG, JPEG or GIF, cut short, or broken
    refused,     // a side of zero, over the use's limits, not a JPEG where one is asked for, or decoded
                 // unlike its header: logged
    unwanted,    // the plan declined it
};

struct IncomingImage {
    IncomingImageOutcome outcome = IncomingImageOutcome::undecodable;
    QImage image;   // the decoded picture, at the plan's shape
    QSize whole;    // the whole picture's size (valid once its header was read)
    QString reason; // why there is no image
    bool ok() const { return outcome == IncomingImageOutcome::decoded; }
};

namespace IncomingImageDecode {

IncomingImage decode(const QByteArray& bytes, const IncomingImageUse& use, const IncomingImagePlan& plan = {});

// The smallest size that still covers box, keeping the shape; a picture already that small stays.
IncomingImagePlan covering(QSize box);
// The largest size within box, keeping the shape; a picture already that small stays.
IncomingImagePlan within(QSize box);

} // namespace IncomingImageDecode
