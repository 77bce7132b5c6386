#pragma once

#include "dashboard/radar_overlay_layout.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <memory>

// The weather overlay over the pane's display: the map (cloud loop, satellite base or sky camera
// with the rain layer and the reticle) or, for a weather detail, its hourly forecast list. Pictures
// are decoded on a worker; a gapless layer keeps its last picture until the next one is ready, and
// every layer keeps it when the next one is refused.
class RadarDisplayOverlay : public QWidget {
    Q_OBJECT
public:
    RadarDisplayOverlay(double latitude, double longitude, RadarWeatherDetail detail,
                        std::shared_ptr<RadarOverlaySources> sources, QWidget* parent = nullptr);
    ~RadarDisplayOverlay() override;

    RadarOverlayModel& model() { return *_model; }
    void setInputs(double latitude, double longitude, RadarWeatherDetail detail);
    // The layer's picture as drawn now (for tests), null while none is decoded.
    QImage shownLayer(const QString& name) const;
    bool decodePending() const { return _decoding > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct LayerPicture {
        QString key; // name, length and buffer of the bytes it came from
        QImage image;
        QSize cover;        // the device-pixel box it was reduced to cover
        bool whole = false; // the picture as it came: a bigger box would get no more of it
    };

    void paintMap(QPainter& p);
    void paintForecast(QPainter& p, const ForecastList& list);
    const QImage* pictureFor(const RadarImageLayer& layer);
    void startDecode(const RadarImageLayer& layer, const QString& key, QSize cover);
    // The box a layer is decoded for: the overlay in device pixels.
    QSize coverBox() const;
    void scrollList(double by);

    std::unique_ptr<RadarOverlayModel> _model;
    QHash<QString, LayerPicture> _pictures; // by layer name: the last decoded picture
    QHash<QString, QString> _decodingKey;   // by layer name: the bytes and box being decoded
    int _decoding = 0;
    double _listOffset = 0;
};
