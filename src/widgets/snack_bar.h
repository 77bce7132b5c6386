#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// The toolkit-style snack bar: one short message along the bottom of the root view.
// A new message replaces the shown one.
class SnackBar : public QWidget {
    Q_OBJECT
public:
    explicit SnackBar(QWidget* root);

    static void show(const QString& text, int durationMs = 4000);
    // The same on another background (an error's dark red).
    static void show(const QString& text, const QColor& background, int durationMs = 4000);
    // Floating, with one action button ("Yes"); pressing it hides the bar and runs the action.
    static void showWithAction(const QString& text, const QString& actionLabel, std::function<void()> action,
                               int durationMs = 4000);
    // Hides the message showing, if any.
    static void hideCurrent();
    static SnackBar* instance();

    QString text() const;
    QPushButton* actionButton() const { return _action; }
    QColor background() const { return _background; }
    bool isShowing() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void display(const QString& text, const QColor& background, int durationMs);
    void setAction(const QString& label, std::function<void()> action);
    void place();

    QLabel* _label;
    QPushButton* _action;
    std::function<void()> _onAction;
    QTimer* _hideTimer;
    QColor _background;
};
