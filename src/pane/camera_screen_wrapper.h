#pragma once

#include "models/celestial_positions.h"
#include "shell/ephemeris_engine_link.h"

#include <QSizeF>
#include <QWidget>

#include <functional>

class QPushButton;

// Stands where the camera pane goes until it exists: its title and the screenshot control, with
// the inputs the workspace gives the pane. The workspace keeps one instance across its layouts.
class CameraScreenWrapper : public QWidget {
    Q_OBJECT
public:
    using TrackedObjectCallback = std::function<void(const TrackedObjectUpdate&)>;

    CameraScreenWrapper(CelestialPositionsPtr positions, TrackedObjectCallback onTrackedObjectChanged, QSizeF paneSize,
                        bool dslrInitialized, bool ccdInitialized, QWidget* parent = nullptr);

    void setInputs(CelestialPositionsPtr positions, QSizeF paneSize, bool dslrInitialized, bool ccdInitialized);

    CelestialPositionsPtr positions() const { return _positions; }
    QSizeF paneSize() const { return _paneSize; }
    bool dslrInitialized() const { return _dslrInitialized; }
    bool ccdInitialized() const { return _ccdInitialized; }
    QPushButton* screenshotButton() const { return _screenshot; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void takeScreenshot();

    CelestialPositionsPtr _positions;
    TrackedObjectCallback _onTrackedObjectChanged;
    QSizeF _paneSize;
    bool _dslrInitialized;
    bool _ccdInitialized;
    QPushButton* _screenshot;
};
