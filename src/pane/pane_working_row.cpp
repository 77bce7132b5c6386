/*
 * Lays out the chart square beside the joystick and fills the square with the zoomed view, the
 * guider window or the sky chart, as the pane's display says. Notifications from the pane, the
 * focus controllers and the device state carry no values: the handlers read the controller afresh
 * each time. When the kind of content changes, the square grabs the old view as an image, replaces
 * the view and fades the image out on a layer kept on top.
 */
#include "pane/pane_working_row.h"

#include "charts/grid_painter.h"
#include "charts/sky_chart_view.h"
#include "device/vantrel_state.h"
#include "pane/guider_window.h"
#include "pane/joystick_widget.h"
#include "pane/zoomed_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>

namespace {

constexpr int kWorkingRowGap = 8;

// Paints the previous content over the new one while it fades out.
class ChartSquareFade : public QWidget {
public:
    // Both references point at members of the ChartSquare that owns this layer, so the animation
    // only has to change the square's values and call update(). The layer must not outlive the
    // square.
    ChartSquareFade(const QImage& image, const double& opacity, QWidget* parent)
        : QWidget(parent), _image(image), _opacity(opacity) {
        // Clicks during the fade reach the new view underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_image.isNull() || _opacity <= 0) return;
        QPainter p(this);
        p.setOpacity(_opacity);
        // Drawing into rect() stretches the grabbed image to the layer, so it still covers the
        // content if the square is resized during the fade.
        p.drawImage(rect(), _image);
    }

private:
    const QImage& _image;
    const double& _opacity;
};

} // namespace

ChartInputs paneChartInputs(const PaneChartFigures& f, const DateTime& now) {
    ChartInputs in;
    in.displayMode = DisplayMode::zoom;
    in.isEquatorialRiseSet = false;
    in.dateTime = now;
    in.trackedObject = f.trackedObject.value_or(TrackedObject::none);
    in.latitude = f.latitude;
    in.longitude = f.longitude;
    // The chart takes the altitude divided by a thousand: 2400 becomes 2.4.
    in.elevation = f.altitude / 1000.0;
    in.lst = f.lst;
    in.sunRA = f.sunRA;
    in.sunDec = f.sunDec;
    in.sunAlt = f.sunAlt;
    in.sunAz = f.sunAz;
    in.sunSemiDiameter = f.sunSemiDiameter;
    in.moonRA = f.moonRA;
    in.moonDec = f.moonDec;
    in.moonAlt = f.moonAlt;
    in.moonAz = f.moonAz;
    in.moonSemiDiameter = f.moonSemiDiameter;
    in.moonIllumination = f.moonIllumination;
    in.moonElongation = f.moonElongation;
    in.moonSignedElongation = f.moonSignedElongation;
    in.planetaryRA = f.planetaryRA;
    in.planetaryDec = f.planetaryDec;
    in.planetaryAz = f.planetaryAz;
    in.planetaryAlt = f.planetaryAlt;
    in.dsoAlt = f.dsoAlt;
    in.dsoAz = f.dsoAz;
    in.starAlt = f.starAlt;
    in.starAz = f.starAz;
    in.dsoName = f.dsoName;
    in.dsoRA = f.dsoRA;
    in.dsoDec = f.dsoDec;
    in.dsoType = f.dsoType;
    in.dsoSize = f.dsoSize;
    in.starName = f.starName;
    in.starRA = f.starRA;
    in.starDec = f.starDec;
    in.gridColor = QColor::fromRgbF(0, 1, 0, 0.1f);
    in.secondGridColor = QColor::fromRgbF(1, 0, 0, 0.1f);
    return in;
}

ChartSquare::ChartSquare(CameraPaneController& pane, QWidget* parent)
    : QWidget(parent), _pane(pane), _fadeLayer(nullptr), _animation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("ChartSquare"));
    // The layer must exist before the first rebuild(), which raises and places it.
    _fadeLayer = new ChartSquareFade(_previous, _fade, this);
    _animation->setDuration(kFadeMs);
    _animation->setStartValue(1.0);
    _animation->setEndValue(0.0);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _fade = value.toDouble();
        _fadeLayer->update();
    });
    // Dropping the image at the end frees its memory, and hiding the layer spares it further
    // paints.
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        _fade = 0;
        _previous = QImage();
        _fadeLayer->hide();
    });
    connect(&_pane, &ChangeNotifier::changed, this, &ChartSquare::rebuild);
    if (VantrelState* state = _pane.device().state())
        state->onConcerns(VantrelConcern::guiding, this, [this] {
            if (_content == ChartSquareContent::guiderWindow) rebuild();
        });
    _fadeLayer->hide();
    rebuild();
}

bool ChartSquare::fading() const {
    return _animation->state() == QAbstractAnimation::Running;
}

