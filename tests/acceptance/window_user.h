#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>

// What a test does to one application window as its user, by the widgets' object names and the
// texts they show: the window's robot in this process, or a window in a process of its own. Every
// action waits, up to its time-out, for its widget to be shown and enabled; false when it never is.
class WindowUser {
public:
    virtual ~WindowUser() = default;

    virtual bool shown(const QString& name) const = 0;
    virtual bool waitShown(const QString& name, int timeoutMs = 10000) = 0;
    virtual bool waitGone(const QString& name, int timeoutMs = 10000) = 0;

    // A click at the widget's centre, or at a point of it, or on the button that reads the label.
    virtual bool click(const QString& name, int timeoutMs = 10000) = 0;
    virtual bool clickAt(const QString& name, QPoint at, int timeoutMs = 10000) = 0;
    virtual bool clickText(const QString& label, int timeoutMs = 10000) = 0;
    // A click on the row of the list that reads the text (alone, or as its first words), once
    // there is one.
    virtual bool clickRowReading(const QString& listName, const QString& text, int timeoutMs = 10000) = 0;
    // Focus on the field, then the keys of the text; replaceText selects what it holds first.
    virtual bool type(const QString& name, const QString& text, int timeoutMs = 10000) = 0;
    virtual bool replaceText(const QString& name, const QString& text, int timeoutMs = 10000) = 0;
    virtual bool key(const QString& name, Qt::Key key, int timeoutMs = 10000) = 0;
    // Turns of the mouse wheel over the widget's centre, downwards for positive notches.
    virtual bool wheel(const QString& name, int notches, int timeoutMs = 10000) = 0;

    // What the widget shows as text, one line each: a label's, a button's, a field's, and what it
    // names as its accessible name, description or tooltip (a painted control names what it
    // draws there).
    virtual QString text(const QString& name) const = 0;
    // Every text shown inside the widget, in the order of its children.
    virtual QStringList textsIn(const QString& name) const = 0;
    // The texts inside the widget that are drawn on screen now: each widget wholly inside what its
    // scroll areas and parents leave in view, with ink in the window's picture where it lies.
    virtual QStringList drawnTextsIn(const QString& name) const = 0;
    virtual bool waitText(const QString& name, const QString& part, int timeoutMs = 20000) = 0;
    // Until one of the texts inside the widget holds the part.
    virtual bool waitTextInside(const QString& name, const QString& part, int timeoutMs = 20000) = 0;

    // What the widget shows now, as pixels; and the whole window saved as a picture.
    virtual QImage grab(const QString& name) const = 0;
    virtual bool savePicture(const QString& path) const = 0;
};
