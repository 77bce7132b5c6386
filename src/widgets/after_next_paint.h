#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Calls then on the turn after widget's next paint, or once fallbackMs pass without one (a window
// that is not exposed paints nothing). For showing a large view part by part: each part is shown
// once the one before it is on screen, so no turn of the event loop paints two of them. Nothing
// is called once context is gone.
void callAfterNextPaint(QWidget* widget, QObject* context, std::function<void()> then, int fallbackMs = 200);
