/*
 * Shows the Video and Photo buttons or the intervalometer's status with its run controls, and
 * turns presses into calls on the pane's capture object. A press does not change the button's look
 * itself: change signals from the pane, the filter controller and the device state lead to
 * rebuild(), which derives texts, icons, styles and locks from the current values. The row keeps
 * no capture state of its own, so rebuild() can be repeated freely. The pane is held by reference
 * and must outlive the row.
 */
#include "pane/capture_status_row.h"

#include "camera_pane/camera_pane_controller.h"
#include "device/vantrel_state.h"
#include "widgets/widget_changes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <functional>

namespace {

constexpr int kCaptureRowHeight = 48;
constexpr int kCaptureRowGap = 16;

const QString kCaptureBoxStyle = QStringLiteral(
    "QPushButton { color: rgba(255,255,255,0.7); border: 1px solid rgba(255,255,255,0.38); border-radius: 10px;"
    " background: transparent; font-size: 14px; }"
    "QPushButton:focus { border-color: #FFD600; }"
    "QPushButton:disabled { color: rgba(255,255,255,0.3); border-color: rgba(255,255,255,0.15); }");

// The run controls take their coloured style from the first rebuild, so are not styled twice.
QPushButton* captureRowButton(const QString& name, QWidget* parent, bool styled = true) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    if (styled) button->setStyleSheet(kCaptureBoxStyle);
    button->setMinimumHeight(kCaptureRowHeight);
    button->setIconSize(QSize(20, 20));
    return button;
}

// A 20-px symbol of the row's buttons, drawn at twice the resolution.
QIcon captureRowIcon(const std::function<void(QPainter&)>& draw) {
    // 40 device pixels at a ratio of 2 give a drawing area of 20 x 20 units, which the coordinates
    // in the draw functions use. The ratio is set before the painter starts, because the painter
    // takes its scale from the pixmap at that point.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    return QIcon(pixmap);
}

// The idle buttons' symbols, white at 70 % like their text: a still camera, and a film camera.
QIcon captureIdleIcon(bool video) {
    return captureRowIcon([video](QPainter& p) {
        QColor ink(Qt::white);
        ink.setAlphaF(0.7f);
        p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (video) {
            p.drawRoundedRect(QRectF(1.5, 5.5, 12, 9), 2, 2);
            QPolygonF lens;
            lens << QPointF(13.5, 10) << QPointF(18.5, 6.5) << QPointF(18.5, 13.5);
            p.drawPolygon(lens);
        } else {
            p.drawRoundedRect(QRectF(1.5, 5, 17, 12), 2, 2);
            // The hump sits on the body: its top of 2.5 plus its height of 2.5 meets the body's
            // top edge at 5.
            p.drawRect(QRectF(6.5, 2.5, 7, 2.5));
            p.drawEllipse(QPointF(10, 11), 3.5, 3.5);
        }
    });
}

} // namespace

QIcon captureProgressIcon() {
    // Drawn at the first call and then shared; as a pixmap needs the application object, that call
    // must come after its creation.
    static const QIcon icon = captureRowIcon([](QPainter& p) {
        QColor ring(Qt::white);
        ring.setAlphaF(0.54f);
        p.setPen(QPen(ring, 1.5));
        // The 1.5 pen straddles the outline, so an inset of 0.75 and a side of 18.5 put the ring's
        // outer edge exactly on 0 and 20.
        p.drawEllipse(QRectF(0.75, 0.75, 18.5, 18.5));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        p.drawEllipse(QRectF(6, 6, 8, 8));
    });
    return icon;
}

