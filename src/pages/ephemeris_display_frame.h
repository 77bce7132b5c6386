#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class Timer;

// One of the ephemeris page's two display boxes: rounded corners, a light border, an optional
// dark fill, and one content widget inside the border, clipped to the inner corners. A tap
// anywhere in the box, on its content too, reports tapped(), unless it lands on a control of the
// content (a button, a field, a list, a scroll bar); the keyboard's Space or Enter does the same
// while the box has the focus.
class EphemerisDisplayFrame : public QWidget {
    Q_OBJECT
public:
    EphemerisDisplayFrame(int borderWidth, bool filled, QWidget* parent = nullptr);
    ~EphemerisDisplayFrame() override;

    // Takes ownership; the previous content is deleted. Null leaves the box empty.
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }
    // Off: taps and keys do nothing, and the box takes no focus.
    void setTapEnabled(bool enabled);
    bool tapEnabled() const { return _tapEnabled; }

    static constexpr double kOuterRadius = 10.0;
    static constexpr double kInnerRadius = 8.0;

Q_SIGNALS:
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void _placeContent();
    bool _landsOnControl(QWidget* widget) const;

    int _borderWidth;
    bool _filled;
    bool _tapEnabled = true;
    QPointer<QWidget> _content;
    bool _pressed = false;
    QPoint _pressAt;
};

// What a display shows in its box while it loads: a turning ring and, 16 px below it, its text in
// 12-px light grey, centred.
class EphemerisLoadingPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit EphemerisLoadingPlaceholder(QString text, QWidget* parent = nullptr);

    const QString& text() const { return _text; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString _text;
    Timer* _turn = nullptr;
};
