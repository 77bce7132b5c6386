#pragma once

#include <QWidget>

class QTextBrowser;

// The about and credits panel: the application's name and version, and the sources whose data and
// pictures it shows.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);

    QTextBrowser* text() const { return _text; }

private:
    QTextBrowser* _text;
};

// The handbook: how the application is used, one page that scrolls by wheel and keys.
class HandbookView : public QWidget {
    Q_OBJECT
public:
    explicit HandbookView(QWidget* parent = nullptr);

    QTextBrowser* text() const { return _text; }

private:
    QTextBrowser* _text;
};
