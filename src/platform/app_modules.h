#pragma once

#include <QString>
#include <QtGlobal>

// Parts of the application built as modules of their own beside the app module (in its data
// folder), loaded when they are first used, so that the libraries only they need are not mapped
// and bound before the first frame, and the helper programs the application starts from there.
// Event-loop thread only.
namespace AppModules {

// The folder the modules are loaded from: the host's data folder. Until it is set, the "data"
// folder beside the program, where the host keeps the app module.
void setFolder(const QString& folder);
QString folder();

// The file of module `name` in the folder, with this platform's suffix.
QString filePath(const QString& name);

// The file of helper program `name` in the folder, with this platform's suffix.
QString programPath(const QString& name);

// Finds `entry` in module `name`, loading the module on the first call; the module stays loaded
// for the rest of the process. Null when the module or its entry is missing, with the reason, in
// words for the debug log, in *error.
QFunctionPointer resolve(const QString& name, const char* entry, QString* error);

} // namespace AppModules
