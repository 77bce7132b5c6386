#pragma once

#include "camera_pane/guider_display_state.h"
#include "pane/pane_picture_loader.h"

#include <QWidget>

#include <memory>

class QPainter;
class VantrelState;

// The catalogue markers of the device's last plate solution over a picture of this size (none
// before the catalogues are loaded); the display and the close-up draw them alike.
void paintGuiderCatalogMarkers(QPainter& p, QSizeF size, const VantrelState& state);

struct GuiderDisplayParams {
    bool showZoomBox = true;
    bool showCatalogMarkers = false;
    bool showPolarAlignOverlay = false;
    bool zoomMode = false;
    // Positions in the 640 x 480 guider frame.
    GuiderDisplayState::PictureTap onPictureTap;
};

// The guide camera's live picture with the detail region, the guide overlay, the zoom box, the
// catalogue markers, the polar-alignment overlay and the pick-a-star bar.
class GuiderDisplay : public QWidget {
    Q_OBJECT
public:
    GuiderDisplay(std::shared_ptr<PaneImagingDevice> device, ZoomController& zoom, QWidget* parent = nullptr);

    void setParams(GuiderDisplayParams params);
    GuiderDisplayState& state() { return _state; }
    PanePictureLoader& loader() { return _picture; }
    QRectF pictureArea() const;
    // The bar's star button and calibration button, while the bar shows.
    QRectF starButtonRect() const;
    QRectF calibrationButtonRect() const;
    bool barShown() const;
    bool starPicked() const;
    bool showsLivePicture() const;
    bool showsTestPattern() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void paintBar(QPainter& p);
    QRectF barRect() const;

    std::shared_ptr<PaneImagingDevice> _device;
    ZoomController& _zoom;
    GuiderDisplayParams _params;
    GuiderDisplayState _state;
    PanePictureLoader _picture;
    PanePictureLoader _detail;
    QWidget* _zoomLayer;
    QMetaObject::Connection _overlayConnection;
};
