#pragma once

#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// Antialiased shapes cost far more to fill than to copy, and a panel repeats the same ones (a row
// of buttons, each with the same disc). A stamp is such a shape drawn once per key, device size and
// sub-pixel placement into an image; every later use copies the image. The stamps are kept on the
// main thread; on a worker (a picture drawn ahead) it simply draws.
//
// Paints what draw paints inside box (in the painter's coordinates, everything drawn included),
// through the stamp kept under key. Under a rotation or shear, a painter opacity below 1 or another
// composition than source-over it simply draws.
void paintStamped(QPainter& painter, const QRectF& box, const QString& key,
                  const std::function<void(QPainter&)>& draw);