// The initialiser list passes the containers as parents, so the class must declare a container
// before its contents: _captureButtons before _video, _astro before _astroStop.
CaptureStatusRow::CaptureStatusRow(CameraPaneController& pane, QWidget* parent)
    : QWidget(parent), _pane(pane), _captureButtons(new QWidget(this)),
      _video(captureRowButton(QStringLiteral("videoButton"), _captureButtons)),
      _photo(captureRowButton(QStringLiteral("photoButton"), _captureButtons)), _intervalometer(new QWidget(this)),
      _filter(new QLabel(_intervalometer)), _status(new QLabel(_intervalometer)),
      _run(captureRowButton(QStringLiteral("intervalometerRunButton"), _intervalometer, false)),
      _astro(new QWidget(_intervalometer)),
      _astroPlayPause(captureRowButton(QStringLiteral("astroPlayPause"), _astro, false)),
      _astroStop(captureRowButton(QStringLiteral("astroStop"), _astro, false)) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_captureButtons);
    outer->addWidget(_intervalometer);

    auto* buttons = new QHBoxLayout(_captureButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kCaptureRowGap);
    buttons->addWidget(_video, 1);
    buttons->addWidget(_photo, 1);
    connect(_video, &QPushButton::clicked, this, [this] { _pane.capture().pressVideo(); });
    connect(_photo, &QPushButton::clicked, this, [this] { _pane.capture().pressPhoto(); });

    auto* row = new QHBoxLayout(_intervalometer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCaptureRowGap);
    auto* statusBox = new QWidget(_intervalometer);
    statusBox->setObjectName(QStringLiteral("intervalometerStatusBox"));
    // The id selector keeps the border off the labels inside, which a bare rule would reach too.
    statusBox->setStyleSheet(QStringLiteral("#intervalometerStatusBox { border: 1px solid rgba(255,255,255,0.38); "
                                            "border-radius: 10px; }"));
    statusBox->setMinimumHeight(kCaptureRowHeight);
    _filter->setObjectName(QStringLiteral("intervalometerFilter"));
    _status->setObjectName(QStringLiteral("intervalometerStatus"));
    auto* statusLayout = new QHBoxLayout(statusBox);
    statusLayout->setContentsMargins(10, 0, 10, 0);
    statusLayout->setSpacing(6);
    _filter->setFixedSize(20, 20);
    _filter->setAlignment(Qt::AlignCenter);
    _filter->setStyleSheet(QStringLiteral("color: #FFD600; font-weight: bold; font-size: 11pt; "
                                          "border: 1px solid rgba(255,255,255,0.38); border-radius: 10px;"));
    _status->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); font-size: 13pt;"));
    // Replaces the minimum the label takes from its text, so a long status is cut instead of
    // widening the row.
    _status->setMinimumWidth(10);
    statusLayout->addWidget(_filter);
    statusLayout->addWidget(_status, 1);
    row->addWidget(statusBox, 1);
    row->addWidget(_run, 1);
    auto* astro = new QHBoxLayout(_astro);
    astro->setContentsMargins(0, 0, 0, 0);
    astro->setSpacing(0);
    astro->addWidget(_astroPlayPause, 1);
    astro->addWidget(_astroStop, 1);
    row->addWidget(_astro, 1);
    // The choice is read at the press. Under "A" this button only starts a capture, as pausing and
    // stopping have their own buttons; otherwise one call serves both Start and Stop.
    connect(_run, &QPushButton::clicked, this, [this] {
        if (_pane.capture().selectedIntervalometerButton() == QLatin1String("A")) _pane.capture().startAstroCapture();
        else _pane.capture().pressIntervalometerButton();
    });
    connect(_astroPlayPause, &QPushButton::clicked, this, [this] {
        // The same condition as play in rebuild(); the two must stay alike, or the button would
        // show one action and do the other.
        if (!_pane.capture().astroRunning() || _pane.capture().astroPaused()) _pane.capture().resumeAstroCapture();
        else _pane.capture().pauseAstroCapture();
    });
    connect(_astroStop, &QPushButton::clicked, this, [this] { _pane.capture().stopAstroCapture(); });
    connect(&_pane, &CameraPaneController::changed, this, &CaptureStatusRow::rebuild);
    connect(&_pane, &CameraPaneController::statusLineChanged, this, &CaptureStatusRow::rebuild);
    connect(&_pane.capture().filterController(), &ChangeNotifier::changed, this, &CaptureStatusRow::rebuild);
    if (VantrelState* state = _pane.device().state())
        state->onConcerns(VantrelConcern::capture, this, &CaptureStatusRow::rebuild);
    // Needed before the row is first seen: the run controls were made without a style, and the
    // texts and the choice of row are set nowhere else.
    rebuild();
}

