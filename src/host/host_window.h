#pragma once

#include <QWidget>

// The host's main window: an empty top-level widget the app module fills.
class HostWindow : public QWidget {
    Q_OBJECT
public:
    HostWindow();
};
