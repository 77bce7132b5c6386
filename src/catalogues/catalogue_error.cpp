/*
 * Stores the message for both std::exception and Qt callers, and formats the throw site as the
 * trace.
 */
#include "catalogues/catalogue_error.h"

CatalogueError::CatalogueError(const QString& message, CatalogueErrorSource where)
    : std::runtime_error(message.toStdString()),
      _message(message),
      _trace(QStringLiteral("at %1 line %2")
                 .arg(QString::fromLatin1(where.function_name()))
                 .arg(where.line())) {}
