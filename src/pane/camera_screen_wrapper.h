#pragma once

#include "camera_pane/camera_pane_services.h"
#include "models/celestial_positions.h"
#include "models/tracked_object.h"

#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class CameraScreen;
class QAbstractButton;

// The camera pane as the workspace frame places it: it hands the pane the frame's inputs on every
// build, and the frame keeps this one instance across its layouts, so the pane and all it owns
// live as long as the workspace.
class CameraScreenWrapper : public QWidget {
    Q_OBJECT
public:
    using TrackedObjectCallback = std::function<void(const TrackedObjectUpdate&)>;

    // The application's device client and SSH connection unless services are given.
    CameraScreenWrapper(CelestialPositionsPtr positions, TrackedObjectCallback onTrackedObjectChanged, QSizeF paneSize,
                        bool dslrInitialized, bool ccdInitialized, QWidget* parent = nullptr,
                        std::optional<CameraPaneServices> services = std::nullopt);

    void setInputs(CelestialPositionsPtr positions, QSizeF paneSize, bool dslrInitialized, bool ccdInitialized);

    CelestialPositionsPtr positions() const { return _positions; }
    QSizeF paneSize() const { return _paneSize; }
    bool dslrInitialized() const { return _dslrInitialized; }
    bool ccdInitialized() const { return _ccdInitialized; }
    CameraScreen* pane() const { return _pane; }
    // The icon strip's screenshot button.
    QAbstractButton* screenshotButton() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CelestialPositionsPtr _positions;
    TrackedObjectCallback _onTrackedObjectChanged;
    QSizeF _paneSize;
    bool _dslrInitialized;
    bool _ccdInitialized;
    CameraScreen* _pane;
};
