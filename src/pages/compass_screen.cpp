/*
 * Paints two sensor pages, a compass and a level, directly from the values of a model that each
 * page owns. The model's change signal leads to a repaint, and paintEvent reads the values afresh.
 * The compass page also keeps the latest camera picture, and it places its two child buttons in
 * rebuild, apart from the painting. Each constructor connects its signals before it starts the
 * model, and each destructor disposes of the model. The two functions at the end build the pages
 * with the platform's sensors and push them.
 */
#include "pages/compass_screen.h"

#include "charts/compass_painters.h"
#include "pages/qt_camera_preview.h"
#include "pages/qt_motion_sensors.h"
#include "platform/formats.h"
#include "widgets/colour_opacity.h"
#include "widgets/navigation_stack.h"
#include "widgets/panel_controls.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

const QColor kCompassScreenBackground(0x10, 0x10, 0x14);
const QColor kCompassScreenRed(0xEF, 0x53, 0x50);
const QColor kCompassScreenAmber(0xFF, 0xB7, 0x4D);
// Degrees in one radian; the level page multiplies pitch and roll by it, so 0.5 rad is shown as
// 28.65.
constexpr double kCompassScreenDegrees = 180 / std::numbers::pi;

// A small round button drawn as a symbol.
class CompassGlyphButton : public QAbstractButton {
public:
    CompassGlyphButton(QString glyph, QString name, QWidget* parent)
        : QAbstractButton(parent), _glyph(std::move(glyph)) {
        setAccessibleName(name);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // A plain field: writing it schedules no repaint, so rebuild calls update after setting it.
    bool lit = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The button draws itself entirely, so keyboard focus would not show without this white
        // outline.
        p.setPen(QPen(hasFocus() ? QColor(Qt::white) : whiteAt(38), 1));
        p.setBrush(lit ? withOpacity(kCompassScreenAmber, 0.3) : QColor(0, 0, 0, 90));
        // Drawn 1 px inside the widget so that its edge does not cut the smoothed outline.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        QFont font = p.font();
        font.setPixelSize(height() / 2);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, _glyph);
    }

private:
    QString _glyph;
};

// Draws the title in the upper half of the box and the value in the lower. In the 52 px tiles the
// title is centred between 4 and 26 px and the value between 22 and 48 px. The painter's pen,
// brush and font are left changed, so the caller sets its own before drawing on.
void drawCompassTile(QPainter& p, const QRectF& box, const QString& title, const QString& value) {
    p.setPen(QPen(whiteAt(24), 1));
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(box, 8, 8);
    QFont font = p.font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(whiteAt(54));
    p.drawText(box.adjusted(0, 4, 0, -box.height() / 2), Qt::AlignCenter, title);
    font.setPixelSize(15);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(box.adjusted(0, box.height() / 2 - 4, 0, -4), Qt::AlignCenter, value);
}

} // namespace

CompassScreen::CompassScreen(double latitude, double longitude, double altitude, std::shared_ptr<MotionSensors> sensors,
                             std::shared_ptr<CameraPreview> camera, CompassModel::DeclinationSource declination,
                             QWidget* parent)
    : QWidget(parent),
      _model(latitude, longitude, altitude, std::move(sensors), std::move(camera), std::move(declination)),
      _dismiss(new CompassGlyphButton(QStringLiteral("✕"), QStringLiteral("Dismiss"), this)),
      _torch(new CompassGlyphButton(QStringLiteral("☀"), QStringLiteral("Torch"), this)) {
    setObjectName(QStringLiteral("CompassScreen"));
    // Connected before the model starts, so a change signalled during start already reaches
    // rebuild.
    connect(&_model, &CompassModel::changed, this, &CompassScreen::rebuild);
    connect(_dismiss, &QAbstractButton::clicked, this, [this] { _model.dismissError(); });
    connect(_torch, &QAbstractButton::clicked, this, [this] { _model.toggleFlashlight(); });
    // The camera may be null; then no pictures arrive. Only the latest picture is kept, and Qt
    // merges pending updates, so pictures that come faster than the page paints are skipped. A new
    // picture moves no button, which is why this calls update and not rebuild.
    if (CameraPreview* preview = _model.camera()) {
        connect(preview, &CameraPreview::frame, this, [this](const QImage& picture) {
            _frame = picture;
            update();
        });
    }
    _model.start();
    // Gives the buttons their place and visibility even if start has signalled nothing.
    rebuild();
}

CompassScreen::~CompassScreen() {
    // The destructor's body runs before the members and child widgets are destroyed, so a change
    // signalled from dispose would still find the buttons that rebuild uses.
    _model.dispose();
}

