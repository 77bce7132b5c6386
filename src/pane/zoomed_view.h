#pragma once

#include "pane/pane_picture_loader.h"

#include <QPointer>
#include <QWidget>

class AutoFocusCurveOverlay;
class AutoFocusInfoOverlay;
class BahtinovInfoOverlay;
class CameraPaneController;

// The square close-up of the picture round the zoom cursor, with the picture's overlays as the
// displays draw them (the moon disc, the guide overlay, the catalogue markers, the polar-alignment
// aid, the Bahtinov spikes) and the focus overlays. The content works in the 640 x 480 frame, moved by minus the cursor's corner and scaled by side / 160 x the
// zoom factor, so the cursor's square fills the close-up. A tap on the guider picture picks the
// star there (a position of the 640 x 480 frame).
class ZoomedView : public QWidget {
    Q_OBJECT
public:
    ZoomedView(CameraPaneController& pane, QWidget* parent = nullptr);

    // The close-up's square within the widget.
    QRectF square() const;
    // A point of the square as a position of the 640 x 480 frame.
    QPointF toFrame(QPointF widgetPoint) const;
    PanePictureLoader& loader() { return _loader; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refresh();
    // The frame at the size the close-up draws it (none before the view has a size).
    void requestPicture();
    void layoutOverlays();
    void loadCatalogues();
    double scale() const;

    CameraPaneController& _pane;
    PanePictureLoader _loader;
    QPointer<BahtinovInfoOverlay> _bahtinovInfo;
    QPointer<AutoFocusInfoOverlay> _focusInfo;
    QPointer<AutoFocusCurveOverlay> _focusCurve;
    bool _cataloguesAsked = false;
};
