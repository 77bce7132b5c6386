#pragma once

class QApplication;

// The application's dark scheme: light text on dark, translucent surfaces, standard look otherwise.
// English (United States) is the only locale.
void applyKorvoTheme(QApplication& application);
