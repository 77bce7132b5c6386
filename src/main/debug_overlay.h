#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QVariantAnimation;

// The debug bar along the bottom of the window, above every page. Hidden and taking no space
// while debugOverlayVisible is off; a tap toggles between collapsed (25 px) and expanded (400 px).
class DebugOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedHeight = 25;
    static constexpr int kExpandedHeight = 400;
    static constexpr int kAnimationMs = 200;

    explicit DebugOverlay(QWidget* parent = nullptr);

    bool isExpanded() const { return _expanded; }
    QString labelText() const;
    QStringList shownEntries() const;
    // The height the bar is animating towards; 0 while the switch is off.
    int targetHeight() const;

    void toggleExpanded();

Q_SIGNALS:
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureChildren();
    void followSwitch();
    void rebuildList();
    void animateTo(int height);
    void placeChildren();

    bool _expanded = false;
    int _height = 0;
    QLabel* _label = nullptr;
    QListWidget* _list = nullptr;
    QVariantAnimation* _animation;
};
