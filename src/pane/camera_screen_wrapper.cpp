/*
 * Holds the frame's inputs, passes them to one CameraScreen and stretches that pane over its own
 * area. The constructor and setInputs both store the values first, then send a full set built from
 * the members.
 */
#include "pane/camera_screen_wrapper.h"

#include "pane/camera_screen.h"

// The pane is built last and from the members, as positions and the callback have been moved from
// by then; this needs _pane declared after the others.
CameraScreenWrapper::CameraScreenWrapper(CelestialPositionsPtr positions, TrackedObjectCallback onTrackedObjectChanged,
                                         QSizeF paneSize, bool dslrInitialized, bool ccdInitialized, QWidget* parent,
                                         std::optional<CameraPaneServices> services)
    : QWidget(parent), _positions(std::move(positions)), _onTrackedObjectChanged(std::move(onTrackedObjectChanged)),
      _paneSize(paneSize), _dslrInitialized(dslrInitialized), _ccdInitialized(ccdInitialized),
      _pane(new CameraScreen(services ? std::move(*services) : appCameraPaneServices(),
                             {_positions, _paneSize, _dslrInitialized, _ccdInitialized, _onTrackedObjectChanged},
                             nullptr, this)) {
    setObjectName(QStringLiteral("cameraScreenWrapper"));
}

void CameraScreenWrapper::setInputs(CelestialPositionsPtr positions, QSizeF paneSize, bool dslrInitialized,
                                    bool ccdInitialized) {
    _positions = std::move(positions);
    _paneSize = paneSize;
    _dslrInitialized = dslrInitialized;
    _ccdInitialized = ccdInitialized;
    // The callback given at construction goes along unchanged with the new values.
    _pane->setInputs({_positions, _paneSize, _dslrInitialized, _ccdInitialized, _onTrackedObjectChanged});
}

QAbstractButton* CameraScreenWrapper::screenshotButton() const {
    return _pane->stripButton(StripButton::screenshot);
}

void CameraScreenWrapper::resizeEvent(QResizeEvent*) {
    _pane->setGeometry(rect());
}
