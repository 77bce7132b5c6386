#pragma once

#include "dashboard/mount_dashboard.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// One dashboard tile: its frame and label, and one of the four kinds of content.
class DashTileView : public QAbstractButton {
    Q_OBJECT
public:
    explicit DashTileView(QWidget* parent = nullptr);
    void setTile(const DashTile& tile);
    const DashTile& tile() const { return _tile; }
    // The ring's fraction as drawn now (it eases to the tile's fraction over 500 ms).
    std::optional<double> shownFraction() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintGauge(QPainter& p, const QRectF& area);
    void paintIcon(QPainter& p, const QRectF& area);
    void paintCloudLayers(QPainter& p, const QRectF& area);
    void paintNetwork(QPainter& p, const QRectF& area);

    DashTile _tile;
    bool _shown = false;
    double _ring = 0;
    QVariantAnimation* _ringAnimation;
};

// A sideways strip that shows four tiles at a time and fades the ends where more are hidden.
class ScrollingTileRow : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kVisible = 4;
    static constexpr int kGap = 6;

    explicit ScrollingTileRow(QWidget* parent = nullptr);
    // Reuses the tile views when the count is unchanged.
    void setTiles(const QList<DashTile>& tiles, const std::function<void(const DashTile&)>& onTap);
    QList<DashTileView*> tileViews() const { return _views; }
    bool moreRight() const { return _moreRight; }
    bool moreLeft() const { return _moreLeft; }
    void updateEdges();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTiles();

    QWidget* _content;
    QWidget* _fade;
    QList<DashTileView*> _views;
    std::function<void(const DashTile&)> _onTap;
    bool _moreRight = false;
    bool _moreLeft = false;
};

// The picker's value list: 36 px rows, the chosen one large and white; a tap chooses a row.
class CamValueListView : public QWidget {
    Q_OBJECT
public:
    CamValueListView(QList<int> values, int initialIndex, bool busy, std::function<void(int)> onChosen,
                     QWidget* parent = nullptr);
    int selected() const { return _selected; }
    double offset() const { return _offset; }
    void scrollTo(double offset);
    void choose(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<int> _values;
    int _selected;
    double _offset;
    bool _busy;
    std::function<void(int)> _onChosen;
};

// The dashboard panel: weather, the device's computer, the mount and the sky camera in rows of
// tiles, over MountDashboard.
class MountView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 220;

    MountView(RadarWeatherDetail detail, MountDashboard::DetailChange onDetailChange, QWidget* parent = nullptr);
    ~MountView() override;

    MountDashboard& dashboard() { return _dashboard; }
    void setDetail(RadarWeatherDetail detail) { _dashboard.setDetail(detail); }

    // The views of the rows (WX, CPU, MOUNT, CAM), for tests and the keyboard.
    QList<ScrollingTileRow*> rows() const { return _rows; }
    QScrollArea* body() const { return _body; }
    QWidget* picker() const { return _picker; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutBody();
    void buildPicker(CamField field);
    void onTap(const DashTile& tile);

    MountDashboard _dashboard;
    QScrollArea* _body;
    QWidget* _bodyContent;
    QList<ScrollingTileRow*> _rows;
    QList<QWidget*> _captions;
    QPointer<QWidget> _picker;
    std::optional<CamField> _pickerField;
    bool _pickerApplying = false;
};
