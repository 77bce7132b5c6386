#pragma once

#include <QAbstractButton>
#include <QColor>

// The highlight of the chosen object, the open catalogue and an active tracking control.
inline const QColor kObjectPanelHighlight(0xFF, 0xEB, 0x3B);
inline const QColor kObjectPanelText(0xE0, 0xE0, 0xE0);
inline const QColor kObjectPanelDim(0x80, 0x80, 0x80);
inline const QColor kObjectPanelBackground(0x12, 0x14, 0x1A);
inline const QColor kObjectPanelBorder(0x3A, 0x3E, 0x48);

// The 60 by 30 start/stop button: a stop square (highlighted) while tracking, else a play triangle;
// dimmed when disabled.
class StartStopButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StartStopButton(QWidget* parent = nullptr);
    void setTracking(bool tracking);
    bool isTracking() const { return _tracking; }
    QSize sizeHint() const override { return {60, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _tracking = false;
};

// A line of text that reacts to taps (and Space or Enter with focus); underlined when highlighted.
class PanelTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PanelTextButton(QWidget* parent = nullptr);
    void setLabel(const QString& prefix, const QString& value, bool highlighted);
    QString fullText() const { return _prefix + _value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _prefix;
    QString _value;
    bool _highlighted = false;
};
