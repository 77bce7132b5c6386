#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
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
    static SnackBar* instance();

    QString text() const;
    QColor background() const { return _background; }
    bool isShowing() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void display(const QString& text, const QColor& background, int durationMs);
    void place();

    QLabel* _label;
    QTimer* _hideTimer;
    QColor _background;
};
