#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>

class QFont;
class QPainter;
class QWidget;

// Soft shadows and glows for overlays drawn over bright camera pictures: a shape is painted into an
// image, blurred and drawn back at an opacity.
namespace overlay_glow {

// A Gaussian-like blur (three box passes) of an ARGB image; sigma in pixels.
QImage blurred(const QImage& image, double sigma);

// Draws the path blurred by sigma at the opacity: filled with the brush colour, or stroked with the
// pen when pen is not Qt::NoPen.
void drawBlurredPath(QPainter& painter, const QPainterPath& path, const QColor& fill, const QPen& pen, double sigma,
                     double opacity);

// Text at the baseline point over two black shadows blurred by 6 and 2, so it reads on bright images.
void drawShadowedText(QPainter& painter, QPointF baseline, const QString& text, const QFont& font, const QColor& color);

// An overlay over the camera picture: no background of its own, and with passPresses the presses
// go to the picture below.
void makeSeeThrough(QWidget& overlay, bool passPresses);

} // namespace overlay_glow
