#include "pane/camera_screen_wrapper.h"

#include "platform/display_snack_bar.h"
#include "widgets/placeholder_title.h"
#include "widgets/screenshot_host.h"

#include <QPushButton>

CameraScreenWrapper::CameraScreenWrapper(CelestialPositionsPtr positions, TrackedObjectCallback onTrackedObjectChanged,
                                         QSizeF paneSize, bool dslrInitialized, bool ccdInitialized, QWidget* parent)
    : QWidget(parent), _positions(std::move(positions)), _onTrackedObjectChanged(std::move(onTrackedObjectChanged)),
      _paneSize(paneSize), _dslrInitialized(dslrInitialized), _ccdInitialized(ccdInitialized),
      _screenshot(new QPushButton(QStringLiteral("Screenshot"), this)) {
    setObjectName(QStringLiteral("cameraScreenWrapper"));
    _screenshot->setFlat(true);
    connect(_screenshot, &QPushButton::clicked, this, &CameraScreenWrapper::takeScreenshot);
}

void CameraScreenWrapper::setInputs(CelestialPositionsPtr positions, QSizeF paneSize, bool dslrInitialized,
                                    bool ccdInitialized) {
    _positions = std::move(positions);
    _paneSize = paneSize;
    _dslrInitialized = dslrInitialized;
    _ccdInitialized = ccdInitialized;
}

void CameraScreenWrapper::takeScreenshot() {
    if (ScreenshotHost* host = ScreenshotHost::enclosing(this)) {
        host->captureScreenshot();
    } else {
        DisplaySnackBar::show(QStringLiteral("Could not access main screen"));
    }
}

void CameraScreenWrapper::paintEvent(QPaintEvent*) {
    paintPlaceholderTitle(this, QStringLiteral("Camera"), QColor(0x10, 0x10, 0x14));
}

void CameraScreenWrapper::resizeEvent(QResizeEvent*) {
    const QSize hint = _screenshot->sizeHint();
    _screenshot->setGeometry(width() - hint.width() - 8, height() - hint.height() - 8, hint.width(), hint.height());
}
