/*
 * Draws the zoom cursor as a rounded yellow outline and repaints whenever the zoom controller
 * reports a change.
 */
#include "pane/zoom_box_layer.h"

#include <QPainter>

ZoomBoxLayer::ZoomBoxLayer(ZoomController& zoom, QWidget* parent) : QWidget(parent), _zoom(zoom) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&_zoom, &ZoomController::changed, this, qOverload<>(&QWidget::update));
}

void ZoomBoxLayer::paintEvent(QPaintEvent*) {
    // The box is worked out for an area 4 pixels smaller each way; without a box nothing is drawn.
    const std::optional<ZoomBox> box = zoomBoxFor(_zoom, width() - 4, height() - 4);
    if (!box) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xFD, 0xD8, 0x35), 2)); // yellow, the 600 shade
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box->rect, box->cornerRadius, box->cornerRadius);
}
