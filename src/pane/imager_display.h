#pragma once

#include "camera_pane/imager_display_state.h"
#include "camera_pane/imager_frame_notifier.h"
#include "camera_pane/zoom_controller.h"
#include "pane/pane_picture_loader.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QPainter;
class VantrelState;

// The imaging camera's live picture: the choice of picture, decoded and levelled on a worker, the
// moon-disc overlay, the zoom box on its own layer and the badges. A tap places the zoom cursor in
// zoom mode; otherwise it goes on to the parent.
class ImagerDisplay : public QWidget {
    Q_OBJECT
public:
    ImagerDisplay(std::shared_ptr<PaneImagingDevice> device, ZoomController& zoom, QWidget* parent = nullptr);

    ~ImagerDisplay() override;

    void setParams(const ImagerDisplayParams& params);
    // The pane's main display tells a waiting photo when it has drawn the newest picture.
    void setFrameNotifier(std::shared_ptr<ImagerFrameNotifier> frames);
    const ImagerDisplayParams& params() const { return _params; }
    // What is drawn now, and the loader behind it (tests wait on its ready()).
    ImagerPicture picture() const { return _choice; }
    PanePictureLoader& loader() { return _loader; }
    // The picture area: the display less its 2-pixel inset.
    QRectF pictureArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    void paintBadges(QPainter& p, const ImagerSnapshot& snapshot, const VantrelState* state);
    void paintLoading(QPainter& p, const QRectF& area);
    void paintBusy(QPainter& p, const QRectF& area, bool recording);

    std::shared_ptr<PaneImagingDevice> _device;
    ZoomController& _zoom;
    ImagerDisplayParams _params;
    PanePictureLoader _loader;
    ImagerPicture _choice = ImagerPicture::placeholder;
    QWidget* _zoomLayer;
    QMetaObject::Connection _subscription;
    std::shared_ptr<ImagerFrameNotifier> _frames;
};

// A display's card: antialiased, clipped to the rounded rectangle and black under the picture.
void beginPaneDisplayPaint(QPainter& p, const QRect& rect);

// The moon-disc overlay over a picture of this size, placed from the watchdog's readings in the
// device state and the display's parameters; the display and the close-up draw it alike.
void paintImagerMoonDisc(QPainter& p, QSizeF size, const ImagerDisplayParams& params, const VantrelState& state);
