#pragma once

#include <QByteArray>

// A rectangle of gray pixels cut from a guider frame, with where it lies in the full frame.
// Immutable.
class GrayRegion {
public:
    GrayRegion(QByteArray bytes, int originX, int originY, int width, int height, int fullWidth, int fullHeight,
               double scale)
        : _bytes(std::move(bytes)), _originX(originX), _originY(originY), _width(width), _height(height),
          _fullWidth(fullWidth), _fullHeight(fullHeight), _scale(scale) {}

    // One gray byte a pixel, row by row, width x height bytes.
    const QByteArray& bytes() const { return _bytes; }
    int originX() const { return _originX; }
    int originY() const { return _originY; }
    int width() const { return _width; }
    int height() const { return _height; }
    int fullWidth() const { return _fullWidth; }
    int fullHeight() const { return _fullHeight; }
    // Pixels of the 640-wide reference frame per pixel of the region.
    double scale() const { return _scale; }

private:
    QByteArray _bytes;
    int _originX;
    int _originY;
    int _width;
    int _height;
    int _fullWidth;
    int _fullHeight;
    double _scale;
};