void CaptureStatusRow::rebuild() {
    const StatusLineRow row = _pane.statusRow();
    _captureButtons->setVisible(row == StatusLineRow::captureButtons);
    _intervalometer->setVisible(row == StatusLineRow::intervalometer);

    const std::optional<int>& videoLeft = _pane.capture().videoSecondsLeft();
    // What counts is that a value is there, not its size: with 0 seconds left the button still
    // shows the remaining time and the running symbol.
    _video->setText(videoLeft ? PaneCapture::formatVideoRemaining(*videoLeft) : QStringLiteral("Video"));
    // Static, so the symbols are drawn once and later rebuilds pass the same icons; a fresh
    // drawing would have a new cache key although it looks the same.
    static const QIcon idleVideo = captureIdleIcon(true), idlePhoto = captureIdleIcon(false);
    setIconIfChanged(_video, videoLeft ? captureProgressIcon() : idleVideo);
    setAccessibleNameIfChanged(_video, QStringLiteral("Record a video"));
    _photo->setText(QStringLiteral("Photo"));
    setIconIfChanged(_photo, _pane.capture().photoInProgress() ? captureProgressIcon() : idlePhoto);
    setAccessibleNameIfChanged(_photo, _pane.capture().photoInProgress() ? QStringLiteral("Taking a photo")
                                                                         : QStringLiteral("Take a photo"));

    const std::optional<QString> letter = _pane.capture().intervalometerFilterLetter();
    _filter->setVisible(letter.has_value());
    _filter->setText(letter.value_or(QString()));
    _status->setText(_pane.capture().intervalometerStatusText());

    const VantrelState* state = _pane.device().state();
    const bool capturing = state && state->captureActive();
    const bool astro = _pane.capture().selectedIntervalometerButton() == QLatin1String("A");
    // Stopped outweighs the other two flags. With "A" selected and a run going, the play/pause and
    // stop pair replaces _run; once astroStopped() is true, _run comes back with Start, even if
    // the running flag were still set.
    const bool astroControls = astro && !_pane.capture().astroStopped() && (_pane.capture().astroRunning() || _pane.capture().astroPaused());
    _astro->setVisible(astroControls);
    _run->setVisible(!astroControls);
    const bool stop = !astro && capturing;
    _run->setText(stop ? QStringLiteral("■  Stop") : QStringLiteral("▶  Start"));
    // The added rule has the same selector as the first one in kCaptureBoxStyle, so coming later
    // it wins on colour. The :disabled rule is more specific and still dims a locked button.
    setStyleSheetIfChanged(_run, kCaptureBoxStyle + (stop ? QStringLiteral("QPushButton { color: #E53935; }")
                                                          : QStringLiteral("QPushButton { color: #FFD600; }")));
    // Paused counts as play: running and paused shows the play symbol in yellow, running alone
    // shows the pause bars in green.
    const bool play = !_pane.capture().astroRunning() || _pane.capture().astroPaused();
    _astroPlayPause->setText(play ? QStringLiteral("▶") : QStringLiteral("❚❚"));
    setAccessibleNameIfChanged(_astroPlayPause,
                               play ? QStringLiteral("Resume the capture") : QStringLiteral("Pause the capture"));
    setStyleSheetIfChanged(_astroPlayPause,
                           kCaptureBoxStyle + (play ? QStringLiteral("QPushButton { color: #FFD600; }")
                                                    : QStringLiteral("QPushButton { color: #43A047; }")));
    _astroStop->setText(QStringLiteral("■"));
    setAccessibleNameIfChanged(_astroStop, QStringLiteral("Stop the capture"));
    setStyleSheetIfChanged(_astroStop, kCaptureBoxStyle + QStringLiteral("QPushButton { color: #E53935; }"));
    // What a viewer may not use is drawn so, with the reason, and takes no press.
    for (const auto& [button, action] :
         {std::pair{_video, PaneCapture::videoAction()}, std::pair{_photo, PaneCapture::photoAction()},
          std::pair{_run, stop ? QStringLiteral("Stopping the capture") : QStringLiteral("Starting a capture")},
          std::pair{_astroPlayPause,
                    play ? QStringLiteral("Resuming the capture") : QStringLiteral("Pausing the capture")},
          std::pair{_astroStop, QStringLiteral("Stopping the capture")}}) {
        // This loop comes last because its wording depends on stop and play. No lock enables the
        // button and clears an older reason from the tooltip. Hidden buttons are handled too, so
        // they are up to date when they appear.
        const std::optional<QString> lock = _pane.session().controlLock(action);
        button->setEnabled(!lock);
        setToolTipIfChanged(button, lock.value_or(QString()));
    }
}
