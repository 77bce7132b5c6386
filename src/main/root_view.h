#pragma once

#include <QSize>
#include <QWidget>

class DebugOverlay;
class NavigationStack;
class SnackBar;

// The root view: the diagonal black-to-dark-grey background, the page stack, the snack bar and,
// above all of them, the debug overlay. It carries the back action to the page stack.
class RootView : public QWidget {
    Q_OBJECT
public:
    // The smallest window in which every layout keeps the camera display and a whole panel row.
    static constexpr QSize kMinimumSize{480, 560};

    explicit RootView(QWidget* parent = nullptr);

    NavigationStack* navigation() const { return _navigation; }
    DebugOverlay* overlay() const { return _overlay; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutOverlay();

    NavigationStack* _navigation;
    DebugOverlay* _overlay;
    SnackBar* _snackBar;
};
