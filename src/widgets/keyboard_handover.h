#pragma once

class QWidget;

// Gives a window that was just shown the keyboard at once. Without a window manager the toolkit
// activates a new window only once the windowing system has confirmed that it is on the screen,
// and until then keys still go to the window that had them: behind a modal dialog they are
// dropped, so the first keys typed into a dialog that just opened were lost. Nothing happens
// where a window manager places the window (it gives the focus itself), on other platforms, or
// when the keyboard is with another application.
void handKeyboardTo(QWidget* shownWindow);
