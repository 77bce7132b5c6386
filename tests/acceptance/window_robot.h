#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// What an acceptance test does to an application window, the way a user does it: clicks and keys
// on the widgets, found by object name among those shown, and waits on what the user sees (a
// text, a button's state, a picture). It never calls a controller.
class WindowRobot {
public:
    // Runs until the condition holds or the time is up: a test on a manual clock steps it
    // meanwhile, a window on the system clock just lets events run.
    using Wait = std::function<bool(const std::function<bool()>& condition, int timeoutMs)>;

    WindowRobot(QWidget* window, Wait wait);

    QWidget* window() const { return _window; }
    // The first widget of that name that is shown in the window; nullptr when none is.
    QWidget* find(const QString& name) const;
    template <typename T> T* find(const QString& name) const { return qobject_cast<T*>(find(name)); }
    bool waitShown(const QString& name, int timeoutMs = 10000);
    bool waitGone(const QString& name, int timeoutMs = 10000);

    // The shown button (or painted control) that reads the text, as a user finds it by its
    // label: in an open dialog first, where the user's eyes are.
    QWidget* findText(const QString& label) const;

    // A click at its centre (or at a point of it) once it is shown and enabled.
    bool click(const QString& name, int timeoutMs = 10000);
    bool clickAt(const QString& name, QPoint at, int timeoutMs = 10000);
    bool clickText(const QString& label, int timeoutMs = 10000);
    // A click on a row of the list.
    bool clickRow(const QString& listName, int row, int timeoutMs = 10000);
    // A click on the row of the list that reads the text (alone, or as its first words), once
    // there is one.
    bool clickRowReading(const QString& listName, const QString& text, int timeoutMs = 10000);
    // Focus on the field, then the keys of the text; replaceText selects what it holds first.
    bool type(const QString& name, const QString& text, int timeoutMs = 10000);
    bool replaceText(const QString& name, const QString& text, int timeoutMs = 10000);
    bool key(const QString& name, Qt::Key key, int timeoutMs = 10000);

    // What the widget shows as text, one line each: a label's, a button's, a field's, and what it
    // names as its accessible name, description or tooltip (a painted control names what it
    // draws there).
    QString text(const QString& name) const;
    static QString textOf(const QWidget* widget);
    // What the rows of the list read.
    QStringList rowsOf(const QString& listName) const;
    // Every text shown inside the widget, in the order of its children.
    QStringList textsIn(const QString& name) const;
    bool waitText(const QString& name, const QString& part, int timeoutMs = 20000);
    bool waitEnabled(const QString& name, bool enabled, int timeoutMs = 10000);

    // What the widget shows now, as pixels.
    QImage grab(const QString& name) const;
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
