#pragma once

#include "platform/async.h"
#include "platform/value_notifier.h"

#include <QList>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <memory>

// One stick-figure segment: the Hipparcos numbers of the two stars it joins.
using ConstellationSegment = std::array<qint64, 2>;
// Constellation key to its segments. Keys come out in sorted order, which is the file's own order
// (Qt's JSON objects keep keys sorted, and the file is written that way).
using ConstellationLines = std::shared_ptr<const QMap<QString, QList<ConstellationSegment>>>;

// Reads "constellation_lines.json" once per process; first use of the instance starts the load.
// A failed load leaves an empty map for the rest of the process.
class ConstellationLinesDataService {
public:
    static ConstellationLinesDataService& instance();

    // Never null, never throws: empty after a failure.
    QCoro::Task<ConstellationLines> loadLines();

    // Null until the first load has ended.
    ConstellationLines lines() const { return _state->lines; }
    ValueNotifier<int>& changes() { return *_state->changes; }

    static void resetForTests();

    // The figures of a decoded file; throws CatalogueError for a value of the wrong shape.
    static QMap<QString, QList<ConstellationSegment>> parseLines(const QJsonDocument& document);
    // The lines of the file's text; throws CatalogueError. Touches no service.
    static QMap<QString, QList<ConstellationSegment>> decode(const QString& text);

private:
    struct State {
        ConstellationLines lines;
        std::unique_ptr<ValueNotifier<int>> changes = std::make_unique<ValueNotifier<int>>(0);
        std::unique_ptr<SharedPendingResult<ConstellationLines>> pending;
    };

    ConstellationLinesDataService();
    static QCoro::Task<ConstellationLines> _load(std::shared_ptr<State> state);

    std::shared_ptr<State> _state;
};