QRectF CompassScreen::previewRect() const {
    // The square is limited by the width less 12 px at each side and by 55 % of the height: a 400
    // x 800 page gives min(376, 440) = 376. It starts at 96, below the bearing text, whose box
    // ends at 84.
    const double side = std::min(width() - 24.0, height() * 0.55);
    return {(width() - side) / 2, 96, side, side};
}

QRectF CompassScreen::warningRect() const {
    const QRectF preview = previewRect();
    // The tiles fill 12 to 64 px below the preview, so the card starts 12 px under them. rebuild
    // and paintEvent both take the card from here, which keeps the dismiss button on it.
    return {12, preview.bottom() + 76, width() - 24.0, 44};
}

void CompassScreen::resizeEvent(QResizeEvent*) {
    rebuild();
}

// Runs on each model change and on each resize, because the buttons depend on both the model's
// state and the page's size.
void CompassScreen::rebuild() {
    const QRectF warning = warningRect();
    // The 28 px button ends 8 px before the card's right edge and is centred on its height.
    _dismiss->setGeometry(int(warning.right() - 36), int(warning.center().y() - 14), 28, 28);
    _dismiss->setVisible(_model.warningShown());
    _torch->setGeometry(width() - 52, height() - 46, 40, 40);
    _torch->setVisible(_model.cameraReady() && _model.backLens());
    // The header knows only the base class, since the glyph button is local to this source; the
    // constructor makes _torch as one, so the cast holds.
    static_cast<CompassGlyphButton*>(_torch)->lit = _model.torchOn();
    update();
}

QString CompassScreen::bearingTitle() const {
    return _model.declinationKnown() ? QStringLiteral("TRUE MAG") : QStringLiteral("MAGNETIC (NO DECLINATION)");
}

void CompassScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kCompassScreenBackground);
    // Read once, so the number, the alignment band, the needle and the tile agree within one
    // painting.
    const double bearing = _model.trueBearing();

    QFont font = p.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(whiteAt(54));
    p.drawText(QRectF(0, 12, width(), 16), Qt::AlignCenter, bearingTitle());
    font.setPixelSize(44);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 28, width(), 56), Qt::AlignCenter, toFixed(bearing, 1) + QStringLiteral("°"));

    const QRectF preview = previewRect();
    // The clip and the later shift of the origin apply only to the preview; restore brings back
    // page coordinates for the tiles and the card.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(preview, 12, 12);
    p.setClipPath(clip);
    p.fillRect(preview, Qt::black);
    if (_model.cameraReady() && !_frame.isNull()) {
        // The picture is enlarged until it covers the square, and the clip cuts the excess: 1600 x
        // 1200 in a 376 px square becomes about 501 x 376, centred.
        const QSizeF scaled = QSizeF(_frame.size()).scaled(preview.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(preview.center().x() - scaled.width() / 2, preview.center().y() - scaled.height() / 2,
                           scaled.width(), scaled.height()),
                    _frame);
    } else if (!_model.cameraReady()) {
        // This text is for a camera that is not ready. One that is ready but has delivered no
        // picture yet leaves the square black.
        font.setPixelSize(14);
        font.setWeight(QFont::Normal);
        p.setFont(font);
        p.setPen(whiteAt(54));
        p.drawText(preview, Qt::AlignCenter, QStringLiteral("Camera Loading..."));
    }
    // The painters below take only a size and draw from the origin, so the origin moves to the
    // preview's corner.
    p.translate(preview.topLeft());
    CenterLinesPainter(whiteAt(38), 1, preview.height() / 16).paint(p, preview.size());
    paintCompassAlignment(p, preview.size(), bearing, 5, 1);
    paintCompassCircle(p, preview.size(), _model.pitch(), _model.roll());
    paintCompassNeedle(p, preview.size(), bearing, _model.warningShown(), _model.needsCalibration());
    p.restore();

    // Four tiles and three 8 px gaps fill the width between the 12 px margins: at 400 px each tile
    // is (400 - 24 - 24) / 4 = 88 wide.
    const double tileWidth = (width() - 24.0 - 3 * 8) / 4;
    const QString titles[4] = {QStringLiteral("LATITUDE"), QStringLiteral("BEARING"),
                               _model.declinationKnown() ? QStringLiteral("TRUE MAG") : QStringLiteral("MAGNETIC"),
                               QStringLiteral("MAG DEC")};
    const QString values[4] = {toFixed(_model.latitude(), 4), toFixed(_model.heading(), 1), toFixed(bearing, 1),
                               _model.declinationKnown() ? toFixed(_model.declination(), 1) : QStringLiteral("—")};
    for (int i = 0; i < 4; ++i)
        drawCompassTile(p, QRectF(12 + i * (tileWidth + 8), preview.bottom() + 12, tileWidth, 52), titles[i],
                        values[i]);

    if (_model.warningShown()) {
        const QRectF card = warningRect();
        // Amber marks a call for calibration and red the other warnings; the symbol below follows
        // the same test.
        const QColor tone = _model.needsCalibration() ? kCompassScreenAmber : kCompassScreenRed;
        p.setPen(QPen(tone, 1));
        p.setBrush(withOpacity(tone, 0.15));
        p.drawRoundedRect(card, 8, 8);
        font.setPixelSize(18);
        p.setFont(font);
        p.setPen(tone);
        p.drawText(QRectF(card.left() + 8, card.top(), 24, card.height()), Qt::AlignCenter,
                   _model.needsCalibration() ? QStringLiteral("↻") : QStringLiteral("⚠"));
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(Qt::white);
        // The text keeps clear of the symbol, which ends 32 px from the left, and of the dismiss
        // button, which begins 36 px from the right.
        p.drawText(card.adjusted(38, 0, -44, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, _model.message());
    }

    const QRectF status(12, height() - 46, width() - 24.0, 40);
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(_model.warningShown() ? kCompassScreenRed : QColor(Qt::white));
    p.drawText(status, Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Field: ") + toFixed(_model.fieldStrength(), 1) + QStringLiteral(" μT"));
    if (_model.needsCalibration()) {
        const QRectF badge(status.left() + 130, status.center().y() - 10, 84, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(kCompassScreenAmber);
        p.drawRoundedRect(badge, 10, 10);
        font.setPixelSize(11);
        font.setWeight(QFont::Bold);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(badge, Qt::AlignCenter, QStringLiteral("CALIBRATE"));
    }
}

// ---- level --------------------------------------------------------------------------------

LevelScreen::LevelScreen(double latitude, double altitude, std::shared_ptr<MotionSensors> sensors, QWidget* parent)
    : QWidget(parent), _model(latitude, altitude, std::move(sensors)) {
    setObjectName(QStringLiteral("LevelScreen"));
    // QWidget has several update functions; qOverload picks the one without arguments, which
    // repaints the whole page.
    connect(&_model, &LevelModel::changed, this, qOverload<>(&QWidget::update));
    _model.start();
}

LevelScreen::~LevelScreen() {
    _model.dispose();
}

void LevelScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kCompassScreenBackground);
    const QSizeF size(width(), height());
    paintLevelCenterLines(p, size, whiteAt(38), 1);
    paintInclinometer(p, size, _model.pitch(), _model.roll(), _model.latitude());

    // The page is read with the phone turned sideways: the read-outs turn a quarter turn too.
    const QString lines[4] = {
        QStringLiteral("LATITUDE  ") + toFixed(_model.latitude(), 4),
        QStringLiteral("PITCH  ") + toFixed(_model.pitch() * kCompassScreenDegrees, 2) + QStringLiteral("°"),
        QStringLiteral("ROLL  ") + toFixed(_model.roll() * kCompassScreenDegrees, 2) + QStringLiteral("°"),
        QStringLiteral("Keep the camera body clear: it can disturb the levelling"),
    };
    p.save();
    // After the quarter turn, x runs down the page and y runs towards its left edge, so each
    // following line, 22 px further in y, stands further left. The line length of height - 32
    // leaves 16 px free at both ends.
    p.translate(width() - 24, 16);
    p.rotate(90);
    QFont font = p.font();
    for (int i = 0; i < 4; ++i) {
        // The last entry is advice and not a reading, so it is smaller, lighter and dimmer.
        font.setPixelSize(i == 3 ? 11 : 15);
        font.setWeight(i == 3 ? QFont::Normal : QFont::DemiBold);
        p.setFont(font);
        p.setPen(i == 3 ? whiteAt(54) : QColor(Qt::white));
        p.drawText(QRectF(0, i * 22.0, height() - 32.0, 20), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
    p.restore();
}

CompassScreen* openCompassScreen(double latitude, double longitude, double altitude) {
    NavigationStack* stack = NavigationStack::instance();
    // Checked before the page is built, so without a stack neither the sensors nor the camera are
    // asked for.
    if (!stack) return nullptr;
    auto* page = new CompassScreen(latitude, longitude, altitude, qtMotionSensors(), qtCameraPreview());
    stack->push(page);
    return page;
}

LevelScreen* openLevelScreen(double latitude, double altitude) {
    NavigationStack* stack = NavigationStack::instance();
    if (!stack) return nullptr;
    auto* page = new LevelScreen(latitude, altitude, qtMotionSensors());
    stack->push(page);
    return page;
}
