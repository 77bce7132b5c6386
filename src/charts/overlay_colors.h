#pragma once

#include <QColor>

// The colours the focus overlays and the sky charts share.
namespace overlay_colors {
inline QColor white(double opacity = 1) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor lightGreen{0x8B, 0xC3, 0x4A};
inline const QColor lightBlue{0x03, 0xA9, 0xF4};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor amber{0xFF, 0xC1, 0x07};
inline const QColor yellow{0xFF, 0xEB, 0x3B};
inline const QColor cyan{0x00, 0xBC, 0xD4};
} // namespace overlay_colors
