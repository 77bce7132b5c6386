// JPEGs from outside through every use's decoding, as a device or a server may send them: any
// frame header, sampling and scans, baseline or progressive. The run's limits are the decoder's own
// bounds (scripts/fuzz.sh): no single allocation past the coefficients one picture may keep, no
// input past about a second of decoding work. A picture whose scans would cost more must be
// refused from its markers before the JPEG reader holds or reads them.
//
// Input: a byte choosing the use, a 16-bit box side (what the picture is reduced within), then the
// JPEG; one that does not start as a JPEG is given the start of one.

#include "fuzz_support.h"

#include "device/vantrel_guider_frames.h"
#include "focus/focus_crop.h"
#include "platform/incoming_image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const quint8 use = input.u8();
    // Within 1024 px a side, so the picture's own pixels stay far below the coefficients' bound.
    const int side = 1 + input.u16() % 1024;
    QByteArray jpeg = input.rest();
    if (!jpeg.startsWith("\xFF\xD8\xFF")) jpeg.prepend("\xFF\xD8\xFF", 3);

    static const IncomingImageUse* const kUses[] = {&kPortraitPictures,    &kWeatherLayerPictures,
                                                    &kLiveViewPictures,    &kPreviewCopyPictures,
                                                    &kGuiderFramePictures, &kFocusFramePictures};
    switch (use % 8) {
    case 6: {
        QString error;
        const GrayFrame frame = VantrelGuiderFrames::decodeJpegToGray(jpeg, &error);
        fuzz::check(frame.width <= 640 && frame.height <= 480);
        break;
    }
    case 7: {
        const FocusCropResult cut = FocusCrop::fromJpeg(jpeg, std::nullopt, std::nullopt);
        fuzz::check(cut.crop ? cut.crop->width() <= 640 && cut.crop->height() <= 640 : !cut.error.isEmpty());
        break;
    }
    default: {
        const IncomingImageUse& chosen = *kUses[use % 8];
        const IncomingImage decoded =
            IncomingImageDecode::decode(jpeg, chosen, IncomingImageDecode::within(QSize(side, side)));
        if (decoded.ok()) {
            fuzz::check(decoded.whole.width() <= chosen.maxSide && decoded.whole.height() <= chosen.maxSide);
            fuzz::check(qint64(decoded.whole.width()) * decoded.whole.height() <= chosen.maxPixels);
            fuzz::check(decoded.image.width() <= side && decoded.image.height() <= side);
        } else {
            fuzz::check(decoded.image.isNull());
        }
        break;
    }
    }
    fuzz::settle();
    return 0;
}
