#pragma once

#include "dashboard/compass_model.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <memory>

// The compass page: the camera picture with the needle, tilt ring and alignment band over it, the
// true bearing, the four read-outs, the warning card and the status bar.
class CompassScreen : public QWidget {
    Q_OBJECT
public:
    CompassScreen(double latitude, double longitude, double altitude, std::shared_ptr<MotionSensors> sensors,
                  std::shared_ptr<CameraPreview> camera, CompassModel::DeclinationSource declination = {},
                  QWidget* parent = nullptr);
    ~CompassScreen() override;

    CompassModel& model() { return _model; }
    // The bearing's title: true, or magnetic while no declination is known.
    QString bearingTitle() const;
    QAbstractButton* dismissButton() const { return _dismiss; }
    QAbstractButton* torchButton() const { return _torch; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QRectF previewRect() const;
    QRectF warningRect() const;

    CompassModel _model;
    QImage _frame;
    QAbstractButton* _dismiss;
    QAbstractButton* _torch;
};

// The level page: the inclinometer over the reference lines, and pitch, roll and latitude.
class LevelScreen : public QWidget {
    Q_OBJECT
public:
    LevelScreen(double latitude, double altitude, std::shared_ptr<MotionSensors> sensors, QWidget* parent = nullptr);
    ~LevelScreen() override;

    LevelModel& model() { return _model; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LevelModel _model;
};

// Open the pages on the application's navigation stack with the platform's sensors and camera,
// for the connection screen's phone tools. Each returns the page, or nullptr without a stack.
CompassScreen* openCompassScreen(double latitude, double longitude, double altitude);
LevelScreen* openLevelScreen(double latitude, double altitude);
