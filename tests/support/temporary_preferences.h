#pragma once

#include "platform/preferences.h"

#include <QTemporaryDir>

// Points Preferences::instance() at a fresh store in a temporary folder for one test.
class TemporaryPreferences {
public:
    TemporaryPreferences();
    ~TemporaryPreferences();

    QString folder() const { return _folder.path(); }
    QString filePath() const;
    Preferences& store() const { return Preferences::instance(); }

    // Flushes the current store and opens a new one on the same file, as a restart would.
    Preferences& reopen();

private:
    QTemporaryDir _folder;
};
