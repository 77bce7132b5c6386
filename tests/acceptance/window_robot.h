#pragma once

#include "window_user.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// What an acceptance test does to an application window of this process, the way a user does it:
// clicks on the window where the widgets are shown (whatever lies on top there takes them) and
// keys, the widgets found by object name among those shown, and waits on what the user sees (a
// text, a button's state, a picture). It never calls a controller.
class WindowRobot : public WindowUser {
public:
    // Runs until the condition holds or the time is up: a test on a manual clock steps it
    // meanwhile, a window on the system clock just lets events run.
    using Wait = std::function<bool(const std::function<bool()>& condition, int timeoutMs)>;

    WindowRobot(QWidget* window, Wait wait);

    QWidget* window() const { return _window; }
    // The first widget of that name that is shown in the window; nullptr when none is.
    QWidget* find(const QString& name) const;
    template <typename T> T* find(const QString& name) const { return qobject_cast<T*>(find(name)); }
    bool shown(const QString& name) const override { return find(name) != nullptr; }
    bool waitShown(const QString& name, int timeoutMs = 10000) override;
    bool waitGone(const QString& name, int timeoutMs = 10000) override;

    // The shown button (or painted control) that reads the text, as a user finds it by its
    // label: in an open dialog first, where the user's eyes are.
    QWidget* findText(const QString& label) const;

    bool click(const QString& name, int timeoutMs = 10000) override;
    bool clickAt(const QString& name, QPoint at, int timeoutMs = 10000) override;
    bool clickText(const QString& label, int timeoutMs = 10000) override;
    // A click on a row of the list.
    bool clickRow(const QString& listName, int row, int timeoutMs = 10000);
    bool clickRowReading(const QString& listName, const QString& text, int timeoutMs = 10000) override;
    bool type(const QString& name, const QString& text, int timeoutMs = 10000) override;
    bool replaceText(const QString& name, const QString& text, int timeoutMs = 10000) override;
    bool key(const QString& name, Qt::Key key, int timeoutMs = 10000) override;
    bool wheel(const QString& name, int notches, int timeoutMs = 10000) override;

    QString text(const QString& name) const override;
    static QString textOf(const QWidget* widget);
    // What the rows of the list read.
    QStringList rowsOf(const QString& listName) const;
    QStringList textsIn(const QString& name) const override;
    QStringList drawnTextsIn(const QString& name) const override;
    bool waitText(const QString& name, const QString& part, int timeoutMs = 20000) override;
    bool waitTextInside(const QString& name, const QString& part, int timeoutMs = 20000) override;

    // In grey levels.
    QImage grab(const QString& name) const override;
    bool savePicture(const QString& path) const override;
    // Small bright spots on a dark field in a picture: the stars a user sees.
    static int starsIn(const QImage& picture);
    static QList<QPoint> starsAt(const QImage& picture);
    // The fraction of the stars of the second picture that stand where the first has one too
    // (within 3 px): near 1 for the same field, near 0 for another.
    static double starsInCommon(const QImage& first, const QImage& second);
    // The fraction of pixels that differ by more than the tolerance between two pictures of one
    // size (all of them for pictures of two sizes).
    static double changed(const QImage& before, const QImage& after, int tolerance = 24);

private:
    static void clickOn(QWidget* widget, QPoint at);

    QPointer<QWidget> _window;
    Wait _wait;
};
