// Pictures from outside through every use that decodes them: a sky browser portrait for its 320-px
// cover, a weather layer or sky-camera frame whole, a live frame or preview stretched to a
// display's size or kept within the close-up's, levelled, a guider frame within 640 x 480 and a
// focus frame reduced to 640 or cut to a pick box. Whatever a header claims (a GIF's logical screen
// against its first image, zero sides, progressive JPEGs, PNG bombs), what is decoded has the shape
// its use asked for and lies within the use's limits, and a refusal says why; a decoding that
// allocated what a lying header claimed would pass the run's memory limit.
//
// Input: a byte choosing the use, two 16-bit numbers (a display's size, or a pick box's centre),
// then the picture.

#include "fuzz_support.h"

#include "camera_pane/imager_display_state.h"
#include "device/vantrel_guider_frames.h"
#include "focus/focus_crop.h"
#include "platform/incoming_image_decode.h"

namespace {

// What any use's decoding holds at the most once it is done.
bool withinDecodeBounds(QSize size) {
    return size.width() > 0 && size.height() > 0 && qint64(size.width()) * size.height() * 4 <= kMaxImageDecodeBytes;
}

void checkOutcome(const IncomingImage& decoded, const IncomingImageUse& use) {
    if (!decoded.ok()) {
        fuzz::check(decoded.image.isNull());
        if (decoded.outcome != IncomingImageOutcome::unwanted) fuzz::check(!decoded.reason.isEmpty());
        return;
    }
    const QSize whole = decoded.whole;
    fuzz::check(whole.width() > 0 && whole.height() > 0 && whole.width() <= use.maxSide &&
                whole.height() <= use.maxSide);
    fuzz::check(qint64(whole.width()) * whole.height() <= use.maxPixels);
    fuzz::check(withinDecodeBounds(decoded.image.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 use = input.u8();
    const int a = input.u16();
    const int b = input.u16();
    const QByteArray picture = input.rest();
    const QSize display(1 + a % 2048, 1 + b % 2048);

    switch (use % 6) {
    case 0: {
        const QSize cover(320, 320);
        const IncomingImage decoded =
            IncomingImageDecode::decode(picture, kPortraitPictures, IncomingImageDecode::covering(cover));
        checkOutcome(decoded, kPortraitPictures);
        if (decoded.ok()) {
            const QSize shown = decoded.image.size();
            fuzz::check(shown == decoded.whole || shown.width() == cover.width() || shown.height() == cover.height());
            fuzz::check(shown.width() <= decoded.whole.width() && shown.height() <= decoded.whole.height());
        }
        break;
    }
    case 1: {
        const IncomingImage decoded = IncomingImageDecode::decode(picture, kWeatherLayerPictures);
        checkOutcome(decoded, kWeatherLayerPictures);
        if (decoded.ok()) fuzz::check(decoded.image.size() == decoded.whole);
        break;
    }
    case 2:
    case 3: {
        // The imager display stretches to its area; the close-up keeps the frame within its own.
        const bool within = use % 6 == 3;
        const IncomingImage decoded = IncomingImageDecode::decode(
            picture, kLiveViewPictures, within ? IncomingImageDecode::within(display) : [display](QSize) {
                return std::optional<IncomingImageShape>({QRect(), display});
            });
        checkOutcome(decoded, kLiveViewPictures);
        if (!decoded.ok()) break;
        if (within)
            fuzz::check(decoded.image.width() <= display.width() && decoded.image.height() <= display.height());
        else
            fuzz::check(decoded.image.size() == display);
        const QImage levelled = applyLiveViewLevels(decoded.image, 0.1, 1.3, 0.9);
        fuzz::check(levelled.size() == decoded.image.size());
        break;
    }
    case 4: {
        QString error;
        const GrayFrame frame = VantrelGuiderFrames::decodeJpegToGray(picture, &error);
        if (frame.width > 0) {
            fuzz::check(frame.width <= 640 && frame.height > 0 && frame.height <= 480);
            fuzz::check(frame.bytes.size() == qsizetype(frame.width) * frame.height);
        } else {
            fuzz::check(frame.bytes.isEmpty());
        }
        break;
    }
    default: {
        const bool boxed = (use >> 4) & 1;
        const std::optional<QPointF> centre = boxed ? std::optional<QPointF>(QPointF(a % 700, b % 520)) : std::nullopt;
        const std::optional<double> side = boxed ? std::optional<double>(8 + (use >> 5) * 24) : std::nullopt;
        const FocusCropResult cut = FocusCrop::fromJpeg(picture, centre, side);
        if (!cut.crop) {
            fuzz::check(!cut.error.isEmpty());
            break;
        }
        const FocusCrop& crop = *cut.crop;
        fuzz::check(crop.width() > 0 && crop.height() > 0);
        fuzz::check(crop.pixels().size() == size_t(crop.width()) * size_t(crop.height()));
        fuzz::check(crop.left() >= 0 && crop.top() >= 0 && crop.left() + crop.width() <= crop.frameWidth() &&
                    crop.top() + crop.height() <= crop.frameHeight());
        if (!boxed) fuzz::check(crop.width() <= 640 && crop.height() <= 640);
        for (const double v : crop.pixels())
            fuzz::check(v >= 0 && v <= 255.0001);
        break;
    }
    }
    fuzz::settle();
    return 0;
}
