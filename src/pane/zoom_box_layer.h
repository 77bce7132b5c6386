#pragma once

#include "camera_pane/zoom_controller.h"

#include <QWidget>

// The zoom cursor over a display, on a layer of its own: the controller's changes repaint only
// this layer, never the picture's decoding. It takes no pointer input.
class ZoomBoxLayer : public QWidget {
    Q_OBJECT
public:
    ZoomBoxLayer(ZoomController& zoom, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZoomController& _zoom;
};
