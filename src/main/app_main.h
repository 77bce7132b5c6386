#pragma once

class QWidget;

// The application's start on an existing QApplication: installs the debug channel handler,
// builds the root view inside the window and starts the application's services
// (AppServices::start) on the turn after the root view's first paint, or at the latest a second
// after the start when the window is not shown.
// Returns the root view.
QWidget* startKorvoApp(QWidget* window);
