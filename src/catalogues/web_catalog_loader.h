#pragma once

#include "platform/async.h"

#include <QHash>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

// The one way the catalogue services read their files under "assets/database/". Each file's text
// is kept for the life of the process once read, and callers that ask while it is being read
// share that one read. A failed read is not remembered: the next call reads again.
class WebCatalogLoader {
public:
    WebCatalogLoader() = delete;

    // The text of "assets/database/<fileName>"; throws the read's error to every caller waiting on it.
    static QCoro::Task<QString> loadJson(QString fileName);

    // Forgets every text and read, for tests.
    static void resetForTests();

private:
    static QCoro::Task<QString> _loadJsonUncached(QString fileName);
    // Per file: the kept text and the read in flight, both held by the shared pending result.
    static QHash<QString, std::shared_ptr<SharedPendingResult<QString>>>& _reads();
};
