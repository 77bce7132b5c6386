#pragma once

#include "catalogues/messier_catalogue.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

using MessierList = std::shared_ptr<const QList<MessierCatalogue>>;

// Reads "assets/database/messier_objects.json" straight from the assets once per process. First
// use of the instance starts the load; a caller that comes while a load runs gets nothing at once
// and reads messierObjects later (or polls isLoading).
class MessierDataService {
public:
    static MessierDataService& instance();

    // The list in file order; null after a failure or while another load runs. Never throws.
    QCoro::Task<MessierList> loadMessierData();

    MessierList messierObjects() const { return _state->messierObjects; }
    bool isLoading() const { return _state->isLoading; }
    const std::optional<QString>& lastError() const { return _state->lastError; }

    static void resetForTests();

    // The objects of the file's text in file order; throws CatalogueError. Touches no service.
    static QList<MessierCatalogue> decode(const QString& text);

private:
    struct State {
        MessierList messierObjects;
        bool isLoading = false;
        std::optional<QString> lastError;
    };

    MessierDataService() = default;
    static QCoro::Task<MessierList> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state = std::make_shared<State>();
};
