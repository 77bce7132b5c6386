#pragma once

#include "models/gray_region.h"

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

struct FocusCropResult;

// The pick box cut out of one frame as real gray levels, with where it lies in that frame.
// Pick boxes are given in the 640 x 480 pick space, which maps onto a frame of any size by relative
// position. Immutable; nothing here keeps state, logs or throws.
class FocusCrop {
public:
    static constexpr double kPickWidth = 640;
    static constexpr double kPickHeight = 480;

    FocusCrop(std::vector<double> pixels, int width, int height, int left, int top, int frameWidth, int frameHeight,
              double scale)
        : _pixels(std::move(pixels)), _width(width), _height(height), _left(left), _top(top),
          _frameWidth(frameWidth), _frameHeight(frameHeight), _scale(scale) {}

    // The pixels of a frame of the given size under a pick box (centre and side in pick space):
    // the whole frame without a box, none when the box covers fewer than 8 x 8 pixels. A box
    // reaching past the pick space is cut at its edge, not shifted.
    static std::optional<QRect> roiRect(int frameWidth, int frameHeight, std::optional<QPointF> pickCenter,
                                        std::optional<double> pickSize);

    // From an encoded picture (JPEG, PNG or GIF, recognised from the data) through the picture
    // decoder. Without a pick box a frame larger than 640 pixels is reduced to 640 on its long
    // side, and lengths scale back. A frame the decoder refuses says why ("Frame refused: ...").
    static FocusCropResult fromJpeg(const QByteArray& bytes, std::optional<QPointF> pickCenter,
                                    std::optional<double> pickSize);
    // From a guider region; "No frame of the pick box yet" while the region is one of an earlier box.
    static FocusCropResult fromGrayscale(const GrayRegion& region, std::optional<QPointF> pickCenter,
                                         std::optional<double> pickSize);

    // Gray level per pixel, row by row (0..255 for 8-bit sources).
    const std::vector<double>& pixels() const { return _pixels; }
    double at(int x, int y) const { return _pixels[size_t(y) * size_t(_width) + size_t(x)]; }
    int width() const { return _width; }
    int height() const { return _height; }
    int left() const { return _left; }
    int top() const { return _top; }
    int frameWidth() const { return _frameWidth; }
    int frameHeight() const { return _frameHeight; }
    // Source-frame pixels per crop pixel; measured lengths are multiplied by it.
    double scale() const { return _scale; }

    // A point in crop pixels to pick space.
    QPointF toVirtual(double x, double y) const;

    // (background, noise): the median of fewer than 40,000 evenly spaced samples and 1.4826 times
    // their median absolute deviation, at least 0.5.
    std::pair<double, double> backgroundAndNoise() const;

    // Every k-th pixel from the first, k chosen so that fewer than 40,000 are taken.
    std::vector<double> sparseSamples() const;

private:
    std::vector<double> _pixels;
    int _width;
    int _height;
    int _left;
    int _top;
    int _frameWidth;
    int _frameHeight;
    double _scale;
};

// A crop, or the text saying why there is none.
struct FocusCropResult {
    std::optional<FocusCrop> crop;
    QString error;
};

// The middle value of a non-empty list; for an even count the mean of the two middle values.
double medianOf(std::vector<double> values);
