#pragma once

class QWidget;

// The application's start on an existing QApplication: installs the debug channel handler,
// starts the application's services (AppServices::start) and builds the root view inside the
// window.
// Returns the root view.
QWidget* startKorvoApp(QWidget* window);
