/*
 * Switches the process-wide preferences to this object's own folder and back; reopening passes the
 * same folder, so what is on disk stays.
 */
#include "support/temporary_preferences.h"

TemporaryPreferences::TemporaryPreferences() { Preferences::useFolderForTests(_folder.path()); }

TemporaryPreferences::~TemporaryPreferences() { Preferences::useFolderForTests(QString()); }

QString TemporaryPreferences::filePath() const { return Preferences::instance().filePath(); }

Preferences& TemporaryPreferences::reopen() {
    Preferences::useFolderForTests(_folder.path());
    return Preferences::instance();
}
