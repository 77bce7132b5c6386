#pragma once

#include <QIcon>
#include <QWidget>

class CameraPaneController;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The symbol a capture button shows while its capture runs: a 20 x 20 circle outline (white at
// 54 %, 1.5 px) round a red 8 x 8 dot.
QIcon captureProgressIcon();

// The status line's capture rows: the Video and Photo buttons, or, while the intervalometer is on,
// the run's status and its controls. Rebuilt from the pane at every change.
class CaptureStatusRow : public QWidget {
    Q_OBJECT
public:
    CaptureStatusRow(CameraPaneController& pane, QWidget* parent);

    void rebuild();
    QPushButton* videoButton() const { return _video; }
    QPushButton* photoButton() const { return _photo; }
    QLabel* runStatus() const { return _status; }
    QLabel* filterBadge() const { return _filter; }
    // The run controls: one text button ("Start" or "Stop"), or the astro play/pause and stop.
    QPushButton* runButton() const { return _run; }
    QPushButton* astroPlayPauseButton() const { return _astroPlayPause; }
    QPushButton* astroStopButton() const { return _astroStop; }

private:
    CameraPaneController& _pane;
    QWidget* _captureButtons;
    QPushButton* _video;
    QPushButton* _photo;
    QWidget* _intervalometer;
    QLabel* _filter;
    QLabel* _status;
    QPushButton* _run;
    QWidget* _astro;
    QPushButton* _astroPlayPause;
    QPushButton* _astroStop;
};