// Runs at every pane change. The view is replaced only when the kind of content differs; the
// figures below are refreshed each time. _content is empty at first, so the call from the
// constructor always builds a view.
void ChartSquare::rebuild() {
    const ChartSquareContent next = _pane.display().chartSquareContent();
    if (next != _content) {
        // The grab must come before the old view is deleted. On the first build there is no old
        // view, and so no fade.
        if (_view && width() > 0 && height() > 0) {
            _previous = _view->grab().toImage();
            _fade = 1;
            _fadeLayer->show();
            _fadeLayer->raise();
            // Stopping a running fade midway does not emit finished, so the handler cannot clear
            // the image just grabbed; start() then begins again at full opacity.
            _animation->stop();
            _animation->start();
        }
        delete _view;
        switch (next) {
        case ChartSquareContent::zoomedView: _view = new ZoomedView(_pane, this); break;
        case ChartSquareContent::guiderWindow: _view = new GuiderWindow(_pane.display().driftState(), this); break;
        case ChartSquareContent::skyChart: _view = new SkyChartView(this); break;
        }
        _content = next;
        _view->show();
        // A newly created child is stacked above its siblings, so the fade layer has to be raised
        // once more.
        _fadeLayer->raise();
        // The square itself has not been resized, so no resize event will size and mask the new
        // view.
        placeContent();
    }
    // The guider window and the sky chart are handed their data here, whereas ZoomedView received
    // the pane when it was built.
    if (next == ChartSquareContent::guiderWindow) {
        _pane.display().refreshDriftPoints();
        if (auto* window = qobject_cast<GuiderWindow*>(_view))
            window->setPosition(_pane.display().zoomPosition(), _pane.display().zoomOffset());
    } else if (next == ChartSquareContent::skyChart) {
        if (auto* chart = qobject_cast<SkyChartView*>(_view))
            chart->setChart(GridPainter(paneChartInputs(_pane.objectPanels().chartFigures(), DateTime::now())));
    }
}

void ChartSquare::placeContent() {
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (_view) {
        // The content sits one pixel inside the frame, which is why its corners have radius 9
        // against the frame's 10. The mask is in the view's own coordinates and so starts at 0, 0.
        _view->setGeometry(inner);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, inner.width(), inner.height()), 9, 9);
        _view->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
    _fadeLayer->setGeometry(inner);
}

void ChartSquare::resizeEvent(QResizeEvent*) {
    placeContent();
}

void ChartSquare::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.38f), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-px line on the middle of the edge pixels, which keeps its
    // straight sides sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

PaneWorkingRow::PaneWorkingRow(CameraPaneController& pane, QWidget* parent)
    : QWidget(parent), _pane(pane), _square(new ChartSquare(pane, this)),
      _joystick(new JoystickWidget(pane.display().imagingDevice(), this)) {
    setObjectName(QStringLiteral("ChartAndJoystickRow"));
    connect(&_pane, &ChangeNotifier::changed, this, &PaneWorkingRow::follow);
    for (ChangeNotifier* source : {static_cast<ChangeNotifier*>(&_pane.focusLoops().autoFocusController()),
                                   static_cast<ChangeNotifier*>(&_pane.focusLoops().bahtinovController())})
        connect(source, &ChangeNotifier::changed, this, &PaneWorkingRow::follow);
    // The joystick's lock follows guiding and the role.
    if (VantrelState* state = _pane.device().state())
        state->onConcerns(VantrelConcerns(VantrelConcern::guiding) | VantrelConcern::connection |
                              VantrelConcern::usersAndControl,
                          this, &PaneWorkingRow::follow);
    follow();
}

// Places the row as well as feeding the joystick, because a flip of the pane swaps the two sides
// without any resize.
void PaneWorkingRow::follow() {
    _joystick->setInputs(_pane.display().joystickInputs());
    place();
}

void PaneWorkingRow::place() {
    // The joystick is first reserved the smaller of half the width and the full height. At 400 x
    // 180 the square gets its full 180 and the joystick 212; at 300 x 180 the reserve is 150, so
    // the square shrinks to 142. The clamps to zero keep a very narrow row from producing negative
    // sizes.
    const int side = std::max(0, std::min(height(), width() - kWorkingRowGap - std::min(width() / 2, height())));
    const int padSide = std::max(0, width() - side - kWorkingRowGap);
    const QRect square(0, 0, side, side), pad(0, 0, padSide, height());
    if (_pane.display().isFlipped()) {
        _square->setGeometry(square);
        _joystick->setGeometry(pad.translated(side + kWorkingRowGap, 0));
    } else {
        _joystick->setGeometry(pad);
        _square->setGeometry(square.translated(padSide + kWorkingRowGap, 0));
    }
}

void PaneWorkingRow::resizeEvent(QResizeEvent*) {
    place();
}
