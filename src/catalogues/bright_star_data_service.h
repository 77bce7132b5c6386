#pragma once

#include "catalogues/bright_star.h"
#include "platform/async.h"
#include "platform/value_notifier.h"

#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The loaded, magnitude-sorted bright stars, shared by every caller and never changed.
using BrightStarList = std::shared_ptr<const QList<BrightStar>>;

// Reads "bright_stars.json" once per process, decoding it on a worker, and hands every caller the
// same sorted list. First use of the instance starts the load.
class BrightStarDataService {
public:
    static BrightStarDataService& instance();

    // The list, or null when the load failed; callers during a load share its outcome. Never throws.
    QCoro::Task<BrightStarList> loadBrightStars();

    // Null until a load has succeeded; painters read it without waiting.
    BrightStarList brightStars() const { return _state->brightStars; }
    bool isLoading() const { return _state->isLoading; }
    const std::optional<QString>& lastError() const { return _state->lastError; }
    // Counts successful loads; charts repaint when it moves.
    ValueNotifier<int>& changes() { return *_state->changes; }

    // A fresh instance on next use, for tests.
    static void resetForTests();

    // The stars of the file's text, sorted by magnitude; throws CatalogueError. Touches no service.
    static QList<BrightStar> decode(const QString& text);

private:
    struct State {
        BrightStarList brightStars;
        bool isLoading = false;
        std::optional<QString> lastError;
        std::unique_ptr<ValueNotifier<int>> changes = std::make_unique<ValueNotifier<int>>(0);
        std::unique_ptr<SharedPendingResult<BrightStarList>> pending;
    };

    BrightStarDataService();
    static QCoro::Task<BrightStarList> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
